// The statements that keep the chat tables in step with a chat user
// (chatiouser.h): the invited-user mark of his group chats, reported under
// "ChatIoUser_sql", and the states of his one-to-one and assistant chats,
// which the room record's statements share and which report under
// "ChatIoChat_sql". Every value is a statement parameter; the first one,
// which the trace writes, is the user's id.
#include "chat/chatiouser.h"

#include "data/cq5datadb.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoUser_sql";
const char kChatUnit[] = "ChatIoChat_sql";

// Reporting places of the two units.
constexpr int kLineMark = 84;
constexpr int kLineSuspend = 161;
constexpr int kLineRestore = 205;

// The chats of which the user ($1) is a member: $2 the new state, $3 the
// chat type, $4 the state it leaves.
const char kSuspendChats[] =
    "UPDATE TM_CHAT SET chat_state=$2 WHERE chat_type=$3 AND chat_state=$4"
    " AND id IN (SELECT id FROM TM_CHAT_MEMBER WHERE sid_assign=$1)";
// Also $5 the active user state: the user himself is active, and another
// member of the chat is an active user.
const char kRestoreChats[] =
    "UPDATE TM_CHAT SET chat_state=$2 WHERE chat_type=$3 AND chat_state=$4"
    " AND id IN (SELECT id FROM TM_CHAT_MEMBER WHERE sid_assign=$1)"
    " AND EXISTS (SELECT 1 FROM TM_USER WHERE id=$1 AND user_state=$5)"
    " AND EXISTS (SELECT 1 FROM TM_CHAT_MEMBER m INNER JOIN TM_USER u ON u.id=m.sid_assign"
    " WHERE m.id=TM_CHAT.id AND m.sid_assign<>$1 AND u.user_state=$5)";

// $2 the mark, $3 the group chat type, $4 the accepted member state, $5 the
// active user state, $6 the guest type.
const char kSetMark[] =
    "UPDATE TM_CHAT SET exist_invited_user=$2 WHERE chat_type=$3"
    " AND id IN (SELECT id FROM TM_CHAT_MEMBER WHERE sid_assign=$1 AND state_=$4)"
    " AND EXISTS (SELECT 1 FROM TM_USER WHERE id=$1 AND user_state=$5 AND user_type=$6)";
const char kClearMark[] =
    "UPDATE TM_CHAT SET exist_invited_user=$2 WHERE chat_type=$3"
    " AND id IN (SELECT id FROM TM_CHAT_MEMBER WHERE sid_assign=$1 AND state_=$4)"
    " AND NOT EXISTS (SELECT 1 FROM TM_CHAT_MEMBER m INNER JOIN TM_USER u ON u.id=m.sid_assign"
    " WHERE m.id=TM_CHAT.id AND m.state_=$4 AND u.user_state=$5 AND u.user_type=$6)";

// chat_type of the chats that follow their user: one-to-one and assistant.
const char* const kUserChatTypes[] = {"u", "t"};
const char kChatInUse[] = "0";
const char kChatSuspended[] = "3";
const char kGroupChat[] = "g";
const char kAccepted[] = "a";
const char kActiveUser[] = "0";

// comDBExecute, with no changed row counting as success.
int execute(const char* sql, const char* id, const char* const* params, int count) {
    int r = comDBExecute(sql, id, params, count);
    return r == objcode::kNoRow ? 0 : r;
}

// One statement per chat type: from state `from` to `to`; paramCount of
// the parameters after the id (the active user state last).
int changeChats(const char* sql, int paramCount, const char* userId, const char* to, const char* from, int line) {
    for (const char* type : kUserChatTypes) {
        const char* params[] = {to, type, from, kActiveUser};
        int r = execute(sql, userId, params, paramCount);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kChatUnit, line, r);
            return r;
        }
    }
    return 0;
}

}  // namespace

int chatSuspendUserChats(const char* userId) {
    return changeChats(kSuspendChats, 3, userId, kChatSuspended, kChatInUse, kLineSuspend);
}

int chatRestoreUserChats(const char* userId) {
    return changeChats(kRestoreChats, 4, userId, kChatInUse, kChatSuspended, kLineRestore);
}

int ChatIoUser::UpdateInvitedUserMark(bool set) {
    const char* params[] = {set ? "1" : "0", kGroupChat, kAccepted, kActiveUser, kGuest};
    int r = execute(set ? kSetMark : kClearMark, GetId(), params, 5);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineMark, r);
    return r;
}
