/*
 * Converts bytes to Base64 text and back. Encoding keeps nothing between calls, while decoding
 * holds up to three characters of an unfinished group in file-level state, so that the next call
 * can continue the text. A caller starting an unrelated text clears that carry first, or the old
 * characters become the first ones of the new text.
 */
#include "util/combase64.h"

#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Values that the decoder's bit arithmetic uses for characters outside the
// alphabet: nothing is rejected.
const int kPadValue = 254;
const int kOtherValue = 255;

// At most 3 characters of an unfinished group wait for the next call.
const int kMaxCarry = 3;
char gCarry[kMaxCarry];
int gCarryCount = 0;

int CharValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return kPadValue;
    return kOtherValue;
}

}  // namespace

int comBase64EncodedSize(int count) {
    if (count < 0) count = 0;
    // For 4 bytes: two groups, 8 characters, plus the terminating zero, 9 in all.
    return (count + 2) / 3 * 4 + 1;
}

int comBase64Encode(int count, const unsigned char* bytes, char* out) {
    if (out == nullptr) return 0;
    if (bytes == nullptr || count <= 0) {
        out[0] = '\0';
        return 0;
    }
    int n = 0;
    int i = 0;
    for (; i + 2 < count; i += 3) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out[n++] = kAlphabet[(v >> 18) & 63];
        out[n++] = kAlphabet[(v >> 12) & 63];
        out[n++] = kAlphabet[(v >> 6) & 63];
        out[n++] = kAlphabet[v & 63];
    }
    int rest = count - i;
    if (rest == 1) {
        // The missing low bytes count as zero bits: the single byte 0x4D gives the values 19 and
        // 16, so "TQ==".
        unsigned v = bytes[i] << 16;
        out[n++] = kAlphabet[(v >> 18) & 63];
        out[n++] = kAlphabet[(v >> 12) & 63];
        out[n++] = '=';
        out[n++] = '=';
    } else if (rest == 2) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out[n++] = kAlphabet[(v >> 18) & 63];
        out[n++] = kAlphabet[(v >> 12) & 63];
        out[n++] = kAlphabet[(v >> 6) & 63];
        out[n++] = '=';
    }
    out[n] = '\0';
    return n;
}

// With count 5 and 3 carried characters there are 8, two groups: 6 bytes plus the zero, 7.
int comBase64DecodeBufferSize(int count) {
    if (count < 0) count = 0;
    // Every group may start with carried characters.
    return (count + kMaxCarry + 3) / 4 * 3 + 1;
}

void comBase64ClearCarry() {
    gCarryCount = 0;
    std::memset(gCarry, 0, sizeof gCarry);
}

int comBase64Decode(int count, const char* text, unsigned char* out) {
    if (out == nullptr) return 0;
    out[0] = 0;
    if (text == nullptr || count <= 0) return 0;

    int pos = 0;
    while (pos < count && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    // Returns before the carry is touched, so a blank or empty piece between two others does not
    // lose it.
    if (pos >= count || text[pos] == '\0') return 0;

    // Next character of the stream: the carried ones first, then the text up
    // to count characters or its terminating zero, whichever comes first.
    char carried[kMaxCarry];
    int carriedCount = gCarryCount;
    std::memcpy(carried, gCarry, sizeof carried);
    comBase64ClearCarry();
    int carriedUsed = 0;
    auto next = [&](char* c) -> bool {
        if (carriedUsed < carriedCount) {
            *c = carried[carriedUsed++];
            return true;
        }
        if (pos >= count || text[pos] == '\0') return false;
        *c = text[pos++];
        return true;
    };

    // An upper bound only: a zero before count ends the text earlier, which next reports.
    const int total = (count - pos) + carriedCount;
    int handled = 0;
    int n = 0;
    while (handled < total) {
        char g[4];
        int got = 0;
        while (got < 4 && next(&g[got])) ++got;
        // A LF here drops the characters fetched with it, without carrying them. A LF later in a
        // group is no end mark and is decoded like a character outside the alphabet.
        if (got == 0 || g[0] == '\n') break;
        if (got < 4) {
            std::memcpy(gCarry, g, got);
            gCarryCount = got;
            break;
        }
        handled += 4;
        int v1 = CharValue(g[0]), v2 = CharValue(g[1]), v3 = CharValue(g[2]), v4 = CharValue(g[3]);
        // The casts keep the low 8 bits. "TWFu" has the values 19, 22, 5 and 46, which give 77, 97
        // and 110.
        out[n++] = static_cast<unsigned char>((v1 << 2) | ((v2 >> 4) & 3));
        // Padding ends the whole decoding, whatever text follows it.
        if (g[2] == '=') break;
        out[n++] = static_cast<unsigned char>((v2 << 4) | ((v3 >> 2) & 15));
        if (g[3] == '=') break;
        out[n++] = static_cast<unsigned char>((v3 << 6) | v4);
    }
    out[n] = 0;
    return n;
}
