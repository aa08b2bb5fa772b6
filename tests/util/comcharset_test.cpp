#include "util/comcharset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string toJis(const std::string& utf8) {
    std::vector<char> out(comUtf8ToJisSize(utf8.size()));
    comUtf8ToJis(utf8.c_str(), out.data());
    return out.data();
}

std::string toSjis(const std::string& jis) {
    std::vector<char> out(comJisToSjisSize(jis.size()));
    comJisToSjis(jis.c_str(), out.data());
    return out.data();
}

const std::string kToJis = "\x1B$B";
const std::string kToAscii = "\x1B(B";
const std::string kToKana = "\x1B(I";

TEST(ComCharset, Utf8ToJis) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string jis;
    } cases[] = {
        {"ascii", "ABC", "ABC"},
        {"full-width then ascii", "\xEF\xBC\xA1" "A", kToJis + "\x23\x41" + kToAscii + "A"},
        {"ends in jis", "\xE3\x81\x82", kToJis + "\x24\x22" + kToAscii},
        {"one escape per run", "\xE6\x97\xA5\xE6\x9C\xAC", kToJis + "\x46\x7C\x4B\x5C" + kToAscii},
        {"half-width katakana", "\xEF\xBD\xB1" "A", kToKana + "\x31" + kToAscii + "A"},
        {"jis x 0201 roman", "\xC2\xA5\xE2\x80\xBE", "\x5C\x7E"},
        {"roman after jis", "\xE3\x81\x82\xC2\xA5", kToJis + "\x24\x22" + kToAscii + "\x5C"},
        {"3-byte unknown", "\xE2\x82\xAC", "?"},
        // An unmapped character leaves a "?" whatever its length, so that
        // the text's gap shows.
        {"2-byte unknown", "a\xC3\xA9z", "a?z"},
        {"2-byte unknown after jis", "\xE3\x81\x82\xC2\xA2", kToJis + "\x24\x22" + kToAscii + "?"},
        {"beyond U+FFFF", "\xF0\x9F\x98\x80!", "?!"},
        {"fe and ff skipped", "a\xFE\xFF" "b", "ab"},
        {"stray continuation dropped", "a\x80\xBF" "b", "ab"},
        {"cut sequence dropped", "a\xE3\x81" "b", "ab"},
        {"code page 932 places", "\xEF\xBC\xBC\xEF\xBD\x9E\xEF\xBF\xA2", kToJis + "\x21\x40\x21\x41\x22\x4C" + kToAscii},
        // Duplicates: the first entry in JIS order wins.
        {"nec row duplicate", "\xE2\x89\x92", kToJis + "\x22\x62" + kToAscii},
        {"nec-selected before ibm", "\xE7\xBA\x8A", kToJis + "\x79\x21" + kToAscii},
    };
    for (const Case& c : cases) EXPECT_EQ(c.jis, toJis(c.utf8)) << c.name;
}

TEST(ComCharset, JisTableShape) {
    // 7,724 characters as code page 932 data places them, then the end entry.
    EXPECT_EQ(7724u, kComJisTableEntries);
    const unsigned char* end = kComJisTable[kComJisTableEntries];
    EXPECT_EQ(0, end[0]);
    EXPECT_EQ(0, end[1]);
    EXPECT_EQ(0x21, kComJisTable[0][0]);
    EXPECT_EQ(0x21, kComJisTable[0][1]);
    EXPECT_EQ(0x30, kComJisTable[0][2]);  // U+3000 IDEOGRAPHIC SPACE
    EXPECT_EQ(0x00, kComJisTable[0][3]);
    // The IBM extension block comes last, under first bytes 0x93-0x97.
    EXPECT_EQ(0x97, kComJisTable[kComJisTableEntries - 1][0]);
}

