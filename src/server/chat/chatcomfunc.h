// Helpers of the chat records that stand outside any one record: the bot's
// access and webhook tokens.
#pragma once

class CQ5String;

// The longest key and suffix of a token together, in bytes.
inline constexpr int kChatTokenSourceMax = 110;

// A new token for key (the bot's id) into out: the HMAC hash (under the
// configuration key tokenhmackey, comMakeRandomHash) of the key, the current
// UTC time as 14 digits and the suffix when one is given ("webhook" for the
// webhook token), over a random part, so two tokens for one key differ. The
// token is 43 characters of the Base64 alphabet. 0; -99 for no or an empty
// key, or key and suffix over 110 bytes; -10 when no hash was made (no token
// key of 16 characters); out's Set code when it refuses the token. No line
// carries the token.
int chatMakeToken(const char* key, CQ5String* out, const char* suffix = nullptr);
