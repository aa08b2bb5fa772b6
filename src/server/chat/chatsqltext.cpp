/*
 * Joins fixed SQL with values that chatSqlLiteral has quoted, while more goes into the text
 * unchanged.
 */
#include "chat/chatsqltext.h"

std::string chatSqlLiteral(const char* text) {
    std::string out = "'";
    for (const char* p = text ? text : ""; *p; ++p) {
        // O'Neil becomes 'O''Neil', so its quote does not end the literal.
        if (*p == '\'') out += '\'';
        out += *p;
    }
    out += '\'';
    return out;
}

std::string chatMemberChatsSelect(const char* more, const char* userId, const char* chatType) {
    return std::string("select c.id") + (more ? more : "") +
           " from TM_CHAT c inner join TM_CHAT_MEMBER m on c.id=m.id and m.sid_assign=" + chatSqlLiteral(userId) +
           " where chat_type=" + chatSqlLiteral(chatType);
}
