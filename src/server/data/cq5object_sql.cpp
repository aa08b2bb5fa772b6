// CQ5Object::BindSequence: a column numbered by the table's sequence.
#include "data/cq5object.h"

#include <cstdio>
#include <cstring>

#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5object_sql";
const int kLineTable = 31;
const int kLineColumn = 35;
const int kLineSetItem = 55;
const int kSequenceTextSize = 160;

}  // namespace

int CQ5Object::BindSequence(CQ5DataDB* statement, const char* column) {
    if (!statement || statement->table.IsEmpty() ||
        strlen(statement->table.Get()) >= static_cast<size_t>(kSequenceTableLimit)) {
        comErrLog("[%s:%d]", kUnit, kLineTable);
        return objcode::kMissing;
    }
    if (!column || !*column) {
        comErrLog("[%s:%d]", kUnit, kLineColumn);
        return objcode::kMissing;
    }
    // The table text is the program's own, so the sequence name is too.
    char text[kSequenceTextSize];
    snprintf(text, sizeof text, "NEXTVAL('%s_SEQ')", statement->table.Get());
    int r = statement->SetItemRaw(column, text);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineSetItem, r);
    return r;
}
