// ChatIoMyUser: a user's membership in his own chat, the room of type "s"
// whose only member is the user as accepted manager. The record's id is the
// user id, its room id the own chat's id. A read finds the user's member row
// in his own chat; writes are those of the member record, without its check
// of the user's type (a guest manages his own chat too).
//
// chatCreateSelfChat makes the own chat of a new user.
//
// Diagnostic lines go through comErrLog under the unit "ChatIoMyUser"
// (chatCreateSelfChat's too).
#pragma once
#include "chat/chatiochatmember.h"

class ChatIoMyUser : public ChatIoChatMember {
public:
    ChatIoMyUser();
    ~ChatIoMyUser() override;

    // The user record's load by id, with the conditions of SetWhere.
    int LoadById(const char* idText) override;
    // LoadById of the signed-in user; -11002 without one (nothing read).
    int Load() override;
    // Writes: the member record's conditions. A SELECT: sid_assign = the
    // user and id within the user's own chats; -99 without user id.
    int SetWhere(CQ5DataDB* statement) override;
    // The own chat's membership is never checked against the user's type: 0.
    int CheckPermission() override;
    // A new ChatIoMyUser, or nullptr.
    ChatIoChatMember* NewMember() override;
};

// Creates the own chat of user userId named name: a private room of type
// "s" created by the user, with every download allowed, and the user as its
// accepted manager (through a second member record of member's class). The
// member record's room id becomes the new room's id. Both rows are written
// in the caller's transaction. 0, -99 for a null name, -10 without room or
// member record, or the code of the failing step.
int chatCreateSelfChat(ChatIoChatMember* member, const char* userId, const char* name);
