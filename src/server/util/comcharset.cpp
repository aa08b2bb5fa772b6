#include "util/comcharset.h"

#include <cstdint>

namespace {

const char kEsc = 0x1B;
const char kShiftOut = 0x0E;
const char kShiftIn = 0x0F;

// JIS X 0201: {code, Unicode high, Unicode low}, ended by a zero code.
struct SingleByteEntry {
    unsigned char code;
    uint16_t unicode;
};

struct SingleByteTable {
    SingleByteEntry entries[95 + 63 + 1];
    constexpr SingleByteTable() : entries() {
        int n = 0;
        for (int c = 0x20; c <= 0x7E; ++c) {
            uint16_t u = static_cast<uint16_t>(c);
            if (c == 0x5C) u = 0x00A5;  // YEN SIGN
            if (c == 0x7E) u = 0x203E;  // OVERLINE
            entries[n++] = {static_cast<unsigned char>(c), u};
        }
        for (int c = 0x21; c <= 0x5F; ++c) {
            entries[n++] = {static_cast<unsigned char>(c), static_cast<uint16_t>(0xFF61 + c - 0x21)};
        }
        entries[n] = {0, 0};
    }
};

constexpr SingleByteTable kSingleByte;

const unsigned char* findJis(uint16_t u) {
    unsigned char hi = static_cast<unsigned char>(u >> 8);
    unsigned char lo = static_cast<unsigned char>(u & 0xFF);
    for (size_t i = 0; kComJisTable[i][0] != 0 || kComJisTable[i][1] != 0; ++i) {
        if (kComJisTable[i][2] == hi && kComJisTable[i][3] == lo) return kComJisTable[i];
    }
    return nullptr;
}

const SingleByteEntry* findSingleByte(uint16_t u) {
    for (const SingleByteEntry* e = kSingleByte.entries; e->code != 0; ++e) {
        if (e->unicode == u) return e;
    }
    return nullptr;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes outside the 94 places of a JIS set (0x21-0x7E): the controls, the
// blank and DEL, which stay what they are in every mode.
bool isOutsideJisSet(unsigned char c) { return c < 0x21 || c == 0x7F; }

enum class JisMode { Ascii, Double, Kana };

class JisWriter {
public:
    explicit JisWriter(char* out) : o_(out) {}
    void Mode(JisMode m) {
        if (m == mode_) return;
        *o_++ = kEsc;
        switch (m) {
        case JisMode::Ascii: *o_++ = '('; *o_++ = 'B'; break;
        case JisMode::Double: *o_++ = '$'; *o_++ = 'B'; break;
        case JisMode::Kana: *o_++ = '('; *o_++ = 'I'; break;
        }
        mode_ = m;
    }
    void Put(unsigned char c) { *o_++ = static_cast<char>(c); }
    void Finish() {
        Mode(JisMode::Ascii);
        *o_ = 0;
    }

private:
    char* o_;
    JisMode mode_ = JisMode::Ascii;
};

}  // namespace

char* comUtf8ToJis(const char* utf8, char* out) {
    if (!out) return out;
    JisWriter w(out);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
    while (*p) {
        unsigned char c = *p;
        if (c < 0x80) {
            w.Mode(JisMode::Ascii);
            w.Put(c);
            ++p;
            continue;
        }
        if (c == 0xFE || c == 0xFF) {
            ++p;
            continue;
        }
        size_t len = 0;
        if (c >= 0xC0 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3;
        else if (c >= 0xF0 && c <= 0xF7) len = 4;
        else if (c >= 0xF8 && c <= 0xFB) len = 5;
        else if (c >= 0xFC && c <= 0xFD) len = 6;
        // A continuation byte where a character should begin is dropped.
        if (len == 0) {
            ++p;
            continue;
        }
        size_t have = 1;
        while (have < len && isContinuation(p[have])) ++have;
        if (have < len) {
            // A cut sequence: drop its bytes, go on with what follows.
            p += have;
            continue;
        }
        if (len > 3) {
            // Beyond U+FFFF: no place in these sets.
            w.Mode(JisMode::Ascii);
            w.Put('?');
            p += len;
            continue;
        }
        uint16_t u = len == 2 ? static_cast<uint16_t>(((c & 0x1F) << 6) | (p[1] & 0x3F))
                              : static_cast<uint16_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        p += len;
        if (const unsigned char* j = findJis(u)) {
            w.Mode(JisMode::Double);
            w.Put(j[0]);
            w.Put(j[1]);
        } else if (const SingleByteEntry* s = findSingleByte(u)) {
            w.Mode(u >= 0xFF61 && u <= 0xFF9F ? JisMode::Kana : JisMode::Ascii);
            w.Put(s->code);
        } else {
            // Found in neither table: a "?" of its own, 2 or 3 bytes alike,
            // so that the text shows where a character stood.
            w.Mode(JisMode::Ascii);
            w.Put('?');
        }
    }
    w.Finish();
    return out;
}

namespace {

// JIS X 0208 pair to Shift_JIS, with the IBM extension rows 0x79-0x7C moved
// into the Shift_JIS extension block.
void pairToSjis(unsigned char j1, unsigned char j2, unsigned char* s1, unsigned char* s2) {
    struct Move {
        unsigned char row, lo, hi, lead;
        int add;
    };
    static const Move kMoves[] = {
        {0x79, 0x21, 0x43, 0xFA, 0x3B}, {0x79, 0x44, 0x7E, 0xFA, 0x3C}, {0x7A, 0x21, 0x62, 0xFA, 0x9A},
        {0x7A, 0x63, 0x7E, 0xFB, -0x23}, {0x7B, 0x21, 0x43, 0xFB, 0x3B}, {0x7B, 0x44, 0x7E, 0xFB, 0x3C},
        {0x7C, 0x21, 0x62, 0xFB, 0x9A}, {0x7C, 0x63, 0x6E, 0xFC, -0x23}, {0x7C, 0x71, 0x7A, 0xFA, -0x31},
        {0x7C, 0x7C, 0x7E, 0xFA, -0x27},
    };
    for (const Move& m : kMoves) {
        if (j1 == m.row && j2 >= m.lo && j2 <= m.hi) {
            *s1 = m.lead;
            *s2 = static_cast<unsigned char>(j2 + m.add);
            return;
        }
    }
    *s1 = static_cast<unsigned char>(((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
    if (j1 & 1) {
        *s2 = static_cast<unsigned char>(j2 < 0x60 ? j2 + 0x1F : j2 + 0x20);
    } else {
        *s2 = static_cast<unsigned char>(j2 + 0x7E);
    }
}

}  // namespace

namespace {

// The character set that the escape sequence after an ESC at q selects, into
// *next; the bytes it takes after the ESC, or 0 for a sequence that names no
// known set.
size_t jisEscape(const char* q, JisMode* next) {
    if (q[0] == '$' && (q[1] == 'B' || q[1] == '@')) {
        *next = JisMode::Double;
        return 2;
    }
    if (q[0] == '$' && q[1] == '(' && q[2] == 'D') {
        *next = JisMode::Double;
        return 3;
    }
    if (q[0] == '&' && q[1] == '@') {
        *next = JisMode::Double;
        return 2;
    }
    if (q[0] == '(' && (q[1] == 'B' || q[1] == 'J' || q[1] == 'H')) {
        *next = JisMode::Ascii;
        return 2;
    }
    if (q[0] == '(' && q[1] == 'I') {
        *next = JisMode::Kana;
        return q[2] == kShiftOut ? 3 : 2;
    }
    return 0;
}

}  // namespace

char* comJisToSjis(const char* jis, char* out) {
    if (!out) return out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(jis ? jis : "");
    char* o = out;
    JisMode mode = JisMode::Ascii;
    bool kanaBySo = false;
    while (*p) {
        if (*p == static_cast<unsigned char>(kEsc)) {
            JisMode next = mode;
            size_t used = jisEscape(reinterpret_cast<const char*>(p + 1), &next);
            if (used) {
                mode = next;
                kanaBySo = false;
                p += 1 + used;
                continue;
            }
            // An escape that names no known set is copied as it stands.
        }
        if (mode == JisMode::Ascii && *p == static_cast<unsigned char>(kShiftOut)) {
            mode = JisMode::Kana;
            kanaBySo = true;
            ++p;
            continue;
        }
        if (mode == JisMode::Kana && kanaBySo && *p == static_cast<unsigned char>(kShiftIn)) {
            mode = JisMode::Ascii;
            kanaBySo = false;
            ++p;
            continue;
        }
        switch (mode) {
        case JisMode::Ascii:
            *o++ = static_cast<char>(*p++);
            break;
        case JisMode::Kana:
            *o++ = static_cast<char>(isOutsideJisSet(*p) ? *p : *p + 0x80);
            ++p;
            break;
        case JisMode::Double:
            // A pair needs two bytes of the set: a control (a LF, the ESC of
            // the next switch), a blank or the end after a first byte leaves
            // that byte alone, and the control is taken as it stands next.
            if (isOutsideJisSet(p[0]) || isOutsideJisSet(p[1])) {
                *o++ = static_cast<char>(*p++);
                break;
            }
            unsigned char s1, s2;
            pairToSjis(p[0], p[1], &s1, &s2);
            *o++ = static_cast<char>(s1);
            *o++ = static_cast<char>(s2);
            p += 2;
            break;
        }
    }
    *o = 0;
    return out;
}
