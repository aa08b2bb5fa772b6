// CQ5DBGroupSeqGroupUsers: the membership writers.
#include "app/cq5dbgroupseqgroupusers.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/appcodes.h"
#include "app/appcontext.h"
#include "app/cq5group.h"
#include "app/cq5user.h"
#include "data/cq5dbdataio.h"
#include "data/cq5index.h"
#include "data/q5dbcodes.h"
#include "data/q5objcodes.h"
#include "data/q5valuetext.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5dbgroupseqgroupusers_z";

// Reporting places of this unit.
constexpr int kLineRoot = 61;
constexpr int kLineCheckNone = 78;
constexpr int kLineAddNew = 121;
constexpr int kLineAddOld = 137;
constexpr int kLineAddRootGone = 146;
constexpr int kLineAddNone = 163;
constexpr int kLineMoveNone = 211;
constexpr int kLineMoveNewGroup = 218;
constexpr int kLineMoveUser = 230;
constexpr int kLineMoveStep = 262;

bool IsRoot(const char* id) { return id && strcmp(id, CQ5Group::kRootId) == 0; }

// The ids of the list's groups, in list order (null entries left out).
std::vector<std::string> GroupIds(const CQ5Index* list) {
    std::vector<std::string> ids;
    for (int i = 0; list && i < list->GetCount(); ++i) {
        const CQ5Object* item = list->GetItem(i);
        if (item) ids.emplace_back(item->GetId());
    }
    return ids;
}

// A null list holds nothing, so callers need not test for it first.
bool Holds(const CQ5Index* list, const std::string& id) { return list && !list->HasNoKey(id.c_str()); }

// A membership that is not there is nothing to delete.
int Accepted(int code) { return code == objcode::kNoRow ? 0 : code; }

// Hands the user back to the application object when the move ends.
struct UserRelease {
    void operator()(CQ5User* user) const {
        AppContext* app = appContext();
        if (app) app->ReleaseUser(user);
    }
};

}  // namespace

int CQ5DBGroupSeqGroupUsers::WriteMembership(const char* groupId, const char* userId) {
    CQ5Id group;
    CQ5Id user;
    int r = group.Set(groupId);
    if (r == 0) r = user.Set(userId);
    if (r != 0) return r;
    // Each row takes the time of its own write.
    ClearTimes();
    {
        CQ5DataIO io;
        r = io.BeginUpdate(this, &group);
        // The group is the key of the update begun above, and the user goes into the column of
        // GetGroupKeyColumn. The insert runs only if that update could begin.
        if (r == 0) r = io.InsertKeyed(this, &user, GetGroupKeyColumn());
    }
    // The inner block has ended by now, so io is destroyed before the index is reset and the list
    // keeps no index of a statement that belonged to it.
    SetStatementIndex(-1);
    // Only the foreign key error is translated, so a caller can tell a refused membership from
    // other database errors, which pass through unchanged.
    return r == dbcode::kDbForeignKey ? appcode::kMembershipRefused : r;
}

// A missing row comes back as an error code; callers that don't mind it wrap the call in Accepted.
int CQ5DBGroupSeqGroupUsers::DeleteMembership(const char* groupId, const char* userId) {
    CQ5Id group;
    CQ5Id user;
    int r = group.Set(groupId);
    if (r == 0) r = user.Set(userId);
    if (r != 0) return r;
    {
        CQ5DataIO io;
        r = io.DeleteBySidAssign(this, &group, &user);
    }
    SetStatementIndex(-1);
    return r;
}

int CQ5DBGroupSeqGroupUsers::AddToRootGroup(const char* userId) {
    int r = WriteMembership(CQ5Group::kRootId, userId);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineRoot, r);
    return r;
}

// Looks at the level alone and reads no user. Every level that does not convert to 0 passes.
int CQ5DBGroupSeqGroupUsers::CheckUser(const CQ5String* level) {
    if (!level) {
        comErrLog("[%s:%d]", kUnit, kLineCheckNone);
        return objcode::kMissing;
    }
    return q5text::ToInt(level->Get()) == 0 ? appcode::kLevelRefused : 0;
}

