// The login settings against a real server: the defaults of an empty table,
// the row read and written back into the one row of TM_LOGIN_SETTING, the
// form setters, and the password rules in their order, counting bytes.
#include "app/appiologinsetting.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/appcodes.h"
#include "app/apptype.h"
#include "data/q5objcodes.h"
#include "support/settingsfixture.h"
#include "support/valuecontext.h"

namespace {

using qvtest::DiagCapture;

// Adds to the shared settings fixture an emptied TM_LOGIN_SETTING and a one-string view of its
// row. A test can therefore tell an insert from an update by what it put into the table itself.
class LoginSettingTest : public qvtest::SettingsDbTest {
protected:
    // A fatal assertion in the base SetUp returns from that function alone, so HasFatalFailure is
    // asked here. Without it the DELETE would run on a fixture that was not fully set up.
    void SetUp() override {
        SettingsDbTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Db().Exec("DELETE FROM TM_LOGIN_SETTING"), "");
    }
    // Joins the columns with '|' in a fixed order so that one comparison covers the whole row.
    // concat_ws skips NULL arguments, so a nullable column is first turned into the word null;
    // otherwise a NULL would vanish and shift the values behind it. Counts are cast to text
    // because coalesce needs one common type. There is no WHERE, so the table is expected to hold
    // a single row.
    std::string Row() {
        return Q(
            "SELECT concat_ws('|', login_kind, pass_save_kind, coalesce(allow_reissue_pass, 'null'),"
            " coalesce(pass_remember::text, 'null'), coalesce(pass_requisite_min::text, 'null'),"
            " coalesce(pass_digit_credit::text, 'null'), coalesce(pass_upper_credit::text, 'null'),"
            " coalesce(pass_lower_credit::text, 'null'), coalesce(pass_other_credit::text, 'null'),"
            " coalesce(pass_different_modify::text, 'null'), coalesce(pass_prohibited_characters, 'null'),"
            " coalesce(reissue_pass_valid_hour::text, 'null'))"
            " FROM TM_LOGIN_SETTING");
    }
};

// The qualified call picks the base class's Get even when the value's own class has another one.
// That shows whether a switch is really unset: for allow_reissue_pass Get reports the saved
// default "1" while this returns "".
std::string Raw(const CQ5String& v) { return v.CQ5String::Get(); }

// A value is set before the load to show that Load clears what the record held even when it finds
// no row. The minimum length 8 must be gone afterwards, or the empty and one-byte passwords below
// would be refused.
TEST_F(LoginSettingTest, AnEmptyTableLeavesAPolicyThatAcceptsEveryPassword) {
    AppIoLoginSetting s;
    ASSERT_EQ(s.SetField("pass_requisite_min", "8"), 0);
    EXPECT_EQ(s.Load(), objcode::kNoRow);
    EXPECT_STREQ(s.LoginKind().Get(), "n");
    EXPECT_STREQ(s.PassSaveKind().Get(), "1");
    EXPECT_STREQ(s.AllowReissuePass().Get(), "1") << "its saved default while unset";
    EXPECT_EQ(Raw(s.AllowReissuePass()), "");
    for (const AppIntPositive* count :
         {&s.PassRemember(), &s.PassRequisiteMin(), &s.PassDigitCredit(), &s.PassUpperCredit(),
          &s.PassLowerCredit(), &s.PassOtherCredit(), &s.PassDifferentModify(), &s.ReissuePassValidHour()})
        EXPECT_STREQ(count->Get(), "");
    EXPECT_STREQ(s.PassProhibitedCharacters().Get(), "");
    EXPECT_EQ(s.GetRemember(), 0);
    // The old password is "x" throughout, so the case "x" also covers a new password equal to the
    // old one. Without a pass_different_modify count that is accepted.
    for (const char* password : {"", "x", "only letters", "\xe3\x81\x82"})
        EXPECT_EQ(s.CheckPassword(password, "x"), 0);
    // A null password is accepted as long as no rule asks for content; with a minimum length or a
    // symbol count it is refused, as the rule cases further down show.
    EXPECT_EQ(s.CheckPassword(nullptr, nullptr), 0);
}

