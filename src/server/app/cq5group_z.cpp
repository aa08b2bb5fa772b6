// CQ5Group: the tree operations (insert under a parent, update with a move,
// move, renumber, delete).
#include "app/cq5group.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/appcodes.h"
#include "app/cq5groups.h"
#include "app/ziogroupconstidnext.h"
#include "data/cq5dbdataio.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5group_z";
const char kMembershipTable[] = "TM_GROUP_USER";

// Reporting places of this unit.
constexpr int kLineSaveNoName = 64;
constexpr int kLineSaveLock = 68;
constexpr int kLineSaveCode = 71;
constexpr int kLineSaveInsert = 78;
constexpr int kLineNextLoad = 97;
constexpr int kLineNextSet = 104;
constexpr int kLineUpdateNoId = 131;
constexpr int kLineUpdateLock = 138;
constexpr int kLineUpdateSetId = 145;
constexpr int kLineUpdateBegin = 153;
constexpr int kLineUpdateStored = 161;
constexpr int kLineUpdateCode = 168;
constexpr int kLineUpdateWrite = 175;
constexpr int kLineUpdateMove = 183;
constexpr int kLineMoveNoId = 214;
constexpr int kLineMoveLoad = 222;
constexpr int kLineMoveNoCode = 229;
constexpr int kLineMoveStep = 262;
constexpr int kLineParentLoad = 301;
constexpr int kLineChildren = 331;
constexpr int kLineSelfAdd = 352;
constexpr int kLineSelfCode = 361;
constexpr int kLineDescendant = 384;
constexpr int kLineRenumberRead = 421;
constexpr int kLineRenumberMany = 428;
constexpr int kLineRenumberStep = 452;
constexpr int kLineDirect = 481;
constexpr int kLineMoveChildren = 512;
constexpr int kLineDeleteStep = 561;
constexpr int kLineDeleteNoCode = 574;
constexpr int kLineDeleteList = 621;
constexpr int kLineDeleteListRenumber = 632;

constexpr int kLevel = CQ5ConstIDStr::kLevelDigits;

// The code of the level above ("" above the first level).
std::string ParentOf(const std::string& code) {
    return code.size() >= static_cast<size_t>(kLevel) ? code.substr(0, code.size() - kLevel) : std::string();
}

// Logs a failed step of an operation and hands its code back.
int Failed(int line, int code) {
    comErrLog("[%s:%d]ret[%d]", kUnit, line, code);
    return code;
}

// Reads the groups below code (descendants: every deeper level) into list,
// full records in code order.
int ReadBelow(CQ5Groups* list, const char* code, bool descendants) {
    if (!list) return objcode::kMissing;
    int r = list->CodeFilter().Set(code);
    if (r != 0) return r;
    list->SetCodeFilterOn(true);
    list->SetDescendants(descendants);
    list->SetAncestors(false);
    list->SetFullRecord(true);
    return list->Load();
}

// The stored code of the group of that id.
int StoredCode(const char* groupId, std::string* code) {
    CQ5Group stored;
    int r = stored.LoadById(groupId);
    if (r == 0) *code = stored.OrganizationCode().Get();
    return r;
}

// Whether code is one of the codes given or lies below one of them.
bool IsWithinAny(const std::string& code, const std::vector<std::string>& codes) {
    for (const std::string& c : codes) {
        if (!c.empty() && code.compare(0, c.size(), c) == 0) return true;
    }
    return false;
}

}  // namespace

int CQ5Group::SetCodeAndSave(const char* parentId) {
    if (name_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineSaveNoName);
        return q5code::kRequired;
    }
    // Two creates under one parent would both take the code above the
    // largest child: the lock makes the second wait for the first's end.
    int r = comDBLockTable(kTable);
    if (r != 0) return Failed(kLineSaveLock, r);
    r = AssignNextCode(parentId);
    if (r != 0) return Failed(kLineSaveCode, r);
    r = InsertNew();
    if (r != 0) return Failed(kLineSaveInsert, r);
    return 0;
}

int CQ5Group::AssignNextCode(const char* parentId) {
    ZioGroupConstIdNext next;
    int r = next.LoadById(parentId);
    if (r != 0) return Failed(kLineNextLoad, r);
    r = SetCode(next.NewCode().Get());
    if (r != 0) return Failed(kLineNextSet, r);
    return 0;
}

int CQ5Group::SetCode(const char* code) { return organization_code_.Set(code); }

