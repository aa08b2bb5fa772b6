// CXioObjAttach: the sum of the record's attachment sizes. Reports under
// "cxioobjattach_sql".
#include "app/cxioobjattach.h"

#include <cstdlib>
#include <string>

#include "data/cq5datadb.h"
#include "data/cq5string.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cxioobjattach_sql";
const int kLineTable = 37;
const int kLineExec = 52;
const int kLineRead = 61;

}  // namespace

double CXioObjAttach::SumFileSize() {
    CQ5DataDB statement;
    int r = SetAttachTable(&statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineTable, r);
        return r;
    }
    // The table is the record class's own text; the id goes as $1.
    std::string sql = std::string("SELECT SUM(file_size) AS file_size FROM ") + statement.table.Get() + " WHERE id=$1";
    r = comDBExecute(sql.c_str(), GetId(), nullptr, 0);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineExec, r);
        return r;
    }
    CQ5String sum;
    r = comDBGetItem("file_size", &sum);
    comDBFreeResult();
    if (r == objcode::kNoRow) return 0;
    if (r != 0) {
        comErrLog("[%s][%d][%d][%s]", kUnit, kLineRead, r, sql.c_str());
        return r;
    }
    return strtod(sum.Get(), nullptr);  // an empty sum (no rows) reads as 0
}