// Three records take turns on one row: the first inserts it, the second reads and updates it, the
// third reads the result. A new object is used each time so that the values compared come from the
// table and not from memory left by an earlier step.
TEST_F(LoginSettingTest, TheRowIsWrittenAndReadBack) {
    // Into an empty table: an insert; the unset reissue switch and the
    // read-only hours stay out of the statement.
    AppIoLoginSetting s;
    // The missing row is an expected result here, and the record stays usable: the fields set next
    // are saved as a new row.
    EXPECT_EQ(s.Load(), objcode::kNoRow);
    // The names are matched without regard to case, as LOGIN_KIND shows, and words are stored in
    // short form: "id" becomes i and "off" becomes 0. The prohibited characters start with a
    // blank, which has to survive the write and the read.
    struct Field {
        const char* name;
        const char* value;
    } fields[] = {
        {"LOGIN_KIND", "id"},           {"pass_save_kind", "off"},
        {"pass_remember", "5"},         {"pass_requisite_min", "8"},
        {"pass_digit_credit", "1"},     {"pass_upper_credit", "2"},
        {"pass_lower_credit", "3"},     {"pass_other_credit", "4"},
        {"pass_different_modify", "2"}, {"pass_prohibited_characters", " :"},
    };
    for (const Field& f : fields) ASSERT_EQ(s.SetField(f.name, f.value), 0) << f.name;
    ASSERT_EQ(Save(&s), 0);
    EXPECT_EQ(Row(), "i|0|null|5|8|1|2|3|4|2| :|null");
    EXPECT_EQ(Q("SELECT count(*) FROM TM_LOGIN_SETTING WHERE created_time IS NOT NULL AND updated_time IS "
                "NOT NULL"),
              "1");

    // The one row updated: a stored reissue switch is written back as read,
    // the stored hours are left alone, empty counts become NULL.
    ASSERT_EQ(Db().Exec("UPDATE TM_LOGIN_SETTING SET allow_reissue_pass = '0', reissue_pass_valid_hour = 24"),
              "");
    AppIoLoginSetting again;
    ASSERT_EQ(again.Load(), 0);
    EXPECT_STREQ(again.LoginKind().Get(), "i");
    EXPECT_STREQ(again.PassProhibitedCharacters().Get(), " :");
    EXPECT_STREQ(again.ReissuePassValidHour().Get(), "24");
    EXPECT_EQ(again.GetRemember(), 5);
    // Setting a count to empty is the way to switch its rule off. It must reach the table as NULL,
    // since 0 is refused as a count.
    ASSERT_EQ(again.SetField("pass_upper_credit", ""), 0);
    ASSERT_EQ(again.SetField("login_kind", "group"), 0);
    ASSERT_EQ(Save(&again), 0);
    // A second row would mean that the save inserted instead of updating; Row() has no WHERE and
    // relies on there being one.
    EXPECT_EQ(Q("SELECT count(*) FROM TM_LOGIN_SETTING"), "1");
    EXPECT_EQ(Row(), "g|0|0|5|8|1|null|3|4|2| :|24");

    AppIoLoginSetting third;
    ASSERT_EQ(third.Load(), 0);
    // A stored "0" wins over the switch's saved default "1", which is reported only while the
    // value is unset.
    EXPECT_STREQ(third.AllowReissuePass().Get(), "0");
    EXPECT_STREQ(third.PassUpperCredit().Get(), "");
    EXPECT_STREQ(third.LoginKind().Get(), "g");
}

