// ChatContactSearchCondition: the condition of a contact list
// (ChatIoContactIndexSearch). The contacts of the owner (the user_id filter,
// else the signed-in user) are the other members of the one-to-one chats
// ("u"; in assistant mode the assistant chats, "t") the owner belongs to,
// in rooms in use ("0"; with include suspended also "3"), who are active
// users (with include suspended also suspended ones) in the member state of
// the filter ("a" unless a caller changes it). Filters: one chat, one
// label, a list of chat ids. Keyword words match the name, the e-mail
// address (unless in assistant mode, and only where the e-mail item may be
// shown) and the other name, in any case. Sorts: the user's sequence, the
// member row's last change, or the main group's name (the company name for
// users without one), ties by the user's sequence.
//
// Only an administrator lists another user's contacts: a plain signed-in
// user's user_id naming someone else is refused (-10008). Without a
// signed-in user (system code) any owner is taken.
//
// Diagnostic lines go through comErrLog under the unit
// "ChatContactSearchCondition".
#pragma once
#include <string>

#include "app/appsearchcondition.h"
#include "data/cq5flag.h"
#include "data/cq5number.h"

class CQ5Index;

class ChatContactSearchCondition : public AppSearchCondition {
public:
    // A keyword word of this many bytes or more is refused.
    static constexpr int kMaxWordBytes = 499;
    // The chat sub-select and the whole FROM text hold at most these many
    // bytes.
    static constexpr int kMaxChatSelect = 1023;
    static constexpr int kMaxTableText = 2047;

    ChatContactSearchCondition();
    ~ChatContactSearchCondition() override;

    // "chat_id", "label_id", "user_id" (any case) set their filter; any
    // other name goes to AppSearchCondition::SetField. -99 for a null name,
    // -10008 for another user's id given by a plain user.
    int SetField(const char* name, const char* value) override;
    // The joined FROM text; -99 without an owner.
    int SetTable(CQ5DataDB* statement) override;
    // The keyword words, the member state, then KeyCondition.
    int SetWhere(CQ5DataDB* statement) override;
    // The sort column, then the user's sequence unless it is the sort.
    int SetOrder(CQ5DataDB* statement) override;
    // "m.updated_time", "COALESCE(g.name_,u.company_name)" (missing names
    // first ascending, last descending) or "u.sequence_" (the sort name then
    // becomes "sequence").
    void OrderColumn(std::string* column, int* kind) override;
    // The word on the name, the e-mail address and the other name; -99 for
    // a null word or one of 499 bytes or more.
    int KeywordCondition(CQ5DataDB* statement, const char* word) override;
    // Never the owner; the chat, or else the id list.
    virtual int KeyCondition(CQ5DataDB* statement);

    // The owner: the user_id filter, else the signed-in user ("" for none).
    const char* Owner() const;

    // The list of chats a search is restricted to (not owned), or null.
    void SetIdList(const CQ5Index* list) { idList_ = list; }
    void SetIncludeSuspended(bool on) { includeSuspended_ = on; }
    void SetAssistantMode(bool on) { assistantMode_ = on; }
    CQ5FlgStr& MemberState() { return member_state_; }
    const CQ5Id& ChatId() const { return chat_id_; }
    const CQ5Id& LabelId() const { return label_id_; }
    const CQ5Id& UserId() const { return user_id_; }

protected:
    // The owner's one-to-one (or assistant) chats with his unread counters.
    std::string ChatSelect(const char* owner) const;

    CQ5Id chat_id_;
    CQ5Id label_id_;
    CQ5Id user_id_;
    CQ5FlgStr member_state_;
    const CQ5Index* idList_ = nullptr;
    bool includeSuspended_ = false;
    bool assistantMode_ = false;
};
