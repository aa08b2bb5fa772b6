// ChatIoChatMember: a user's membership in one chat room, a row of
// TM_CHAT_MEMBER keyed by the room id (id) and the user id (sid_assign), with
// the member's permission, acceptance state, notification setting, personal
// message, read position and four unread counters.
//
// The record derives from the chat user record so that a member also carries
// its user: the record's id is the member's user id, the room id is a member
// of its own. Loading a member reads only the member table.
//
// The same class holds the statements that keep the unread counters of a
// room's members up to date: a message arrives (IncrementUnread), members are
// mentioned (IncrementMentions), a member reads (SetReadPosition,
// ClearUnread). Each is one UPDATE with the ids as statement parameters; the
// counters never pass 999999999, and none is ever written below 0.
//
// The signed-in user (the acting user of the application object, see
// chat/chatcontext.h) is the member whose row the read statements change, the
// sender that an increment may skip, and the default created_by.
//
// The user-state check of the user record's loads is off for a member: a
// member row carries no user state.
//
// Diagnostic units: "ChatIoChatMember" (the record), "ChatIoChatMember_sql"
// (the counter statements).
#pragma once
#include "app/cyubtype.h"
#include "chat/chatiouser.h"
#include "chat/chattype.h"
#include "data/cq5flag.h"
#include "data/cq5number.h"
#include "data/cq5string.h"

class ChatIoChat;

class ChatIoChatMember : public ChatIoUser {
public:
    // The highest value an unread counter reaches.
    static constexpr int kUnreadLimit = 999999999;
    // read_message_id and read_info after ClearFields.
    static constexpr char kNoMessageId[] = "000000000000";
    static constexpr char kNoReadInfo[] = "00000000000000";
    // The number of read amounts SetReadPosition takes: contact, plain,
    // system, mention, in this order.
    static constexpr int kReadAmounts = 4;

    ChatIoChatMember();

    // ---- the record protocol ----
    // "id", "permission", "state", "notice_by_real", "message",
    // "read_message_id", "read_info" (any case) set their member; any other
    // name gives -70 (the user's own form fields are not offered here).
    int SetField(const char* name, const char* value) override;
    // The member columns to their initial values, then the chat user's;
    // the room id, the state filter and the all-members mode stay.
    void ClearFields() override;
    // TM_CHAT_MEMBER.
    int SetTable(CQ5DataDB* statement) override;
    // id = the room (when set); sid_assign = the user (when set, not in
    // all-members mode); state_ = the filter (when set); all-members mode
    // orders by sid_assign.
    int SetWhere(CQ5DataDB* statement) override;
    // permission_ .. created_by in table order; the counters as integers.
    // An empty created_by without a signed-in user is left out.
    int BindColumns(CQ5DataDB* statement) override;
    // id (first-column rule), the member columns, the times.
    int ReadFrom(CQ5DataDB* statement) override;
    // Nothing after a read: a member's load reads only the member table,
    // not the user's groups or attachments.
    int AfterRead(CQ5DataDB* statement) override;
    // Nothing added: every column is selected.
    int SelectColumns(CQ5DataDB* statement) override;
    // In all-members mode the row lock also selects sid_assign.
    int BeforeUpdate(CQ5DataDB* statement) override;
    // A DELETE needs the room id (-99 without) and gets id = room; in
    // all-members mode the key column is id; then the base's key.
    int BindKey(CQ5DataDB* statement, const CQ5Id* idValue) override;
    // -10006 without room id or read position; created_by defaults to the
    // signed-in user; then CheckPermission. The user's checks are not run.
    int ValidateForWrite(CQ5DataDB* statement) override;

    ~ChatIoChatMember() override;

    // Deleting a member never touches the user's files: 0.
    int RemoveFiles() override;

