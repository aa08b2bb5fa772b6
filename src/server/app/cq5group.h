// CQ5Group: one group (department) of the suite, a row of TM_GROUP.
//
// Groups form a tree through their organisation codes: three digits a level
// ("000" .. "999"), at most 75 digits; the top level has the empty code, a
// group's parent code is its code without the last three digits, so a parent
// has at most 1000 children. The group with the id "000000000000" is the
// root: it stands for no group (users without a group are its members) and
// has no code. The root, and the top level as a parent, is exactly that id
// or an empty id; any other id is a group, whatever its characters.
//
// Addressing: by id, or, with a lookup code, by organisation code; in prefix
// mode the record's condition covers its whole subtree (the delete uses it).
// References name a group as "*" + id or by its organisation code.
//
// Tree operations: insert under a parent with the next free code
// (SetCodeAndSave), update with an optional move (UpdateWithMove), move with
// the subtree (MoveUnder, MoveChildren), renumber the children of a parent to
// "000", "001", ... (RenumberChildren) and delete with the subtree
// (DeleteGroup, DeleteGroups), re-homing in the root the users who would
// lose their last group and removing the memberships of the deleted groups.
// All run in the caller's transaction, which commits or rolls back; the table
// locks they take hold until then. A group without organisation code is
// never moved or renumbered (-54).
//
// Codes written into the hand-built statements are checked just before as
// digit strings of a multiple of 3 and at most 75 digits (a code read from
// the table is stored as read, without the value checks) and are written as
// literals with their quotes doubled.
//
// Diagnostic units: "cq5group" (record, names, references), "cq5group_z"
// (tree operations), "cq5group_sql" (hand-built statements).
#pragma once
#include "data/cq5number.h"
#include "data/cq5object.h"
#include "data/cq5string.h"

class CQ5Groups;

class CQ5Group : public CQ5Object {
public:
    static constexpr char kRootId[] = "000000000000";
    static constexpr char kTable[] = "TM_GROUP";
    static constexpr int kMaxCodeDigits = 75;
    static constexpr int kMaxChildren = 1000;
    // Per name of a full path: room for a name (100 characters of up to 4
    // bytes) and its end, besides the separator.
    static constexpr int kFullNamePieceBytes = 501;

    CQ5Group();
    ~CQ5Group() override;

    // "name", "contact", "memo", "organization_code",
    // "internal_organization_code" (any case): the member's Set; else -70.
    int SetField(const char* name, const char* value) override;
    // Plain: name_, made the word "comdatanothing" when empty and
    // "evcomnogroup" for the root. Full-name mode: the path of names.
    const char* GetDisplayName() const override;
    // Empties the columns and CONSTCOUNT and clears the prefix mode; the id,
    // the lookup code and the full-name mode with its cache stay.
    void ClearFields() override;
    int SetTable(CQ5DataDB* statement) override;
    // Prefix mode: organization_code LIKE code + "%" (-54 without code).
    // Lookup code: organization_code = it. Else id = the id (-71 without).
    int SetWhere(CQ5DataDB* statement) override;
    // name_ (required, -10006), contact_, memo_, organization_code,
    // internal_organization_code.
    int BindColumns(CQ5DataDB* statement) override;
    int ReadFrom(CQ5DataDB* statement) override;
    // name_ is not empty.
    bool IsValid() const override;

