// Groupware value types: positive counts, ISO date-times, user states,
// daylight-saving minutes, URLs and stored passwords.
#include <gtest/gtest.h>

#include "support/valuecontext.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/appcodes.h"
#include "app/apptype.h"
#include "data/q5appcontext.h"
#include "util/comerrlog.h"

namespace {

// Bound once to the list that DiagCapture shares through its static Lines, so a test can empty it
// between two checks without going through the fixture.
std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();

class AppValueTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture object for each test, so the word has to be put in
    // again every time. Clearing the log keeps a line of an earlier test from satisfying Logged.
    void SetUp() override {
        app_.words["comzlength"] = "at most {{limit}} characters";
        diag_.Clear();
    }
    bool Logged(const std::string& head) const { return diag_.Logged(head); }
    // Declared before diag_, so the context is built first and destroyed last.
    qvtest::WordsAppContext app_;
    qvtest::DiagCapture diag_;
};

// Checked at compile time: deleting an object through a pointer to its base needs a virtual
// destructor, and losing it breaks the build instead of one test.
static_assert(std::has_virtual_destructor_v<AppIntPositive>);
static_assert(std::has_virtual_destructor_v<AppUserStsFlg>);
static_assert(std::has_virtual_destructor_v<AppHttpUrlStr>);

// A value set first to `prior` (through its own set, which must accept it),
// then to `input`.
struct Case {
    const char* input;   // nullptr: absent text
    // The result expected from Set(input); 0 means accepted.
    int ret;
    // The text held afterwards. After a refusal it tells an emptied value ("") from one that kept
    // `prior`.
    const char* want;
};

