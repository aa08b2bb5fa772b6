// AppIoIndexSearch: a table-backed record list whose table text, conditions
// and sort order come from a separate condition object (AppSearchCondition),
// which also takes the request's form fields. The list's subclass decides
// the condition's class (GetCondition) and releases it (DeleteCondition);
// the condition is made by the first operation that needs it and its form
// values persist across loads until ReleaseCondition.
//
// The list adds no key condition of its own: the condition object alone
// decides the WHERE. Counting (CountInDb, and CountRows for a paged read)
// runs "select count(<key>) from <FROM> where <WHERE>" with the statement's
// own table text and the condition built from its lists, never with pieces
// cut from the finished SELECT text (a value may read like a clause of it);
// a statement with a GROUP BY list is counted by its groups
// (count(distinct <key>)), so the count is the number of rows the list reads.
//
// Diagnostic lines go through comErrLog under the unit "AppIoIndexSearch".
#pragma once
#include <memory>
#include <string>

#include "app/appsearchcondition.h"
#include "data/cq5dbindex.h"

class AppIoIndexSearch : public CQ5DBIndex {
public:
    AppIoIndexSearch();
    ~AppIoIndexSearch() override;

    // GetCondition, then the condition's SetField.
    int SetField(const char* name, const char* value) override;
    // GetCondition, then the condition's SetTable.
    int SetTable(CQ5DataDB* statement) override;
    // The condition's SetWhere and SetOrder; nothing while there is no
    // condition object.
    int SetWhere(CQ5DataDB* statement) override;
    // No key condition: 0.
    int BindKey(CQ5DataDB* statement, const CQ5Id* idValue) override;
    // The number of rows the search matches, or a negative code; limit mode
    // is switched off and stays off.
    int CountInDb() override;
    // start + size in limit mode; else the count of the list's SELECT.
    int CountRows(CQ5DataDB* statement) override;

    // DeleteCondition.
    virtual void ReleaseCondition();
    // 0 when the condition object exists or has just been made; -10.
    virtual int GetCondition() = 0;
    virtual void DeleteCondition() = 0;
    // The parts of the count of the statement: from = its table text, where
    // = the condition of its lists ("" without), column = the count column
    // (DistinctColumns, made distinct when the statement has a GROUP BY
    // list). select is not read (it may be null): the finished text cannot
    // tell a clause from a value that reads like one. -99 without table
    // text, -62 when the condition cannot be built.
    virtual int SplitSelect(CQ5DataDB* statement, std::string* select, std::string* from,
                            std::string* where, std::string* column);
    // "distinct " when the list is distinct, the key prefix and the key
    // column.
    virtual int DistinctColumns(std::string* column);

    AppSearchCondition* Condition() const { return condition_.get(); }

protected:
    std::unique_ptr<AppSearchCondition> condition_;
};
