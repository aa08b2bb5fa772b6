// CQ5GroupItems: the group list a user record keeps. The record makes it on
// first use, fills it once from a CQ5Groups read with the user filter set to
// the user and takes over its items; ClearFields empties it and clears the
// mark, so the next load reads the memberships again.
#pragma once
#include "app/cq5groups.h"

class CQ5GroupItems : public CQ5Groups {
public:
    CQ5GroupItems() = default;
    ~CQ5GroupItems() override { ClearFields(); }

    // Deletes the items; the list is no longer loaded.
    void ClearFields() override {
        CQ5Groups::ClearFields();
        loaded_ = false;
    }

    bool IsLoaded() const { return loaded_; }
    bool IsItemFullNameMode() const { return itemFullNameMode_; }
    void SetLoaded(bool on) { loaded_ = on; }

protected:
    bool loaded_ = false;
};
