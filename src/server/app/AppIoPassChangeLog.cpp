// AppIoPassChangeLog: one row of the password history.
#include "app/appiopasschangelog.h"

#include <strings.h>

#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "AppIoPassChangeLog";

// Reporting places of this unit.
constexpr int kLineFieldNone = 37;
constexpr int kLineFieldSet = 45;
constexpr int kLineWhereNone = 66;
constexpr int kLineWhereSet = 72;
constexpr int kLineBind = 84;
constexpr int kLineTimes = 97;
constexpr int kLineRead = 110;

const char kKeyColumn[] = "id";

}  // namespace

AppIoPassChangeLog::AppIoPassChangeLog() = default;

AppIoPassChangeLog::~AppIoPassChangeLog() { pass_.Clear(); }

int AppIoPassChangeLog::SetField(const char* name, const char* value) {
    if (!name) {
        comErrLog("[%s:%d]", kUnit, kLineFieldNone);
        return objcode::kMissing;
    }
    // The password is the one field taken from outside, its name matched without regard to case.
    // Another name gives kUnknownField and logs nothing.
    if (strcasecmp(name, "pass") != 0) return objcode::kUnknownField;
    int r = pass_.Set(value);
    // The stored password is never written into a line.
    if (r != 0) comErrLog("[%s:%d] ret=[%d]name[%s]val[%s]", kUnit, kLineFieldSet, r, name, "");
    return r;
}

void AppIoPassChangeLog::ClearFields() { pass_.Clear(); }

int AppIoPassChangeLog::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    return statement->table.Set(kTable);
}

// The condition is the row's id alone. An empty id is refused here, because a statement left
// without a condition would reach every row of the table.
int AppIoPassChangeLog::SetWhere(CQ5DataDB* statement) {
    if (!statement || id_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineWhereNone);
        return objcode::kMissing;
    }
    int r = comItemSet(kKeyColumn, id_.Get(), &statement->eqList, kCondEscaped);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereSet, r);
    return r;
}

int AppIoPassChangeLog::BindColumns(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // SetItem has to come straight before the change of kind: GetCurrentItem is taken to be the
    // item just added, so an item put in between would become the parameter instead.
    int r = statement->SetItem("pass_", pass_.Get());
    // A numbered parameter: the text never enters the statement or a trace.
    if (r == 0 && statement->GetCurrentItem()) statement->GetCurrentItem()->kind = kCondParam;
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineBind, r);
    return r;
}

int AppIoPassChangeLog::BindTimes(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // SetTimes fills both time members first, so that created_time_ holds its value when it is
    // bound below.
    SetTimes(created_time_, updated_time_);
    int r = statement->SetItem("created_time", created_time_);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineTimes, r);
    return r;
}

int AppIoPassChangeLog::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // Only a code that EndsRead accepts stops the read. Another nonzero code from GetItem is
    // passed over, the times are still read, and the result is 0.
    int r = statement->GetItem("pass_", &pass_);
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineRead, r);
        return r;
    }
    ReadTimes(statement);
    return 0;
}