TEST(ComCharset, JisToSjisPairs) {
    struct Case {
        unsigned char j1, j2, s1, s2;
    } cases[] = {
        {0x30, 0x21, 0x88, 0x9F}, {0x21, 0x21, 0x81, 0x40}, {0x24, 0x22, 0x82, 0xA0},
        {0x21, 0x60, 0x81, 0x80}, {0x5F, 0x21, 0xE0, 0x40}, {0x74, 0x26, 0xEA, 0xA4},
        {0x2D, 0x21, 0x87, 0x40},
        // The IBM extension rows move into the Shift_JIS extension block.
        {0x79, 0x21, 0xFA, 0x5C}, {0x79, 0x43, 0xFA, 0x7E}, {0x79, 0x44, 0xFA, 0x80},
        {0x79, 0x7E, 0xFA, 0xBA}, {0x7A, 0x21, 0xFA, 0xBB}, {0x7A, 0x62, 0xFA, 0xFC},
        {0x7A, 0x63, 0xFB, 0x40}, {0x7B, 0x43, 0xFB, 0x7E}, {0x7B, 0x44, 0xFB, 0x80},
        {0x7C, 0x62, 0xFB, 0xFC}, {0x7C, 0x63, 0xFC, 0x40}, {0x7C, 0x6E, 0xFC, 0x4B},
        {0x7C, 0x71, 0xFA, 0x40}, {0x7C, 0x7A, 0xFA, 0x49}, {0x7C, 0x7C, 0xFA, 0x55},
        {0x7C, 0x7E, 0xFA, 0x57},
        // Pairs of those rows outside the moves take the general rule.
        {0x7C, 0x6F, 0xEE, 0xED}, {0x7C, 0x7B, 0xEE, 0xF9},
        // The second copy of the IBM block is already in Shift_JIS order.
        {0x93, 0x21, 0xFA, 0x40}, {0x97, 0x2C, 0xFC, 0x4B},
    };
    for (const Case& c : cases) {
        std::string jis = kToJis + std::string{char(c.j1), char(c.j2)} + kToAscii;
        std::string want{char(c.s1), char(c.s2)};
        EXPECT_EQ(want, toSjis(jis)) << std::hex << int(c.j1) << " " << int(c.j2);
    }
}

TEST(ComCharset, JisToSjisModes) {
    struct Case {
        const char* name;
        std::string jis;
        std::string sjis;
    } cases[] = {
        {"ascii copied", "AB\r\n", "AB\r\n"},
        {"esc $ @", "\x1B$@\x30\x21\x1B(JA", "\x88\x9F" "A"},
        {"esc $ ( D", "\x1B$(D\x30\x21\x1B(HA", "\x88\x9F" "A"},
        {"esc & @", "\x1B&@\x30\x21\x1B(BA", "\x88\x9F" "A"},
        {"esc ( I", kToKana + "\x31\x5F" + kToAscii + "A", "\xB1\xDF" "A"},
        {"esc ( I SO", kToKana + "\x0E\x31" + kToAscii, "\xB1"},
        {"SO and SI", "a\x0E\x31\x0F" "b", "a\xB1" "b"},
        // Control bytes stay as they are in every mode: a LF inside a
        // double-byte run is no second byte, and no byte of a kana run.
        {"SI outside SO kana", kToKana + "\x31\x0F", "\xB1\x0F"},
        {"LF in a kana run", kToKana + "\x31\n\x32" + kToAscii, "\xB1\n\xB2"},
        {"LF after a first byte", kToJis + "\x30\n\x30\x21" + kToAscii, "\x30\n\x88\x9F"},
        {"escape after a first byte", kToJis + "\x30" + kToAscii + "A", "\x30" "A"},
        {"lone byte at the end", kToJis + "\x30", "\x30"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.sjis, toSjis(c.jis)) << c.name;
}

TEST(ComCharset, Utf8ToShiftJisChain) {
    // "日本語ｱA" and 髙 (an NEC-selected IBM character, written in the IBM block).
    std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xEF\xBD\xB1" "A\xE9\xAB\x99";
    EXPECT_EQ("\x93\xFA\x96\x7B\x8C\xEA\xB1" "A\xFB\xFC", toSjis(toJis(utf8)));
}

TEST(ComCharset, OutputFitsTheStatedSizes) {
    // Worst cases: alternating modes on every character.
    std::string kanaAscii;
    std::string jisAscii;
    for (int i = 0; i < 50; ++i) {
        kanaAscii += "\xEF\xBD\xB1" "A";
        jisAscii += "\xC2\xA7" "A";  // § is a 2-byte character in the JIS table
    }
    for (const std::string& s : {kanaAscii, jisAscii}) {
        std::string jis = toJis(s);
        EXPECT_LT(jis.size() + 1, comUtf8ToJisSize(s.size()));
        EXPECT_LE(toSjis(jis).size() + 1, comJisToSjisSize(jis.size()));
    }
}

}  // namespace
