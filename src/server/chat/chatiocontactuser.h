// ChatIoContactUser: a contact of a user, read as the contact's row of
// TM_CHAT_MEMBER in the one-to-one chat ("u"; in assistant mode the
// assistant chat, "t") of the owner and the contact. It is a member record
// with the owner, the chat, the contact's pin mark (the row's pin_ holds a
// text) and the contact's labels.
//
// Two reads:
//   - by contact: the record's id is the contact's user id; the row found
//     is his membership in a chat of that type the owner is a member of,
//     in a room in use unless any chat state is set;
//   - by chat: the chat id is set; the row found is the other member of
//     that chat than the owner (how a one-to-one chat finds its partner),
//     whatever the state of that member's row. The owner must be a member
//     of the chat himself: accepted, or invited and not answered yet (an
//     invitation shows who it comes from). For an owner who declined, only
//     asked to join, or has no row in the chat nothing is found (-110).
// The record only reads: a write gives -99.
//
// The memo takes the form field "message" and goes into no statement.
//
// Diagnostic lines go through comErrLog under the unit "ChatIoContactUser"
// (one line of the missing owner under "ChatContactSearchCondition").
#pragma once
#include <memory>
#include <string>

#include "app/cyubtype.h"
#include "chat/chatiochatmember.h"
#include "chat/chattype.h"
#include "data/cq5number.h"
#include "data/cq5string.h"

class ChatIoContactIndexLabel;

class ChatIoContactUser : public ChatIoChatMember {
public:
    ChatIoContactUser();
    // Releases the label list, then the member part.
    ~ChatIoContactUser() override;

    // "message" (any case) sets the memo; any other name goes to the member
    // record.
    int SetField(const char* name, const char* value) override;
    // The conditions of the two reads (see above); -99 for a statement that
    // is not a SELECT, and for a missing contact id or owner.
    int SetWhere(CQ5DataDB* statement) override;
    // The member row, then the contact's user id (sid_assign), the pin mark
    // and the times.
    int ReadFrom(CQ5DataDB* statement) override;

    // Makes the contact's label list (full records, no condition yet) when
    // there is none: 0.
    virtual int GetLabelIndex();
    // Deletes the label list.
    virtual void ReleaseLabelIndex();

    // The user columns of a contact list row (name_, user_state, user_type,
    // main_group, company_name) into the user members, as read.
    int ReadUserColumns(CQ5DataDB* statement);

    CQ5Id& OwnerId() { return ownerId_; }
    ChatFlagMemState& MemberStateFilter() { return memberStateFilter_; }
    CQ5Id& ContactChatId() { return contactChatId_; }
    void SetAnyChatState(bool on) { anyChatState_ = on; }
    bool AnyChatState() const { return anyChatState_; }
    ZStringMemo& Memo() { return memo_; }
    void SetAssistantMode(bool on) { assistantMode_ = on; }
    bool AssistantMode() const { return assistantMode_; }
    const CyubUseFlg& Pin() const { return pin_; }
    ChatIoContactIndexLabel* LabelIndex() const { return labelIndex_.get(); }

private:
    // The owner's chats of the contact type ("u" or "t"), in use unless any
    // chat state is set.
    std::string OwnerChats() const;

    CQ5Id ownerId_;
    ChatFlagMemState memberStateFilter_;
    CQ5Id contactChatId_;
    bool anyChatState_ = false;
    ZStringMemo memo_;
    bool assistantMode_ = false;
    CyubUseFlg pin_;
    std::unique_ptr<ChatIoContactIndexLabel> labelIndex_;
};

// The partner of ownerId in the chat chatId: the id of its other member,
// found through a ChatIoContactUser read by chat. 0, or the code of the read
// (-110 when the chat has no other member, or ownerId is no accepted or
// invited member of it).
int chatFindChatPartner(const char* ownerId, const char* chatId, std::string* partnerId);
