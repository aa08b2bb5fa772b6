// The bot-token tests' key and the shape of a token: while a BotTokenKey
// lives, the token hash takes its key from the installed application
// context's TokenHmacKeyText, as the application object makes it take
// tokenhmackey.
#pragma once
#include <cctype>
#include <string>

#include "app/appcontext.h"
#include "util/comcipher.h"

namespace qvtest {

// A token key of the 16 characters the hash needs.
inline constexpr char kBotTokenKey[] = "tokenKey16chars!";

class BotTokenKey {
public:
    BotTokenKey() { comSetTokenHmacKeySource(&FromContext); }
    ~BotTokenKey() { comSetTokenHmacKeySource(nullptr); }
    BotTokenKey(const BotTokenKey&) = delete;
    BotTokenKey& operator=(const BotTokenKey&) = delete;

    static const char* FromContext() {
        AppContext* app = appContext();
        return app ? app->TokenHmacKeyText() : nullptr;
    }
};

// The SELECT of a bot's row of TM_BOT_USER as "a|b|...", in table order,
// null as "null"; without tokens, the access and webhook tokens left out.
inline std::string BotRowSql(const std::string& id, bool tokens) {
    const std::string access = tokens ? " coalesce(access_token, 'null')," : "";
    const std::string hook = tokens ? " coalesce(webhook_access_token, 'null')," : "";
    return "SELECT concat_ws('|', coalesce(allow_add_room, 'null'), coalesce(allow_add_contact, 'null'),"
           " coalesce(assign_room_count::text, 'null'), coalesce(assign_contact_count::text, 'null')," +
           access + " coalesce(webhook_url, 'null')," + hook +
           " coalesce(chatgpt_url, 'null'), coalesce(chatgpt_apikey, 'null'), coalesce(chatgpt_model, 'null'),"
           " coalesce(use_proxy, 'null')) FROM TM_BOT_USER WHERE id = '" +
           id + "'";
}

// 43 characters of the Base64 alphabet: a token as the hash writes it.
inline bool IsBotToken(const std::string& t) {
    if (t.size() != 43) return false;
    for (char c : t)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
    return true;
}

}  // namespace qvtest
