// AppIoLabelsSearch: the label list of a label family, searched through an
// AppLabelsSearchCondition. A subclass gives the family's tables
// (SetTables: the label table, and the item table when the list joins the
// items) and its label items (NewItem / DeleteItem).
//
// Count mode (an item table, not exact mode): each label is read with the
// number of its items into the label's count. FindByName loads the labels
// whose name equals a name exactly; the list stays in exact mode afterwards.
//
// Diagnostic lines go through comErrLog under the unit "AppIoLabelsSearch".
#pragma once
#include "app/appioindexsearch.h"
#include "app/applabelssearchcondition.h"

class AppIoLabelsSearch : public AppIoIndexSearch {
public:
    AppIoLabelsSearch();
    // Deletes the condition object, then the base part.
    ~AppIoLabelsSearch() override;

    // Gives the condition its tables while it has no label table, then the
    // condition's SetTable.
    int SetTable(CQ5DataDB* statement) override;
    // The tables again; with an item table "l.id", "l.name_" and, in count
    // mode, "count(sid_assign) as cnt".
    int SelectColumns(CQ5DataDB* statement) override;
    // The item's id, and in count mode (full records) its count.
    int SetItemKey(CQ5Object* item, CQ5DataDB* statement, const CQ5String* key) override;
    // Makes the AppLabelsSearchCondition when there is none.
    int GetCondition() override;
    void DeleteCondition() override;

    // The family's tables into the condition (AppLabelsSearchCondition::
    // SetTables).
    virtual int SetTables() = 0;
    // A condition object exists and is in count mode (the label count; not
    // CQ5Index::IsCountMode, the flag of a count in progress).
    virtual bool IsCountMode() const;
    // Loads the labels whose name equals name exactly.
    virtual int FindByName(const char* name);

    // The condition, or null while there is none.
    AppLabelsSearchCondition* LabelCondition() const {
        return static_cast<AppLabelsSearchCondition*>(condition_.get());
    }
};
