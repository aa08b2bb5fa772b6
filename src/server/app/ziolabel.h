// ZioLabel: a named tag that a user owns; items are attached to labels in a
// second table (see AppLabelsSearchCondition). The table names come from the
// label family: a subclass sets its table and provides the family's label
// list (NewIndex / ReleaseIndex), through which a label checks before every
// write that its owner has no other label of the same name.
//
// The owner is a condition: reads, updates and deletes are restricted to the
// owner's labels, and an insert writes it as its user_id column.
//
// Diagnostic lines go through comErrLog under the unit "ZioLabel".
#pragma once
#include "data/cq5number.h"
#include "data/cq5object.h"
#include "data/cq5string.h"

class AppIoLabelsSearch;

class ZioLabel : public CQ5Object {
public:
    ZioLabel();
    // Labels are deleted through their lists' base pointers.
    ~ZioLabel() override;

    // "name" (any case); any other name -70.
    int SetField(const char* name, const char* value) override;
    // The name.
    const char* GetDisplayName() const override;
    // user_id = the owner, when there is one.
    int SetWhere(CQ5DataDB* statement) override;
    // name_; -10006 without a name.
    int BindColumns(CQ5DataDB* statement) override;
    // name_ (first column rule), then sid_assign.
    int ReadFrom(CQ5DataDB* statement) override;
    // A name, and no other label of the owner (of every owner, without one)
    // with that name: -10006, -10, or -6102000 with this label's id set to
    // the first label that holds the name.
    int ValidateForWrite(CQ5DataDB* statement) override;

    // A new label list of the same family, or null.
    virtual AppIoLabelsSearch* NewIndex() = 0;
    virtual void ReleaseIndex(AppIoLabelsSearch* list) = 0;

    CQ5ShortStrH& Name() { return name_; }
    const CQ5ShortStrH& Name() const { return name_; }
    const CQ5Id& SidAssign() const { return sid_assign_; }
    CQ5Int& Count() { return cnt_; }
    const CQ5Int& Count() const { return cnt_; }
    CQ5Id& UserId() { return user_id_; }
    const CQ5Id& UserId() const { return user_id_; }

protected:
    CQ5ShortStrH name_;
    CQ5Id sid_assign_;
    CQ5Int cnt_;
    CQ5Id user_id_;
};