int CQ5Group::UpdateWithMove(const char* groupId, const char* newParentId) {
    if (!groupId || !*groupId) {
        comErrLog("[%s:%d]", kUnit, kLineUpdateNoId);
        return objcode::kMissing;
    }
    int r = comDBLockTable(kTable);
    if (r != 0) return Failed(kLineUpdateLock, r);
    lookupCode_.Clear();
    r = SetId(groupId);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineUpdateSetId, r);
        return r;
    }
    {
        CQ5DataIO io;
        r = io.BeginUpdate(this, &IdValue());
        if (r != 0) {
            comErrLog("[%s:%d] ret[%d] id[%s]", kUnit, kLineUpdateBegin, r, groupId);
            SetStatementIndex(-1);
            return r;
        }
        // The code stays as stored: an update never changes it itself.
        CQ5Group stored;
        r = io.ReadOne(this, &stored);
        if (r != 0) {
            comErrLog("[%s:%d] ret[%d]", kUnit, kLineUpdateStored, r);
            SetStatementIndex(-1);
            return r;
        }
        r = SetCode(stored.OrganizationCode().Get());
        if (r != 0) {
            SetStatementIndex(-1);
            return Failed(kLineUpdateCode, r);
        }
        r = io.UpdateWithId(this, &IdValue());
        SetStatementIndex(-1);
        if (r != 0) return Failed(kLineUpdateWrite, r);
    }
    if (newParentId) {
        r = MoveUnder(newParentId, true);
        if (r != 0) return Failed(kLineUpdateMove, r);
    }
    return 0;
}

int CQ5Group::MoveUnder(const char* newParentId, bool renumber) {
    if (IdValue().IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineMoveNoId);
        return objcode::kMissing;
    }
    int r = 0;
    if (organization_code_.IsEmpty()) {
        std::string self = GetId();
        r = LoadOwnById(self.c_str());
        if (r != 0) return Failed(kLineMoveLoad, r);
    }
    if (organization_code_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineMoveNoCode);
        return appcode::kNoOrgCode;
    }
    const std::string own = organization_code_.Get();
    CQ5ConstIDStr newParent;
    r = ResolveParentCode(newParentId, &newParent);
    if (r != 0) return Failed(kLineMoveStep, r);
    if (ParentOf(own) == newParent.Get()) return 0;
    // Both codes go into statements below: a bad one stops the move here.
    r = CheckCode(own.c_str());
    if (r == 0) r = CheckCode(newParent.Get());
    if (r != 0) return Failed(kLineMoveStep, r);

    CQ5Groups subtree;
    r = ReadChildren(&subtree);
    if (r == 0) r = AddSelfToList(&subtree);
    if (r == 0) r = CheckNotDescendant(&subtree, newParent.Get());
    if (r != 0) return Failed(kLineMoveStep, r);

    ZioGroupConstIdNext next;
    r = next.ParentCode().Set(newParent.Get());
    if (r == 0) r = next.LoadById(newParentId);
    if (r == 0) r = RewriteCodes(own.c_str(), next.NewCode().Get(), newParent.Get());
    // The record still holds its old code: the renumber closes the gap among
    // its former siblings.
    if (r == 0 && renumber) r = RenumberChildren();
    if (r != 0) return Failed(kLineMoveStep, r);
    return 0;
}

int CQ5Group::ResolveParentCode(const char* parentId, CQ5ConstIDStr* out) {
    if (!out) return objcode::kMissing;
    if (IsRootOrNone(parentId)) return out->SetTop();
    CQ5Group parent;
    int r = parent.LoadById(parentId);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d][%s]", kUnit, kLineParentLoad, r, parentId);
        return appcode::kParentNotFound;
    }
    // Only the root stands for the top level: another group without code
    // cannot take children.
    if (parent.OrganizationCode().IsEmpty()) {
        comErrLog("[%s:%d]ret[%d][%s]", kUnit, kLineParentLoad, appcode::kParentNotFound, parentId);
        return appcode::kParentNotFound;
    }
    return out->Set(parent.OrganizationCode().Get());
}

int CQ5Group::ReadChildren(CQ5Groups* list) {
    int r = ReadBelow(list, organization_code_.Get(), true);
    if (r != 0) return Failed(kLineChildren, r);
    return 0;
}

int CQ5Group::AddSelfToList(CQ5Groups* list) {
    if (!list) return objcode::kMissing;
    int r = list->AddByKey(GetId(), false);
    if (r != 0) return Failed(kLineSelfAdd, r);
    CQ5Group* self = list->GroupAt(list->IndexOfKey(GetId()));
    r = self ? self->SetCode(organization_code_.Get()) : objcode::kMissing;
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d][%s]", kUnit, kLineSelfCode, r, organization_code_.Get());
        return r;
    }
    return 0;
}

int CQ5Group::CheckNotDescendant(const CQ5Groups* list, const char* newParentCode) const {
    const char* code = newParentCode ? newParentCode : "";
    if (strcmp(code, organization_code_.Get()) == 0) {
        comErrLog("[%s:%d]constid[%s]", kUnit, kLineDescendant, code);
        return appcode::kMoveUnderSelf;
    }
    for (int i = 0; list && i < list->GetCount(); ++i) {
        const CQ5Group* g = list->GroupAt(i);
        if (g && strcmp(code, g->OrganizationCode().Get()) == 0) {
            comErrLog("[%s:%d]constid[%s]", kUnit, kLineDescendant, code);
            return appcode::kMoveUnderDescendant;
        }
    }
    return 0;
}

