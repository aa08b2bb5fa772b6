/*
 * Keeps an ordered, growable array of item pointers, each item owning its name and value.
 * Additions run through InsertAt, which grows the array, has NewItem build the item and then opens
 * a slot; removals run through FreeItem and FreeValue, so a subclass can change how values are
 * made and freed by overriding these hooks. Used slots are 0 to count_ - 1. Names may repeat or be
 * null, and a lookup takes the first match. After a failed first allocation or a Release there is
 * no array, and adding, deleting and finding return kNoArray until ReInit succeeds.
 */
#include "util/wqnvlist.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

// A failed allocation is not reported here: items_ stays null, so code that makes a list tests
// HasArray() before using it.
WQNVList::WQNVList() { Init(kInitialCapacity); }

WQNVList::~WQNVList() {
    // A subclass's FreeValue is out of reach by now, so values still held go to free(). A subclass
    // that stores objects must already have emptied the list in its own destructor, which leaves
    // this call nothing to do.
    DeleteAllItems();
    free(items_);
}

void WQNVList::DeleteAllItems() {
    if (!items_) return;
    for (int i = 0; i < count_; ++i) {
        if (items_[i]) FreeItem(items_[i]);
        items_[i] = nullptr;
    }
    count_ = 0;
}

WQNVList::Item** WQNVList::Init(int n) {
    if (n < 1) n = 1;
    // The new array is allocated before the old items are deleted, so when memory runs out ReInit
    // leaves the list as it was.
    Item** arr = static_cast<Item**>(calloc(static_cast<size_t>(n), sizeof(Item*)));
    if (!arr) return nullptr;
    DeleteAllItems();  // a list re-made while it holds items frees them, never leaks
    free(items_);
    items_ = arr;
    capacity_ = n;
    count_ = 0;
    return items_;
}

int WQNVList::ReInit() { return Init(kInitialCapacity) ? 0 : kNoMemory; }

int WQNVList::Release() {
    if (!items_) return kNoArray;
    // A null name matches every item, so this empties the list and brings count_ to 0 before the
    // array goes.
    DeleteNamed(nullptr);
    free(items_);
    items_ = nullptr;
    capacity_ = 0;
    return 0;
}

int WQNVList::Grow() {
    if (!items_) return kNoArray;
    // calloc leaves the slots behind the copied ones null. Growing from 128 to 256 slots copies
    // 128 pointers and gives 128 null ones.
    Item** arr = static_cast<Item**>(calloc(static_cast<size_t>(capacity_) * 2, sizeof(Item*)));
    if (!arr) return kNoMemory;
    memcpy(arr, items_, sizeof(Item*) * static_cast<size_t>(capacity_));
    free(items_);
    items_ = arr;
    capacity_ *= 2;
    return 0;
}

void* WQNVList::AllocValue(size_t n) { return n ? malloc(n) : nullptr; }

void WQNVList::FreeValue(void* value) { free(value); }

size_t WQNVList::Length(const char* text) { return text ? strlen(text) : 0; }

void* WQNVList::Concat(const char* a, const char* b) {
    // A null a gives no result, while a null b counts as "". The new text comes from AllocValue
    // and belongs to the caller.
    if (!a) return nullptr;
    if (!b) b = "";
    size_t la = strlen(a), lb = strlen(b);
    char* v = static_cast<char*>(AllocValue(la + lb + 1));
    if (!v) return nullptr;
    memcpy(v, a, la);
    memcpy(v + la, b, lb + 1);
    return v;
}

int WQNVList::NewItem(Item** out, const char* name, const void* value, int len, bool take) {
    if (!out || len < 0) return kBadArgument;
    Item* it = static_cast<Item*>(calloc(1, sizeof(Item)));
    if (!it) return kNoMemory;
    if (name) {
        it->name = strdup(name);
        if (!it->name) {
            free(it);
            return kNoMemory;
        }
    }
    it->len = static_cast<size_t>(len);
    // A taken pointer is stored as it is and from then on freed with the item. This comes after
    // the steps that can fail, so on an error the caller still owns the pointer.
    if (take) {
        it->value = const_cast<void*>(value);
    } else if (value) {
        it->value = AllocValue(static_cast<size_t>(len));
        if (!it->value) {
            free(it->name);
            free(it);
            return kNoMemory;
        }
        memcpy(it->value, value, static_cast<size_t>(len));
    }
    *out = it;
    return 0;
}

