/*
 * Builds and reads a tree whose links are child pointers stored as raw bytes in ordinary list
 * values. The methods that add dates and times first format their text, then pass it to
 * AddChildWithAttributes, which wraps it in a fresh node. Every child enters through AddChild,
 * which announces the pointer in adding_ so that the NewItem hook lets this one value in. Reading
 * runs the other way: a lookup yields the value and wqChildOfValue turns its bytes back into a
 * pointer. A list owns a child only once the add has returned 0. The JSON texts are kept apart
 * from this tree.
 */
#include "util/wqxmllist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util/comjson.h"
#include "util/comtime.h"

namespace {

// Characters a YYYYMMDD date needs, and a date and time before its time part.
const size_t kDateChars = 8;
const size_t kDateTimeMinChars = 12;
const size_t kShortTimeChars = 4;
const size_t kLongTimeChars = 6;

bool isEmpty(const char* text) { return !text || !*text; }

}  // namespace

// The length alone picks the form: "0930" gives "09:30" and "093015" gives "09:30:15". The output
// is emptied before the check, and AddDateTime relies on that when it ignores the result.
int comFormatHhmmss(const char* time, char* out, size_t size) {
    if (!out || size == 0) return WQXmlList::kBadInput;
    out[0] = 0;
    size_t n = time ? strlen(time) : 0;
    if (n == kShortTimeChars) {
        snprintf(out, size, "%02d:%02d", comGetHour(time), comGetMinute(time));
        return 0;
    }
    if (n >= kLongTimeChars) {
        // Characters 5-6 of a time are its seconds (comGetMonth reads them).
        snprintf(out, size, "%02d:%02d:%02d", comGetHour(time), comGetMinute(time), comGetMonth(time));
        return 0;
    }
    return WQXmlList::kBadInput;
}

WQNVList* wqChildOfValue(const void* value) {
    if (!value) return nullptr;
    WQNVList* child = nullptr;
    // The value is untyped bytes, so the pointer is copied out rather than read through a cast.
    // The value must hold at least the size of one pointer.
    memcpy(&child, value, sizeof child);
    return child;
}

WQXmlList::WQXmlList() = default;

// The items must go here, while the object is still a WQXmlList. Once the base destructor runs,
// virtual calls no longer reach this class's FreeValue, and the children would not be deleted.
WQXmlList::~WQXmlList() { DeleteAllItems(); }

void wqFreeChildValue(void* value) {
    delete wqChildOfValue(value);
    free(value);
}

void WQXmlList::FreeValue(void* value) { wqFreeChildValue(value); }

// With no add in progress adding is null and every value is refused. A value to be taken over is
// refused too, because AddChild passes the address of its own parameter, which a list could not
// free.
bool wqIsAddedChild(const WQNVList* adding, const void* value, int len, bool take) {
    return adding && value && !take && len == static_cast<int>(sizeof adding) &&
           memcmp(value, &adding, sizeof adding) == 0;
}

// The copy is a plain list without the child-deleting hook, so deleting it, here after a failure
// or later by the caller, leaves the shared children alone.
WQNVList* wqCloneChildPointers(const WQNVList& list) {
    WQNVList* copy = new (std::nothrow) WQNVList();
    if (!copy) return nullptr;
    if (!copy->HasArray()) {
        delete copy;
        return nullptr;
    }
    for (int i = 0; i < list.Count(); ++i) {
        const WQNVList::Item* it = list.ItemAt(i);
        if (!it) continue;
        if (copy->Add(it->name, it->value, static_cast<int>(it->value ? it->len : 0)) != 0) {
            delete copy;
            return nullptr;
        }
    }
    return copy;
}

WQNVList* WQXmlList::Clone() { return wqCloneChildPointers(*this); }

int WQXmlList::NewItem(Item** out, const char* name, const void* value, int len, bool take) {
    if (!wqIsAddedChild(adding_, value, len, take)) return kBadArgument;
    return WQNVList::NewItem(out, name, value, len, take);
}

int WQXmlList::ReplaceValue(Item* /*item*/, const void* /*value*/, int /*len*/) { return kBadArgument; }

int WQXmlList::AddChild(const char* name, WQNVList* child) {
    // The announcement lasts for this one call and is withdrawn on failure as well, so a later
    // inherited add is refused again. Add gets the address of the pointer, not the child itself.
    adding_ = child;
    int r = Add(name, &child, sizeof child);
    adding_ = nullptr;
    return r;
}

WQNVList* WQXmlList::FindChild(const char* name) {
    void* value = nullptr;
    if (!name || Find(name, &value) != 1) return nullptr;
    return wqChildOfValue(value);
}

WQNVList* WQXmlList::ChildAt(int index) {
    void* value = nullptr;
    if (GetValue(index, &value) != 0) return nullptr;
    return wqChildOfValue(value);
}

// The node is completed before it is linked, so a failure at either step can delete it without
// leaving a dangling pointer in the tree.
int WQXmlList::AddChildWithAttributes(const char* name, const char* text) {
    WQXmlList* node = new (std::nothrow) WQXmlList();
    if (!node) return kNoNode;
    int r = node->InitAttributes(text);
    if (r == 0) r = AddChild(name, node);
    if (r != 0) delete node;
    return r;
}

