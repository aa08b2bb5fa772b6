#include "util/comtext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ComText, IsInteger) {
    struct Case {
        const char* text;
        bool want;
    } cases[] = {
        {"5", true}, {"-5 ", true}, {"123\r\n", true}, {"0\t", true}, {"-", false}, {" 5", false},
        {"5x", false}, {"5 x", false}, {"", false}, {nullptr, false}, {"--5", false}, {"5-", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, comIsInteger(c.text)) << (c.text ? c.text : "null");
}

TEST(ComText, IsNumber) {
    struct Case {
        const char* text;
        bool want;
    } cases[] = {
        {".5", true}, {"5.", false}, {"-1.5", true}, {"1.-5", false}, {"1.2.3", false}, {"12", true},
        {"1.5 \n", true}, {"1 .5", false}, {"-.5", false}, {".", false}, {"", false}, {nullptr, false},
        {"a.5", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, comIsNumber(c.text)) << (c.text ? c.text : "null");
}

TEST(ComText, Trimming) {
    char a[] = "  text \t\r\n ";
    comTrimRight(a);
    EXPECT_STREQ("  text", a);
    char b[] = "\r\n \tkeep\n";
    comTrimLeadingNewlines(b);
    EXPECT_STREQ("\tkeep\n", b);
    char c[] = " \n ";
    comTrimRight(c);
    EXPECT_STREQ("", c);
}

TEST(ComText, UrlEncode) {
    char* out = comUrlEncode("a b&c");
    ASSERT_NE(nullptr, out);
    EXPECT_STREQ("a+b%26c", out);
    free(out);
    out = comUrlEncode("Z9-_.~\xE3\x81\x82/");
    ASSERT_NE(nullptr, out);
    EXPECT_STREQ("Z9%2D%5F%2E%7E%E3%81%82%2F", out);
    free(out);
    EXPECT_EQ(nullptr, comUrlEncode(nullptr));
}

TEST(ComText, FindDotSkipsMultiByteSequences) {
    // 0xE3 0x2E 0x2E: a 3-byte lead swallows the two dots that follow it.
    const char text[] = "\xE3..\xC3\xA9.x";
    EXPECT_EQ(text + 5, comFindDotUtf8(text));
    EXPECT_EQ(nullptr, comFindDotUtf8("abc"));
    EXPECT_EQ(nullptr, comFindDotUtf8("\xE3."));  // a cut sequence at the end
}

TEST(ComText, CaseInsensitiveSearchAtCharacterStarts) {
    const char text[] = "R\xC3\xA9sum\xC3\xA9 Report";
    EXPECT_EQ(text + 9, comStrIStrUtf8(text, "rEPORT"));
    EXPECT_EQ(text + 1, comStrIStrUtf8(text, "\xC3\xA9SUM"));
    // The "B" inside a 2-byte sequence (0xC1 'B') is not a character start.
    EXPECT_EQ(nullptr, comStrIStrUtf8("\xC1" "B", "b"));
    EXPECT_EQ(nullptr, comStrIStrUtf8("abc", "abcd"));
    EXPECT_EQ(nullptr, comStrIStrUtf8(nullptr, "a"));
}

TEST(ComText, CutUtf8) {
    char a[] = "a\xC3\xA9z";
    comCutUtf8(a, 2, false);  // inside the 2-byte character
    EXPECT_STREQ("a", a);
    char b[] = "a\xC3\xA9z";
    comCutUtf8(b, 3, false);
    EXPECT_STREQ("a\xC3\xA9", b);
    // A position at or beyond the length: kept without clamp...
    char c[] = "ab\xE3\x81";
    comCutUtf8(c, 10, false);
    EXPECT_STREQ("ab\xE3\x81", c);
    // ...and cut by the rule with clamp (the trailing sequence is incomplete).
    comCutUtf8(c, 10, true);
    EXPECT_STREQ("ab", c);
    char d[] = "abc";
    comCutUtf8(d, 0, false);
    EXPECT_STREQ("", d);
}

}  // namespace
