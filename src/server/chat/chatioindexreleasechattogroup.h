// ChatIoIndexReleaseChatToGroup: the groups chat rooms are released to, read
// from TM_CHAT_RELEASED_TO_GROUP joined with TM_GROUP: the targets of one room
// (the list's id) in organisation-code order, or, without a room, every
// release row in room and switch order, or those of the rooms in use ("0")
// or suspended ("3") that the signed-in user created (own-rooms mode).
//
// A form adds targets (SetFormField, AddTarget) and Save replaces a room's
// rows by them. CheckUserInTargets tells whether the login user belongs to
// one of the targets: to the target's group itself, or, with sub groups, to
// a group whose organisation code begins with the target group's code as
// stored (a target built from a form has its group's code read first; a
// target whose group does not exist matches nobody). Only the root, whose
// code is empty, stands for every group; another group without a code
// holds only its own members, with or without sub groups. ToNameValueList
// sums the list up once per object: per room, each switch value with the
// index of its first item.
//
// Diagnostic lines go through comErrLog under the unit
// "ChatIoIndexReleaseChatToGroup".
#pragma once
#include <memory>

#include "chat/chatioreleasechattogroup.h"
#include "data/cq5dbindex.h"
#include "util/wqlistlist.h"

class ChatIoIndexReleaseChatToGroup : public CQ5DBIndex {
public:
    static constexpr char kTable[] = "TM_CHAT_RELEASED_TO_GROUP rel JOIN TM_GROUP g on rel.group_id=g.id";
    // The own-rooms sub-select holds at most this many bytes.
    static constexpr int kMaxOwnChatsSelect = 255;

    // Both switches off, an empty summary; reads whole rows.
    ChatIoIndexReleaseChatToGroup();
    ~ChatIoIndexReleaseChatToGroup() override;

    int SetTable(CQ5DataDB* statement) override;
    // rel.id = the room; without one nothing, or the own rooms.
    int SetWhere(CQ5DataDB* statement) override;
    // The order (by code for a room, else by room and switch), then the
    // table-backed read.
    int ReadFrom(CQ5DataDB* statement) override;
    // "rel.*", "g.organization_code", and with group names "g.name_",
    // "g.internal_organization_code".
    int SelectColumns(CQ5DataDB* statement) override;
    void DeleteItem(CQ5Object* item) override;
    // A new ChatIoReleaseChatToGroup.
    CQ5Object* NewItem() override;
    // The room id, the group id and, with group names, the group's name and
    // internal code.
    int SetItemKey(CQ5Object* item, CQ5DataDB* statement, const CQ5String* key) override;

    // "release_target_group_id" adds a target without sub groups,
    // "release_target_group_id_with_sub" one with them: 0, or AddTarget's
    // code; -70 for any other name.
    virtual int SetFormField(const char* name, const char* value);
    // Appends a target (duplicates allowed) with no room id: the group id
    // must be a non-empty id and include "0" or "1" (or their words);
    // otherwise the value's code and nothing added.
    virtual int AddTarget(const char* groupId, const char* include);
    // 0 when the login user belongs to a target; -11002 without login user,
    // -10008 in none, or the group load's code.
    virtual int CheckUserInTargets();
    // Replaces the room's rows by the items (when there are items, or with
    // force): 0, -99 for an empty room id, or a statement's code. Runs in
    // the caller's transaction.
    virtual int Save(const char* roomId, bool force);
    // Fills the summary once (loading the list when it has no items).
    virtual int ToNameValueList();
    virtual void SetOwnChatsMode(bool on);
    // rel.id among the rooms the signed-in user created that are in use or
    // suspended; -11002 without a signed-in user.
    virtual int WhereOwnChats(CQ5DataDB* statement);

    // With group names on, a read also takes each group's name and
    // internal organisation code.
    void SetGroupNamesMode(bool on) { groupNames_ = on; }
    bool IsGroupNamesMode() const { return groupNames_; }
    bool IsOwnChatsMode() const { return ownChats_; }
    WQListList& Summary() { return summary_; }
    // The item at index as a release row (null outside the list).
    ChatIoReleaseChatToGroup* Target(int index) const;

private:
    // The organisation code of a target's group as stored, read for a
    // target built from a form: -110 when the group does not exist.
    int ReadTargetCode(ChatIoReleaseChatToGroup* target);
    // Whether the group (id and code) lies in the target.
    static bool InTarget(const ChatIoReleaseChatToGroup& target, const char* groupId, const char* groupCode);

    bool groupNames_ = false;
    bool ownChats_ = false;
    WQListList summary_;
};
