// ZioGroupConstIdNext: the next free organisation code under a parent, one
// above the largest existing child ("000" for the first); codes freed below
// it are not reused until the children are renumbered. "999" taken gives
// -802, a parent of 75 digits -809 (no level left).
//
// Diagnostic unit: "ZioGroupConstIdNext".
#pragma once
#include "data/cq5object.h"
#include "data/cq5string.h"

class ZioGroupConstIdNext : public CQ5Object {
public:
    ZioGroupConstIdNext();
    ~ZioGroupConstIdNext() override;

    // Finds the next code under the parent group of that id; a parent code
    // set before (ParentCode) is used as it is. An empty id or the root
    // "000000000000" is the top level; a parent that cannot be loaded, or
    // one without code, -803.
    int LoadById(const char* parentId) override;
    int SetTable(CQ5DataDB* statement) override;
    // organization_code LIKE parent code + "___".
    int SetWhere(CQ5DataDB* statement) override;
    // The largest child code, then MakeNext.
    int ReadFrom(CQ5DataDB* statement) override;
    // "max(organization_code) organization_code".
    int SelectColumns(CQ5DataDB* statement) override;

    // New code = parent code + the next three digits.
    virtual int MakeNext();

    CQ5ConstIDStr& ParentCode() { return parentCode_; }
    const CQ5ConstIDStr& MaxChildCode() const { return maxChildCode_; }
    const CQ5ConstIDStr& NewCode() const { return newCode_; }

protected:
    CQ5ConstIDStr parentCode_;
    CQ5ConstIDStr maxChildCode_;
    CQ5ConstIDStr newCode_;
};
