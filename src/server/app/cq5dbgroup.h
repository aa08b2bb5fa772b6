// CQ5DBGroup: a list keyed by one group. The list's own id is the group's id
// (its key column, "id", the condition of every statement) and the items
// are keyed by the group key column (up to 31 characters; "sid_assign", the
// member's id, for the memberships of TM_GROUP_USER).
//
// With full records the items read whole rows of a join: the table text is
// then "<items> a,<list> b" and JoinCondition ties a.<group key column> to
// b.<key column> (a table text that begins with "(" is a sub-select that
// brings its own join).
//
// Diagnostic unit: "cq5dbgroup".
#pragma once
#include "data/cq5dbindex.h"

class CQ5DBGroup : public CQ5DBIndex {
public:
    static constexpr int kGroupKeyColumnSize = 32;

    CQ5DBGroup();
    ~CQ5DBGroup() override;

    // The key condition of the list id (-71 without one), qualified with the
    // key prefix of the statement's kind.
    int SetWhere(CQ5DataDB* statement) override;
    // With full records the join first; then the table-backed read, each
    // row's key taken from the group key column.
    int ReadFrom(CQ5DataDB* statement) override;
    // Unless full records: the group key column.
    int SelectColumns(CQ5DataDB* statement) override;
    // The group key column of the current row.
    int ReadKeyValue(CQ5DataDB* statement, CQ5String* value) override;
    // The members of the group, except the skip key.
    int CountRows(CQ5DataDB* statement) override;

    // a.<group key column> = b.<key column>; nothing for a sub-select.
    virtual int JoinCondition(CQ5DataDB* statement);

    const char* GetGroupKeyColumn() const { return groupKeyColumn_; }
    // Cut to 31 characters.
    void SetGroupKeyColumn(const char* name);

protected:
    char groupKeyColumn_[kGroupKeyColumnSize] = "sid_assign";
};
