// CQ5Index: building, combining, searching, sorting and shrinking the item
// array of an in-memory record list.
#include "data/cq5index.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5index_z";
const int kLineAddNoKey = 128;
const int kLineAddSetId = 161;
const int kLineMoveMissing = 412;
const int kLineMoveMemoryGrow = 431;
const int kLineMoveMemoryNew = 440;
const int kLineMoveResult = 468;
const int kLinePageRefused = 486;

// Compares byte for byte, so "ab" and "AB" are different keys here. Both pointers must be
// non-null; the callers skip null entries first.
bool SameKey(const CQ5Object* a, const CQ5Object* b) { return a->SameId(&b->IdValue()); }

// The statement index of a list belongs to the set of one call.
struct IndexReset {
    CQ5Object* record;
    // Runs on leaving the scope, so the record does not keep an index into a statement set that no
    // longer exists.
    ~IndexReset() { record->SetStatementIndex(-1); }
};

}  // namespace

CQ5Index::CQ5Index() = default;

// The call is qualified because overrides of derived classes are already gone at this point;
// DeleteItem inside FreeItems likewise resolves to the base version.
CQ5Index::~CQ5Index() { CQ5Index::ClearFields(); }

void CQ5Index::FreeItems() {
    for (CQ5Object*& item : items_) {
        if (item) DeleteItem(item);
        item = nullptr;
    }
    items_.clear();
    // clear() alone keeps the capacity, so the array's memory is given back by a separate request.
    items_.shrink_to_fit();
}

void CQ5Index::ClearFields() { FreeItems(); }

bool CQ5Index::IsSelectDone() const { return true; }

int CQ5Index::SetPage(int start, int size) {
    if (!IsValidPage(start, size)) {
        // A negative size or a start below -1 is no page: read as one it
        // would turn a page's arithmetic into an error code or a huge array.
        comErrLog("[%s:%d]start[%d]size[%d]", kUnit, kLinePageRefused, start, size);
        return objcode::kMissing;
    }
    pageStart_ = start;
    pageSize_ = size;
    return 0;
}

CQ5Object* CQ5Index::GetItem(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return items_[static_cast<size_t>(index)];
}

bool CQ5Index::HasNoKey(const char* key) const {
    const char* k = key ? key : "";
    for (const CQ5Object* item : items_) {
        // A null key was turned into "", so it matches an item whose id is empty. Null entries
        // match nothing.
        if (item && strcmp(item->GetId(), k) == 0) return false;
    }
    return true;
}

bool CQ5Index::IsDisjoint(const CQ5Index* other) const {
    // A list is not disjoint from itself even when it is empty, while a missing list shares
    // nothing and gives true.
    if (other == this) return false;
    if (!other) return true;
    for (const CQ5Object* mine : items_) {
        if (!mine) continue;
        for (const CQ5Object* theirs : other->items_) {
            if (theirs && SameKey(mine, theirs)) return false;
        }
    }
    return true;
}

