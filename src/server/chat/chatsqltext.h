// Pieces of the SQL texts that the chat records build themselves (their
// sub-selects and joined FROM texts): a value enters such a text only as a
// quoted literal with its quotes doubled.
#pragma once
#include <string>

// 'text' with every quote doubled ("" for a null text).
std::string chatSqlLiteral(const char* text);
