// The bot token (chatcomfunc.h).
#include "chat/chatcomfunc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/cq5string.h"
#include "data/q5objcodes.h"
#include "util/comcipher.h"
#include "util/comerrlog.h"
#include "util/comtime.h"

namespace {

const char kUnit[] = "ChatComFunc";

// Reporting places of this unit.
constexpr int kLineTokenKey = 412;
constexpr int kLineTokenHash = 425;
constexpr int kLineTokenSet = 433;

// Key, 14 digits of time, suffix and the terminating zero.
constexpr int kTokenTextSize = 128;
// kComStampSize already counts the terminating zero, so a source of the greatest length still fits
// and snprintf cannot cut off the suffix.
static_assert(kChatTokenSourceMax + kComStampSize <= kTokenTextSize);

}  // namespace

// Hashes key, current time and suffix, joined in that order, and stores the result in out. Until
// the final Set, out is untouched, so an earlier failure leaves the previous token in place.
int chatMakeToken(const char* key, CQ5String* out, const char* suffix) {
    const size_t keyLen = key ? strlen(key) : 0;
    const size_t total = keyLen + (suffix ? strlen(suffix) : 0);
    // The limit holds for key and suffix together; a null suffix counts as length 0, but an empty
    // key is refused.
    if (keyLen == 0 || total > static_cast<size_t>(kChatTokenSourceMax) || !out) {
        comErrLog("[%s:%d]key[%s]len[%d]", kUnit, kLineTokenKey, key ? key : "", static_cast<int>(total));
        return objcode::kMissing;
    }
    char now[kComStampSize];
    comGetDateTime(now, false);
    char text[kTokenTextSize];
    snprintf(text, sizeof text, "%s%s%s", key, now, suffix ? suffix : "");

    std::string hash;
    if (comMakeRandomHash(text, &hash) != 0) {
        comErrLog("[%s:%d] errno:[%d]", kUnit, kLineTokenHash, errno);
        return objcode::kNoMemory;
    }
    int r = out->Set(hash.c_str());
    // The hash is the token itself, so the local copy is wiped whether or not Set succeeded.
    comWipe(&hash);
    if (r != 0) comErrLog("[%s:%d] ret:[%d] encode:[%s]", kUnit, kLineTokenSet, r, "");
    return r;
}
