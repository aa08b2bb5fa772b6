/*
 * Holds a text in a heap buffer owned by the value and tests new text on its way in. The base Set
 * calls SetLen, which runs CheckLen and then Store; the login-id and organisation-code classes add
 * their tests after the text is stored, so a refusal there empties the value. The methods share
 * text_, cap_ and byteLimit_: a positive limit means one buffer of exactly that size, and 0 means
 * a buffer sized to its text. Length refusals in CheckLen also pass through comLimitMessage to the
 * application object.
 */
#include "data/cq5string.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/q5appcontext.h"
#include "data/q5objcodes.h"
#include "data/q5valuecodes.h"
#include "util/comerrlog.h"
#include "util/comtext.h"
#include "util/wqtemplatetooutput.h"

namespace {

const char kUnit[] = "cq5string";

// Reporting places of this unit.
constexpr int kLineSetLenCheck = 212;
constexpr int kLineSetLenStore = 218;
constexpr int kLineAppendSet = 262;
constexpr int kLineAppendSize = 270;
constexpr int kLineCheckLenNegative = 301;
constexpr int kLineCheckLenLimit = 309;
constexpr int kLineStoreLimit = 336;
constexpr int kLineUidDB = 512;
constexpr int kLineConstIdEmpty = 604;
constexpr int kLineConstIdDigits = 622;
constexpr int kLineConstIdTop = 651;

// Over-limit messages are expanded into at most this many bytes (with the zero).
constexpr size_t kLimitMessageSize = 1024;

const char* orEmpty(const char* s) { return s ? s : ""; }

// An empty text passes, so a caller that needs at least one digit must test for that itself.
bool AllDigits(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

// The ranges are plain ASCII, so every byte of a multi-byte UTF-8 character is refused.
bool isUidByte(unsigned char c, bool allowBlank) {
    if (c == ' ') return allowBlank;
    if (c >= '0' && c <= '9') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    switch (c) {
    case '-': case '.': case '=': case '@': case '[': case ']': case '^': case '_': case '`':
        return true;
    default:
        return false;
    }
}

// The word as a template whose one placeholder "{{limit}}" holds the number,
// expanded the way the application object expands its message templates; ""
// when the engine fails.
std::string expandLimit(const char* word, const char* number) {
    WQTemplateToOutput engine;
    if (engine.SetMarkers("{{", "}}") != 0 || engine.Init(0) != 0) return "";
    engine.SetTemplateText(word, true);
    if (engine.AddValue("limit", number, 0) != 0 || engine.Run() != 0) return "";
    std::string out = engine.Result();
    // Room is left for the terminating zero: a limit of 1024 lets through at most 1023 bytes.
    if (out.size() > kLimitMessageSize - 1) out.resize(kLimitMessageSize - 1);
    return out;
}

}  // namespace

// ---- over-limit message ----------------------------------------------------

void comLimitMessage(int limit, const char* key) {
    char number[16];
    snprintf(number, sizeof number, "%d", limit);
    Q5AppContext* app = q5App();
    if (!app) return;
    std::string out = expandLimit(orEmpty(app->GetWord(key)), number);
    // When the expansion fails, out is "" and that empty text is what gets set.
    app->SetDetailText(out.c_str());
}

// ---- CQ5String -------------------------------------------------------------

CQ5String::~CQ5String() { free(text_); }

const char* CQ5String::Get() const { return text_ ? text_ : ""; }

int CQ5String::SetLen(const char* text, int length) {
    text = orEmpty(text);
    // The check comes before the store, so a text over the byte limit is refused while the old
    // text is still in place.
    int r = CheckLen(text, length);
    if (r < 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineSetLenCheck, r);
        return r;
    }
    r = Store(text, length);
    if (r < 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineSetLenStore, r);
        return r;
    }
    return 0;
}

int CQ5String::Set(const char* text) {
    text = orEmpty(text);
    return SetLen(text, static_cast<int>(strlen(text)));
}

bool CQ5String::IsEmpty() const { return text_ == nullptr || text_[0] == 0; }

void CQ5String::Clear() {
    // A limited buffer has to survive, because its size is fixed at the first store. In the
    // unlimited case pointer and capacity are reset together, as CheckLen and Store read both.
    if (byteLimit_ > 0) {
        if (text_) memset(text_, 0, cap_);
        return;
    }
    free(text_);
    text_ = nullptr;
    cap_ = 0;
}