int CQ5Group::RenumberChildren() {
    CQ5Groups list;
    int r = ReadDirectChildren(&list);
    if (r != 0) return Failed(kLineRenumberRead, r);
    // A group without code keeps its place: it has no number to close up.
    std::vector<std::string> codes;
    for (int i = 0; i < list.GetCount(); ++i) {
        const CQ5Group* g = list.GroupAt(i);
        if (g && !g->OrganizationCode().IsEmpty()) codes.emplace_back(g->OrganizationCode().Get());
    }
    if (codes.size() > static_cast<size_t>(kMaxChildren)) {
        comErrLog("[%s:%d]", kUnit, kLineRenumberMany);
        return appcode::kNoFreeCode;
    }
    if (codes.empty()) return 0;
    const std::string parent = ParentOf(codes.front());
    // Every code is checked before the first one is rewritten.
    for (const std::string& c : codes) {
        r = CheckCode(c.c_str());
        if (r != 0) return Failed(kLineRenumberStep, r);
    }
    for (size_t i = 0; i < codes.size(); ++i) {
        char level[kLevel + 1];
        snprintf(level, sizeof level, "%03d", static_cast<int>(i));
        const std::string& code = codes[i];
        if (code.size() >= static_cast<size_t>(kLevel) &&
            code.compare(code.size() - kLevel, kLevel, level) == 0) {
            continue;
        }
        std::string newCode = parent + level;
        if (newCode.size() > static_cast<size_t>(kMaxCodeDigits))
            return Failed(kLineRenumberStep, q5code::kTooLong);
        r = RewriteCodes(code.c_str(), newCode.c_str(), parent.c_str());
        if (r != 0) return Failed(kLineRenumberStep, r);
    }
    return 0;
}

int CQ5Group::ReadDirectChildren(CQ5Groups* list) {
    int r = ReadBelow(list, ParentOf(organization_code_.Get()).c_str(), false);
    if (r != 0) return Failed(kLineDirect, r);
    return 0;
}

int CQ5Group::MoveChildren(CQ5Groups* list, const char* newParentId) {
    int r = comDBLockTable(kTable);
    if (r != 0) return Failed(kLineMoveChildren, r);
    // Each item's code is read again under the lock: the list may be older
    // than the lock, and an earlier item's move carries its subtree along.
    std::vector<std::string> handled;  // the codes of the items moved so far, as they are now
    for (int i = 0; list && i < list->GetCount(); ++i) {
        CQ5Group* g = list->GroupAt(i);
        if (!g) continue;
        const std::string key = g->GetId();
        std::string code;
        r = StoredCode(key.c_str(), &code);
        if (r != 0) return Failed(kLineMoveChildren, r);
        // Already inside an earlier item's subtree: it came along with it.
        if (IsWithinAny(code, handled)) continue;
        r = g->SetCode(code.c_str());
        if (r == 0) r = g->MoveUnder(newParentId, false);
        if (r == 0) r = StoredCode(key.c_str(), &code);
        if (r == 0) r = g->SetCode(code.c_str());
        if (r != 0) return Failed(kLineMoveChildren, r);
        handled.push_back(code);
    }
    r = RenumberChildren();
    if (r != 0) return Failed(kLineMoveChildren, r);
    return 0;
}

int CQ5Group::DeleteGroup(const char* groupId, bool renumber) {
    int r = comDBLockTable(kTable);
    if (r == 0) r = comDBLockTable(kMembershipTable);
    if (r != 0) return Failed(kLineDeleteStep, r);
    CQ5Id checked;
    r = checked.Set(groupId);
    if (r != 0) return Failed(kLineDeleteStep, r);
    std::string key = checked.Get();
    r = LoadOwnById(key.c_str());
    if (r == objcode::kNoRow) return 0;
    if (r != 0) return Failed(kLineDeleteStep, r);
    // The root and the groups without code have no subtree to delete.
    if (organization_code_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineDeleteNoCode);
        return appcode::kNoOrgCode;
    }
    r = CheckCode(organization_code_.Get());
    if (r == 0) r = ReassignOrphanUsers();
    if (r == 0) r = DeleteSubtreeMemberships();
    if (r == 0) {
        prefixMode_ = true;
        CQ5DataIO io;
        r = io.DeleteWhere(this);
        SetStatementIndex(-1);
        prefixMode_ = false;
    }
    if (r == 0 && renumber) r = RenumberChildren();
    if (r != 0) return Failed(kLineDeleteStep, r);
    return 0;
}

int CQ5Group::DeleteGroups(CQ5Groups* list) {
    // The siblings to close up are those of the last group deleted: a later
    // item already gone with an earlier subtree leaves this record empty.
    std::string lastDeleted;
    for (int i = 0; list && i < list->GetCount(); ++i) {
        const CQ5Group* g = list->GroupAt(i);
        if (!g) continue;
        std::string key = g->GetId();
        int r = DeleteGroup(key.c_str(), false);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d][%s]", kUnit, kLineDeleteList, r, key.c_str());
            return r;
        }
        if (!organization_code_.IsEmpty()) lastDeleted = organization_code_.Get();
    }
    if (lastDeleted.empty()) return 0;
    int r = SetCode(lastDeleted.c_str());
    if (r == 0) r = RenumberChildren();
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineDeleteListRenumber, r);
    return r;
}