int CQ5Index::Merge(CQ5Index* other, bool keepDuplicates) {
    if (!other) return objcode::kMissing;
    // Merging with itself would hand each item to the list that holds it.
    if (other == this) return 0;
    if (other->items_.empty()) return 0;
    int moved = other->GetCount();
    if (items_.empty()) {
        // With nothing held here there is nothing to compare against, so the whole array changes
        // hands whatever keepDuplicates says. Null entries come along and are included in moved.
        items_.swap(other->items_);
        other->items_.clear();
        other->items_.shrink_to_fit();
        total_ += moved;
        return 0;
    }
    // Duplicates are looked for only among the entries held before the merge. With {1} here and
    // {1,2,2} in other, both 2s move: this list becomes {1,2,2}, other keeps {1,null,null}, and
    // total_ grows by 2.
    size_t before = items_.size();
    try {
        // All the room is reserved before the first item moves, so the push_back calls below
        // cannot fail halfway and leave an item owned by both lists.
        items_.reserve(before + other->items_.size());
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    if (keepDuplicates) {
        for (CQ5Object*& theirs : other->items_) {
            items_.push_back(theirs);
            theirs = nullptr;
        }
        other->items_.clear();
        other->items_.shrink_to_fit();
    } else {
        moved = 0;
        for (CQ5Object*& theirs : other->items_) {
            if (!theirs) continue;
            bool held = false;
            for (size_t i = 0; i < before && !held; ++i) {
                held = items_[i] && SameKey(items_[i], theirs);
            }
            if (held) continue;
            items_.push_back(theirs);
            // The slot is nulled as soon as the item has moved, otherwise both lists would delete
            // it.
            theirs = nullptr;
            ++moved;
        }
    }
    items_.shrink_to_fit();
    total_ += moved;
    return 0;
}

int CQ5Index::CopyKeys(const CQ5Index* other, bool allowDuplicates) {
    // The list is emptied before other is tested, so a null other also leaves it empty. Only keys
    // are copied: each item is a fresh one from NewItem, and null entries of other are left out.
    ClearFields();
    if (!other) return objcode::kMissing;
    for (const CQ5Object* item : other->items_) {
        if (!item) continue;
        int r = AddByKey(item->GetId(), allowDuplicates);
        if (r != 0) return r;
    }
    return 0;
}

int CQ5Index::CountInDb() {
    // Declared outside the inner block so that io is destroyed first and the statement index is
    // reset after the set has gone.
    IndexReset reset{this};
    // Must be set before BeginRead, since the statement is built while the flag is on; it goes off
    // again on success and on failure.
    countMode_ = true;
    int result = 0;
    {
        CQ5DataIO io;
        result = io.BeginRead(this);
        if (result == 0) {
            // -121 without a statement index, -55 outside the set.
            CQ5DataDB* s = io.StatementOf(this, &result);
            if (s) result = s->Count(GetKeyColumn());
        }
    }
    countMode_ = false;
    return result;
}

int CQ5Index::ValueCount(CQ5DataDB* statement) {
    if (!statement || !statement->GetCurrentRow()) return 0;
    return static_cast<int>(statement->GetCurrentRow()->items.Count());
}

void CQ5Index::DeleteItem(CQ5Object* item) {
    if (!item) return;
    item->IdValue().Clear();
    item->IdValue().SetMin("");
    delete item;
}

CQ5Object* CQ5Index::NewItem() {
    CQ5Object* item = new (std::nothrow) CQ5Object();
    if (!item) return nullptr;
    int width = id_.GetWidth();
    if (width != 0) {
        item->IdValue().SetWidth(width);
        // The limit counts one byte more than the id may hold: width 8 gives 9, and an id of 9
        // bytes is refused.
        item->IdValue().SetByteLimit(width + 1);
    }
    return item;
}

bool CQ5Index::ReservedItemCheck() { return false; }

int CQ5Index::AddByKey(const char* key, bool allowDuplicates) {
    if (!key) {
        comErrLog("[%s:%d]", kUnit, kLineAddNoKey);
        return objcode::kMissing;
    }
    // A key already held is not an error. The result 0 is the same as for an added item, so a
    // caller that needs the difference must compare GetCount.
    if (!allowDuplicates && !HasNoKey(key)) return 0;
    try {
        // Room is made before the item exists, so the push_back at the end cannot throw and leak
        // it.
        items_.reserve(items_.size() + 1);
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    CQ5Object* item = NewItem();
    if (!item) return objcode::kNoMemory;
    int r = item->SetId(key);
    if (r != 0) {
        // The item is not in the list yet, so it is released here, through DeleteItem to match an
        // overridden NewItem.
        DeleteItem(item);
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineAddSetId, r);
        return r;
    }
    items_.push_back(item);
    return 0;
}

int CQ5Index::IndexOfKey(const char* key) const {
    if (!key || !*key) return -1;
    for (size_t i = 0; i < items_.size(); ++i) {
        // This search ignores case while HasNoKey does not: a list may hold both "ab" and "AB",
        // and either key then finds whichever stands first.
        if (items_[i] && strcasecmp(items_[i]->GetId(), key) == 0) return static_cast<int>(i);
    }
    return -1;
}

int CQ5Index::MoveAllFrom(CQ5Index* other) {
    if (!other) {
        comErrLog("[%s:%d]objpfrom[%p]ifromcnt[%p]objpto[%p]itocnt[%p]", kUnit, kLineMoveMissing,
                  static_cast<void*>(other), nullptr, static_cast<void*>(this),
                  static_cast<void*>(items_.data()));
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineMoveResult, objcode::kMissing);
        return objcode::kMissing;
    }
    // Moving a list into itself would free the items it keeps.
    if (other == this) return 0;
    int mine = GetCount();
    int theirs = other->GetCount();
    try {
        // Reserving first means a lack of memory is found while both lists are still whole.
        items_.reserve(items_.size() + other->items_.size());
    } catch (const std::bad_alloc&) {
        if (mine > 0) {
            comErrLog("[%s:%d]errno[%d]cnt[%d+%d]", kUnit, kLineMoveMemoryGrow, ENOMEM, mine, theirs);
        } else {
            comErrLog("[%s:%d]errno[%d]cnt[%d]", kUnit, kLineMoveMemoryNew, ENOMEM, theirs);
        }
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineMoveResult, objcode::kNoMemory);
        return objcode::kNoMemory;
    }
    int moved = 0;
    for (CQ5Object*& item : other->items_) {
        // Null entries are dropped and not counted, unlike in Merge with keepDuplicates:
        // {A,null,B} adds two entries and raises total_ by 2.
        if (!item) continue;
        items_.push_back(item);
        item = nullptr;
        ++moved;
    }
    // Only null slots are left by now, so clearing the array deletes no item.
    other->items_.clear();
    other->items_.shrink_to_fit();
    items_.shrink_to_fit();
    total_ += moved;
    return 0;
}