int CQ5String::Append(const char* text) {
    if (!text || !*text) return 0;
    if (!text_) {
        // Set is virtual, so a first append gets the tests of the derived class.
        int r = Set(text);
        if (r < 0) comErrLog("[%s][%d]ret[%d]", kUnit, kLineAppendSet, r);
        return r;
    }
    size_t cur = strlen(text_);
    size_t add = strlen(text);
    if (byteLimit_ > 0) {
        // One byte must stay free for the zero. With a limit of 201 and 150 bytes held, 50 more
        // fit (200), but 51 more (201) are refused and the value is unchanged.
        if (cur + add >= static_cast<size_t>(byteLimit_)) {
            comErrLog("[%s][%d]size[%d]len[%d %d]", kUnit, kLineAppendSize, byteLimit_,
                      static_cast<int>(add), static_cast<int>(cur));
            return q5code::kTooLong;
        }
        // The added text may be the value's own, so the move must tolerate overlap. The lengths
        // were taken beforehand and the zero is written separately, because the move can overwrite
        // the old one.
        memmove(text_ + cur, text, add);
        text_[cur + add] = 0;
        return 0;
    }
    // The capacity can exceed the need after a shorter text was set. Otherwise the buffer grows to
    // exactly the need, with no spare room for the next append.
    size_t need = cur + add + 1;
    if (cap_ >= need) {
        memmove(text_ + cur, text, add);
        text_[cur + add] = 0;
        return 0;
    }
    // The new buffer is filled before the old one goes: text may lie in it.
    char* nb = static_cast<char*>(malloc(need));
    if (!nb) return objcode::kNoMemory;
    memcpy(nb, text_, cur);
    memcpy(nb + cur, text, add);
    nb[cur + add] = 0;
    free(text_);
    text_ = nb;
    cap_ = need;
    return 0;
}

int CQ5String::CheckLen(const char* text, int length) {
    if (length < 0) {
        comErrLog("[%s:%d]len[%d]", kUnit, kLineCheckLenNegative, length);
        return objcode::kMissing;
    }
    if (byteLimit_ > 0) {
        // The length argument is tested, not the real text length, so 201 against a limit of 201
        // is refused even for a shorter text. The message names the usable size, here 200.
        if (length >= byteLimit_) {
            comLimitMessage(byteLimit_ - 1, "comzlengthbyte");
            comErrLog("[%s:%d]len[%d]size[%d]", kUnit, kLineCheckLenLimit, length, byteLimit_);
            return q5code::kTooLong;
        }
        return 0;
    }
    // Unlimited: a buffer too short for the new text goes, so that the store
    // allocates a fitting one. Never the buffer the new text lies in.
    bool inOwn = text_ && text >= text_ && text < text_ + cap_;
    // The comparison uses the held text, not the capacity. Holding "abc" and given length 10, the
    // buffer is freed and Store allocates 11 bytes; given length 2, it is kept.
    if (text_ && !inOwn && strlen(text_) < static_cast<size_t>(length)) {
        free(text_);
        text_ = nullptr;
        cap_ = 0;
    }
    return 0;
}

int CQ5String::Store(const char* text, int length) {
    text = orEmpty(text);
    if (length < 0) return objcode::kMissing;
    if (byteLimit_ > 0 && length >= byteLimit_) {
        comErrLog("[%s:%d]size[%d]len[%d]", kUnit, kLineStoreLimit, byteLimit_, length);
        return q5code::kTooLong;
    }
    // Copying stops at the first zero or at length, whichever comes first, so "abc" with length 10
    // gives n = 3 and nothing past its end is read.
    size_t n = strnlen(text, static_cast<size_t>(length));
    size_t need = byteLimit_ > 0 ? static_cast<size_t>(byteLimit_) : static_cast<size_t>(length) + 1;
    // A limited buffer meets this only when none is held: its capacity equals byteLimit_, which
    // exceeds length and therefore n.
    if (!text_ || cap_ < n + 1) {
        // First store, or an unlimited buffer too small for a direct store.
        char* nb = static_cast<char*>(calloc(need, 1));
        if (!nb) return objcode::kNoMemory;
        // No zero is written here, because calloc has already cleared the byte after the copy.
        memcpy(nb, text, n);
        free(text_);
        text_ = nb;
        cap_ = need;
        return 0;
    }
    memmove(text_, text, n);
    text_[n] = 0;
    return 0;
}

