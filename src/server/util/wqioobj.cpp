/*
 * Provides the default behaviour of the file-backed object interface, and a concrete object that
 * pairs a file path with an ordered name/value list. A reader stores items through SetValue, which
 * makes the list on first use, and adds continuation text through AppendToLast; a writer walks
 * GetItem by index until the result is non-zero. GetItem and the array from FindAll hand out
 * pointers into the list, so they end when the item they came from is changed or deleted.
 */
#include "util/wqioobj.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "util/wqnvlist.h"

WQioObj::~WQioObj() = default;

int WQioObj::LineHook(const char*, WQString*) { return 0; }

int WQioObj::AppendToLast(const char*) { return 0; }

WQioObjList::WQioObjList() = default;

WQioObjList::~WQioObjList() = default;

int WQioObjList::SetPath(const char* name, const char* dir) {
    if (!name) return kNullArgument;
    size_t nl = strlen(name);
    if (!dir || !dir[0]) {
        // nl leaves out the zero byte, so a name of 1023 bytes is the longest that fits. Both
        // length checks come before the first write, so a refused path keeps the old one.
        if (nl >= static_cast<size_t>(kPathSize)) return kNullArgument;
        memcpy(path_, name, nl + 1);
        return 0;
    }
    size_t dl = strlen(dir);
    // The '/' is counted whether or not it gets written. With a dir of 1000 bytes the name may
    // have up to 22 bytes: 22 + 1 + 1000 = 1023, plus the zero byte.
    if (nl + 1 + dl >= static_cast<size_t>(kPathSize)) return kNullArgument;
    memcpy(path_, dir, dl);
    size_t at = dl;
    if (dir[dl - 1] != '/') path_[at++] = '/';
    memcpy(path_ + at, name, nl + 1);
    return 0;
}

int WQioObjList::GetPath(char* out, int outSize) {
    if (!path_[0]) return kNoPath;
    if (!out || outSize <= 0) return kNullArgument;
    size_t n = strlen(path_);
    if (n >= static_cast<size_t>(outSize)) return kNoPath;
    memcpy(out, path_, n + 1);
    return 0;
}

int WQioObjList::SetValue(const char* name, const char* value, const char*) {
    if (!name) return kNullArgument;
    if (!list_) {
        list_.reset(new (std::nothrow) WQNVList());
        // A list that got no item array would refuse every item, so it is dropped and the next
        // SetValue starts afresh.
        if (!list_ || !list_->HasArray()) {
            list_.reset();
            return WQNVList::kNoMemory;
        }
    }
    // AddString refuses a null text, so an item without a value goes through Add.
    if (!value) return list_->Add(name, nullptr, 0);
    return list_->AddString(name, value);
}

int WQioObjList::GetItem(int index, const char** name, const char** value, const char**) {
    if (!list_ || index < 0 || index >= list_->Count()) return kNoSuchItem;
    const char* n = nullptr;
    void* v = nullptr;
    // Both lookups finish before an output is written, so a failure leaves the caller's pointers
    // as they were.
    if (list_->GetName(index, &n) != 0 || list_->GetValue(index, &v) != 0) return kNoSuchItem;
    if (name) *name = n;
    if (value) *value = static_cast<const char*>(v);
    return 0;
}

int WQioObjList::AppendToLast(const char* text) {
    if (!list_ || list_->Count() == 0) return kNoItem;
    return AppendToValueAt(list_->Count() - 1, text);
}

int WQioObjList::AppendToValueAt(int index, const char* text) {
    if (!list_ || index < 0 || index >= list_->Count()) return kNoItem;
    void* v = nullptr;
    if (list_->GetValue(index, &v) != 0) return kNoItem;
    if (!v) return kNoMemory;
    const char* old = static_cast<const char*>(v);
    size_t ol = strlen(old), tl = text ? strlen(text) : 0;
    // The text is joined aside because SetValueAt copies it and then frees the value that old
    // points into. "ab" and "cd" give 5 bytes, the zero byte included; a null text leaves the same
    // text in place.
    char* joined = static_cast<char*>(malloc(ol + tl + 1));
    if (!joined) return kNoMemory;
    memcpy(joined, old, ol);
    if (tl) memcpy(joined + ol, text, tl);
    joined[ol + tl] = 0;
    int r = list_->SetValueAt(joined, static_cast<int>(ol + tl + 1), index);
    free(joined);
    return r == 0 ? 0 : kNoMemory;
}

int WQioObjList::FindAll(const char* name, const char*** out) {
    if (!name || !out) return kNullArgument;
    if (!list_) return 0;
    int n = list_->Count();
    int found = 0;
    for (int i = 0; i < n; ++i) {
        // An item without a name counts as named "", so a search for "" finds it.
        const char* nm = list_->NameAt(i);
        if (strcmp(nm ? nm : "", name) == 0) ++found;
    }
    // *out is not written when nothing matches, so the caller may use and free the array only when
    // the result is above 0.
    if (found == 0) return 0;
    const char** arr = static_cast<const char**>(malloc(sizeof(const char*) * static_cast<size_t>(found + 1)));
    if (!arr) return kNoMemory;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        const char* nm = list_->NameAt(i);
        if (strcmp(nm ? nm : "", name) != 0) continue;
        // ValueTextAt gives "" for an item without a value, so the only
        // null entry is the one that ends the array.
        arr[k++] = list_->ValueTextAt(i);
    }
    arr[k] = nullptr;
    *out = arr;
    return found;
}
