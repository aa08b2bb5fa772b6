/*
 * Finds a contact of one user through the chat membership rows and reads that row with its user
 * data. SetWhere() has two ways in: without contactChatId_ it looks for the member id_ in the
 * owner's chats, with it for the other member of that chat. Both need ownerId_ and both limit the
 * chat ids by a subselect tied to the owner. chatFindChatPartner() wraps the second way in one
 * call that leads from owner and chat to the partner's id.
 */
#include "chat/chatiocontactuser.h"

#include <strings.h>

#include <new>
#include <string>

#include "chat/chatiocontactindexlabel.h"
#include "chat/chatsqltext.h"
#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoContactUser";
// The missing owner of a read by contact is reported as the search
// condition reports it.
const char kConditionUnit[] = "ChatContactSearchCondition";

// Reporting places of this unit.
constexpr int kLineFieldMemo = 84;
constexpr int kLineFieldBase = 90;
constexpr int kLineReadBase = 112;
constexpr int kLineWhereNotSelect = 151;
constexpr int kLineWhereNoContact = 159;
constexpr int kLineWhereContact = 163;
constexpr int kLineWhereNoOwner = 171;
constexpr int kLineWhereNoOwnerRet = 172;
constexpr int kLineWhereChats = 178;
constexpr int kLineWhereChat = 186;
constexpr int kLineWhereChatNoOwner = 190;
constexpr int kLineWhereOther = 195;
constexpr int kLineWhereAsker = 197;
constexpr int kLineWhereState = 203;
constexpr int kLinePartnerBegin = 241;
constexpr int kLinePartnerRead = 247;

const char* orEmpty(const char* s) { return s ? s : ""; }

// The chats in which the user may be told the other member: those he has
// accepted, or to which he is invited and has not answered yet (the
// invitation names who it comes from). One who declined or only asked to
// join is told nobody.
std::string ChatsOfMember(const char* userId) {
    // SetWhere() adds this text with kCondRaw, so the user id has to become an SQL literal here.
    return "select id from TM_CHAT_MEMBER where sid_assign=" + chatSqlLiteral(userId) + " and state_ in('a','u')";
}

}  // namespace

// A contact counts as not pinned until ReadFrom() finds a value in pin_.
ChatIoContactUser::ChatIoContactUser() { pin_.Set("0"); }

ChatIoContactUser::~ChatIoContactUser() { ReleaseLabelIndex(); }

int ChatIoContactUser::SetField(const char* name, const char* value) {
    // orEmpty() keeps a null name away from strcasecmp(), which needs a real string; such a name
    // then goes to the base class.
    if (strcasecmp(orEmpty(name), "message") == 0) {
        int r = memo_.Set(value);
        if (r != 0) comErrLog("[%s:%d] ret=[%d]name[%s]val[%s]", kUnit, kLineFieldMemo, r, name, orEmpty(value));
        return r;
    }
    int r = ChatIoChatMember::SetField(name, value);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineFieldBase, r);
    return r;
}

int ChatIoContactUser::ReadFrom(CQ5DataDB* statement) {
    int r = ChatIoChatMember::ReadFrom(statement);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineReadBase, r);
        return r;
    }
    // The object takes its id from the row found. After a search by chat this is how the partner's
    // id, unknown until then, arrives in GetId().
    statement->GetValue(&id_, "sid_assign");
    CQ5String pin;
    statement->GetItem("pin_", &pin);
    // Reduces the stored value to a flag: an empty pin_ gives "0", while a value such as "5" gives
    // "1".
    pin_.Set(pin.IsEmpty() ? "0" : "1");
    ReadTimes(statement);
    return 0;
}

// ChatIoContactIndexSearch calls this for full records, after selecting these columns. A null
// statement is the one case that returns an error.
int ChatIoContactUser::ReadUserColumns(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // Stored values as they are, without the set checks.
    statement->GetItem("name_", &name_);
    statement->GetItem("user_state", &user_state_);
    statement->GetItem("user_type", &user_type_);
    statement->GetItem("main_group", &main_group_);
    statement->GetItem("company_name", &company_name_);
    return 0;
}

