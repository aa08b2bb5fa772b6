/*
 * Holds a text within a limit counted in UTF-8 characters, on top of the byte storage of
 * CQ5String. Set and Append count first with comUtf8CountChars and pass the text to the base class
 * when the count fits, so a text refused by the count leaves the stored one as it was.
 * SetTruncated sets the limit, tries Set and falls back to a marked cut. Without a character limit
 * Set and Append go straight to the base class.
 */
#include "data/cxiolcstring.h"

#include <cerrno>
#include <cstring>

#include "data/cq5string.h"
#include "util/comerrlog.h"
#include "util/wqstring.h"

namespace {

const char kUnit[] = "cxiolcstring";

// Reporting places of this unit.
constexpr int kLineCountBroken = 88;
constexpr int kLineCountLimit = 101;
constexpr int kLineSetCount = 162;
constexpr int kLineSetStore = 170;
constexpr int kLineAppendCountNow = 231;
constexpr int kLineAppendCountAdd = 237;
constexpr int kLineAppendLimit = 244;
constexpr int kLineAppendStore = 251;
constexpr int kLineTruncCut = 298;
constexpr int kLineTruncStore = 305;

// Bytes per character that the byte limit of a character-limited value allows.
constexpr int kBytesPerChar = 4;

const char kCutSuffix[] = "~";

const char* orEmpty(const char* s) { return s ? s : ""; }

}  // namespace

// A broken sequence wins over a text that is too long, because the limit is tested after the whole
// text has been walked. Three ASCII letters and one four-byte sequence count 3 + 2 = 5.
int comUtf8CountChars(const char* text, int maxChars) {
    if (!text) return 0;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    int count = 0;
    size_t i = 0;
    while (t[i]) {
        unsigned char c = t[i];
        int follow = 0;
        if (c >= 0xC0 && c <= 0xDF) follow = 1;
        else if (c >= 0xE0 && c <= 0xEF) follow = 2;
        else if (c >= 0xF0 && c <= 0xF7) follow = 3;
        // A four-byte sequence takes the room of two characters.
        count += (follow == 3) ? 2 : 1;
        for (int k = 1; k <= follow; ++k) {
            // The terminating zero is below 0x80 too: a cut sequence stops here.
            if (t[i + k] < 0x80) {
                comErrLog("[%s:%d]len[%d][%x]", kUnit, kLineCountBroken, count, t[i + k]);
                return q5code::kBrokenUtf8;
            }
        }
        i += static_cast<size_t>(follow) + 1;
    }
    if (count > maxChars) {
        comLimitMessage(maxChars, "comzlength");
        comErrLog("[%s:%d]len[%d]max[%d]", kUnit, kLineCountLimit, count, maxChars);
        return q5code::kTooLong;
    }
    return count;
}

CXioLCString::~CXioLCString() = default;

int CXioLCString::SetCharLimit(int chars) {
    if (!text_) {
        if (chars > 0) charLimit_ = chars;
        // A limit of 10 characters gives 10 * 4 + 1 = 41 bytes. While a text is held neither limit
        // changes, and a zero or negative argument keeps the earlier character limit.
        if (charLimit_ > 0) byteLimit_ = charLimit_ * kBytesPerChar + 1;
    }
    CQ5String::Clear();
    return 0;
}

int CXioLCString::Set(const char* text) {
    text = orEmpty(text);
    int len = static_cast<int>(strlen(text));
    if (charLimit_ <= 0) return CQ5String::SetLen(text, len);
    int r = comUtf8CountChars(text, charLimit_);
    if (r < 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineSetCount, r);
        return r;
    }
    r = CQ5String::SetLen(text, len);
    if (r < 0) comErrLog("[%s][%d]ret[%d]", kUnit, kLineSetStore, r);
    return r;
}

void CXioLCString::Clear() {
    if (charLimit_ > 0) {
        SetCharLimit(charLimit_);
        return;
    }
    CQ5String::Clear();
}

int CXioLCString::Append(const char* text) {
    if (charLimit_ <= 0) return CQ5String::Append(text);
    int now = comUtf8CountChars(Get(), charLimit_);
    if (now < 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineAppendCountNow, now);
        return now;
    }
    // Stored and added text are counted separately, so a sequence split between the two is refused
    // as broken even if the joined bytes would be valid.
    int add = comUtf8CountChars(text, charLimit_);
    if (add < 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineAppendCountAdd, add);
        return add;
    }
    // With a limit of 10, 7 stored and 4 added characters give 11 and are refused before the base
    // class is touched.
    if (now + add > charLimit_) {
        comLimitMessage(charLimit_, "comzlength");
        comErrLog("[%s:%d]now len[%d] add len[%d]max[%d]", kUnit, kLineAppendLimit, now, add,
                  charLimit_);
        return q5code::kTooLong;
    }
    int r = CQ5String::Append(text);
    if (r < 0) comErrLog("[%s][%d]ret[%d]errno[%d]", kUnit, kLineAppendStore, r, errno);
    return r;
}

int CXioLCString::SetTruncated(const char* text, int chars) {
    SetCharLimit(chars);
    if (Set(text) == 0) return 0;
    // Too long (or not storable as it is): cut to the limit, "~" marking the cut.
    WQString cut;
    int r = cut.SetCut(orEmpty(text), charLimit_, kCutSuffix, false);
    if (r < 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineTruncCut, r);
        return r;
    }
    // The cut text goes to the base class directly and is not counted again.
    r = CQ5String::SetLen(cut.Get(), static_cast<int>(cut.Length()));
    if (r < 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineTruncStore, r);
        return r;
    }
    return 0;
}
