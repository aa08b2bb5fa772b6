// CQ5User: the select list, the loading of the user's groups and the
// writing of the memberships.
#include "app/cq5user.h"

#include <string>

#include "app/cq5dbgroupseqgroupusers.h"
#include "app/cq5groups.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5user_db";

// Reporting places of this unit.
constexpr int kLineSelect = 74;
constexpr int kLineGroupsList = 118;
constexpr int kLineGroupsRead = 131;
constexpr int kLineMembers = 162;

// The select list: the columns before user_state, with the prefix "a."
// while the group is joined.
const char* const kLeadingColumns[] = {"id",         "name_",        "other_name", "level_",
                                       "main_group", "time_zone_id", "language_id"};

}  // namespace

// Adds the columns one by one and stops at the first failure, so after an error the statement
// keeps those already added. A joined list names the user table's columns as a.id, a.name_ and so
// on.
int CQ5User::SelectColumns(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // An unjoined full record gets no column list at all, and 0 still means success.
    if (!joinGroup_ && IsFullRecord()) return 0;
    const std::string prefix = joinGroup_ ? "a." : "";
    auto add = [&](const std::string& column) { return statement->AddSelectColumn(column.c_str()); };
    // The columns whose failure is logged.
    auto addLogged = [&](const std::string& column) {
        int r = add(column);
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineSelect, r);
        return r;
    };
    for (const char* c : kLeadingColumns) {
        int r = add(prefix + c);
        if (r != 0) return r;
    }
    int r = addLogged(prefix + "DST_");
    // Unprefixed even in the join, so no other joined table may have a column of this name.
    if (r == 0) r = addLogged("user_state");
    if (r == 0) r = addLogged(prefix + "login_failures");
    if (r == 0) r = addLogged(prefix + "login_fail_time");
    // Without the join the list ends here: pass_, email_ and pwdmoddate are not selected.
    if (r != 0 || !joinGroup_) return r;
    for (const char* c : {"pass_", "email_", "pwdmoddate"}) {
        r = add(prefix + c);
        if (r != 0) return r;
    }
    r = add("b.name_ as GROUPNAME");
    if (r == 0) r = add("b.organization_code");
    return r;
}

// Reads the groups once; later calls return at once while the list is marked loaded.
int CQ5User::LoadGroups() {
    if (groupList_ && groupList_->IsLoaded()) return 0;
    int r = EnsureGroups();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineGroupsList, r);
        return r;
    }
    const std::string id = GetId();
    // Read into a temporary list, so a failed read leaves groupList_ with its old content.
    CQ5Groups groups;
    groups.SetFullRecord(groupList_->IsFullRecord());
    groups.SetItemFullNameMode(groupList_->IsItemFullNameMode());
    r = groups.LoadById(id.c_str());
    // A user in no group is no error: the empty result still replaces the list and counts as
    // loaded.
    if (r == objcode::kNoRow) r = 0;
    if (r == 0) {
        groupList_->ClearFields();
        r = groupList_->MoveAllFrom(&groups);
    }
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]id[%s]", kUnit, kLineGroupsRead, r, id.c_str());
        return r;
    }
    // Set only after success, so the next call after a failure reads again.
    groupList_->SetLoaded(true);
    return 0;
}

// Writes for the user idText names, not the id held here. groupList_ goes in as it stands, without
// loading, and is null before EnsureGroups or after ReleaseGroups.
int CQ5User::UpdateGroupMembers(const char* idText, const CQ5Index* oldGroups) {
    CQ5DBGroupSeqGroupUsers members;
    members.SetGroupKeyColumn("sid_assign");
    int r = members.AddUserToGroups(idText, groupList_.get(), oldGroups);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineMembers, r);
    return r;
}