int WQXmlList::InitAttributes(const char* text) {
    WQNVList* attributes = new (std::nothrow) WQNVList();
    if (!attributes) return kNoMemory;
    // The text becomes the name of the attribute item, not its value. If this add fails, its code
    // is returned even when the node already holds items.
    int r = attributes->Add(text, nullptr, 0);
    if (r == 0 && Count() > 0) r = kHasItems;
    if (r == 0) r = AddChild(kAttributeEntry, attributes);
    if (r != 0) delete attributes;
    return r;
}

int WQXmlList::AddDate(const char* name, const char* date) {
    // An empty or null date skips the formatting but still makes a node, so the entry is present
    // in the tree without a date.
    if (isEmpty(date)) return AddChildWithAttributes(name, date);
    if (strlen(date) < kDateChars) return kBadInput;
    char text[32];
    // For example, "20240315" becomes "2024-03-15".
    snprintf(text, sizeof text, "%04d-%02d-%02d", comGetYear(date), comGetMonth(date), comGetDay(date));
    return AddChildWithAttributes(name, text);
}

int WQXmlList::AddMonthDay(const char* name, const char* date) {
    if (isEmpty(date)) return AddChildWithAttributes(name, date);
    if (strlen(date) < kDateChars) return kBadInput;
    char text[16];
    snprintf(text, sizeof text, "%02d-%02d", comGetMonth(date), comGetDay(date));
    return AddChildWithAttributes(name, text);
}

int WQXmlList::AddTime(const char* name, const char* time) {
    if (isEmpty(time)) return AddChildWithAttributes(name, time);
    char text[32];
    if (comFormatHhmmss(time, text, sizeof text) != 0) return kBadInput;
    return AddChildWithAttributes(name, text);
}

// "202403150930" splits after its eighth character into a date and "0930", giving
// "2024-03-15T09:30". The minimum of 12 characters leaves at least 4 for the time, so only a
// 5-character rest fails to format.
int WQXmlList::AddDateTime(const char* name, const char* dateTime) {
    if (isEmpty(dateTime)) return AddChildWithAttributes(name, dateTime);
    if (strlen(dateTime) < kDateTimeMinChars) return kBadInput;
    char timePart[32];
    comFormatHhmmss(dateTime + kDateChars, timePart, sizeof timePart);  // nothing for 5 characters
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%s", comGetYear(dateTime), comGetMonth(dateTime),
             comGetDay(dateTime), timePart);
    return AddChildWithAttributes(name, text);
}

int WQXmlList::GetAttribute(const char** value, const char* attribute) {
    if (!value) return kBadArgument;
    *value = nullptr;
    void* entry = nullptr;
    int r = Find(kAttributeEntry, &entry);
    if (r < 0) return r;
    WQNVList* attributes = r == 1 ? wqChildOfValue(entry) : nullptr;
    // A node without an attribute list is not an error: the result is 0 and the value stays null.
    if (!attributes) return 0;
    void* found = nullptr;
    r = attributes->Find(attribute, &found);
    if (r < 0) return r;
    if (r == 1) *value = static_cast<const char*>(found);
    return 0;
}

int WQXmlList::GetAttributeOf(const char* name, const char* attribute, const char** value) {
    // Cleared here as well, since a missing child returns before GetAttribute could do it.
    if (value) *value = nullptr;
    // The attribute list itself is a plain list, not a node.
    WQXmlList* child = dynamic_cast<WQXmlList*>(FindChild(name));
    if (!child) return kNoItem;
    return child->GetAttribute(value, attribute);
}

int WQXmlList::GetText(const char* name, const char** value) { return GetAttributeOf(name, kTextAttribute, value); }

int WQXmlList::AddWithAttributes(const char* name, WQXmlList* node, const char* text) {
    if (!node) return kBadInput;
    // The text is set before linking, so a failed copy leaves the tree unchanged.
    int r = node->text_.Set(text);
    if (r != 0) return r;
    return AddChild(name, node);
}

int WQXmlList::AddJsonText(const char* name, const char* value) {
    // The limit applies to the raw name and is checked first, because the escaped form goes into a
    // buffer of fixed size.
    if (isEmpty(name) || strlen(name) > static_cast<size_t>(kMaxJsonNameBytes)) return kBadInput;
    char escaped[kComJsonEscapeSize];
    comJsonEscape(escaped, name, static_cast<int>(strlen(name)));
    return jsonTexts_.AddString(escaped, value ? value : "");
}

// Each output is optional. An index outside the list returns before any of them is written, and
// nameMissing tells an absent name from an empty one.
int WQXmlList::GetEntry(int index, const char** name, const char** value, bool* nameMissing) {
    const Item* it = jsonTexts_.ItemAt(index);
    if (!it) return kNoItem;
    if (nameMissing) *nameMissing = it->name == nullptr;
    if (name) *name = it->name ? it->name : "";
    if (value) *value = it->value ? static_cast<const char*>(it->value) : "";
    return 0;
}