    // ---- the member's own ----
    // -10006 without permission; for "m" and "r" the user is read (any user
    // state): a guest may not manage (-90000004), a bot becomes "n".
    virtual int CheckPermission();
    // A new room record, or nullptr; ReleaseChat deletes one (none: nothing).
    virtual ChatIoChat* NewChat();
    virtual void ReleaseChat(ChatIoChat* chat);
    // A new member record of this class, or nullptr; ReleaseMember deletes
    // one (none: nothing).
    virtual ChatIoChatMember* NewMember();
    virtual void ReleaseMember(ChatIoChatMember* member);
    // One more unread message of that kind ("s" system, "c" contact, else
    // plain) for the room's accepted members (every member with allStates),
    // the signed-in user skipped with excludeSender.
    virtual int IncrementUnread(const char* chatId, const char* messageKind, bool excludeSender, bool allStates);
    // One more unread mention for the room's members listed for that message
    // in TT_CHAT_MSG_MENTION_MEMBER, any state, not the signed-in user.
    virtual int IncrementMentions(const char* chatId, const char* messageId);
    // The signed-in user's read position in that room (accepted only unless
    // allStates): with touchTime the row's updated_time is refreshed and
    // the counters stay; else with amounts (kReadAmounts of them, the first
    // not negative) each counter goes down by its amount, never below 0;
    // otherwise the counters become 0.
    virtual int SetReadPosition(const char* chatId, const char* readMessageId, bool touchTime, const int* amounts,
                                bool allStates);
    // The four counters of the signed-in user's accepted row of this room
    // become 0.
    virtual int ClearUnread();

    // The user becomes an accepted manager of the room: this object takes
    // the ids, state "a", permission "m", no message, and is inserted.
    int InsertAcceptedManager(const char* chatId, const char* userId);

    // ---- members ----
    CQ5IdH& ChatId() { return chatId_; }
    const CQ5IdH& ChatId() const { return chatId_; }
    ChatFlagGrpMemPermission& Permission() { return permission_; }
    ChatFlagMemState& State() { return state_; }
    CyubUseFlg& ManagerAdded() { return manager_added_; }
    ChatFlagChatRoomNotice& NoticeByReal() { return notice_by_real_; }
    ZStringMemo& Message() { return message_; }
    CQ5IdH& ReadMessageId() { return read_message_id_; }
    CQ5Int& ExistInvited() { return exist_invited_; }
    CQ5Int& ExistRequest() { return exist_request_; }
    CQ5Int& ExistContactRequest() { return exist_contact_request_; }
    CQ5Int& UnreadCount() { return unread_count_; }
    CQ5Int& UnreadSystemCount() { return unread_system_count_; }
    CQ5Int& UnreadContactCount() { return unread_contact_count_; }
    CQ5Int& UnreadMentionCount() { return unread_mention_count_; }
    CQ5ShortStr& ReadInfo() { return read_info_; }
    CQ5Id& CreatedBy() { return created_by_; }
    // The member-state filter of SetWhere; empty: any state.
    CQ5FlgStr& StateFilter() { return stateFilter_; }
    // All-members mode: a load reads every member of the room, ordered by
    // user id.
    void SetAllMembers(bool on) { allMembers_ = on; }
    bool AllMembers() const { return allMembers_; }

protected:
    CQ5IdH chatId_;
    ChatFlagGrpMemPermission permission_;
    ChatFlagMemState state_;
    CyubUseFlg manager_added_;
    ChatFlagChatRoomNotice notice_by_real_;
    ZStringMemo message_;
    CQ5IdH read_message_id_;
    CQ5Int exist_invited_;
    CQ5Int exist_request_;
    CQ5Int exist_contact_request_;
    CQ5Int unread_count_;
    CQ5Int unread_system_count_;
    CQ5Int unread_contact_count_;
    CQ5Int unread_mention_count_;
    CQ5ShortStr read_info_;
    CQ5Id created_by_;
    CQ5FlgStr stateFilter_;
    bool allMembers_ = false;
};
