/*
 * Tests, trims, encodes, searches and cuts zero-terminated text without keeping any state between
 * calls. The number tests share one range scanner, so a decimal is judged as two pieces around its
 * last dot. The searches step by whole UTF-8 characters, judged from the lead byte alone. The
 * trims and the cut change the caller's buffer, while encoding allocates a new one.
 */
#include "util/comtext.h"

#include <cstdlib>
#include <cstring>

#include "util/wqstring.h"

namespace {

bool isTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes of the UTF-8 sequence that lead starts, as the text scanners step.
size_t scanLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xF8 && lead <= 0xFB) return 5;
    if (lead >= 0xFC && lead <= 0xFD) return 6;
    // Bytes that start no sequence in this table (0x80-0xBF, 0xF5-0xF7, 0xFE, 0xFF) step two.
    return 2;
}

// Steps over one character without running past the terminating zero.
const char* nextChar(const char* p) {
    size_t n = scanLength(static_cast<unsigned char>(*p));
    // Testing each byte stops a sequence cut short at the zero; on the zero itself p does not
    // move.
    for (size_t i = 0; i < n && *p; ++i) ++p;
    return p;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The integer rule on [p, end): optional '-' not last, digits, then only
// trailing blanks, TABs, CRs or LFs.
bool integerRange(const char* p, const char* end) {
    if (p == end) return false;
    if (*p == '-') ++p;
    if (p == end || !isDigit(*p)) return false;
    while (p != end && isDigit(*p)) ++p;
    while (p != end && isTrailingSpace(*p)) ++p;
    // "12 \r\n" gets here with p at end; "1 2" stops at the 2 and fails.
    return p == end;
}

}  // namespace

bool comIsInteger(const char* text) {
    if (!text) return false;
    return integerRange(text, text + strlen(text));
}

bool comIsNumber(const char* text) {
    if (!text) return false;
    const char* end = text + strlen(text);
    const char* dot = strrchr(text, '.');
    if (!dot) return integerRange(text, end);
    const char* frac = dot + 1;
    // "5." and "1.-5" fail here, while "1.5 " passes because the range scanner takes trailing
    // blanks.
    if (frac == end || *frac == '-' || !integerRange(frac, end)) return false;
    // The whole part may be empty (".5"); otherwise it is an optional '-'
    // and digits (trailing blanks belong only at the very end).
    if (dot == text) return true;
    const char* p = text;
    if (*p == '-') ++p;
    if (p == dot) return false;
    for (; p != dot; ++p) {
        // Splitting at the last dot leaves "1.2" as the whole part of "1.2.3", and its dot fails
        // here.
        if (!isDigit(*p)) return false;
    }
    return true;
}

void comTrimRight(char* text) {
    if (!text) return;
    size_t n = strlen(text);
    while (n > 0 && isTrailingSpace(text[n - 1])) --n;
    text[n] = 0;
}

void comTrimLeadingNewlines(char* text) {
    if (!text) return;
    size_t skip = 0;
    while (text[skip] == '\n' || text[skip] == '\r' || text[skip] == ' ') ++skip;
    // The ranges overlap, hence memmove; the extra byte carries the terminating zero.
    if (skip) memmove(text, text + skip, strlen(text + skip) + 1);
}

char* comUrlEncode(const char* text) {
    if (!text) return nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    size_t n = strlen(text);
    // Worst case: every byte becomes three, plus the zero.
    char* out = static_cast<char*>(malloc(n * 3 + 1));
    if (!out) return nullptr;
    char* o = out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        // Unsigned, so c >> 4 stays within 0-15 for bytes above 0x7F: 0xE9 gives "%E9".
        unsigned char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            *o++ = static_cast<char>(c);
        } else if (c == ' ') {
            *o++ = '+';
        } else {
            *o++ = '%';
            *o++ = kHex[c >> 4];
            *o++ = kHex[c & 15];
        }
    }
    *o = 0;
    return out;
}

const char* comFindDotUtf8(const char* text) {
    if (!text) return nullptr;
    for (const char* p = text; *p; p = nextChar(p)) {
        if (*p == '.') return p;
    }
    return nullptr;
}

const char* comStrIStrUtf8(const char* text, const char* pattern) {
    if (!text || !pattern) return nullptr;
    size_t plen = strlen(pattern);
    for (const char* p = text;; p = nextChar(p)) {
        size_t i = 0;
        while (i < plen && p[i] && lowerAscii(p[i]) == lowerAscii(pattern[i])) ++i;
        // Tested before the end check, so an empty pattern matches at the start, even in empty
        // text.
        if (i == plen) return p;
        if (!*p) return nullptr;
    }
}

void comCutUtf8(char* text, long pos, bool clamp) {
    if (!text) return;
    long len = static_cast<long>(strlen(text));
    if (!clamp && pos >= len) return;
    // Relies on an index from 0 to len, also for a negative pos.
    text[wqUtf8CutPosition(text, pos)] = 0;
}
