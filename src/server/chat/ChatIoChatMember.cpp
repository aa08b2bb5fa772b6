// ChatIoChatMember: the member record (chatiochatmember.h): the form fields,
// the table, keys and conditions, the column binding and reading, the checks
// before a write, the room and member factories and the accepted manager.
//
// Reports under "ChatIoChatMember"; the counter statements are in
// ChatIoChatMember_sql.cpp.
#include "chat/chatiochatmember.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "app/appcontext.h"
#include "chat/chatcodes.h"
#include "chat/chatcontext.h"
#include "chat/chatiochat.h"
#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/q5objcodes.h"
#include "data/q5valuecodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoChatMember";

// Reporting places of this unit.
constexpr int kLineField = 171;
constexpr int kLineWhereChat = 214;
constexpr int kLineWhereUser = 221;
constexpr int kLineWhereState = 228;
constexpr int kLineWhereOrder = 234;
constexpr int kLineBind = 281;
constexpr int kLineRead = 318;
constexpr int kLineDeleteNoChat = 352;
constexpr int kLineDeleteChat = 358;
constexpr int kLineSelectSid = 377;
constexpr int kLineValidateChat = 398;
constexpr int kLineValidateRead = 404;
constexpr int kLineValidatePermission = 415;
constexpr int kLinePermissionEmpty = 436;
constexpr int kLinePermissionNoUser = 448;
constexpr int kLinePermissionLoad = 456;
constexpr int kLineAccepted = 512;

const char kMemberTable[] = "TM_CHAT_MEMBER";
const char kMemberKey[] = "sid_assign";
const char kManager[] = "m";
const char kReader[] = "r";
const char kPlainMember[] = "n";
const char kAccepted[] = "a";

const char* orEmpty(const char* s) { return s ? s : ""; }
bool is(const CQ5String& value, const char* code) { return strcmp(value.Get(), code) == 0; }

// The signed-in user's id, "" when there is none.
const char* signedInUserId() {
    ChatContext* app = chatContext();
    return orEmpty(app ? app->SignedInUserId() : nullptr);
}

}  // namespace

ChatIoChatMember::ChatIoChatMember() {
    // A member row carries no user state: the loads of the user record
    // must not refuse it for that.
    SetNoStateCheck(true);
    SetKeyColumn(kMemberKey);
    ChatIoChatMember::ClearFields();
}

ChatIoChatMember::~ChatIoChatMember() = default;

// ---- the record protocol ----

int ChatIoChatMember::SetField(const char* name, const char* value) {
    struct Form {
        const char* name;
        CQ5String* member;
    };
    const Form forms[] = {
        {"id", &chatId_},
        {"permission", &permission_},
        {"state", &state_},
        {"notice_by_real", &notice_by_real_},
        {"message", &message_},
        {"read_message_id", &read_message_id_},
        {"read_info", &read_info_},
    };
    for (const Form& f : forms) {
        if (strcasecmp(orEmpty(name), f.name) != 0) continue;
        int r = f.member->Set(value);
        if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineField, r);
        return r;
    }
    return objcode::kUnknownField;
}

void ChatIoChatMember::ClearFields() {
    permission_.Clear();
    state_.Clear();
    cyubtypeSetOff(&manager_added_);
    notice_by_real_.Clear();
    message_.Clear();
    read_message_id_.Set(kNoMessageId);
    for (CQ5Int* counter : {&exist_invited_, &exist_request_, &exist_contact_request_, &unread_count_,
                            &unread_system_count_, &unread_contact_count_, &unread_mention_count_})
        counter->Set("0");
    read_info_.Set(kNoReadInfo);
    created_by_.Clear();
    ChatIoUser::ClearFields();
}

int ChatIoChatMember::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    statement->table.Set(kMemberTable);
    return 0;
}

int ChatIoChatMember::SetWhere(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = 0;
    if (!chatId_.IsEmpty()) {
        r = statement->SetKey("id", &chatId_);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereChat, r);
            return r;
        }
    }
    if (!id_.IsEmpty() && !allMembers_) {
        r = statement->SetKey("sid_assign", &id_);
        if (r != 0) {
            comErrLog("[%s:%d] ret[%d]", kUnit, kLineWhereUser, r);
            return r;
        }
    }
    if (!stateFilter_.IsEmpty()) {
        r = comItemSet("state_", stateFilter_.Get(), &statement->eqList, kCondEscaped);
        if (r != 0) {
            comErrLog("[%s:%d] ret[%d]", kUnit, kLineWhereState, r);
            return r;
        }
    }
    if (allMembers_) {
        r = statement->AddOrderKey("sid_assign");
        if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineWhereOrder, r);
    }
    return r;
}

int ChatIoChatMember::BindColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    struct Column {
        const char* name;
        CQ5String* text;  // null for a counter
        CQ5Int* counter;
    };
    const Column columns[] = {
        {"permission_", &permission_, nullptr},
        {"state_", &state_, nullptr},
        {"manager_added", &manager_added_, nullptr},
        {"notice_by_real", &notice_by_real_, nullptr},
        {"message_", &message_, nullptr},
        {"read_message_id", &read_message_id_, nullptr},
        {"exist_invited", nullptr, &exist_invited_},
        {"exist_request", nullptr, &exist_request_},
        {"exist_contact_request", nullptr, &exist_contact_request_},
        {"unread_count", nullptr, &unread_count_},
        {"unread_system_count", nullptr, &unread_system_count_},
        {"unread_contact_count", nullptr, &unread_contact_count_},
        {"unread_mention_count", nullptr, &unread_mention_count_},
        {"read_info", &read_info_, nullptr},
        {"created_by", &created_by_, nullptr},
    };
    // Without a creator and without a signed-in user to take its place the
    // column stays out: an insert leaves it null, an update keeps the
    // stored creator rather than blanking it.
    const bool leaveCreatorOut = created_by_.IsEmpty() && !*signedInUserId();
    for (const Column& c : columns) {
        if (leaveCreatorOut && c.text == &created_by_) continue;
        // An empty counter is written as 0.
        int r = c.text ? s->SetItemFrom(c.name, c.text) : s->SetItemInt(c.name, atoi(c.counter->Get()));
        if (r != 0) {
            comErrLog("[%s:%d] ret[%d]", kUnit, kLineBind, r);
            return r;
        }
    }
    return 0;
}

