/*
 * Splits a stored text into words by moving a byte offset through it and copying each word into a
 * fixed buffer. The emptiness test and the public word walk share that offset and buffer, so a
 * test in the middle of a walk sends it back to the start and overwrites the word last returned.
 */
#include "app/cxiokeyword.h"

#include <cstring>
#include <new>
#include <string>

#include "data/q5objcodes.h"
#include "data/q5valuecodes.h"

namespace {

// U+3000, the ideographic space, in UTF-8.
constexpr unsigned char kWideSpaceLead = 0xE3;
constexpr unsigned char kWideSpaceTrail = 0x80;
constexpr size_t kWideSpaceLen = 3;

}  // namespace

CXioKeyword::CXioKeyword() = default;

CXioKeyword::~CXioKeyword() = default;

int CXioKeyword::SetLen(const char* text, int length) {
    int r = CQ5String::SetLen(text, length);
    if (r < 0) return r;
    ResetWalk();
    return 0;
}

int CXioKeyword::Set(const char* text) {
    text = text ? text : "";
    // The qualified call bypasses any SetLen override in a derived class.
    return CXioKeyword::SetLen(text, static_cast<int>(strlen(text)));
}

bool CXioKeyword::IsEmpty() const { return HasNoWord(kListSeparator); }

void CXioKeyword::Clear() {
    CQ5String::Clear();
    cursor_ = kNoCursor;
    word_[0] = 0;
}

const char* CXioKeyword::FindWideSpace() const {
    const char* text = CQ5String::Get();
    size_t len = strlen(text);
    size_t i = cursor_ == kNoCursor || cursor_ > len ? 0 : cursor_;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    while (t[i]) {
        if (t[i] != kWideSpaceLead) {
            ++i;
            continue;
        }
        if (t[i + 1] == kWideSpaceTrail && t[i + 2] == kWideSpaceTrail) return text + i;
        // Another three-byte character: step over it, but never past the end.
        if (!t[i + 1] || !t[i + 2]) return nullptr;
        // E3 81 82, for example, is passed as one character.
        i += kWideSpaceLen;
    }
    return nullptr;
}

int CXioKeyword::AppendWord(const char* word) {
    if (!word || !*word) return 0;
    std::string joined;
    try {
        const char* now = CQ5String::Get();
        if (*now) {
            joined = now;
            joined += kListSeparator;
        }
        joined += word;
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    // Set is virtual, so a derived class applies its own limit to the joined text, and success
    // restarts the walk.
    return Set(joined.c_str());
}

const char* CXioKeyword::NextWord(char separator) { return Walk(separator); }

// With ',' the text "a,,b" gives "a" (cursor 2), skips the empty word at 2, then gives "b" and
// drops the cursor; the next call returns null and rewinds to 0.
const char* CXioKeyword::Walk(char separator) const {
    if (cursor_ == kNoCursor) {
        ResetWalk();
        return nullptr;
    }
    const char* text = CQ5String::Get();
    size_t len = strlen(text);
    if (cursor_ > len) cursor_ = len;
    do {
        const char* from = text + cursor_;
        // Separator 0 must not reach strchr, which would match the terminator; the whole rest
        // becomes one word instead.
        const char* sep = separator ? strchr(from, separator) : nullptr;
        size_t sepLen = 1;
        if (separator == ' ') {
            const char* wide = FindWideSpace();
            // The nearer separator wins: in "a", U+3000, "b c" the wide space at 1 beats the blank
            // at 5, and the cursor moves to 4.
            if (wide && (!sep || wide < sep)) {
                sep = wide;
                sepLen = kWideSpaceLen;
            }
        }
        size_t n = sep ? static_cast<size_t>(sep - from) : strlen(from);
        if (n > kWordSize - 1) n = kWordSize - 1;   // the rest of a longer word is skipped
        memcpy(word_, from, n);
        word_[n] = 0;
        cursor_ = sep ? static_cast<size_t>(sep - text) + sepLen : kNoCursor;
    } while (cursor_ != kNoCursor && word_[0] == 0);
    if (word_[0]) return word_;
    ResetWalk();
    return nullptr;
}

bool CXioKeyword::HasNoWord(char separator) const {
    // Without this, Walk would return null at once and a text with words would count as empty.
    if (cursor_ == kNoCursor) ResetWalk();
    bool none = Walk(separator) == nullptr;
    ResetWalk();
    return none;
}

const char* q5keywordNextWord(CXioKeyword* keyword, char separator) {
    return keyword ? keyword->NextWord(separator) : nullptr;
}