int CQ5Index::Sort() {
    if (items_.size() > 1) {
        // A stable merge of the pointer array: stays inside the array even
        // when ids of different widths make the order inconsistent.
        std::stable_sort(items_.begin(), items_.end(), [](const CQ5Object* a, const CQ5Object* b) {
            // Equal ids give false both ways round, so they keep their previous order.
            return q5indexCompareItems(a, b) < 0;
        });
    }
    return 0;
}

int CQ5Index::RemoveAt(int index) {
    if (index < 0) return kBadIndex;
    if (index >= GetCount()) return 0;
    CQ5Object* item = items_[static_cast<size_t>(index)];
    // The entry leaves the array before its item is released, so a DeleteItem override never finds
    // the dying item in the list.
    items_.erase(items_.begin() + index);
    if (item) DeleteItem(item);
    items_.shrink_to_fit();
    // AddByKey does not raise total_, so it can be 0 while entries exist; the test keeps it from
    // turning negative.
    if (total_ > 0) --total_;
    return 0;
}

int q5indexCompareItems(const CQ5Object* a, const CQ5Object* b) {
    if (!a && !b) return 0;
    if (!a) return 1;
    if (!b) return -1;
    if (a->IdValue().GetWidth() == 0) {
        // The difference is taken in 64 bits because it can exceed an int: 2000000000 against
        // -2000000000 gives 4000000000, which is cut to INT_MAX and keeps its sign.
        long long d = static_cast<long long>(a->GetIdInt()) - b->GetIdInt();
        if (d > INT_MAX) return INT_MAX;
        if (d < INT_MIN) return INT_MIN;
        return static_cast<int>(d);
    }
    // strcmp compares as unsigned bytes.
    int c = strcmp(a->GetId(), b->GetId());
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
