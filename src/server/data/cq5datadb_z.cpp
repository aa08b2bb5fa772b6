// CQ5DataDB::SetKey: the key condition of a statement.
#include "data/cq5datadb.h"

#include <cstdlib>

#include "data/cq5number.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5datadb_z";
const int kLineSetKey = 51;

}  // namespace

int CQ5DataDB::SetKey(const char* name, const CQ5Id* id) {
    int r;
    if (!name || !id) {
        r = objcode::kMissing;
    } else if (id->GetWidth() != 0) {
        // A text id: a quoted literal, escaped by the builder.
        r = comItemSet(name, id->Get(), &eqList, kCondEscaped);
    } else {
        r = SetKeyNumber(name, atoi(id->Get()));
    }
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineSetKey, r);
    return r;
}