void WQNVList::FreeItem(Item* item) {
    if (!item) return;
    free(item->name);
    FreeValue(item->value);
    free(item);
}

int WQNVList::ReplaceValue(Item* item, const void* value, int len) {
    if (!item || len < 0) return kBadArgument;
    void* copy = nullptr;
    if (value) {
        copy = AllocValue(static_cast<size_t>(len));
        // AllocValue returns null for 0 bytes, which is no failure here: the item then has no
        // value and length 0.
        if (!copy && len > 0) return kNoMemory;
        if (copy) memcpy(copy, value, static_cast<size_t>(len));
    }
    // The old value goes only after the copy is made, so a failed allocation keeps it, and value
    // may point into it.
    FreeValue(item->value);
    item->value = copy;
    item->len = copy ? static_cast<size_t>(len) : 0;
    return 0;
}

int WQNVList::InsertAt(const char* name, const void* value, int len, int index, bool take) {
    // An index equal to count_ is allowed and appends.
    if (index < 0 || index > count_) return kBadArgument;
    if (!items_) return kNoArray;
    // Growing the array and building the item both come before the shift, so a failure leaves the
    // items and count_ unchanged.
    if (count_ >= capacity_) {
        int r = Grow();
        if (r != 0) return r;
    }
    Item* it = nullptr;
    int r = NewItem(&it, name, value, len, take);
    if (r != 0) return r;
    // Inserting at index 1 of 4 items moves 3 pointers, from slots 1 to 3 into slots 2 to 4.
    memmove(items_ + index + 1, items_ + index, sizeof(Item*) * static_cast<size_t>(count_ - index));
    items_[index] = it;
    ++count_;
    return 0;
}

int WQNVList::Add(const char* name, const void* value, int len) {
    return InsertAt(name, value, len, count_, false);
}

int WQNVList::AddString(const char* name, const char* text) {
    if (!text) return kBadArgument;
    // The zero byte is stored as part of the value, so it can be read back as a text: "abc" is
    // kept with length 4.
    return Add(name, text, static_cast<int>(strlen(text) + 1));
}

int WQNVList::AddStringTake(const char* name, char* text) {
    if (!text) return kBadArgument;
    // The text is later handed to FreeValue, so with the FreeValue of this class it must come from
    // malloc. When the call fails it stays with the caller.
    return InsertAt(name, text, static_cast<int>(strlen(text) + 1), count_, true);
}

int WQNVList::SetValueNamed(const char* name, const void* value, int len) {
    if (!items_) return kNoArray;
    int changed = 0;
    for (int i = 0; i < count_; ++i) {
        Item* it = items_[i];
        if (!it) continue;
        if (name && (!it->name || strcmp(it->name, name) != 0)) continue;
        int r = ReplaceValue(it, value, len);
        // A failure ends the walk with an error code in place of the count; items changed before
        // it keep their new value.
        if (r != 0) return r;
        ++changed;
    }
    return changed;
}

int WQNVList::SetValueAt(const void* value, int len, int index) {
    if (!items_) return kNoArray;
    if (index < 0 || index >= count_ || !items_[index]) return kNoItem;
    return ReplaceValue(items_[index], value, len);
}

int WQNVList::DeleteNamed(const char* name) {
    if (!items_) return kNoArray;
    int deleted = 0;
    for (int i = 0; i < count_; ++i) {
        Item* it = items_[i];
        if (!it) continue;
        // A null name matches every item, but an item without a name is matched by nothing else.
        if (name && (!it->name || strcmp(it->name, name) != 0)) continue;
        FreeItem(it);
        items_[i] = nullptr;
        ++deleted;
    }
    // The gaps are closed in one pass that keeps the order. Deleting A from A B A C leaves slots 1
    // and 3, which move to 0 and 1; slots 2 and 3 are then set to null and count_ becomes 2.
    int w = 0;
    for (int i = 0; i < count_; ++i)
        if (items_[i]) items_[w++] = items_[i];
    for (int i = w; i < count_; ++i) items_[i] = nullptr;
    count_ = w;
    return deleted;
}

