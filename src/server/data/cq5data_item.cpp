// CQ5Data: rows of column items, named value lists and the condition lists.
#include "data/cq5datadb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "data/cq5date.h"
#include "data/cq5flag.h"
#include "data/cq5number.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5data_item";
const int kLineNoSource = 406;
const int kLineSetItemIntObj = 512;
// Enough for any 32-bit int: "-2147483648" is 11 characters plus the terminator.
const int kIntTextSize = 16;

// The name as a node stores it: cut to DataItem::kNameSize - 1 bytes.
std::string CutName(const char* name) {
    // Lookups must cut a name the same way as storage does; an uncut longer name would never equal
    // its stored form and would be added again as a duplicate.
    size_t n = strnlen(name, DataItem::kNameSize - 1);
    return std::string(name, n);
}

// The decimal value of a text ("12abc" reads 12, as the positions are used).
long DecimalOf(const char* text) { return strtol(text ? text : "", nullptr, 10); }

}  // namespace

// FreeRows ends in the virtual ClearConditions. During base construction and destruction that call
// resolves to the CQ5Data version, so lists added by a derived class must be cleared by that class
// itself.
CQ5Data::CQ5Data() { FreeRows(); }

CQ5Data::~CQ5Data() {
    // FreeRows keeps the table text, which is why it is cleared separately here.
    FreeRows();
    table.Clear();
}

// Only the row moves; currentItem_ stays where it was.
void CQ5Data::Rewind() { currentRow_ = rows_.empty() ? nullptr : rows_.front().get(); }

// The cast selects the CQ5String overload; without it each forwarder would call itself without
// end. The call is virtual, so a derived class that overrides only the CQ5String version is still
// reached, as happens for CQ5FlgStr in CQ5DataDB.
int CQ5Data::GetItem(const char* name, CXioLCString* value) { return GetItem(name, static_cast<CQ5String*>(value)); }
int CQ5Data::GetItem(const char* name, CQ5Int* value) { return GetItem(name, static_cast<CQ5String*>(value)); }
int CQ5Data::GetItem(const char* name, CQ5DateStr* value) { return GetItem(name, static_cast<CQ5String*>(value)); }
int CQ5Data::GetItem(const char* name, CQ5FlgStr* value) { return GetItem(name, static_cast<CQ5String*>(value)); }
int CQ5Data::GetItem(const char* name, CQ5Id* value) { return GetItem(name, static_cast<CQ5String*>(value)); }

int CQ5Data::GetItem(const char* /*name*/, CQ5String* /*value*/) {
    // An in-memory statement has no result row to read.
    comErrLog("[%s:%d]", kUnit, kLineNoSource);
    return objcode::kMissing;
}

int CQ5Data::GetValue(CQ5String* value, const char* /*name*/) {
    if (!currentItem_) return objcode::kNoRowOrItem;
    if (!value) return objcode::kMissing;
    return value->Set(currentItem_->value.c_str());
}

int CQ5Data::GetCurrent(char* nameBuffer, CQ5String* value) {
    if (!currentItem_) return objcode::kNoRowOrItem;
    if (nameBuffer) snprintf(nameBuffer, DataItem::kNameSize, "%s", currentItem_->name);
    // Unlike in GetValue, a null value is accepted here, so a caller can ask for the name alone.
    return value ? value->Set(currentItem_->value.c_str()) : 0;
}

CQ5DataRow* CQ5Data::AddRow() {
    // Rows are held by pointer, so currentRow_ and pointers from GetRow stay valid when the vector
    // grows. An allocation failure leaves as an exception, which the calling methods turn into
    // kNoMemory.
    rows_.push_back(std::make_unique<CQ5DataRow>());
    currentRow_ = rows_.back().get();
    return currentRow_;
}