// The cases share one record and run in order, so the final checks can show that a refused count
// leaves the earlier one in place: "9" survives the refused "10", and "99" survives the refused
// "100".
TEST_F(LoginSettingTest, FormFields) {
    DiagCapture diag;
    AppIoLoginSetting s;
    // Fifty bytes is the longest list of prohibited characters that is accepted; the same text
    // with one more '#' is refused with -62 below.
    const std::string fifty(50, '#');
    struct Case {
        const char* name;
        const char* value;
        int code;
    } cases[] = {
        {"pass_remember", "9", 0},
        {"pass_remember", "10", -63},  // one digit at most
        {"pass_digit_credit", "0", appcode::kNotPositive},
        {"pass_digit_credit", "99", 0},
        {"pass_digit_credit", "100", -63},  // two digits
        {"pass_other_credit", "x", -13006},
        {"login_kind", "windows", 0},
        {"login_kind", "x", -10007},
        {"pass_save_kind", "maybe", -10007},
        {"pass_prohibited_characters", fifty.c_str(), 0},
        {"allow_reissue_pass", "1", objcode::kUnknownField},
        {"reissue_pass_valid_hour", "1", objcode::kUnknownField},
        {"no_such_field", "1", objcode::kUnknownField},
        {nullptr, "1", objcode::kMissing},
    };
    for (const Case& c : cases) EXPECT_EQ(s.SetField(c.name, c.value), c.code) << (c.name ? c.name : "null");
    EXPECT_EQ(s.SetField("pass_prohibited_characters", (fifty + "#").c_str()), -62);
    EXPECT_TRUE(diag.Logged("[AppIoLoginSetting:117] ret=[-63]name[pass_remember]val[10]"));
    EXPECT_FALSE(diag.AnyLineHas("name[no_such_field]")) << "an unknown name is no failure line";
    EXPECT_STREQ(s.PassRemember().Get(), "9");
    EXPECT_STREQ(s.PassDigitCredit().Get(), "99");

    // A count above 100 is cleared.
    AppIntPositive wide;
    // The value is set directly and not through the form, because pass_digit_credit already
    // refuses "100" for having three digits. The bound is inclusive: 101 is refused and emptied,
    // while 100 passes.
    ASSERT_EQ(wide.Set("101"), 0);
    EXPECT_EQ(s.CheckMax100(&wide), appcode::kCountAbove100);
    EXPECT_STREQ(wide.Get(), "");
    ASSERT_EQ(wide.Set("100"), 0);
    EXPECT_EQ(s.CheckMax100(&wide), 0);
}

// A policy set through the form fields.
std::function<void(AppIoLoginSetting&)> Policy(
    std::initializer_list<std::pair<const char*, const char*>> fields) {
    // The array behind an initializer_list ends with the call that created it, while the returned
    // function runs later, in the case loop. The pairs are therefore copied into a vector that the
    // lambda owns. The pointers inside them stay valid because the callers pass string literals.
    std::vector<std::pair<const char*, const char*>> kept(fields);
    // ASSERT_EQ may only be used where the function returns void, which this lambda does. A
    // failure leaves the lambda, not the test that called it.
    return [kept](AppIoLoginSetting& s) {
        for (const auto& f : kept) ASSERT_EQ(s.SetField(f.first, f.second), 0) << f.first;
    };
}

