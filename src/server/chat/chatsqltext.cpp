#include "chat/chatsqltext.h"

std::string chatSqlLiteral(const char* text) {
    std::string out = "'";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\'') out += '\'';
        out += *p;
    }
    out += '\'';
    return out;
}
