// WQXmlList: one node of a tree of named entries, in which records hand
// structured data over (an attachment's URL goes under "url"). Each item of
// the node is a child node owned by it; the value of the item is a copy of
// the child's pointer (sizeof(WQNVList*) bytes), so the list's own value
// hooks delete the child with the item. No other value is taken: an item
// added or changed through the inherited operations (AddString, Add,
// SetValueAt, ...) is refused with -5, since its free hook would take the
// bytes for a child to delete. A node made by
// AddChildWithAttributes holds one item "<" whose child is its attribute
// list: a plain WQNVList with one item named by the given text, without
// value. Beside the children a node keeps its own text and a list of JSON
// texts under JSON-escaped names.
#pragma once
#include <cstddef>

#include "util/wqnvlist.h"
#include "util/wqstring.h"

class WQXmlList : public WQNVList {
public:
    static constexpr int kBadInput = -1;
    static constexpr int kNoNode = -2;
    static constexpr int kHasItems = -8;
    // The name under which a node keeps its attribute list.
    static constexpr const char* kAttributeEntry = "<";
    // The attribute GetText reads.
    static constexpr const char* kTextAttribute = "!TEXT";
    // Longest name AddJsonText takes, in bytes.
    static constexpr int kMaxJsonNameBytes = 1024;

    WQXmlList();
    ~WQXmlList() override;

    // Deletes the child whose pointer the value holds, then the value. The
    // free-value hook of WQListList as well.
    void FreeValue(void* value) override;
    // A plain WQNVList with every (name, value) of this node: the values are
    // the same child pointers, so the children are shared, not copied (the
    // copy must not outlive this node). nullptr when the copy fails.
    WQNVList* Clone() override;
    // Only the child pointer that this node is adding: -5 for any other value.
    int NewItem(Item** out, const char* name, const void* value, int len, bool take) override;
    // -5: a child is never replaced through its value.
    int ReplaceValue(Item* item, const void* value, int len) override;

    // A child named name for a YYYYMMDD date, its attribute the date as
    // "yyyy-mm-dd"; -1 for a non-empty date shorter than 8 characters; an
    // empty date is added as it comes.
    virtual int AddDate(const char* name, const char* date);
    // The same with "mm-dd".
    virtual int AddMonthDay(const char* name, const char* date);
    // hhmm as "hh:mm", hhmmss (or longer) as "hh:mm:ss"; -1 for a non-empty
    // time of fewer than 4 or exactly 5 characters.
    virtual int AddTime(const char* name, const char* time);
    // yyyymmddhhmm[ss]: "yyyy-mm-ddT" and the time as AddTime writes it
    // (nothing for a 5-character time part); -1 for a non-empty text shorter
    // than 12 characters.
    virtual int AddDateTime(const char* name, const char* dateTime);
    // GetAttributeOf (name, "!TEXT", out).
    virtual int GetText(const char* name, const char** value);
    // The attribute of the first child named name (exact); -7 without such
    // a child.
    virtual int GetAttributeOf(const char* name, const char* attribute, const char** value);
    // node's text := text, then node is added under name and owned by this
    // list (on failure the caller keeps it). -1 for a null node.
    virtual int AddWithAttributes(const char* name, WQXmlList* node, const char* text);
    // Appends (escaped name, value or "") to the JSON texts; -1 for an empty
    // name or one longer than 1024 bytes.
    virtual int AddJsonText(const char* name, const char* value);
    // Entry index of the JSON texts: its name ("" with *nameMissing set when
    // it has none) and value ("" when none); -7 outside the list.
    virtual int GetEntry(int index, const char** name, const char** value, bool* nameMissing);

    // A new node with its attribute entry (InitAttributes (text)), added under
    // name (duplicates allowed). -2 when no node can be made; a failure
    // deletes the new node.
    int AddChildWithAttributes(const char* name, const char* text);
    // The attribute list (one item named by text) under "<"; -8 when the node
    // already holds items.
    int InitAttributes(const char* text);
    // The value of attribute in this node's attribute list, nullptr when it
    // has none (result 0 in both cases); negative lookup codes are returned.
    int GetAttribute(const char** value, const char* attribute);

    // The child (node or attribute list) held by the item at index, or null.
    WQNVList* ChildAt(int index);
    // The node's own text (AddWithAttributes).
    const char* NodeText() const { return text_.Get(); }
    int JsonTextCount() const { return jsonTexts_.Count(); }

private:
    // Adds a child pointer under name; the list owns the child on success.
    int AddChild(const char* name, WQNVList* child);
    // The child of the first item named name, or nullptr.
    WQNVList* FindChild(const char* name);

    WQNVList jsonTexts_;
    WQString text_;
    // The child that AddChild is adding (the one value NewItem takes).
    const WQNVList* adding_ = nullptr;
};

// A time text of the tree lists into out (size bytes): 4 characters (hhmm)
// as "hh:mm", 6 or more (hhmmss...) as "hh:mm:ss"; -1 for any other length
// (out then "").
int comFormatHhmmss(const char* time, char* out, size_t size);

// The child pointer that a tree list's item value holds (nullptr for none).
WQNVList* wqChildOfValue(const void* value);
// The free-value hook of both tree lists: deletes the child (through its
// virtual destructor), then the value.
void wqFreeChildValue(void* value);
// The item hook of both tree lists: true only for the copy of the pointer
// to the child being added (adding), not taken over.
bool wqIsAddedChild(const WQNVList* adding, const void* value, int len, bool take);
// Clone of both tree lists: a plain WQNVList with every (name, value) of
// list, each value copied whole, so the copy holds the same child pointers
// (the children are shared, not copied). nullptr when the copy fails.
WQNVList* wqCloneChildPointers(const WQNVList& list);
