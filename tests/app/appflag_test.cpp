// Switch and colour flags of the groupware layer: CyubUseFlg with its saved
// default, and the menu colour.
#include <gtest/gtest.h>

#include "support/valuecontext.h"

#include <string>
#include <type_traits>
#include <vector>

#include "app/cxiotype.h"
#include "app/cyubtype.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

// Checks how two flag types turn input text into stored codes, what they report while empty, and
// which refusals leave a diagnostic line. The table tests store a known value before each input,
// so the result tells a reset to the default from a refusal that keeps the earlier value. The
// reference binds to the line list of the capture that the fixture holds as a member, and tests
// that look at it need it empty at their start.
std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();

class AppFlagTest : public ::testing::Test {
protected:
    qvtest::DiagCapture diag_;
};

static_assert(std::has_virtual_destructor_v<CyubUseFlg>);
static_assert(std::has_virtual_destructor_v<CXioMenuColorFlg>);

struct Case {
    const char* input;
    int ret;
    const char* want;   // the stored value
};

// Starting from "0" separates the two refusals: a bad value such as "ON" ends as "1", while an
// overlong one leaves the "0" in place. The "0 " row also ends as "0", so there only the return
// code shows that it was accepted.
TEST_F(AppFlagTest, UseFlagTakesOnOffAndItsCodes) {
    const Case cases[] = {{"on", 0, "1"},
                          {"off", 0, "0"},
                          {"1", 0, "1"},
                          {"0", 0, "0"},
                          {"", 0, ""},
                          {nullptr, 0, ""},
                          {"0 ", 0, "0"},
                          // anything else resets the switch to on
                          {"yes", q5code::kBadValue, "1"},
                          {"ON", q5code::kBadValue, "1"},
                          {"2", q5code::kBadValue, "1"},
                          {"0123456789", q5code::kTooLong, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input ? c.input : "(null)");
        CyubUseFlg v;
        ASSERT_EQ(v.Set("0"), 0);
        EXPECT_EQ(v.Set(c.input), c.ret);
        // Reads through the base class because the flag's own Get puts the saved default in place
        // of an empty value, and the "" and null rows would then read "1".
        EXPECT_STREQ(v.CQ5String::Get(), c.want);
    }
}

TEST_F(AppFlagTest, UseFlagReportsItsSavedDefaultWhileEmpty) {
    CyubUseFlg v;
    EXPECT_STREQ(v.Get(), "1");
    EXPECT_STREQ(v.GetSavedDefault(), "1");
    ASSERT_EQ(v.Set(""), 0);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_STREQ(v.Get(), "1");
    // The name is that of the value itself, never of the default.
    EXPECT_STREQ(v.GetName(), "off");
    ASSERT_EQ(v.Set("on"), 0);
    EXPECT_STREQ(v.GetName(), "on");
    // Set to off first, so that the "1" after Clear can only come from the saved default and not
    // from the value held before.
    v.Set("0");
    v.Clear();
    EXPECT_STREQ(v.Get(), "1");
}

TEST_F(AppFlagTest, SetOffTurnsValueAndSavedDefaultOff) {
    CyubUseFlg v;
    ASSERT_EQ(cyubtypeSetOff(&v), 0);
    EXPECT_STREQ(v.Get(), "0");
    EXPECT_STREQ(v.GetSavedDefault(), "0");
    // Emptying the value exposes the saved default, which is now "0"; on a fresh flag the same
    // step reads "1".
    ASSERT_EQ(v.Set(""), 0);
    EXPECT_STREQ(v.Get(), "0");
    // Turning it on later leaves the saved default off.
    ASSERT_EQ(v.Set("on"), 0);
    EXPECT_STREQ(v.GetSavedDefault(), "0");
    // The null refusal is told by its code alone: the check that follows expects no diagnostic
    // line.
    EXPECT_EQ(cyubtypeSetOff(nullptr), objcode::kMissing);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(AppFlagTest, MenuColourTakesWordsAndCodes) {
    EXPECT_STREQ(CXioMenuColorFlg().Get(), "bl");
    const Case cases[] = {{"green", 0, "gn"},
                          {"blue", 0, "bl"},
                          {"orange", 0, "or"},
                          {"pink", 0, "pk"},
                          {"red", 0, "rd"},
                          {"black", 0, "bk"},
                          {"bk", 0, "bk"},
                          {"", 0, ""},
                          {nullptr, 0, ""},
                          {"purple", q5code::kBadValue, "bl"},
                          {"Green", q5code::kBadValue, "bl"},
                          {"GN", q5code::kBadValue, "bl"},
                          {"0123456789", q5code::kTooLong, "rd"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input ? c.input : "(null)");
        CXioMenuColorFlg v;
        ASSERT_EQ(v.Set("rd"), 0);
        // Cleared after the setup Set, so that the last check of the loop ties a line to this
        // input: one for a failure code, none for 0.
        g_lines.clear();
        EXPECT_EQ(v.Set(c.input), c.ret);
        // An empty colour reads back as "" here, unlike the switch. "purple" falls to "bl", and
        // the overlong text keeps "rd".
        EXPECT_STREQ(v.Get(), c.want);
        EXPECT_EQ(g_lines.empty(), c.ret == 0);
    }
}

TEST_F(AppFlagTest, MenuColourLongNames) {
    const char* pairs[][2] = {{"bl", "blue"}, {"gn", "green"}, {"or", "orange"},
                              {"pk", "pink"}, {"rd", "red"},   {"bk", "black"}};
    for (const auto& p : pairs) {
        CXioMenuColorFlg v;
        ASSERT_EQ(v.Set(p[0]), 0);
        EXPECT_STREQ(v.GetLongName(), p[1]);
        EXPECT_STREQ(v.Get(), p[0]);
    }
    CXioMenuColorFlg v;
    v.Set("");
    // Asking for the long name of an empty colour also stores the default: the Get after it gives
    // "bl", where a Get straight after Set("") gives "". The order of these two checks therefore
    // matters.
    EXPECT_STREQ(v.GetLongName(), "blue");
    EXPECT_STREQ(v.Get(), "bl");
}

TEST_F(AppFlagTest, MenuColourRefusalIsLogged) {
    CXioMenuColorFlg v;
    EXPECT_EQ(v.Set("purple"), q5code::kBadValue);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "[cxiotype][421]val[purple]");
}

}  // namespace
