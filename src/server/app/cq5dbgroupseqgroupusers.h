// CQ5DBGroupSeqGroupUsers: the users of one group, through the memberships
// of TM_GROUP_USER (id: the group, sid_assign: the user, sequence_: the
// user's place in the group), and the writers of a user's memberships.
//
// Reading: the list's id is the group; a SELECT reads "TM_USER a,
// TM_GROUP_USER b" (the group's condition on b.id comes from the key
// binding of a read by key), ordered by b.sequence_ and b.sid_assign; the
// items are user records of the application object's user factory, handed
// back to it when the list lets them go. Writes and counts name
// TM_GROUP_USER alone.
//
// Writing: a membership row gets sequence_ from TM_GROUP_USER_SEQ and the
// current time as created and updated time. A user without any group is a
// member of the root group "000000000000". AddUserToGroups writes the
// difference between a user's old and new groups; SetUserGroups moves one
// user from one group to another. They run in the caller's transaction.
//
// Diagnostic units: "cq5dbgroupseqgroupusers" (statements),
// "cq5dbgroupseqgroupusers_z" (membership writers).
#pragma once
#include "app/cq5dbgroupseq.h"
#include "data/cq5number.h"
#include "data/cq5string.h"

class CQ5Index;

class CQ5DBGroupSeqGroupUsers : public CQ5DBGroupSeq {
public:
    CQ5DBGroupSeqGroupUsers();
    ~CQ5DBGroupSeqGroupUsers() override;

    // TM_GROUP_USER for writes and counts, "TM_USER a,TM_GROUP_USER b" for
    // a SELECT.
    int SetTable(CQ5DataDB* statement) override;
    // Counting: id = the list id. Writes: the group's condition and the
    // order by sequence_. SELECT: the order and the join of a.id with
    // b.sid_assign.
    int SetWhere(CQ5DataDB* statement) override;
    // sequence_ = NEXTVAL('TM_GROUP_USER_SEQ') unless no sequence column.
    int BindColumns(CQ5DataDB* statement) override;
    // With a code filter, only memberships of groups whose code begins with
    // it (looked up in TM_GROUP); then the group-keyed read.
    int ReadFrom(CQ5DataDB* statement) override;
    int SelectColumns(CQ5DataDB* statement) override;
    // "b." for a SELECT, "" for writes and counts.
    int GetKeyPrefix(char* buffer) override;
    // created_time is written on every write.
    bool BindsCreatedTime(CQ5DataDB* statement) override;
    // Hands the user back to the application object.
    void DeleteItem(CQ5Object* item) override;
    // A user record of the application object (null without one).
    CQ5Object* NewItem() override;
    // The join is made in SetWhere.
    int JoinCondition(CQ5DataDB* statement) override;

    // Moves the user from oldGroupId (may be empty) to newGroupId (required,
    // -10006) after CheckUser of the acting user's level, and keeps the
    // user's main group in step.
    virtual int SetUserGroups(const CQ5String* level, const char* userId, const char* newGroupId,
                              const char* oldGroupId);
    // Writes the difference between the user's old groups (none: a new user)
    // and new groups; a user left without group is a member of the root.
    virtual int AddUserToGroups(const char* userId, const CQ5Index* newGroups, const CQ5Index* oldGroups);
    // -99 without a level, -10008 for a level that reads as 0.
    virtual int CheckUser(const CQ5String* level);
    // The user's membership in the root group.
    virtual int AddToRootGroup(const char* userId);

    void SetNoSequenceColumn(bool on) { noSequenceColumn_ = on; }
    void SetFullUsers(bool on) { fullUsers_ = on; }
    void SetOrderByUserSequence(bool on) { orderByUserSequence_ = on; }
    // Only the memberships of groups whose organisation code begins with
    // this (empty: no filter). The read's setting, like the modes above:
    // the base's ClearFields, which every load runs first, keeps it.
    CQ5ConstIDStr& CodeFilter() { return codeFilter_; }
    void SetNoSequenceOrder(bool on) { noSequenceOrder_ = on; }

protected:
    // One membership row (group, user), -1000009 returned as -810.
    int WriteMembership(const char* groupId, const char* userId);
    // Deletes the row (group, user); -110 when there is none.
    int DeleteMembership(const char* groupId, const char* userId);

    bool noSequenceColumn_ = false;
    bool fullUsers_ = false;
    bool orderByUserSequence_ = false;
    CQ5ConstIDStr codeFilter_;
    bool noSequenceOrder_ = false;
};
