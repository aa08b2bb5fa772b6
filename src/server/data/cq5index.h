// CQ5Index: an ordered list of records held in memory, each identified by its
// key (the item's id text). The list is itself a record (CQ5Object): it has a
// table, a key column, conditions and a statement like one, so the record
// protocol can load it; the table-backed list CQ5DBIndex (cq5dbindex.h) adds
// the reading, and every concrete list class derives from that.
//
// Ownership: the list owns its items. Removing, clearing and destroying
// delete them (through DeleteItem); Merge and MoveAllFrom hand them over from
// the other list. An entry may be null (the positions before the page start
// of a paged read, the entries a merge took from the other list).
//
// Items: the base makes plain records that carry only their id. A list whose
// items are of another record class overrides NewItem and DeleteItem
// together. Items are deleted through their virtual destructor by the base
// DeleteItem; a class whose DeleteItem does more must call ClearFields in its
// own destructor, since the base destructor can only reach the base version.
//
// The list's own id is not a key: only its width matters (new items take it).
//
// Diagnostic lines go through comErrLog under the unit "cq5index_z".
#pragma once
#include <vector>

#include "data/cq5object.h"

class CQ5Index : public CQ5Object {
public:
    // RemoveAt of a negative index.
    static constexpr int kBadIndex = -7;

    CQ5Index();
    ~CQ5Index() override;

    // Deletes every item; count becomes 0. total and the page stay.
    void ClearFields() override;
    // A list runs its own SELECT in its read operation.
    bool IsSelectDone() const override;

    // False when an item's key equals key byte for byte (null is "").
    virtual bool HasNoKey(const char* key) const;
    // False when other is this list or the two share an id.
    virtual bool IsDisjoint(const CQ5Index* other) const;
    // Moves the items of other to the end of this list; without
    // keepDuplicates only those whose id this list did not hold (the others
    // stay in other, which then keeps null entries where the moved ones
    // were). count and total grow by the number moved. Merging the list
    // with itself does nothing. 0, -10 (both lists unchanged), -99.
    virtual int Merge(CQ5Index* other, bool keepDuplicates);
    // ClearFields, then AddByKey for every item of other in order; the first
    // failure is returned (the items added so far stay).
    virtual int CopyKeys(const CQ5Index* other, bool allowDuplicates);
    // The number of rows that the list's conditions select (count of the key
    // column), or a negative code; total is not changed.
    virtual int CountInDb();
    // The number of items of the statement's current row; 0 without one.
    virtual int ValueCount(CQ5DataDB* statement);
    // Releases one item (null is ignored).
    virtual void DeleteItem(CQ5Object* item);
    // A new empty item, or null when there is no memory.
    virtual CQ5Object* NewItem();
    virtual bool ReservedItemCheck();
    // Appends a new item with that key (without allowDuplicates: 0 and
    // nothing added when the key is held). -99 for a null key, -10, or the
    // code of the item's SetId (list unchanged).
    virtual int AddByKey(const char* key, bool allowDuplicates);
    // The first item whose key equals key ignoring the case of ASCII
    // letters; -1 for none and for a null or empty key.
    virtual int IndexOfKey(const char* key) const;
    // Appends every item of other and empties it; moving the list into
    // itself does nothing. 0, -99 (no other list), -10 (both unchanged).
    virtual int MoveAllFrom(CQ5Index* other);
    // Ascending by id (q5indexCompareItems), null entries last; 0.
    virtual int Sort();

    // Deletes the item at index; the later entries move down. An index at
    // or beyond count does nothing (0); a negative one gives -7.
    int RemoveAt(int index);

    int GetCount() const { return static_cast<int>(items_.size()); }
    // The entry at index (may be null); null outside the list.
    CQ5Object* GetItem(int index) const;
    int GetTotal() const { return total_; }
    void SetTotal(int n) { total_ = n; }
    int GetPageStart() const { return pageStart_; }
    int GetPageSize() const { return pageSize_; }
    // The page of the next paged read: start -1 (no start) or more, size 0
    // (no paging) or more; -1 / 0: no paging. Other values are refused with
    // -99 and leave the page as it was.
    int SetPage(int start, int size);
    // Whether start and size make a page that SetPage takes.
    static bool IsValidPage(int start, int size) { return start >= -1 && size >= 0; }
    bool IsCountMode() const { return countMode_; }

protected:
    // Deletes the items and empties the array (the non-virtual core of
    // ClearFields, safe in destructors).
    void FreeItems();

    int total_ = 0;                    // rows matching the conditions in the database
    std::vector<CQ5Object*> items_;    // owned; exactly count entries
    int pageStart_ = -1;
    int pageSize_ = 0;
    bool countMode_ = false;           // set while CountInDb builds its statement
};

// Sort order of two entries: nulls last; numeric ids (width 0 of the first)
// by value, text ids by unsigned bytes. Negative, 0 or positive.
int q5indexCompareItems(const CQ5Object* a, const CQ5Object* b);