int CQ5String::Compare(const char* other) const {
    // strcmp promises only the sign of its result, hence the reduction to -1, 0 or 1.
    int r = strcmp(Get(), orEmpty(other));  // compares as unsigned char
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Only ASCII letters change, so UTF-8 sequences and the text length stay the same.
int CQ5String::ToLower() {
    if (!text_) return 0;
    for (char* p = text_; *p; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    return 0;
}

void CQ5String::SetByteLimit(int byteLimit) {
    if (byteLimit < 0) byteLimit = 0;
    // Append in limited mode tests byteLimit_ alone and never cap_, so a held buffer must have
    // exactly the limit's size. A change to 0 needs no new buffer, since unlimited mode goes by
    // cap_.
    if (text_ && byteLimit > 0 && cap_ != static_cast<size_t>(byteLimit)) {
        size_t cur = strlen(text_);
        char* nb = nullptr;
        // With a limit of 51, a text of 50 bytes is carried over and one of 51 is dropped. If the
        // allocation fails, the value also ends up empty, with no buffer of the wrong size.
        if (cur < static_cast<size_t>(byteLimit)) {
            nb = static_cast<char*>(calloc(static_cast<size_t>(byteLimit), 1));
            if (nb) memcpy(nb, text_, cur);
        }
        free(text_);
        text_ = nb;
        cap_ = nb ? static_cast<size_t>(byteLimit) : 0;
    }
    byteLimit_ = byteLimit;
}

// ---- fixed-size classes ----------------------------------------------------

namespace {
// The size classes set the limits and nothing else.
void setSizeLimits(int& charLimit, int& byteLimit, int chars) {
    charLimit = chars;
    // A UTF-8 character takes up to four bytes, and one more holds the zero: 50 characters give
    // 201.
    byteLimit = chars * 4 + 1;
}
}  // namespace

CQ5ShortStr::CQ5ShortStr() { setSizeLimits(charLimit_, byteLimit_, kChars); }
CQ5MiddleStr::CQ5MiddleStr() { setSizeLimits(charLimit_, byteLimit_, kChars); }
CQ5LongStr::CQ5LongStr() { setSizeLimits(charLimit_, byteLimit_, kChars); }
ZStringMemo::ZStringMemo() { setSizeLimits(charLimit_, byteLimit_, kChars); }

int ZStringMemo::GetMaxBytes() const { return byteLimit_ - 1; }

int CQ5LongStrH::SetRequired(CXioLCString& value, const char* text) {
    if (!text || !*text) return q5code::kRequired;
    // The qualified call is essential: a virtual Set would lead back to the required class's own
    // Set and recurse without end.
    return value.CXioLCString::Set(text);
}

int CQ5LongStrH::Set(const char* text) { return SetRequired(*this, text); }
// The short and middle classes do not derive from CQ5LongStrH, so they borrow its static rule,
// which works on their common base.
int CQ5ShortStrH::Set(const char* text) { return CQ5LongStrH::SetRequired(*this, text); }
int CQ5MiddleStrH::Set(const char* text) { return CQ5LongStrH::SetRequired(*this, text); }

// ---- login ids -------------------------------------------------------------

int CQ5UidStr::SetChecked(const char* text) {
    // Qualified because CQ5UidStrDB::Set calls this method, and a virtual call would loop between
    // the two.
    int r = CXioLCString::Set(text);
    if (r < 0) return r;
    for (const char* p = Get(); *p; ++p) {
        if (!isUidByte(static_cast<unsigned char>(*p), allowBlank_)) {
            // The new text has already replaced the old one, so a refused byte leaves an empty
            // value, not the earlier id.
            Clear();
            return q5code::kBadValue;
        }
    }
    return ToLower();
}

int CQ5UidStrDB::Set(const char* text) {
    int r = SetChecked(text);
    if (r < 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineUidDB, r);
        // Only the refused-byte code is translated; other failures keep their own code.
        return r == q5code::kBadValue ? q5code::kUidRefused : r;
    }
    // The byte test has already refused CR and LF, so only leading blanks can be left to remove.
    if (text_) comTrimLeadingNewlines(text_);
    return 0;
}

// ---- organisation codes ----------------------------------------------------

int CQ5ConstIDStr::Set(const char* text) {
    if (!text || !*text) {
        int r = CQ5String::SetLen("", 0);
        if (r < 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, kLineConstIdEmpty, r);
            return r;
        }
        return 0;
    }
    int r = SetLen(text, static_cast<int>(strlen(text)));
    if (r < 0) return r;
    // The length must be whole levels: "001002" is two levels and passes, while "0010" leaves a
    // remainder of 1 and is refused.
    if (strlen(Get()) % kLevelDigits != 0) {
        Clear();
        return q5code::kCodeLength;
    }
    // Digits only: a blank, TAB, CR or LF is refused like any other
    // character, since every tree operation refuses such a code.
    if (!AllDigits(Get())) {
        // Logged before Clear, which zeroes the buffer that Get points into.
        comErrLog("[%s:%d] val[%s]", kUnit, kLineConstIdDigits, Get());
        Clear();
        return q5code::kCodeNotDigits;
    }
    return 0;
}

// Drops the last three bytes, so "001002" becomes "001" and "001" becomes "". The top stays the
// top and returns 0. The shortened copy goes through the virtual Set, so the class's own tests
// apply again.
int CQ5ConstIDStr::ToParent() {
    if (IsEmpty()) return 0;
    std::string parent = Get();
    parent.resize(parent.size() >= kLevelDigits ? parent.size() - kLevelDigits : 0);
    return Set(parent.c_str());
}

int CQ5ConstIDStr::SetTop() {
    int r = Set("");
    if (r < 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineConstIdTop, r);
    return r;
}

// Skips the level and digit tests of the base class, leaving the byte limit as the only check.
int CQ5OrgConstIDStr::Set(const char* text) {
    text = orEmpty(text);
    return CQ5String::SetLen(text, static_cast<int>(strlen(text)));
}