    // CONSTCOUNT of the list's item with the same code; 0 without one.
    virtual int GetConstCountFrom(const CQ5Groups* list) const;
    // out = the names of the ancestors joined by the word
    // "evcomgroupnamedelmita", then (withOwnName) the own name; the word
    // "evcomnogroup" for the root. -99 without code, -10 without ancestors.
    virtual int GetFullName(CQ5String* out, bool withOwnName) const;
    virtual void SetFullNameMode(bool on);
    // Inserts the record under the parent (an empty id or the root: the top
    // level) with the next free code and a fresh id. The code is taken under
    // the table lock that moves and deletes take, held to the end of the
    // caller's transaction, so creates at once under one parent each get a
    // code of their own.
    virtual int SetCodeAndSave(const char* parentId);
    // Updates the group of that id (its code stays as stored) and, with a
    // new parent (non-null; "" is the top level), moves it there.
    virtual int UpdateWithMove(const char* id, const char* newParentId);
    // Deletes the group and its subtree (-54 for a group without code, 0 for
    // an unknown id); renumber closes the gap among its siblings.
    virtual int DeleteGroup(const char* id, bool renumber);
    // DeleteGroup of every group of the list, then RenumberChildren.
    virtual int DeleteGroups(CQ5Groups* list);
    // "*" + id for a group without code, else the code.
    virtual int RefText(CQ5String* out) const;
    // "*" + id, or the code in any letter case.
    virtual bool MatchesRef(const char* ref) const;
    // Loads by "*" + id, or by an organisation code.
    virtual int LoadByRef(const char* ref);
    // Moves the group with its subtree under the parent of that id, as its
    // last child; renumber then closes the gap it left.
    virtual int MoveUnder(const char* newParentId, bool renumber);
    // Under the table lock, MoveUnder of every group of the list (without
    // renumbering) with its code as stored when its turn comes; a group
    // already inside the subtree of an earlier one of the list moves with
    // it and is not moved again. Then RenumberChildren.
    virtual int MoveChildren(CQ5Groups* list, const char* newParentId);
    // The code of the group of that id ("" for the top level); -803 when it
    // cannot be loaded.
    virtual int ResolveParentCode(const char* parentId, CQ5ConstIDStr* out);
    // Every group below the own code, full records.
    virtual int ReadChildren(CQ5Groups* list);
    // -805 when newParentCode is the own code, -806 when it is the code of a
    // group of the list.
    virtual int CheckNotDescendant(const CQ5Groups* list, const char* newParentCode) const;
    // Adds the group itself (its id and code) to the list.
    virtual int AddSelfToList(CQ5Groups* list);
    // One UPDATE: the group of oldCode and its subtree get newCode (under
    // parentCode) followed by the rest of their codes.
    virtual int RewriteCodes(const char* oldCode, const char* newCode, const char* parentCode);
    // The children of the record's parent (the record among them) get the
    // codes parent + "000", "001", ... in their order.
    virtual int RenumberChildren();
    // The direct children of the record's parent, ordered by code.
    virtual int ReadDirectChildren(CQ5Groups* list);
    // Users whose memberships all lie in the own subtree get a root
    // membership.
    virtual int ReassignOrphanUsers();
    // organization_code = the next free code under the parent.
    virtual int AssignNextCode(const char* parentId);
    virtual int SetCode(const char* code);

    // A code that may go into a hand-built statement: "" or digits only, a
    // multiple of 3, at most 75. 0, -62, -66 or -65.
    static int CheckCode(const char* code);
    // The root, or no group: an empty id or "000000000000".
    static bool IsRootOrNone(const char* id);

    const CQ5MiddleStrH& Name() const { return name_; }
    const CQ5ShortStr& Contact() const { return contact_; }
    const ZStringMemo& Memo() const { return memo_; }
    const CQ5ConstIDStr& OrganizationCode() const { return organization_code_; }
    const CQ5OrgConstIDStr& InternalOrganizationCode() const { return internal_organization_code_; }
    const CQ5Int& ConstCount() const { return constcount_; }
    bool IsFullNameMode() const { return fullNameMode_; }
    // Set: the record is addressed by this code instead of its id.
    CQ5ConstIDStr& LookupCode() { return lookupCode_; }
    void SetPrefixMode(bool on) { prefixMode_ = on; }
    bool IsPrefixMode() const { return prefixMode_; }

protected:
    // Deletes the memberships of the own subtree (before its rows go).
    int DeleteSubtreeMemberships();
    // Loads the group of that id: an operation given an id addresses the
    // group by it, not by a code looked up before.
    int LoadOwnById(const char* groupId);

    CQ5ConstIDStr organization_code_;
    CQ5OrgConstIDStr internal_organization_code_;
    CQ5Int constcount_;
    // The display name fills in the words for an empty name and the root.
    mutable CQ5MiddleStrH name_;
    CQ5ShortStr contact_;
    ZStringMemo memo_;
    bool fullNameMode_ = false;
    mutable CQ5String fullName_;
    CQ5ConstIDStr lookupCode_;
    bool prefixMode_ = false;
};