// Where a password breaks two rules, the code of the earlier rule must be returned. The cases fix
// three such pairs: digits before capitals, symbols before prohibited characters, and prohibited
// characters before the changed count.
TEST_F(LoginSettingTest, PasswordRulesRunInOrderAndCountBytes) {
    DiagCapture diag;
    // For the changed count, "abcd" against "abce" has one new character, d, which is below 3.
    // "zzzab" against "abc" has three, because each z counts although it is the same letter.
    // Symbols are ASCII punctuation: "!:[{" takes one from each of its four ranges and gives 4,
    // while a blank or a byte above 127 gives none.
    struct Case {
        const char* what;
        std::function<void(AppIoLoginSetting&)> policy;
        const char* password;
        const char* old;
        int code;
    } cases[] = {
        {"min 8, empty", Policy({{"pass_requisite_min", "8"}}), "", nullptr, appcode::kPasswordEmpty},
        {"min 8, null", Policy({{"pass_requisite_min", "8"}}), nullptr, nullptr, appcode::kPasswordEmpty},
        {"min 8, 7 bytes", Policy({{"pass_requisite_min", "8"}}), "abcdefg", nullptr,
         appcode::kPasswordTooShort},
        {"min 8, 8 bytes", Policy({{"pass_requisite_min", "8"}}), "abcdefgh", nullptr, 0},
        // Three two-byte characters and two letters: 8 bytes, 5 characters.
        {"min 8, 8 bytes in 5 characters", Policy({{"pass_requisite_min", "8"}}),
         "\xc3\xa9\xc3\xa9\xc3\xa9"
         "ab",
         nullptr, 0},
        {"min 8, 7 bytes in 4 characters", Policy({{"pass_requisite_min", "8"}}),
         "\xc3\xa9\xc3\xa9\xc3\xa9"
         "a",
         nullptr, appcode::kPasswordTooShort},
        // The digits rule comes before the capitals rule.
        {"2 digits and 1 capital, neither", Policy({{"pass_digit_credit", "2"}, {"pass_upper_credit", "1"}}),
         "abcdefg1", nullptr, appcode::kTooFewDigits},
        {"2 digits and 1 capital, no capital",
         Policy({{"pass_digit_credit", "2"}, {"pass_upper_credit", "1"}}), "abcdef12", nullptr,
         appcode::kTooFewUpper},
        {"2 small letters", Policy({{"pass_lower_credit", "2"}}), "ABCDEFa1", nullptr, appcode::kTooFewLower},
        // A non-ASCII letter is no small letter.
        {"2 small letters, one of them not ASCII", Policy({{"pass_lower_credit", "2"}}), "ABa\xc3\xa9",
         nullptr, appcode::kTooFewLower},
        {"1 symbol, only a blank", Policy({{"pass_other_credit", "1"}}), "abc defg", nullptr,
         appcode::kTooFewSymbols},
        {"1 symbol, a non-ASCII byte", Policy({{"pass_other_credit", "1"}}), "abc\xc3\xa9", nullptr,
         appcode::kTooFewSymbols},
        {"1 symbol, null", Policy({{"pass_other_credit", "1"}}), nullptr, nullptr, appcode::kTooFewSymbols},
        {"4 symbols, one of each range", Policy({{"pass_other_credit", "4"}}), "!:[{", nullptr, 0},
        {"symbols before prohibited",
         Policy({{"pass_other_credit", "2"}, {"pass_prohibited_characters", ":"}}), "ab:cd", nullptr,
         appcode::kTooFewSymbols},
        {"prohibited colon", Policy({{"pass_prohibited_characters", " :"}}), "ab:cd", nullptr,
         appcode::kPasswordProhibited},
        {"prohibited blank", Policy({{"pass_prohibited_characters", " :"}}), "ab cd", nullptr,
         appcode::kPasswordProhibited},
        {"prohibited, none held", Policy({{"pass_prohibited_characters", " :"}}), "ab-cd", nullptr, 0},
        {"3 changed, one", Policy({{"pass_different_modify", "3"}}), "abcd", "abce", appcode::kTooFewChanged},
        {"3 changed, no old password", Policy({{"pass_different_modify", "3"}}), "abcd", nullptr, 0},
        {"3 changed, each occurrence counts", Policy({{"pass_different_modify", "3"}}), "zzzab", "abc", 0},
        {"prohibited before changed",
         Policy({{"pass_different_modify", "3"}, {"pass_prohibited_characters", "d"}}), "abcd", "abce",
         appcode::kPasswordProhibited},
    };
    for (const Case& c : cases) {
        // A new record for each case keeps the rules of one policy from acting on the next.
        AppIoLoginSetting s;
        c.policy(s);
        EXPECT_EQ(s.CheckPassword(c.password, c.old), c.code) << c.what;
    }
    // The capture gathers the lines of the whole loop, so these checks look for evidence of
    // particular cases: the two prohibited characters, the 7-byte password against a minimum of 8,
    // and the one changed character against 3.
    EXPECT_TRUE(diag.Logged("[AppIoLoginSetting][452]inv[:]"));
    EXPECT_TRUE(diag.Logged("[AppIoLoginSetting][452]inv[ ]"));
    EXPECT_TRUE(diag.Logged("[AppIoLoginSetting][326]len[7]min[8]"));
    EXPECT_TRUE(diag.Logged("[AppIoLoginSetting:478] char[1] min[3]"));
    EXPECT_TRUE(diag.Logged("[AppIoLoginSetting][290]ret=[-1068]"));
}

}  // namespace
