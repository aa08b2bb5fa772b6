#include "util/comjson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Relies on comJsonEscape ending the output with a zero byte, since the buffer starts
// uninitialized and is returned as a C string.
std::string Escape(const std::string& text) {
    char out[kComJsonEscapeSize];
    comJsonEscape(out, text.data(), static_cast<int>(text.size()));
    return out;
}

struct DecodeCase {
    const char* what;
    std::string bytes;
    std::vector<int> results;  // every result until the first negative one
};

TEST(ComUtf8DecodeNext, Cases) {
    const DecodeCase cases[] = {
        {"ascii and end", "Az", {'A', 'z', -1}},
        {"two bytes, smallest", "\xC2\x80", {0x80, -1}},
        {"three bytes", "\xE3\x81\x82", {0x3042, -1}},
        {"last before the surrogates", "\xED\x9F\xBF", {0xD7FF, -1}},
        {"first after the surrogates", "\xEE\x80\x80", {0xE000, -1}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600, -1}},
        {"largest", "\xF4\x8F\xBF\xBF", {0x10FFFF, -1}},
        {"overlong two", "\xC0\x80", {-2}},
        {"overlong three", "\xE0\x80\x80", {-2}},
        {"overlong four", "\xF0\x80\x80\x80", {-2}},
        {"surrogate", "\xED\xA0\x80", {-2}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {-2}},
        {"lone continuation", "a\x80", {'a', -2}},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", {-2}},
        {"wrong continuation", "\xE3\x41\x82", {-2}},
        {"cut short by the length", "\xE3\x81", {-2}},
        {"empty", "", {-1}},
    };
    for (const auto& c : cases) {
        // Only the bytes and the length are set, so the position and the count must start at zero
        // by default.
        ComUtf8Decoder d;
        d.bytes = c.bytes.data();
        d.length = static_cast<int>(c.bytes.size());
        std::vector<int> got;
        for (;;) {
            int cp = comUtf8DecodeNext(&d);
            got.push_back(cp);
            if (cp < 0) break;
        }
        EXPECT_EQ(got, c.results) << c.what;
        // The count covers decoded code points and leaves out the final negative result: {'a', -2}
        // must leave it at 1.
        EXPECT_EQ(d.count, static_cast<int>(c.results.size()) - 1) << c.what;
    }
}

// A position equal to the length is the normal end, -1; one past it is an invalid state, -2, as is
// a null decoder.
TEST(ComUtf8DecodeNext, PositionBeyondTheEndIsInvalid) {
    ComUtf8Decoder d;
    d.bytes = "ab";
    d.length = 2;
    d.position = 3;
    EXPECT_EQ(comUtf8DecodeNext(&d), -2);
    EXPECT_EQ(comUtf8DecodeNext(nullptr), -2);
}

// Code points above U+FFFF become a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper bits
// give 0xD800 + 0x3D = 0xD83D and whose low ten bits give 0xDC00 + 0x200 = 0xDE00.
TEST(ComJsonEscape, Units) {
    const struct {
        std::string text;
        std::string want;
    } cases[] = {
        {"\t", "\\t"},
        {"\b\n\f\r", "\\b\\n\\f\\r"},
        {"/", "\\/"},
        {"\"\\", "\\\"\\\\"},
        {"<a>", "\\u003ca\\u003e"},
        {"\x01\x1f", "\\u0001\\u001f"},
        {"\x7f", "\x7f"},
        {"plain text 123", "plain text 123"},
        {"\xC3\xA9", "\\u00e9"},
        {"\xE3\x81\x82", "\\u3042"},
        {"\xF0\x9F\x98\x80", "\\ud83d\\ude00"},
        {"ab\xFF" "cd", "ab"},          // the third byte breaks UTF-8
        {"ab\xE3\x81", "ab"},           // a sequence cut by the end
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Escape(c.text), c.want) << c.text;

    char out[kComJsonEscapeSize] = "x";
    comJsonEscape(out, "abc", 2);
    EXPECT_STREQ(out, "ab") << "only the given length";
    // The buffer still holds "ab" here, so an empty result shows that the zero byte is written
    // even for length 0.
    comJsonEscape(out, "abc", 0);
    EXPECT_STREQ(out, "");
}

TEST(ComJsonEscape, LimitOfTheOutput) {
    // One byte of the buffer is kept for the terminating zero.
    const int limit = kComJsonEscapeSize - 1;
    const std::string pair = "\xF0\x9F\x98\x80";
    const std::string pairOut = "\\ud83d\\ude00";
    const struct {
        const char* what;
        int letters;
        std::string tail;
        std::string wantTail;
    } cases[] = {
        {"more letters than fit", limit + 10, "", ""},
        {"one-character item just fits", limit - 1, "b", "b"},
        {"two-character item does not fit", limit - 1, "/", ""},
        {"two-character item just fits", limit - 2, "/", "\\/"},
        {"six-character item does not fit", limit - 5, "<", ""},
        {"six-character item just fits", limit - 6, "<", "\\u003c"},
        {"pair just fits", limit - 12, pair, pairOut},
        {"pair with room for its high half only", limit - 6, pair, ""},
        {"pair with room for less than half", limit - 3, pair, ""},
    };
    for (const auto& c : cases) {
        std::string text(static_cast<size_t>(c.letters), 'a');
        // The extra "zz" shows that output ends at the first item that does not fit. With limit -
        // 1 letters and "/", one byte is left that a 'z' could fill, yet it must stay unused.
        std::string got = Escape(text + c.tail + "zz");
        std::string want = std::string(static_cast<size_t>(std::min(c.letters, limit)), 'a') + c.wantTail;
        EXPECT_EQ(got.size(), want.size()) << c.what;
        EXPECT_EQ(got, want) << c.what;
        EXPECT_LE(static_cast<int>(got.size()), limit) << c.what;
        EXPECT_EQ(got.find("\\ud83d", got.size() >= 6 ? got.size() - 6 : 0), std::string::npos)
            << c.what << ": never ends on a lone high surrogate";
    }
}

}  // namespace