int ChatIoChatMember::ReadFrom(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    int r = s->GetItem("id", &chatId_);
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineRead, r);
        return r;
    }
    s->GetItem("permission_", &permission_);
    s->GetItem("state_", &state_);
    s->GetItem("manager_added", &manager_added_);
    s->GetItem("notice_by_real", &notice_by_real_);
    s->GetItem("message_", &message_);
    s->GetItem("read_message_id", &read_message_id_);
    for (auto [name, counter] : {std::pair<const char*, CQ5Int*>{"exist_invited", &exist_invited_},
                                 {"exist_request", &exist_request_},
                                 {"exist_contact_request", &exist_contact_request_},
                                 {"unread_count", &unread_count_},
                                 {"unread_system_count", &unread_system_count_},
                                 {"unread_contact_count", &unread_contact_count_},
                                 {"unread_mention_count", &unread_mention_count_}})
        s->GetItem(name, counter);
    s->GetItem("read_info", &read_info_);
    s->GetItem("created_by", &created_by_);
    ReadTimes(s);
    return 0;
}

int ChatIoChatMember::AfterRead(CQ5DataDB* /*statement*/) { return 0; }

int ChatIoChatMember::SelectColumns(CQ5DataDB* /*statement*/) { return 0; }

int ChatIoChatMember::BeforeUpdate(CQ5DataDB* statement) {
    if (!statement || !allMembers_) return 0;
    int r = statement->AddSelectColumn("sid_assign");
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineSelectSid, r);
    return r;
}

int ChatIoChatMember::BindKey(CQ5DataDB* statement, const CQ5Id* idValue) {
    if (!statement) return objcode::kMissing;
    if (statement->kind == kStmtDelete) {
        // Without the room the delete would remove the user from every room.
        if (chatId_.IsEmpty()) {
            comErrLog("[%s:%d]", kUnit, kLineDeleteNoChat);
            return objcode::kMissing;
        }
        int r = statement->SetKey("id", &chatId_);
        if (r != 0) {
            comErrLog("[%s:%d] ret[%d]", kUnit, kLineDeleteChat, r);
            return r;
        }
    }
    // Chosen on every call: a record that made an all-members pass and has
    // the mode switched off again keys by the member, as a fresh one does.
    SetKeyColumn(allMembers_ ? "id" : kMemberKey);
    return CQ5Object::BindKey(statement, idValue);
}

int ChatIoChatMember::ValidateForWrite(CQ5DataDB* /*statement*/) {
    if (chatId_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineValidateChat);
        return q5code::kRequired;
    }
    if (read_message_id_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineValidateRead);
        return q5code::kRequired;
    }
    if (created_by_.IsEmpty()) {
        const char* signedIn = signedInUserId();
        if (*signedIn) created_by_.Set(signedIn);
    }
    int r = CheckPermission();
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineValidatePermission, r);
    return r;
}

int ChatIoChatMember::RemoveFiles() { return 0; }

// ---- the member's own ----

int ChatIoChatMember::CheckPermission() {
    if (permission_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLinePermissionEmpty);
        return q5code::kRequired;
    }
    if (!is(permission_, kManager) && !is(permission_, kReader)) return 0;
    AppContext* app = appContext();
    CQ5User* user = app ? app->NewUser() : nullptr;
    if (!user) {
        comErrLog("[%s:%d]", kUnit, kLinePermissionNoUser);
        return objcode::kNoMemory;
    }
    user->SetNoStateCheck(true);
    int r = user->LoadById(GetId());
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLinePermissionLoad, r);
    } else {
        const char* type = chatUserTypeOf(user);
        if (strcmp(type, ChatIoUser::kGuest) == 0 && is(permission_, kManager))
            r = chatcode::kGuestAsManager;
        else if (strcmp(type, ChatIoUser::kBot) == 0)
            permission_.Set(kPlainMember);
    }
    app->ReleaseUser(user);
    return r;
}

ChatIoChat* ChatIoChatMember::NewChat() { return new (std::nothrow) ChatIoChat(); }

void ChatIoChatMember::ReleaseChat(ChatIoChat* chat) { delete chat; }

ChatIoChatMember* ChatIoChatMember::NewMember() { return new (std::nothrow) ChatIoChatMember(); }

void ChatIoChatMember::ReleaseMember(ChatIoChatMember* member) { delete member; }

int ChatIoChatMember::InsertAcceptedManager(const char* chatId, const char* userId) {
    int r = SetId(userId);
    if (r == 0) r = SetField("id", chatId);
    if (r == 0) r = SetField("state", kAccepted);
    if (r == 0) r = SetField("permission", kManager);
    if (r == 0) r = SetField("message", "");
    if (r == 0) {
        CQ5DataIO io;
        r = io.InsertSimple(this);
    }
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineAccepted, r);
    return r;
}
