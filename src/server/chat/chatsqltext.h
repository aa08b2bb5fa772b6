// Pieces of the SQL texts that the chat records build themselves (their
// sub-selects and joined FROM texts): a value enters such a text only as a
// quoted literal with its quotes doubled.
#pragma once
#include <string>

// 'text' with every quote doubled ("" for a null text).
std::string chatSqlLiteral(const char* text);
// "select c.id<more> from TM_CHAT c inner join TM_CHAT_MEMBER m on
// c.id=m.id and m.sid_assign='<user>' where chat_type='<type>'": the rooms of
// that type the user is a member of; more (program text) adds columns of
// those rooms (c.) or of the user's member rows (m.).
std::string chatMemberChatsSelect(const char* more, const char* userId, const char* chatType);