std::string ChatIoContactUser::OwnerChats() const {
    // The last argument is the chat type, "t" in assistant mode and "u" otherwise. The state
    // condition is added to the end of the text, so the select has to end inside its where clause.
    std::string sql = chatMemberChatsSelect("", ownerId_.Get(), assistantMode_ ? "t" : "u");
    if (!anyChatState_) sql += "  and chat_state='0'";
    return sql;
}

int ChatIoContactUser::SetWhere(CQ5DataDB* statement) {
    // These conditions serve reading alone; other kinds of statement are refused before a list is
    // touched.
    if (!statement || statement->kind != kStmtSelect) {
        comErrLog("[%s:%d]", kUnit, kLineWhereNotSelect);
        return objcode::kMissing;
    }
    int r = 0;
    if (contactChatId_.IsEmpty()) {
        // The contact's membership in the one-to-one chat of the two users.
        if (id_.IsEmpty()) {
            comErrLog("[%s:%d]", kUnit, kLineWhereNoContact);
            return objcode::kMissing;
        }
        // Plain values go in with kCondEscaped. The subselects below are finished SQL and go in
        // with kCondRaw, because escaping would spoil their quotes.
        r = comItemSet("sid_assign", id_.Get(), &statement->eqList, kCondEscaped);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereContact, r);
            return r;
        }
        if (ownerId_.IsEmpty()) {
            comErrLog("[%s:%d]", kConditionUnit, kLineWhereNoOwner);
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereNoOwnerRet, objcode::kMissing);
            return objcode::kMissing;
        }
        // Building the text can throw when memory runs out; the exception becomes a return code
        // like the other failures here.
        try {
            r = comItemSet("id", OwnerChats().c_str(), &statement->inList, kCondRaw);
        } catch (const std::bad_alloc&) {
            r = objcode::kNoMemory;
        }
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereChats, r);
            return r;
        }
    } else {
        // The other member of that chat.
        r = comItemSet("id", contactChatId_.Get(), &statement->eqList, kCondEscaped);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereChat, r);
            return r;
        }
        if (ownerId_.IsEmpty()) {
            comErrLog("[%s:%d]", kUnit, kLineWhereChatNoOwner);
            return objcode::kMissing;
        }
        // In a chat of u1 and u2 with the owner u1, this drops the row of u1 and leaves that of
        // u2.
        r = comItemSet("sid_assign", ownerId_.Get(), &statement->neList, kCondEscaped);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereOther, r);
            return r;
        }
        // Only a member learns who else is in the chat.
        try {
            r = comItemSet("id", ChatsOfMember(ownerId_.Get()).c_str(), &statement->inList, kCondRaw);
        } catch (const std::bad_alloc&) {
            r = objcode::kNoMemory;
        }
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereAsker, r);
            return r;
        }
    }
    // An empty filter puts no condition on the member state.
    if (memberStateFilter_.IsEmpty()) return 0;
    r = comItemSet("state_", memberStateFilter_.Get(), &statement->eqList, kCondEscaped);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereState, r);
    return r;
}

int ChatIoContactUser::GetLabelIndex() {
    // Created on first need; later calls keep the same list until ReleaseLabelIndex().
    if (!labelIndex_) labelIndex_.reset(new (std::nothrow) ChatIoContactIndexLabel());
    return labelIndex_ ? 0 : objcode::kNoMemory;
}

void ChatIoContactUser::ReleaseLabelIndex() { labelIndex_.reset(); }

int chatFindChatPartner(const char* ownerId, const char* chatId, std::string* partnerId) {
    if (!partnerId) return objcode::kMissing;
    // Emptied first, so that after a failure the caller does not find the partner of an earlier
    // call.
    partnerId->clear();
    ChatIoContactUser contact;
    int r = contact.OwnerId().Set(ownerId);
    if (r == 0) r = contact.ContactChatId().Set(chatId);
    contact.SetAnyChatState(false);
    contact.Clear();
    CQ5DataIO io;
    if (r == 0) r = io.BeginRead(&contact);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLinePartnerBegin, r);
        // The contact is declared before io and therefore outlives it. Its statement index is
        // reset on this path and after ReadOne(), so that it does not refer to a statement of an
        // io that is gone.
        contact.SetStatementIndex(-1);
        return r;
    }
    r = io.ReadOne(&contact);
    contact.SetStatementIndex(-1);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLinePartnerRead, r);
        return r;
    }
    *partnerId = contact.GetId();
    return 0;
}
