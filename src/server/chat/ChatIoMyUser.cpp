/*
 * Reads the signed-in user through the membership row in that user's own chat, the chat of type
 * "s", and creates this chat. Load() takes the id from the chat context and passes it to
 * LoadById(), while SetWhere() narrows a select to the own chat and leaves other statements to the
 * base class. chatCreateSelfChat() inserts the room first and the manager's member row second,
 * because that row needs the new room's id.
 */
#include "chat/chatiomyuser.h"

#include <cerrno>
#include <new>
#include <string>

#include "app/appcodes.h"
#include "chat/chatcontext.h"
#include "chat/chatiochat.h"
#include "chat/chatsqltext.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoMyUser";

// Reporting places of this unit.
constexpr int kLineLoadById = 62;
constexpr int kLineLoadNoUser = 78;
constexpr int kLineLoad = 84;
constexpr int kLineWhereNone = 101;
constexpr int kLineWhereWrite = 108;
constexpr int kLineWhereNoUser = 115;
constexpr int kLineWhereUser = 121;
constexpr int kLineWhereChats = 130;
constexpr int kLineSelfNoName = 171;
constexpr int kLineSelfNoRoom = 177;
constexpr int kLineSelfRoom = 205;
constexpr int kLineSelfNoMember = 213;
constexpr int kLineSelfMember = 221;

const char kSelfChat[] = "s";
const char kAllow[] = "2";

// The own chat's room row; the room record takes its id.
int insertSelfRoom(ChatIoChat* room, const char* userId, const char* name) {
    // A step runs only if those before it succeeded, so r keeps the first failure and InsertNew()
    // is reached only with the fields all set.
    int r = room->SetField("chat_type", kSelfChat);
    if (r == 0) r = room->CreatedBy().Set(userId);
    if (r == 0) r = room->SetField("name", name);
    for (const char* field : {"allow_download", "allow_download_external", "allow_download_mobile"})
        if (r == 0) r = room->SetField(field, kAllow);
    // The room's rules make it a private room managed by its manager.
    if (r == 0) r = room->InsertNew();
    return r;
}

}  // namespace

ChatIoMyUser::ChatIoMyUser() = default;

ChatIoMyUser::~ChatIoMyUser() = default;

int ChatIoMyUser::LoadById(const char* idText) {
    int r = CQ5User::LoadById(idText);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineLoadById, r);
    return r;
}

int ChatIoMyUser::Load() {
    ChatContext* app = chatContext();
    // A copy: the text may be the login user's id, which a load can change.
    const std::string user = app ? app->SignedInUserId() : "";
    // A missing context gives the same empty id as nobody being signed in, and both end in
    // kNoLoginUser.
    if (user.empty()) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineLoadNoUser, appcode::kNoLoginUser);
        return appcode::kNoLoginUser;
    }
    int r = LoadById(user.c_str());
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineLoad, r);
    return r;
}

int ChatIoMyUser::SetWhere(CQ5DataDB* statement) {
    if (!statement) {
        comErrLog("[%s:%d]", kUnit, kLineWhereNone);
        return objcode::kMissing;
    }
    int r = 0;
    // Writing keeps the base class's condition; the search for the own chat below is meant for
    // reading.
    if (statement->kind != kStmtSelect) {
        r = ChatIoChatMember::SetWhere(statement);
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereWrite, r);
        return r;
    }
    if (id_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineWhereNoUser);
        return objcode::kMissing;
    }
    // The user id alone would match the membership rows of all the user's chats; the subselect
    // added next leaves those in chats of type "s".
    r = comItemSet("sid_assign", id_.Get(), &statement->eqList, kCondEscaped);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereUser, r);
        return r;
    }
    try {
        r = comItemSet("id", chatMemberChatsSelect("", id_.Get(), kSelfChat).c_str(), &statement->inList, kCondRaw);
    } catch (const std::bad_alloc&) {
        r = objcode::kNoMemory;
    }
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereChats, r);
    return r;
}

int ChatIoMyUser::CheckPermission() { return 0; }

// Creates an object of this same class, or null when memory runs out. chatCreateSelfChat() gives
// it back through ReleaseMember().
ChatIoChatMember* ChatIoMyUser::NewMember() { return new (std::nothrow) ChatIoMyUser(); }

int chatCreateSelfChat(ChatIoChatMember* member, const char* userId, const char* name) {
    if (!member || !name) {
        comErrLog("[%s:%d]", kUnit, kLineSelfNoName);
        return objcode::kMissing;
    }
    ChatIoChat* room = member->NewChat();
    if (!room) {
        comErrLog("[%s:%d]errno[%d]", kUnit, kLineSelfNoRoom, ENOMEM);
        return objcode::kNoMemory;
    }
    int r = insertSelfRoom(room, userId, name);
    // A copy: the room record goes before the member row is written.
    std::string roomId;
    if (r == 0) {
        roomId = room->GetId();
        // The caller's member takes the new chat id, so after success it refers to the chat just
        // created.
        r = member->ChatId().Set(roomId.c_str());
    }
    // Comes before the test of r, so the room record is given back after a failure too.
    member->ReleaseChat(room);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineSelfRoom, r);
        return r;
    }
    // A separate object writes the manager's row, which keeps the other fields of the caller's
    // member out of it.
    ChatIoChatMember* manager = member->NewMember();
    if (!manager) {
        comErrLog("[%s:%d]errno[%d]", kUnit, kLineSelfNoMember, ENOMEM);
        return objcode::kNoMemory;
    }
    r = manager->InsertAcceptedManager(roomId.c_str(), userId);
    member->ReleaseMember(manager);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineSelfMember, r);
    return r;
}
