/*
 * Keeps named child lists inside an ordinary name/value list by storing a copy of each child's
 * pointer as the item's value. AddChild is the way in: it holds the pointer in adding_ during one
 * Add call, and NewItem, reached through Add and InsertAt, checks the value against it. Lookups
 * turn a stored value back into a list with wqChildOfValue, and the text operations then work on
 * that child. Deleting an item goes through FreeValue, so a child pointer handed out is good only
 * while its item exists.
 */
#include "util/wqlistlist.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "util/wqxmllist.h"

WQListList::WQListList() = default;

// The items must go here, while FreeValue still means this class's override. Left to the base
// destructor, only the pointer copies would be freed and the children would leak.
WQListList::~WQListList() { DeleteAllItems(); }

void WQListList::FreeValue(void* value) { wqFreeChildValue(value); }

WQNVList* WQListList::Clone() { return wqCloneChildPointers(*this); }

int WQListList::NewItem(Item** out, const char* name, const void* value, int len, bool take) {
    if (!wqIsAddedChild(adding_, value, len, take)) return kBadArgument;
    return WQNVList::NewItem(out, name, value, len, take);
}

int WQListList::ReplaceValue(Item* /*item*/, const void* /*value*/, int /*len*/) { return kBadArgument; }

int WQListList::AddChild(const char* childName, WQNVList* child) {
    adding_ = child;
    // The value stored is the pointer itself, hence &child and sizeof child. adding_ is cleared
    // after success and failure alike, so a later inherited Add has no child to match.
    int r = Add(childName, &child, sizeof child);
    adding_ = nullptr;
    return r;
}

WQNVList* WQListList::FindChild(const char* childName) {
    void* value = nullptr;
    // Find takes a null name as "the first item", so a null childName is turned away before it.
    if (!childName || Find(childName, &value) != 1) return nullptr;
    return wqChildOfValue(value);
}

int WQListList::AddInChild(const char* childName, const char* name, const char* value) {
    WQNVList* child = FindChild(childName);
    if (!child) {
        child = new (std::nothrow) WQNVList();
        if (!child) return kNoMemory;
        if (!child->HasArray()) {
            delete child;
            return kNoArray;
        }
        int r = AddChild(childName, child);
        if (r != 0) {
            // The list owns the child only once AddChild has succeeded; until then it has to be
            // deleted here.
            delete child;
            return r;
        }
    }
    return value ? child->AddString(name, value) : child->Add(name, nullptr, 0);
}

int WQListList::SetInChild(const char* childName, const char* name, const char* value) {
    if (!value) return kNullValue;
    WQNVList* child = FindChild(childName);
    void* found = nullptr;
    // AddInChild looks the child up again, so one call covers both a child that does not exist and
    // a name not yet in it.
    if (!child || child->Find(name, &found) != 1) return AddInChild(childName, name, value);
    int r = child->SetValueNamed(name, value, static_cast<int>(strlen(value) + 1));
    // SetValueNamed returns the number of items changed, so 3 changed items become 0 here while
    // negative codes pass through.
    return r < 0 ? r : 0;
}

int WQListList::GetChild(const char* childName, WQNVList** list) {
    WQNVList* child = FindChild(childName);
    if (list) *list = child;
    return child ? 0 : kNoItem;
}

int WQListList::GetChildAt(int index, const char** name, WQNVList** list) {
    const Item* it = ItemAt(index);
    if (!it) return kNoItem;
    if (name) *name = it->name;
    if (list) *list = wqChildOfValue(it->value);
    return 0;
}

int WQListList::GetChildValue(const char* childName, const char* name, const char** value) {
    if (value) *value = nullptr;
    WQNVList* child = FindChild(childName);
    void* found = nullptr;
    if (!child || child->Find(name, &found) != 1) return kNoItem;
    // An item without a value reads as "", which keeps it apart from the null left in *value when
    // nothing is found.
    if (value) *value = found ? static_cast<const char*>(found) : "";
    return 0;
}

int WQListList::RenameChild(const char* oldName, const char* newName) {
    if (!oldName || !newName) return kBadArgument;
    if (!HasArray()) return kNoArray;
    for (int i = 0; i < Count(); ++i) {
        const Item* it = ItemAt(i);
        if (it && it->name && strcmp(it->name, oldName) == 0) return RenameAt(i, newName);
    }
    return kNoItem;
}

int WQListList::RenameInChildAt(int index, const char* oldName, const char* newName) {
    if (!oldName || !newName) return kBadArgument;
    WQNVList* child = nullptr;
    int r = GetChildAt(index, nullptr, &child);
    if (r != 0) return r;
    if (!child) return kNoItem;
    if (strcmp(oldName, newName) == 0) return 0;
    // The values of the items to move, in their order (null: no value).
    std::vector<std::unique_ptr<std::string>> moved;
    for (int i = 0; i < child->Count(); ++i) {
        const Item* it = child->ItemAt(i);
        if (!it || !it->name || strcmp(it->name, oldName) != 0) continue;
        // The values are copied out before DeleteNamed frees them. The size comes from it->len and
        // not strlen, so a zero byte stored with the text travels along: "ab" added by AddString
        // is moved as 3 bytes.
        moved.push_back(it->value ? std::make_unique<std::string>(static_cast<const char*>(it->value), it->len)
                                  : nullptr);
    }
    if (moved.empty()) return 0;
    r = child->DeleteNamed(oldName);
    if (r < 0) return r;
    for (const auto& v : moved) {
        r = v ? child->Add(newName, v->data(), static_cast<int>(v->size())) : child->Add(newName, nullptr, 0);
        if (r != 0) return r;
    }
    return 0;
}

int WQListList::RenameInAllChildren(const char* oldName, const char* newName) {
    for (int i = 0; i < Count(); ++i) {
        int r = RenameInChildAt(i, oldName, newName);
        // i is inside the list, so kNoItem means an entry that gives no child list, and the walk
        // passes over it.
        if (r != 0 && r != kNoItem) break;
    }
    return 0;
}
