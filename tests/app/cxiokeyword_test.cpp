// Keyword lists walked word by word: "," lists and the search words that
// users type, separated by blanks and U+3000.
#include <gtest/gtest.h>

#include "support/valuecontext.h"

#include <string>
#include <type_traits>
#include <vector>

#include "app/appcodes.h"
#include "app/cxiokeyword.h"
#include "util/comerrlog.h"

namespace {

std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();

class KeywordTest : public ::testing::Test {
protected:
    qvtest::DiagCapture diag_;
};

static_assert(std::has_virtual_destructor_v<CXioKeyword>);

const std::string kWide = "\xE3\x80\x80";     // U+3000
const std::string kTokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";
const std::string kOsaka = "\xE5\xA4\xA7\xE9\x98\xAA";
const std::string kHira = "\xE3\x81\x82";     // an E3 that is no wide space

// All words of one walk.
std::vector<std::string> words(CXioKeyword& k, char sep) {
    std::vector<std::string> out;
    while (const char* w = q5keywordNextWord(&k, sep)) {
        out.push_back(w);
        if (out.size() > 100) break;   // a walk that never ends
    }
    return out;
}

using Words = std::vector<std::string>;

TEST_F(KeywordTest, WalksListWordsSkippingEmptyOnes) {
    struct {
        std::string text;
        Words want;
    } cases[] = {{"a,,b,", {"a", "b"}},
                 {",,,", {}},
                 {"", {}},
                 {"one", {"one"}},
                 {" x , y", {" x ", " y"}},
                 {",a", {"a"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CXioKeyword k;
        ASSERT_EQ(k.Set(c.text.c_str()), 0);
        EXPECT_EQ(words(k, ','), c.want);
        // The walk is ready to start again.
        EXPECT_EQ(words(k, ','), c.want);
        EXPECT_EQ(k.IsEmpty(), c.want.empty());
    }
}

TEST_F(KeywordTest, SearchWordsSplitAtBlanksAndWideSpaces) {
    struct {
        std::string text;
        Words want;
    } cases[] = {{kTokyo + kWide + "  " + kOsaka + " ", {kTokyo, kOsaka}},
                 {"a" + kWide + "b c", {"a", "b", "c"}},
                 {kWide + kWide + " ", {}},
                 // an E3 of another character is no separator
                 {kHira + "x" + kWide + kHira, {kHira + "x", kHira}},
                 {"a,b", {"a,b"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ZStrKeywordSearch k;
        ASSERT_EQ(k.Set(c.text.c_str()), 0);
        EXPECT_EQ(words(k, ZStrKeywordSearch::kSeparator), c.want);
        EXPECT_EQ(k.IsEmpty(), c.want.empty());
    }
}

TEST_F(KeywordTest, LongWordsAreCutTo1023Bytes) {
    std::string longWord(1500, 'w');
    CXioKeyword k;
    ASSERT_EQ(k.Set((longWord + ",next," + longWord).c_str()), 0);
    EXPECT_EQ(words(k, ','), (Words{std::string(1023, 'w'), "next", std::string(1023, 'w')}));
}

TEST_F(KeywordTest, SettingClearingAndTheEmptinessTestRestartTheWalk) {
    CXioKeyword k;
    ASSERT_EQ(k.Set("a,b,c"), 0);
    ASSERT_STREQ(q5keywordNextWord(&k, ','), "a");
    EXPECT_FALSE(k.IsEmpty());
    EXPECT_STREQ(q5keywordNextWord(&k, ','), "a");
    ASSERT_STREQ(q5keywordNextWord(&k, ','), "b");
    ASSERT_EQ(k.Set("x,y"), 0);
    EXPECT_STREQ(q5keywordNextWord(&k, ','), "x");

    // After a clear there is no cursor: the first call only places it.
    k.Clear();
    EXPECT_STREQ(k.Get(), "");
    EXPECT_EQ(q5keywordNextWord(&k, ','), nullptr);
    EXPECT_TRUE(k.IsEmpty());
    ASSERT_EQ(k.AppendWord("z"), 0);
    EXPECT_EQ(words(k, ','), Words{"z"});
}

TEST_F(KeywordTest, AppendWordJoinsWithComma) {
    CXioKeyword k;
    EXPECT_EQ(k.AppendWord("first"), 0);
    EXPECT_STREQ(k.Get(), "first");
    EXPECT_EQ(k.AppendWord(""), 0);
    EXPECT_EQ(k.AppendWord(nullptr), 0);
    EXPECT_EQ(k.AppendWord("second"), 0);
    EXPECT_STREQ(k.Get(), "first,second");
    EXPECT_EQ(words(k, ','), (Words{"first", "second"}));

    // Stored through the value's own set, with its limit.
    ZStrKeywordSearch s;
    ASSERT_EQ(s.Set(std::string(99, 'a').c_str()), 0);
    EXPECT_EQ(s.AppendWord("b"), appcode::kKeywordTooLong);
    EXPECT_EQ(std::string(s.Get()), std::string(99, 'a'));
}

TEST_F(KeywordTest, SearchWordsHoldAtMost100Characters) {
    ZStrKeywordSearch k;
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += kHira;
    ASSERT_EQ(k.Set(hundred.c_str()), 0);
    g_lines.clear();
    EXPECT_EQ(k.Set((hundred + "x").c_str()), appcode::kKeywordTooLong);
    EXPECT_EQ(std::string(k.Get()), hundred);
    EXPECT_FALSE(g_lines.empty());
    EXPECT_EQ(g_lines.back(), "[ZStrKeywordSearch:47] ret[-62]");
}

TEST_F(KeywordTest, FindWideSpaceNeverReadsPastTheEnd) {
    struct {
        std::string text;
        long want;   // offset, -1 for none
    } cases[] = {{"ab" + kWide + "c", 2},
                 {kHira + kWide, 3},
                 {"abc", -1},
                 // E3 81 80 is a character; the 80 80 after it are no wide space
                 {"\xE3\x81\x80\x80\x80", -1},
                 // cut sequences at the end
                 {"a\xE3\x80", -1},
                 {"a\xE3", -1}};
    for (const auto& c : cases) {
        CXioKeyword k;   // no character count: any bytes can be stored
        ASSERT_EQ(k.Set(c.text.c_str()), 0);
        const char* at = k.FindWideSpace();
        long got = at ? static_cast<long>(at - k.Get()) : -1;
        EXPECT_EQ(got, c.want) << c.text.size();
    }
}

}  // namespace
