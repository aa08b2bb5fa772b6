/*
 * Narrows the general label search to the labels of one user: the table can be set only once
 * user_id_ is filled, and sorting is by access time or by name.
 */
#include "chat/chatcontactlabelssearchcondition.h"

#include <strings.h>

#include <string>

#include "data/dataitem.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatContactLabelsSearchCondition";

// Reporting places of this unit.
constexpr int kLineTableNoOwner = 31;

const char kAccessTime[] = "access_time";
const char kName[] = "name_";

}  // namespace

ChatContactLabelsSearchCondition::ChatContactLabelsSearchCondition() = default;

ChatContactLabelsSearchCondition::~ChatContactLabelsSearchCondition() = default;

int ChatContactLabelsSearchCondition::SetTable(CQ5DataDB* statement) {
    // Checked before the base class runs, so a refused search leaves the statement unchanged.
    if (user_id_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineTableNoOwner);
        return objcode::kMissing;
    }
    return AppLabelsSearchCondition::SetTable(statement);
}

void ChatContactLabelsSearchCondition::OrderColumn(std::string* column, int* kind) {
    // Case is ignored, so "ACCESS_TIME" matches too; an empty or unknown sort name means sorting
    // by name_.
    const bool byAccess = strcasecmp(sort_name_.Get(), kAccessTime) == 0;
    // A raw ORDER BY entry puts missing values first ascending, last
    // descending.
    if (kind) *kind = byAccess ? kCondRaw : kCondEscaped;
    if (column) *column = byAccess ? kAccessTime : kName;
}

bool ChatContactLabelsSearchCondition::IsCountMode() const { return false; }