// A null oldGroups and an empty one differ: null is a new user without rows, empty is a known user
// who sits in the root. Example: old A and B, new B and C writes C, keeps B and deletes A. An
// error returns at once with earlier rows already written, so the caller has to roll back.
int CQ5DBGroupSeqGroupUsers::AddUserToGroups(const char* userId, const CQ5Index* newGroups,
                                             const CQ5Index* oldGroups) {
    const std::vector<std::string> next = GroupIds(newGroups);
    const std::vector<std::string> before = GroupIds(oldGroups);
    // A list of the root alone names no group: the user stays (or becomes)
    // a member of the root, as with an empty list.
    bool anyGroup = false;
    for (const std::string& g : next) anyGroup = anyGroup || !IsRoot(g.c_str());
    int r = 0;
    if (anyGroup) {
        for (const std::string& g : next) {
            // For a known user, kept groups are skipped because their rows exist, and the root is
            // skipped because the user now has a real group.
            if (oldGroups && (Holds(oldGroups, g) || IsRoot(g.c_str()))) continue;
            r = WriteMembership(g.c_str(), userId);
            if (r != 0) {
                comErrLog("[%s:%d]ret[%d]", kUnit, kLineAddNew, r);
                return r;
            }
        }
        if (!oldGroups) return 0;
        // Deletes come after the inserts, so at no step is the user without a membership.
        for (const std::string& g : before) {
            if (Holds(newGroups, g)) continue;
            r = Accepted(DeleteMembership(g.c_str(), userId));
            if (r != 0) {
                comErrLog("[%s:%d]ret[%d]", kUnit, kLineAddOld, r);
                return r;
            }
        }
        // An empty old list means the user's only row is the one in the root, which must go now
        // that there is a real group.
        if (before.empty()) {
            r = Accepted(DeleteMembership(CQ5Group::kRootId, userId));
            if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineAddRootGone, r);
        }
        return r;
    }
    // The user is in the root already, and a second row must not be written. A new user (null
    // list) goes on past the empty loop and gets the root row.
    if (oldGroups && before.empty()) return 0;
    for (const std::string& g : before) {
        r = Accepted(DeleteMembership(g.c_str(), userId));
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineAddNone, r);
            return r;
        }
    }
    return AddToRootGroup(userId);
}

int CQ5DBGroupSeqGroupUsers::SetUserGroups(const CQ5String* level, const char* userId, const char* newGroupId,
                                           const char* oldGroupId) {
    if (!level || !userId) {
        comErrLog("[%s:%d]", kUnit, kLineMoveNone);
        return objcode::kMissing;
    }
    CQ5IdH target;
    int r = target.Set(newGroupId);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineMoveNewGroup, r);
        return r;
    }
    CQ5Id source;
    // A null old group is treated as an empty one, so the comparisons below need no null test.
    r = source.Set(oldGroupId ? oldGroupId : "");
    if (r != 0) return r;
    // There is nothing to move, so the user is not loaded.
    if (strcmp(target.Get(), source.Get()) == 0) return 0;

    AppContext* app = appContext();
    // The deleter gives the user back on each return path below, including the failed load.
    std::unique_ptr<CQ5User, UserRelease> user(app ? app->NewUser() : nullptr);
    if (!user) {
        comErrLog("[%s:%d]", kUnit, kLineMoveUser);
        return objcode::kNoMemory;
    }
    // Both modes must be set before the load, since the steps below rely on the user's groups and
    // main group.
    user->SetFullRecord(true);
    user->SetJoinGroup(true);
    r = user->LoadById(userId);
    if (r == 0) r = CheckUser(level);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineMoveUser, r);
        return r;
    }

    // These describe the user as loaded. The writes below go to the table and not to this user, so
    // hadGroups still tells the state before the move.
    const CQ5GroupItems* groups = user->GroupList();
    const bool hadGroups = user->HasGroups();
    const std::string to = target.Get();
    const std::string from = source.Get();
    if (!IsRoot(to.c_str())) {
        // A user already in the target gets no second row, but the old membership is still
        // removed.
        if (!Holds(groups, to)) r = WriteMembership(to.c_str(), userId);
        if (r == 0 && !from.empty()) r = Accepted(DeleteMembership(from.c_str(), userId));
        // With no old group named, the target is an addition. Only a user who had no group leaves
        // the root for it; one with other groups keeps them all.
        if (r == 0 && from.empty() && !hadGroups) r = Accepted(DeleteMembership(CQ5Group::kRootId, userId));
    } else {
        // A move to the root leaves every group, not just the old one, because root membership
        // stands for having no group.
        for (const std::string& g : GroupIds(groups)) {
            r = Accepted(DeleteMembership(g.c_str(), userId));
            if (r != 0) break;
        }
        // A user without groups is in the root already, so the row is written only if groups were
        // left.
        if (r == 0 && hadGroups) r = WriteMembership(CQ5Group::kRootId, userId);
    }
    if (r == 0 && !user->MainGroup().IsEmpty()) {
        const std::string main = user->MainGroup().Get();
        std::string updated = main;
        // Example: with main group A, a move from A to B makes it B, a move from C to B leaves it
        // A, and a move to the root empties it. An empty old group can't match, as the main group
        // is not empty here.
        if (main == from) updated = to;
        if (IsRoot(to.c_str())) updated.clear();
        // The user is written only when the main group really changes.
        if (updated != main) {
            r = user->MainGroup().Set(updated.c_str());
            if (r == 0) r = user->SetMainGroup();
        }
    }
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineMoveStep, r);
    return r;
}