// Each case gets its own T, so no case sees what an earlier one left. The order is prepare, prior,
// input: a minimum set by prepare already applies to prior. A failed ASSERT leaves this function
// but not the calling test, so the rest of this table is skipped while the caller's next table
// still runs.
template <class T>
void runCases(const char* label, const char* prior, const std::vector<Case>& cases,
              const std::function<void(T&)>& prepare = nullptr) {
    for (const Case& c : cases) {
        // Adding a null pointer to a std::string is undefined, hence the substitute text for the
        // absent input.
        SCOPED_TRACE(std::string(label) + " input=" + (c.input ? c.input : "(null)"));
        T v;
        // Without a third argument the function object is empty, and calling it would throw.
        if (prepare) prepare(v);
        ASSERT_EQ(v.Set(prior), 0);
        EXPECT_EQ(v.Set(c.input), c.ret);
        EXPECT_STREQ(v.Get(), c.want);
    }
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

// ---- positive counts -------------------------------------------------------

TEST_F(AppValueTest, PositiveCountsRefuseBelowTheirMinimum) {
    // Nine digits pass and ten are refused. Empty and absent text count as "no value" and are
    // accepted, so the value goes from "7" to "".
    runCases<AppIntPositive>("minimum 1", "7",
                             {{"5", 0, "5"},
                              {"", 0, ""},
                              {nullptr, 0, ""},
                              {"123456789", 0, "123456789"},
                              // below the minimum: emptied
                              {"0", appcode::kNotPositive, ""},
                              {"-3", appcode::kNotPositive, ""},
                              // other refusals keep the value
                              {"abc", q5code::kNotNumber, "7"},
                              {"1.5", q5code::kDecimalPoint, "7"},
                              {"1234567890", q5code::kTooManyDigits, "7"}});
    // With the minimum at 0, "0" becomes valid and a negative number is refused with a different
    // code than under minimum 1.
    runCases<AppIntPositive>("minimum 0", "7",
                             {{"0", 0, "0"}, {"-1", appcode::kBelowZero, ""}},
                             [](AppIntPositive& v) { v.SetMin("0"); });
    // The prior is "17" because "7" would itself be refused under minimum 10 and stop runCases. 9
    // is above zero but still yields kNotPositive, as 0 does under minimum 1.
    runCases<AppIntPositive>("minimum 10", "17", {{"9", appcode::kNotPositive, ""}},
                             [](AppIntPositive& v) { v.SetMin("10"); });
    // In the required type, empty text is a refusal that keeps "7", where the plain type accepts
    // it and empties the value.
    runCases<AppIntPositiveH>("required", "7",
                              {{"", q5code::kRequired, "7"},
                               {nullptr, q5code::kRequired, "7"},
                               {"0", appcode::kNotPositive, ""},
                               {"3", 0, "3"}});
    // The upper limit is a count of digits: six pass, seven are refused and leave "80".
    runCases<CXioPortNum>("port", "80",
                          {{"123456", 0, "123456"},
                           {"0", 0, "0"},
                           {"1234567", q5code::kTooManyDigits, "80"},
                           {"-1", appcode::kBelowZero, ""}});
}

TEST_F(AppValueTest, PositiveCountNamesTheRefusedText) {
    AppIntPositive v;
    EXPECT_EQ(v.Set("0"), appcode::kNotPositive);
    EXPECT_TRUE(Logged("[AppType:58] value=[0]"));
    // Emptied so that the next check cannot be met by a line that the refusal of "0" wrote.
    g_lines.clear();
    EXPECT_EQ(v.Set("x"), q5code::kNotNumber);
    EXPECT_TRUE(Logged("[AppType:66] ret=[-13006]"));
}

// ---- ISO date-times --------------------------------------------------------

TEST_F(AppValueTest, IntlStdTimeTakesPlainAndIsoForms) {
    // A complete 14-digit value, so that a case which keeps it differs visibly from one that
    // empties it.
    const char* prior = "20200101120000";
    // Missing parts are filled with zeros: "2024-03-05T10:30" becomes 20240305 + 1030 + 00. The
    // minutes form must end after the minutes, which is why a trailing Z is refused.
    // "2024-02-30T10:00" fits a form but names no real day, so it gets kBadValue and an empty
    // value instead of the prior.
    runCases<AppIntlStdTime>(
        "date-time", prior,
        {{"2024-03-05", 0, "20240305000000"},
         {"2024-03-05T10:30", 0, "20240305103000"},
         {"2024-03-05T10:30:45", 0, "20240305103045"},
         // the seconds form has no length test: a zone suffix is ignored
         {"2024-03-05T10:30:45+09:00", 0, "20240305103045"},
         {"20240305103045", 0, "20240305103045"},
         {"202403051030", 0, "20240305103000"},
         {"2024/3/5", 0, "20240305000000"},
         {"", 0, ""},
         // no accepted form: the value keeps what it held
         {"2024-03-05xyz", appcode::kNotDateTime, prior},
         {"2024-03-05T10:30Z", appcode::kNotDateTime, prior},
         {"hello", appcode::kNotDateTime, prior},
         {"2024-03", appcode::kNotDateTime, prior},
         // an ISO form whose date or time is not one: the date-time rules
         // apply (the value is emptied)
         {"2024-13-05", q5code::kBadValue, ""},
         {"2024-02-30T10:00", q5code::kBadValue, ""},
         {"2024-03-05T25:00:00", q5code::kBadValue, ""}});
}

TEST_F(AppValueTest, IntlStdTimeLogsTheCountOfFieldsRead) {
    AppIntlStdTime v;
    // Year and month are read and the day is missing, so the logged count is 2.
    EXPECT_EQ(v.Set("2024-03"), appcode::kNotDateTime);
    EXPECT_TRUE(Logged("[AppType:137]ret[2] value=[2024-03]"));
}

// ---- user state ------------------------------------------------------------

TEST_F(AppValueTest, UserStateAcceptsTheFiveStates) {
    // A new state already reads "0" and not empty text.
    EXPECT_STREQ(AppUserStsFlg().Get(), "0");
    // A refused state falls back to "0" and does not keep the prior "2". Empty and absent text
    // give the same "0", but with result 0.
    runCases<AppUserStsFlg>("state", "2",
                            {{"", 0, "0"},
                             {nullptr, 0, "0"},
                             {"1", 0, "1"},
                             {"3", 0, "3"},
                             {"4", 0, "4"},
                             {"5", q5code::kBadValue, "0"},
                             {"12", q5code::kBadValue, "0"},
                             {"a", q5code::kBadValue, "0"}});
    AppUserStsFlg v;
    v.Set("3");
    v.Clear();
    EXPECT_STREQ(v.Get(), "0");
}

// The word matters for state "3" alone among these cases: "suspended" is returned as given, and
// without a word the name is "active". For "0" and "2" a given word is ignored.
TEST_F(AppValueTest, UserStateNames) {
    struct {
        const char* state;
        const char* word;
        const char* want;
    } cases[] = {{"0", "suspended", "active"}, {"1", nullptr, "deleted"}, {"2", "x", "deleted"},
                 {"3", "suspended", "suspended"}, {"3", nullptr, "active"},
                 {"4", nullptr, "temporary"}};
    for (const auto& c : cases) {
        AppUserStsFlg v;
        ASSERT_EQ(v.Set(c.state), 0);
        EXPECT_STREQ(v.GetStateName(c.word), c.want) << c.state;
    }
}

// ---- daylight-saving minutes -----------------------------------------------

TEST_F(AppValueTest, DstMinutesAreSixtyOrZero) {
    // A number other than zero becomes 60, so 30 and -5 both do. The words are matched in lower
    // case, and empty text stays empty instead of turning into "0".
    runCases<AppDstMin>("dst", "60",
                        {{"on", 0, "60"},
                         {"off", 0, "0"},
                         {"30", 0, "60"},
                         {"-5", 0, "60"},
                         {"0", 0, "0"},
                         {"", 0, ""},
                         {"abc", q5code::kNotNumber, "60"},
                         {"1.5", q5code::kNotNumber, "60"},
                         {"ON", q5code::kNotNumber, "60"}});
    EXPECT_EQ(appDstMinutes(""), 0);
    // The number does not fit a signed 64-bit integer and must still count as other than zero.
    EXPECT_EQ(appDstMinutes("99999999999999999999"), 60);
}

TEST_F(AppValueTest, DstMinutesLogTheConversionAndTheRefusal) {
    AppDstMin v;
    // One refusal leaves two lines, one of them with the input. The logged ret is -1, while the
    // caller receives kNotNumber.
    EXPECT_EQ(v.Set("x"), q5code::kNotNumber);
    EXPECT_TRUE(Logged("[CMSioObjApp:428]dstmin[x]"));
    EXPECT_TRUE(Logged("[AppType:248]ret[-1]"));
}

// ---- URLs ------------------------------------------------------------------

TEST_F(AppValueTest, BaseUrlNeedsDoubleSlash) {
    // 2 + 299 = 301 characters. Being too long keeps "//old", whereas a missing double slash
    // empties the value.
    std::string tooLong = "//" + repeat('a', 299);
    runCases<AppBaseUrlStr>("base url", "//old",
                            {{"https://host/path?q=1", 0, "https://host/path?q=1"},
                             {"//host", 0, "//host"},
                             {"", 0, ""},
                             {"no-slashes/here", q5code::kBadValue, ""},
                             {tooLong.c_str(), q5code::kTooLong, "//old"}});
}

TEST_F(AppValueTest, HttpUrlNeedsItsSchemeInLowerCase) {
    // 7 + 293 = 300 characters, the longest accepted; one more is refused. Both strings are named
    // variables because the cases hold pointers into them.
    std::string longest = "http://" + repeat('a', 293);
    std::string tooLong = longest + "a";
    runCases<AppHttpUrlStr>("http url", "http://old",
                            {{"https://example.com/x", 0, "https://example.com/x"},
                             {"http://example.com", 0, "http://example.com"},
                             {"", 0, ""},
                             {longest.c_str(), 0, longest.c_str()},
                             // refused: the value keeps what it held
                             {"HTTP://example.com", appcode::kNotHttpUrl, "http://old"},
                             {"ftp://example.com", appcode::kNotHttpUrl, "http://old"},
                             {"http:/example.com", appcode::kNotHttpUrl, "http://old"},
                             {tooLong.c_str(), q5code::kTooLong, "http://old"}});
    // The scheme is checked here as in the plain type; the difference is that empty and absent
    // text are refused.
    runCases<AppHttpUrlStrH>("required", "http://old",
                             {{"", q5code::kRequired, "http://old"},
                              {nullptr, q5code::kRequired, "http://old"},
                              {"example.com", appcode::kNotHttpUrl, "http://old"},
                              {"https://new", 0, "https://new"}});
}

// The refusal is logged twice, once with the text and once with the code. The value was never set,
// so keeping what it held means staying empty.
TEST_F(AppValueTest, HttpUrlRefusalIsLogged) {
    AppHttpUrlStrH v;
    EXPECT_EQ(v.Set("Http://x"), appcode::kNotHttpUrl);
    EXPECT_TRUE(Logged("[AppType:326] val:[Http://x]"));
    EXPECT_TRUE(Logged("[AppType:351] ret:[-6100405]"));
    EXPECT_TRUE(v.IsEmpty());
}

// 800 bytes fit; the 801st makes Set refuse the whole text, and the earlier value stays uncut.
TEST_F(AppValueTest, StoredPasswordHoldsEightHundredBytes) {
    AppStringPwd v;
    std::string longest = repeat('x', 800);
    EXPECT_EQ(v.Set(longest.c_str()), 0);
    EXPECT_EQ(v.Set((longest + "x").c_str()), q5code::kTooLong);
    EXPECT_EQ(std::string(v.Get()), longest);
}

}  // namespace
