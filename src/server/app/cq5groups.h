// CQ5Groups: a list of groups (CQ5Group items) read from TM_GROUP: all of
// them, those below or above an organisation code, those of one user
// (through the memberships of TM_GROUP_USER), filtered by name keywords.
//
// Filters, in the order the conditions are added:
//   - user filter: only the groups of that user (TM_GROUP joined with
//     TM_GROUP_USER; the list then reads full records);
//   - code filter (while switched on): with ancestors, the code and each of
//     its parent levels; otherwise the direct children of the code, with
//     descendants every deeper level too; the top level (empty code) also
//     takes the groups without code;
//   - the root group "000000000000" is left out unless include root is set;
//   - keywords: the group's name contains any of the words (any case).
// Items are read in code order. The paged count (CountRows) applies the
// same conditions as the read, so a page's total is the number of rows the
// read would return.
//
// References naming a group in a form: "*" + id, "@" + the internal
// organisation code, or the name (IndexOfRef, FormatGroupRef).
//
// Diagnostic unit: "cq5groups".
#pragma once
#include "app/cq5group.h"
#include "app/cxiokeyword.h"
#include "data/cq5dbindex.h"
#include "data/cq5number.h"
#include "data/cq5string.h"

class CQ5Groups : public CQ5DBIndex {
public:
    CQ5Groups();
    ~CQ5Groups() override;

    // Sets the user filter to userId (none: no filter) and reads the list.
    int LoadById(const char* userId) override;
    // TM_GROUP; with a user filter TM_GROUP_USER (members only) or
    // "TM_GROUP,TM_GROUP_USER" (then full records).
    int SetTable(CQ5DataDB* statement) override;
    // The filters above; -110 for an empty ancestor list.
    int SetWhere(CQ5DataDB* statement) override;
    // Orders by organisation code, then the table-backed read.
    int ReadFrom(CQ5DataDB* statement) override;
    // The rows of TM_GROUP_USER of the list's conditions (members only).
    int CountInDb() override;
    void DeleteItem(CQ5Object* item) override;
    // A CQ5Group with the item full-name mode.
    CQ5Object* NewItem() override;
    bool ReservedItemCheck() override;
    // In limit mode the page's end; else the number of rows that the read's
    // own conditions select.
    int CountRows(CQ5DataDB* statement) override;

    // The first item named by ref ("*" + id, "@" + internal code, or the
    // name; exact); -1 for none and for a null or empty ref.
    virtual int IndexOfRef(const char* ref) const;
    // The reference of the item with that id: kind "n" its name, kind "o"
    // "@" + its internal code when it has one, else "*" + its id; "*" +
    // groupId when no item has that id.
    virtual int FormatGroupRef(const char* kind, const CQ5String* groupId, CQ5String* out) const;

    // The item at index as a group (null for a null entry or outside).
    CQ5Group* GroupAt(int index) const;

    void SetDescendants(bool on) { descendants_ = on; }
    void SetAncestors(bool on) { ancestors_ = on; }
    // The code the list is read below (or above); its Set checks it.
    CQ5ConstIDStr& CodeFilter() { return codeFilter_; }
    void SetCodeFilterOn(bool on) { codeFilterOn_ = on; }
    void SetItemFullNameMode(bool on) { itemFullNameMode_ = on; }
    // The user whose groups are read; "" reads without the filter.
    int SetUserFilter(const char* userId) { return userFilter_.Set(userId); }
    const CQ5Id& UserFilter() const { return userFilter_; }
    void SetIncludeRoot(bool on) { includeRoot_ = on; }
    ZStrKeywordSearch& Keywords() { return keywords_; }

protected:
    // The conditions of the code filter.
    int AddCodeConditions(CQ5DataDB* statement);
    // organization_code, qualified with TM_GROUP under a user filter.
    const char* CodeColumn() const;

    bool descendants_ = false;
    bool ancestors_ = false;
    CQ5ConstIDStr codeFilter_;
    bool itemFullNameMode_ = false;
    CQ5Id userFilter_;
    bool membersOnly_ = false;
    bool includeRoot_ = false;
    bool codeFilterOn_ = false;
    ZStrKeywordSearch keywords_;
};
