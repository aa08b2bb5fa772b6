// AppIoIndexPassChangeLog: the DELETE of the rows that fall out of the
// history's window.
#include "app/appioindexpasschangelog.h"

#include <string>

#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "AppIoIndexPassChangeLog_sql";

constexpr int kLineDelete = 41;

// The user's id is the first parameter, the one the trace writes.
const char kDeleteOlder[] = "DELETE FROM TTPR_PASS_CHANGE_LOG WHERE id=$1 AND created_time<=$2";

}  // namespace

int AppIoIndexPassChangeLog::DeleteOlder(const char* createdTime) {
    const std::string id = GetId();
    const char* params[] = {createdTime ? createdTime : ""};
    int r = comDBExecute(kDeleteOlder, id.c_str(), params, 1);
    // Nothing to delete is no failure of this statement.
    if (r != 0 && r != objcode::kNoRow) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineDelete, r);
    return r;
}