int WQNVList::DeleteAt(int index) {
    if (!items_) return kNoArray;
    if (index < 0 || index >= count_) return kNoItem;
    FreeItem(items_[index]);
    memmove(items_ + index, items_ + index + 1, sizeof(Item*) * static_cast<size_t>(count_ - index - 1));
    --count_;
    // The last slot still holds a copy of the pointer moved down from it, so it is cleared.
    // Deleting index 1 of 4 moves 2 pointers and clears slot 3.
    items_[count_] = nullptr;
    return 0;
}

// Returns 1 when found, 0 when nothing matches and a negative code on error, so callers compare
// with 1. A null name takes the first item. *value can be null after a hit, when the item has no
// value, and is left alone without one.
int WQNVList::FindWith(const char* name, void** value, bool noCase) {
    if (!value) return kBadArgument;
    if (!items_) return kNoArray;
    for (int i = 0; i < count_; ++i) {
        Item* it = items_[i];
        if (!it) continue;
        if (!name) {
            *value = it->value;
            return 1;
        }
        if (!it->name) continue;
        if ((noCase ? strcasecmp(it->name, name) : strcmp(it->name, name)) == 0) {
            *value = it->value;
            return 1;
        }
    }
    return 0;
}

int WQNVList::Find(const char* name, void** value) { return FindWith(name, value, false); }

int WQNVList::FindNoCase(const char* name, void** value) { return FindWith(name, value, true); }

int WQNVList::GetName(int index, const char** out) {
    if (!out) return kBadArgument;
    if (!items_) return kNoArray;
    if (index < 0 || index >= count_ || !items_[index]) return kNoItem;
    *out = items_[index]->name;
    return 0;
}

int WQNVList::GetValue(int index, void** out) {
    if (!out) return kBadArgument;
    if (!items_) return kNoArray;
    if (index < 0 || index >= count_ || !items_[index]) return kNoItem;
    *out = items_[index]->value;
    return 0;
}

WQNVList* WQNVList::Clone() {
    WQNVList* copy = new (std::nothrow) WQNVList();
    if (!copy) return nullptr;
    if (!copy->HasArray()) {
        delete copy;
        return nullptr;
    }
    for (int i = 0; i < count_; ++i) {
        Item* it = items_[i];
        if (!it) continue;
        // Values are copied as texts, up to their first zero byte (and never
        // past the bytes the value holds).
        const char* v = static_cast<const char*>(it->value);
        // The limit matters for values stored without a zero byte. The bytes a, b, 0, c are copied
        // as "ab", and an item without a value becomes one with an empty text.
        size_t n = v ? strnlen(v, it->len) : 0;
        char* text = static_cast<char*>(malloc(n + 1));
        if (!text) {
            delete copy;
            return nullptr;
        }
        if (n) memcpy(text, v, n);
        text[n] = 0;
        int r = copy->AddString(it->name, text);
        free(text);
        if (r != 0) {
            delete copy;
            return nullptr;
        }
    }
    return copy;
}

const char* WQNVList::FindText(const char* name) {
    void* v = nullptr;
    if (Find(name, &v) != 1) return nullptr;
    // "" stands for an item without a value, so nullptr is left to mean that no item was found.
    return v ? static_cast<const char*>(v) : "";
}

const char* WQNVList::ValueTextAt(int index) {
    void* v = nullptr;
    if (GetValue(index, &v) != 0) return nullptr;
    return v ? static_cast<const char*>(v) : "";
}

const char* WQNVList::NameAt(int index) {
    const char* n = nullptr;
    if (GetName(index, &n) != 0) return nullptr;
    return n;
}

const WQNVList::Item* WQNVList::ItemAt(int index) const {
    if (!items_ || index < 0 || index >= count_) return nullptr;
    return items_[index];
}

int WQNVList::RenameAt(int index, const char* name) {
    if (!items_ || index < 0 || index >= count_ || !items_[index]) return kNoItem;
    char* copy = nullptr;
    if (name) {
        // The copy is made before the old name is freed, so name may point into the old name and a
        // failure keeps it.
        copy = strdup(name);
        if (!copy) return kNoMemory;
    }
    free(items_[index]->name);
    items_[index]->name = copy;
    return 0;
}
