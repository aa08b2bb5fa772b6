/*
 * Keeps one group's include_sub_group switch and, on reading, notes the organization code that
 * goes with it. Form values arrive through SetField; SetTable and SetWhere aim a CQ5DataDB
 * statement at the row, and BindColumns or ReadFrom then moves the switch between the statement
 * and the member. These steps return 0 for success and an error code otherwise, while
 * IncludesSubGroups answers from whatever the last step left behind.
 */
#include "chat/chatioreleasechattogroup.h"

#include <strings.h>

#include <cstring>

#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoReleaseChatToGroup";

// Reporting places of this unit.
constexpr int kLineFieldNoName = 73;
constexpr int kLineField = 90;
constexpr int kLineWhereNone = 118;
constexpr int kLineWhereId = 126;
constexpr int kLineWhereGroup = 134;
constexpr int kLineBind = 152;
constexpr int kLineRead = 168;

const char* orEmpty(const char* s) { return s ? s : ""; }

}  // namespace

ChatIoReleaseChatToGroup::ChatIoReleaseChatToGroup() { ChatIoReleaseChatToGroup::ClearFields(); }

ChatIoReleaseChatToGroup::~ChatIoReleaseChatToGroup() = default;

int ChatIoReleaseChatToGroup::SetField(const char* name, const char* value) {
    if (!name) {
        comErrLog("[%s:%d]", kUnit, kLineFieldNoName);
        return objcode::kMissing;
    }
    CQ5String* member = nullptr;
    if (strcasecmp(name, "group_id") == 0)
        member = &group_id_;
    else if (strcasecmp(name, "include_sub_group") == 0)
        member = &include_sub_group_;
    // A name other than these two is refused without a log line, and its value is not looked at.
    if (!member) return objcode::kUnknownField;
    int r = member->Set(value);
    if (r != 0) comErrLog("[%s:%d] ret:[%d] field:[%s] val:[%s]", kUnit, kLineField, r, name, orEmpty(value));
    return r;
}

void ChatIoReleaseChatToGroup::ClearFields() {
    include_sub_group_.Clear();
    codeRead_ = false;
}

int ChatIoReleaseChatToGroup::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    statement->table.Set(kTable);
    return 0;
}

int ChatIoReleaseChatToGroup::SetWhere(CQ5DataDB* statement) {
    if (!statement) {
        comErrLog("[%s:%d]", kUnit, kLineWhereNone);
        return objcode::kMissing;
    }
    // The conditions add up: with both id_ and group_id_ filled, SetKey is called for each, and an
    // empty one adds nothing.
    if (!id_.IsEmpty()) {
        int r = statement->SetKey("id", &id_);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineWhereId, r);
            return r;
        }
    }
    if (group_id_.IsEmpty()) return 0;
    int r = statement->SetKey("group_id", &group_id_);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineWhereGroup, r);
    return r;
}

int ChatIoReleaseChatToGroup::BindColumns(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = statement->SetItemFrom("include_sub_group", &include_sub_group_);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineBind, r);
    return r;
}

int ChatIoReleaseChatToGroup::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = statement->GetItem("include_sub_group", &include_sub_group_);
    // EndsRead decides which codes count as a failed read; another nonzero code goes on to the
    // code column, and the method still returns 0.
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineRead, r);
        return r;
    }
    // A group without code (the root among them) reads as the top level.
    codeRead_ = statement->GetItem("organization_code", &organization_code_) == 0;
    return 0;
}

// Only the exact text "1" counts as on; an empty text or any other gives false.
bool ChatIoReleaseChatToGroup::IncludesSubGroups() const { return strcmp(include_sub_group_.Get(), "1") == 0; }
