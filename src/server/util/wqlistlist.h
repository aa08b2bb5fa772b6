// WQListList: a list of named child lists (the release-to-group lists keep
// one). Each item holds an owned plain WQNVList, its value being a copy of
// the child's pointer; the items of a child are texts. As in WQXmlList, no
// other value is taken: an item added or changed through the inherited
// operations (AddString, Add, SetValueAt, ...) is refused with -5.
#pragma once
#include "util/wqnvlist.h"

class WQListList : public WQNVList {
public:
    static constexpr int kNullValue = -1;

    WQListList();
    ~WQListList() override;

    // WQXmlList's hook: deletes the child list with its item.
    void FreeValue(void* value) override;
    // A plain WQNVList with every (name, child pointer) of this list: the
    // children are shared, not copied (the copy must not outlive this list).
    WQNVList* Clone() override;
    // Only the child list that this list is adding: -5 for any other value.
    int NewItem(Item** out, const char* name, const void* value, int len, bool take) override;
    // -5: a child is never replaced through its value.
    int ReplaceValue(Item* item, const void* value, int len) override;

    // The child list named childName (exact), made and added when missing;
    // then (name, value) is appended to it.
    virtual int AddInChild(const char* childName, const char* name, const char* value);
    // -1 for a null value. Without the child: AddInChild; without the name in
    // the child: appended; otherwise every item of that name gets the value.
    virtual int SetInChild(const char* childName, const char* name, const char* value);
    // -7 without such a child.
    virtual int GetChild(const char* childName, WQNVList** list);
    // Name and child list of item index; -7 outside the list.
    virtual int GetChildAt(int index, const char** name, WQNVList** list);
    // -7 when the child or the name is missing.
    virtual int GetChildValue(const char* childName, const char* name, const char** value);
    // The first child named oldName gets the name newName: -5 null names, -4
    // no item array, -6 memory, -7 no such child.
    virtual int RenameChild(const char* oldName, const char* newName);
    // In child list index every item named oldName is removed and appended
    // again under newName with its value (they move to the end, in their
    // order); equal names leave the child unchanged. -5 null names, -7 index
    // outside the list.
    virtual int RenameInChildAt(int index, const char* oldName, const char* newName);
    // RenameInChildAt on every child in order; a failure other than -7 ends
    // the walk. Always 0.
    virtual int RenameInAllChildren(const char* oldName, const char* newName);

private:
    // The child list of the first item named childName, or nullptr.
    WQNVList* FindChild(const char* childName);
    // Adds a child pointer under childName; the list owns the child on success.
    int AddChild(const char* childName, WQNVList* child);

    // The child that AddChild is adding (the one value NewItem takes).
    const WQNVList* adding_ = nullptr;
};
