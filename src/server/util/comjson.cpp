/*
 * Decodes UTF-8 one code point at a time and rewrites it as the body of a JSON string in a
 * fixed-size buffer. The escaper drives the decoder until it reports the end or an invalid
 * sequence, or the buffer is full; in each case the output is what was escaped so far,
 * zero-terminated.
 */
#include "util/comjson.h"

#include <cstdio>
#include <cstring>

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The escaped form of one UTF-16 unit into buf (at least 7 bytes); its length.
int escapeUnit(unsigned unit, char* buf) {
    char letter = 0;
    switch (unit) {
        case 0x08: letter = 'b'; break;
        case 0x09: letter = 't'; break;
        case 0x0A: letter = 'n'; break;
        case 0x0C: letter = 'f'; break;
        case 0x0D: letter = 'r'; break;
        case '"': letter = '"'; break;
        case '/': letter = '/'; break;
        case '\\': letter = '\\'; break;
        default: break;
    }
    if (letter) {
        buf[0] = '\\';
        buf[1] = letter;
        buf[2] = 0;
        return 2;
    }
    if (unit >= 0x20 && unit <= 0x7F && unit != '<' && unit != '>') {
        buf[0] = static_cast<char>(unit);
        buf[1] = 0;
        return 1;
    }
    return snprintf(buf, 7, "\\u%04x", unit & 0xFFFF);
}

}  // namespace

int comUtf8DecodeNext(ComUtf8Decoder* state) {
    if (!state || !state->bytes || state->position > state->length) return kComUtf8Invalid;
    if (state->position == state->length) return kComUtf8End;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(state->bytes) + state->position;
    int left = state->length - state->position;
    unsigned char lead = p[0];
    int extra;
    unsigned cp;
    unsigned minimum;
    if (lead < 0x80) {
        extra = 0;
        cp = lead;
        minimum = 0;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        return kComUtf8Invalid;
    }
    // left counts the lead byte as well, so a three-byte form with two bytes left is refused
    // before reading past the end.
    if (extra >= left) return kComUtf8Invalid;
    for (int i = 1; i <= extra; ++i) {
        if (!isContinuation(p[i])) return kComUtf8Invalid;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The minimum catches overlong forms: C0 AF decodes to 2F, below 80. The position has not
    // moved yet, so a repeated call fails the same way.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kComUtf8Invalid;
    state->position += extra + 1;
    ++state->count;
    return static_cast<int>(cp);
}

void comJsonEscape(char* out, const char* text, int length) {
    if (!out) return;
    out[0] = 0;
    if (!text || length <= 0) return;
    const int limit = kComJsonEscapeSize - 1;
    int used = 0;
    ComUtf8Decoder state;
    state.bytes = text;
    state.length = length;
    for (;;) {
        int cp = comUtf8DecodeNext(&state);
        if (cp < 0) break;
        // Up to two units, escaped into one piece so that a pair that does
        // not fit whole is left out whole.
        char piece[16];
        int n;
        if (cp > 0xFFFF) {
            unsigned v = static_cast<unsigned>(cp) - 0x10000;
            // U+1F600 leaves v = F600, giving D83D and DE00. The second unit overwrites the first
            // one's zero byte.
            n = escapeUnit(0xD800 + (v >> 10), piece);
            n += escapeUnit(0xDC00 + (v & 0x3FF), piece + n);
        } else {
            n = escapeUnit(static_cast<unsigned>(cp), piece);
        }
        // limit leaves room for the terminator. Stopping here, instead of trying shorter later
        // pieces, keeps the output an unbroken prefix.
        if (used + n > limit) break;
        memcpy(out + used, piece, static_cast<size_t>(n));
        used += n;
    }
    out[used] = 0;
}