// One pass over the row looks for both the item to insert after and an item of the same name. With
// items A=1, B=2, C=3, a new D at position "2" gives A, B, D, C; at position "9", which matches
// nothing, D goes to the end.
int CQ5Data::SetItem(const char* name, const char* value, bool emptyIsNull, const char* position,
                     bool positionByName) {
    try {
        const char* v = value ? value : "";
        // The optional keeps "no position given" apart from position 0, which is a valid number to
        // search for.
        std::optional<long> pos;
        if (position && *position) pos = DecimalOf(position);

        // The row is created before the value is looked at, so it remains even if no item is added
        // to it.
        if (!currentRow_) AddRow();

        std::string cut = name ? CutName(name) : std::string();
        DataItem* insertAfter = nullptr;
        DataItem* last = nullptr;
        for (DataItem* p = currentRow_->items.First(); p; p = p->Next()) {
            last = p;
            if (pos) {
                const char* probe = positionByName ? p->name : p->value.c_str();
                // Text without a leading number reads as 0, so position "0" also matches an item
                // whose value is empty.
                if (DecimalOf(probe) == *pos) {
                    insertAfter = p;
                    break;
                }
            }
            if (name && cut == p->name) {
                currentItem_ = p;
                // An existing item is kept even for an empty value: it stores "" and only the flag
                // marks it as null. Any other value resets the flag.
                p->isNull = (*v == '\0' && emptyIsNull) ? 1 : 0;
                return SetCurrentValue(v);
            }
        }

        // This is a success without a new item, and currentItem_ still points to whatever it
        // pointed to before.
        if (*v == '\0' && emptyIsNull) return 0;
        if (!currentRow_) return objcode::kNoRowOrItem;
        if (!name) return objcode::kMissing;
        auto node = std::make_unique<DataItem>(cut, std::string_view(), kCondEscaped);
        // In an empty list both candidates are null. Otherwise last is the tail, because the loop
        // ran through without a match.
        DataItem* at = pos && insertAfter ? insertAfter : last;
        // The list takes ownership of the node. It is linked with an empty value first, because
        // SetCurrentValue writes through currentItem_.
        currentItem_ = currentRow_->items.InsertAfter(at, std::move(node));
        return SetCurrentValue(v);
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
}

int CQ5Data::SetCurrentValue(const char* text) {
    if (!currentRow_ || !currentItem_) return objcode::kNoRowOrItem;
    try {
        currentItem_->value = text ? text : "";
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    // Each write makes the item escaped again, so a value set over a raw one does not inherit its
    // raw kind. Callers that want raw text must set the kind after this.
    currentItem_->kind = kCondEscaped;
    return 0;
}

int CQ5Data::SetItemRawFrom(const char* name, const CQ5String* value) {
    int r = SetItem(name, value ? value->Get() : "");
    // The kind is changed only after success: on a failure currentItem_ may still be an earlier
    // item, whose value would then go into the SQL text unescaped.
    if (r == 0 && currentItem_) currentItem_->kind = kCondRaw;
    return r;
}

int CQ5Data::SetItemFrom(const char* name, const CQ5String* value) {
    return SetItem(name, value ? value->Get() : "");
}

// SetItem is virtual, so for a CQ5DataDB the text also passes through its CR removal. With
// emptyIsNull left false, success means currentItem_ is the item just written.
int CQ5Data::SetItemRaw(const char* name, const char* text) {
    int r = SetItem(name, text);
    if (r == 0 && currentItem_) currentItem_->kind = kCondRaw;
    return r;
}

int CQ5Data::SetItemInt(const char* name, int n) {
    char text[kIntTextSize];
    snprintf(text, sizeof text, "%d", n);
    return SetItemRaw(name, text);
}

int CQ5Data::SetItemIntObj(const char* name, const CQ5Int* value) {
    // A missing number becomes an escaped empty item, while the text "0" is not empty and becomes
    // a raw 0.
    int r = (!value || value->IsEmpty()) ? SetItem(name, "") : SetItemInt(name, atoi(value->Get()));
    if (r != 0) comErrLog("[%s][%d]ret=[%d]", kUnit, kLineSetItemIntObj, r);
    return r;
}

int CQ5Data::SetKeyNumber(const char* name, int number) {
    char text[kIntTextSize];
    snprintf(text, sizeof text, "%d", number);
    // The number goes into the condition list and not into the row's items, so it selects rows and
    // sets no column.
    return comItemSet(name, text, &eqList, kCondRaw);
}

int CQ5Data::AddSelectColumn(const char* name) { return comItemAppend(name, "", &selectList, kCondEscaped); }

int CQ5Data::First() {
    currentItem_ = currentRow_ ? currentRow_->items.First() : nullptr;
    return currentItem_ ? 0 : objcode::kNoRow;
}

int CQ5Data::Next() {
    // At the last item the position is kept, so GetValue and GetCurrent still return that item
    // after the end was reported.
    if (!currentItem_ || !currentItem_->Next()) return objcode::kNoRow;
    currentItem_ = currentItem_->Next();
    return 0;
}

// Rows, items and the table text are not touched, so the same values can be used with new
// conditions.
int CQ5Data::ClearConditions() {
    gtList.Clear();
    ltList.Clear();
    eqList.Clear();
    neList.Clear();
    likeList.Clear();
    orderByList.Clear();
    selectList.Clear();
    return 0;
}

int CQ5Data::AddColumnValue(const char* name, const char* value) {
    if (!name) return objcode::kMissing;
    try {
        if (!currentRow_) AddRow();
        for (size_t i = 0; i < currentRow_->valueLists.size(); ++i) {
            CQ5ValueList& list = currentRow_->valueLists[i];
            // These names are compared in full, without the cut that applies to item names.
            if (list.name == name) {
                list.values.emplace_back(value ? value : "");
                currentValueList_ = static_cast<int>(i);
                return 0;
            }
        }
        currentRow_->valueLists.push_back(CQ5ValueList{name, {value ? value : ""}});
        // An index is kept because adding a list can move the others in memory. For the same
        // reason a pointer from FindColumnValues must not be used after a new name has been added.
        currentValueList_ = static_cast<int>(currentRow_->valueLists.size() - 1);
        return 0;
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
}

int CQ5Data::ClearColumnValues(const char* name) {
    if (!currentRow_ || !name) return 0;
    for (size_t i = 0; i < currentRow_->valueLists.size(); ++i) {
        CQ5ValueList& list = currentRow_->valueLists[i];
        if (list.name == name) {
            currentValueList_ = static_cast<int>(i);
            // The emptied list stays in the row, and a later AddColumnValue with that name fills
            // it again.
            list.values.clear();
            return 0;
        }
    }
    return 0;
}

const CQ5ValueList* CQ5Data::FindColumnValues(const char* name) const {
    if (!currentRow_ || !name) return nullptr;
    for (const CQ5ValueList& list : currentRow_->valueLists) {
        if (list.name == name) return &list;
    }
    return nullptr;
}

CQ5DataRow* CQ5Data::GetRow(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return rows_[static_cast<size_t>(index)].get();
}

void CQ5Data::FreeRows() {
    // The pointers refer to memory owned by rows_, so they are reset along with it; the next
    // SetItem then starts a new row.
    currentItem_ = nullptr;
    currentRow_ = nullptr;
    currentValueList_ = -1;
    rows_.clear();
    ClearConditions();
}

void CQ5Data::ClearItems() {
    // The current item lives in the list about to be emptied, so the pointer must not outlive it.
    currentItem_ = nullptr;
    if (currentRow_) currentRow_->items.Clear();
}

// Names are not checked for duplicates, so one column can carry several conditions in the same
// list. Use comItemSet where a name must occur once.
int comItemAppend(const char* name, const char* value, DataItemList* list, int kind) {
    if (!name || !list) return objcode::kMissing;
    try {
        list->Append(name, value ? value : "", static_cast<ConditionKind>(kind));
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    return 0;
}

int comItemSet(const char* name, const char* value, DataItemList* list, int kind) {
    if (!name || !list) return objcode::kMissing;
    std::string cut = CutName(name);
    for (DataItem* p = list->First(); p; p = p->Next()) {
        if (cut == p->name) {
            try {
                p->value = value ? value : "";
            } catch (const std::bad_alloc&) {
                return objcode::kNoMemory;
            }
            // The kind changes only once the new value is stored, so after a failed allocation the
            // old value keeps its own kind.
            p->kind = static_cast<ConditionKind>(kind);
            return 0;
        }
    }
    return comItemAppend(name, value, list, kind);
}
