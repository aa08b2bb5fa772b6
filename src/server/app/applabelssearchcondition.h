// AppLabelsSearchCondition: the condition of a label list (AppIoLabelsSearch).
// The labels of one family live in a label table (columns id, name_, user_id
// and the family's own); the items attached to them in an item table
// (id = the label's id, sid_assign = the item's id). With an item table the
// search joins the two (aliases l and itm) and, in count mode, groups by
// label so that each label comes with the number of its items (cnt).
//
// Exact mode (FindByName) compares name_ with the whole keyword as one quoted
// value, adds no sort and never counts.
//
// Diagnostic lines go through comErrLog under the unit
// "AppLabelsSearchCondition".
#pragma once
#include <string>

#include "app/appsearchcondition.h"
#include "app/cyubtype.h"
#include "data/cq5number.h"
#include "data/cq5string.h"

class AppLabelsSearchCondition : public AppSearchCondition {
public:
    // A keyword word of this many bytes or more is refused.
    static constexpr int kMaxWordBytes = 499;
    // The joined FROM text holds at most this many bytes.
    static constexpr int kMaxTableText = 2047;

    AppLabelsSearchCondition();
    ~AppLabelsSearchCondition() override;

    // "user_id" and "sid_assign" (any case) set the filters; any other name
    // goes to AppSearchCondition::SetField. -99 for a null name.
    int SetField(const char* name, const char* value) override;
    // The label table, or "<label> l left outer join <item> itm on
    // itm.id=l.id" with an item table; -99 without label table.
    int SetTable(CQ5DataDB* statement) override;
    // The name (exact mode) or the keyword words, the owner, in count mode
    // the GROUP BY, the item filter.
    int SetWhere(CQ5DataDB* statement) override;
    // Nothing in exact mode; else the sort column, then the label id.
    int SetOrder(CQ5DataDB* statement) override;
    // "cnt" in count mode for the sort name "count" (any case), else
    // "name_".
    void OrderColumn(std::string* column, int* kind) override;
    // The word as a case-insensitive LIKE pattern "%word%" (its own '%', '_'
    // and backslash matched literally) on the label name; -99 for a null
    // word or one of 499 bytes or more.
    int KeywordCondition(CQ5DataDB* statement, const char* word) override;

    // Not in exact mode, and an item table set.
    virtual bool IsCountMode() const;
    // Sets the label table, and the item table when one is given (null
    // leaves it as it was).
    virtual int SetTables(const char* labelTable, const char* itemTable);

    // Exact mode: "1" on, "0" off.
    int SetExactMode(bool on);
    bool IsExactMode() const;
    const std::string& LabelTable() const { return label_table_; }
    const std::string& ItemTable() const { return item_table_; }
    const CQ5Id& UserId() const { return user_id_; }
    const CQ5Id& SidAssign() const { return sid_assign_; }

protected:
    std::string label_table_;
    std::string item_table_;
    CyubUseFlg exact_;
    CQ5Id user_id_;
    CQ5Id sid_assign_;
    bool join_ = false;
};
