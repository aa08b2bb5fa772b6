// Stand-in for the user record of TM_USER, which is not built yet: only the
// few operations that the membership writers call on a user made by the
// application object's user factory (AppContext::NewUser). The user record
// replaces this file; until then no user factory makes one, so the writers
// that need a user answer -10.
#pragma once
#include <memory>

#include "app/cq5groupitems.h"
#include "data/cq5number.h"
#include "data/cq5object.h"

class CQ5User : public CQ5Object {
public:
    CQ5User() = default;
    ~CQ5User() override = default;

    // SELECTs read TM_USER joined with the main group.
    virtual void SetJoinGroup(bool on) { joinGroup_ = on; }
    // The groups the user belongs to (filled by a full load), or null.
    virtual CQ5GroupItems* GroupList() { return groupList_.get(); }
    // True when the group list exists and holds a group.
    virtual bool HasGroups() const { return groupList_ && groupList_->GetCount() > 0; }
    // The UPDATE of main_group alone.
    virtual int SetMainGroup() { return RejectUnsupported(); }

    // main_group: the user's main group id ("" for none).
    CQ5Id& MainGroup() { return main_group_; }

protected:
    CQ5Id main_group_;
    bool joinGroup_ = false;
    std::unique_ptr<CQ5GroupItems> groupList_;
};
