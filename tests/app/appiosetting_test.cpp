// The system settings record against a real server: its defaults, the load of
// an empty table and of a row, the form setters, the checks before a write and
// the write back into the one row of TM_SETTING.
#include <strings.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/appiosetting.h"
#include "data/cq5dbdataio.h"
#include "data/q5comdb.h"
#include "support/pgfixture.h"
#include "support/settingsfixture.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"
#include "util/comerrlog.h"

namespace {

// One line list is shared by the tests here. A test clears it just before the call it examines, so
// that a line left by an earlier call cannot satisfy the check.
std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();
constexpr auto KeepLine = &qvtest::DiagCapture::Keep;

// Matches a part of a line, so a check may name the tag and the values it cares about and leave
// out the rest.
bool Logged(const std::string& part) { return qvtest::DiagCapture::AnyLineHas(part); }

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class SettingTest : public qvtest::SettingsDbTest {};

// Raw text of a value (an on/off switch's own value, not its saved default).
std::string Raw(const CQ5String& v) { return v.CQ5String::Get(); }

TEST_F(SettingTest, EmptyTableLeavesTheDefaults) {
    AppIoSetting s;
    // Values that a failed load must not keep.
    ASSERT_EQ(s.SetField("time_zone_id", "UTC"), 0);
    // Both values set here differ from the defaults, "JST" and "1". If Load left the old contents
    // in place when it finds no row, the table below would show it.
    ASSERT_EQ(s.SetField("allow_download", "0"), 0);
    // The result for a table without a row. The record is still complete afterwards and can be
    // saved, which a later test relies on.
    EXPECT_EQ(s.Load(), -110);
    // The value is held as a std::string so that EXPECT_EQ compares the text; two char pointers
    // would be compared by address.
    struct Want {
        const char* what;
        std::string got;
        const char* want;
    };
    // terminal_authentication appears twice on purpose. Get reports its saved default "1", while
    // its own value is still empty, and that difference later decides whether the column is
    // written.
    const Want wants[] = {
        {"time_zone_id", s.TimeZoneId().Get(), "JST"},
        {"language_id", s.LanguageId().Get(), "ja_JP"},
        {"DST_", s.Dst().Get(), "0"},
        {"pass_max_days", s.PassMaxDays().Get(), ""},
        {"pass_warn_age", s.PassWarnAge().Get(), ""},
        {"pass_admin_max_days", s.PassAdminMaxDays().Get(), "0"},
        {"login_failures_permitted", s.LoginFailuresPermitted().Get(), ""},
        {"login_lock_reset_time", s.LoginLockResetTime().Get(), ""},
        {"mobile_login_id_save", s.MobileLoginIdSave().Get(), "0"},
        {"mobile_session_expiration_day", s.MobileSessionExpirationDay().Get(), "1"},
        {"session_expiration_day", s.SessionExpirationDay().Get(), "14"},
        {"allow_download", s.AllowDownload()->Get(), "1"},
        {"allow_download_external", s.AllowDownloadExternal()->Get(), "0"},
        {"allow_download_mobile", s.AllowDownloadMobile()->Get(), "1"},
        {"external_ip", s.ExternalIp().Get(), "1"},
        {"mail_use", s.MailUse().Get(), "1"},
        {"menu_color", s.MenuColor().Get(), "bl"},
        {"user_hidden_item", s.UserHiddenItem().Get(), ""},
        {"collect_logs", s.CollectLogs().Get(), "0"},
        {"full_browser_path", s.FullBrowserPath().Get(), ""},
        {"terminal_authentication", s.TerminalAuthentication().Get(), "1"},
        {"terminal_authentication (own value)", Raw(s.TerminalAuthentication()), ""},
    };
    for (const Want& w : wants) EXPECT_EQ(w.got, w.want) << w.what;
    // Switches whose default is off report it while unset.
    EXPECT_STREQ(s.CollectLogs().GetSavedDefault(), "0");
    // The counterpart of the check above: a switch whose default is on.
    EXPECT_STREQ(s.MailUse().GetSavedDefault(), "1");
}

// Loading must not run the checks and normalisations that belong to a write. The row holds values
// that a write would change, such as 30 daylight minutes, and they have to come back as they are.
TEST_F(SettingTest, RowIsReadAsStored) {
    // Some of the stored texts are there for their edge cases: the time zone has trailing blanks,
    // which are gone after the load, and the language is empty, which reads as the default ja_JP.
    // skind and help_url can be filled from the row although the form setter refuses them.
    ASSERT_EQ(Db().Exec("INSERT INTO TM_SETTING (time_zone_id, language_id, DST_, pass_max_days, pass_warn_age,"
                        " login_failures_permitted, session_expiration_day, allow_download_external, mail_use,"
                        " menu_color, user_hidden_item, full_browser_path, terminal_authentication, skind,"
                        " help_url) VALUES ('JST  ', '', 30, 90, 7, 5, 30, '1', '0', 'rd', 'email,photo',"
                        " 'https://host/app/main', '0', 'std', 'https://help')"),
              "");
    AppIoSetting s;
    ASSERT_EQ(s.Load(), 0);
    EXPECT_STREQ(s.TimeZoneId().Get(), "JST");
    EXPECT_STREQ(s.LanguageId().Get(), "ja_JP");
    // Stored as read: no normalisation of the minutes before a write.
    EXPECT_STREQ(s.Dst().Get(), "30");
    EXPECT_STREQ(s.PassMaxDays().Get(), "90");
    EXPECT_STREQ(s.PassWarnAge().Get(), "7");
    EXPECT_STREQ(s.LoginFailuresPermitted().Get(), "5");
    EXPECT_STREQ(s.SessionExpirationDay().Get(), "30");
    EXPECT_STREQ(s.AllowDownloadExternal()->Get(), "1");
    EXPECT_STREQ(s.MailUse().Get(), "0");
    EXPECT_STREQ(s.MenuColor().Get(), "rd");
    EXPECT_STREQ(s.FullBrowserPath().Get(), "https://host/app/main");
    EXPECT_STREQ(s.TerminalAuthentication().Get(), "0");
    EXPECT_STREQ(s.Skind().Get(), "std");
    EXPECT_STREQ(s.HelpUrl().Get(), "https://help");
    // The hidden list is 'email,photo', so photo is found as its second word, while gender is not
    // in the list and stays visible.
    EXPECT_FALSE(s.IsItemShown("photo"));
    EXPECT_TRUE(s.IsItemShown("gender"));
    // A NULL column reads as empty.
    EXPECT_STREQ(s.MobileBrowserPath().Get(), "");
}

// Covers the full path of an edit: load, form setters, save, then a second load. Fields that no
// setter touched, such as skind and help_url, must keep the stored values.
TEST_F(SettingTest, ValidatedRecordIsWrittenBack) {
    // allow_download_external is given as '0' because an unset permission is checked like a
    // granted one and would need a row in TM_MASK_ADDRESS.
    ASSERT_EQ(Db().Exec("INSERT INTO TM_SETTING (time_zone_id, language_id, DST_, login_failures_permitted,"
                        " terminal_authentication, skind, help_url, allow_download_external)"
                        " VALUES ('JST', 'ja_JP', 30, 5, '0', 'std', 'https://help', '0')"),
              "");
    AppIoSetting s;
    ASSERT_EQ(s.Load(), 0);
    // The setter takes the text in whatever case it is given. The spelling en_US is put in place
    // before the write, so the row below does not hold "EN_us".
    ASSERT_EQ(s.SetField("language_id", "EN_us"), 0);
    ASSERT_EQ(s.SetField("time_zone_id", "UTC"), 0);
    ASSERT_EQ(s.SetField("pass_max_days", "90"), 0);
    ASSERT_EQ(s.SetField("user_hidden_item", "gender"), 0);
    ASSERT_EQ(s.SetField("full_browser_path", "https://host/app/main"), 0);
    ASSERT_EQ(s.SetField("collect_logs", "on"), 0);
    ASSERT_EQ(Save(&s), 0);
    // The row that was loaded must be updated; a count of 2 would mean that a second one was
    // inserted.
    EXPECT_EQ(Q("SELECT count(*) FROM TM_SETTING"), "1");
    // The language list's spelling, the minutes normalised, the lock reset
    // time filled in. Empty texts are written as NULL, empty counts of the
    // int columns as 0 (the session days were NULL in the row), a switch as
    // its text.
    EXPECT_EQ(Q("SELECT concat_ws('|', time_zone_id, language_id, DST_, coalesce(pass_max_days::text, 'null'),"
                " coalesce(pass_warn_age::text, 'null'), login_failures_permitted, login_lock_reset_time,"
                " mobile_session_expiration_day, session_expiration_day, allow_download, allow_download_external,"
                " mail_use, coalesce(menu_color, 'null'), user_hidden_item, collect_logs, full_browser_path,"
                " coalesce(mobile_browser_path, 'null'), terminal_authentication, skind, help_url)"
                " FROM TM_SETTING"),
              "UTC|en_US|60|90|null|5|60|0|0|1|0|1|null|gender|1|https://host/app/main|null|0|std|https://help");
    // The INSERT above gives no updated_time, so the save is expected to fill it.
    EXPECT_NE(Q("SELECT updated_time FROM TM_SETTING"), "");

    // Read back: the same values.
    AppIoSetting again;
    // A new record, so that the normalised values are shown to come from the table: 30 daylight
    // minutes became 60, and five permitted failures brought a lock reset time of 60.
    ASSERT_EQ(again.Load(), 0);
    EXPECT_STREQ(again.LanguageId().Get(), "en_US");
    EXPECT_STREQ(again.Dst().Get(), "60");
    EXPECT_STREQ(again.LoginLockResetTime().Get(), "60");
}

// After a load that found no row the record holds its defaults, and saving it creates the row.
// Here session_expiration_day is written as 14, unlike the update test, where the row held NULL
// and 0 was written.
TEST_F(SettingTest, DefaultsAreInsertedIntoAnEmptyTable) {
    AppIoSetting s;
    EXPECT_EQ(s.Load(), -110);
    ASSERT_EQ(Save(&s), 0);
    // An unset terminal_authentication stays out of the statement.
    EXPECT_EQ(Q("SELECT concat_ws('|', time_zone_id, language_id, DST_, pass_admin_max_days, allow_download,"
                " allow_download_external, allow_download_mobile, mobile_session_expiration_day,"
                " session_expiration_day, menu_color, coalesce(terminal_authentication, 'null'),"
                " coalesce(created_time, 'null') <> 'null')"
                " FROM TM_SETTING"),
              "JST|ja_JP|0|0|1|0|1|1|14|bl|null|t");
}

TEST_F(SettingTest, FormFields) {
    // The code is what SetField returns for the one name and value. The last member is compared
    // only where the hidden list is of interest.
    struct Case {
        const char* name;
        const char* value;
        int code;
        const char* hidden;  // user_hidden_item afterwards (null: not checked)
    };
    // The first four names are read from the row but are no form fields, hence -70. Names are
    // matched without regard to case, as TIME_ZONE_ID shows. Zero depends on the field:
    // pass_max_days refuses it, while mobile_session_expiration_day takes 0 and refuses -1.
    const Case cases[] = {
        {"session_expiration_day", "3", -70, nullptr},
        {"terminal_authentication", "1", -70, nullptr},
        {"skind", "x", -70, nullptr},
        {"help_url", "https://help", -70, nullptr},
        {"full_browser_path", "", -10006, nullptr},
        {"full_browser_path", "no slashes", -10007, nullptr},
        {"pass_max_days", "1000", -63, nullptr},
        {"pass_max_days", "0", -13010, nullptr},
        {"mobile_session_expiration_day", "-1", -64, nullptr},
        {"mobile_session_expiration_day", "0", 0, nullptr},
        {"login_failures_permitted", "100", -63, nullptr},
        {"allow_download", "maybe", -10007, nullptr},
        {"menu_color", "green", 0, nullptr},
        {"TIME_ZONE_ID", "UTC", 0, nullptr},
        {"user_hidden_item", "email", 0, "email"},
        {"user_hidden_item", "", 0, ""},
        {"user_hidden_item", "nickname", -10007, ""},
    };
    for (const Case& c : cases) {
        // A new record per case is needed because user_hidden_item appends; with a shared one
        // "email" would still be in the list when the later cases are compared.
        AppIoSetting s;
        EXPECT_EQ(s.SetField(c.name, c.value), c.code) << c.name << "=" << c.value;
        if (c.hidden) {
            EXPECT_STREQ(s.UserHiddenItem().Get(), c.hidden) << c.name << "=" << c.value;
        }
    }
    // The required browser path: set empty it is refused and the path held
    // stays; a path without "//" is refused by its value, which empties it.
    struct Path {
        const char* value;
        int code;
        const char* after;
    };
    // Null is treated like the empty text. The value rule asks for "//" and not for a scheme, so
    // "//other/x" is accepted and replaces the path held before.
    for (const Path& p : {Path{"", -10006, "https://host/app/main"}, Path{nullptr, -10006, "https://host/app/main"},
                          Path{"no slashes", -10007, ""}, Path{"//other/x", 0, "//other/x"}}) {
        AppIoSetting held;
        ASSERT_EQ(held.SetField("full_browser_path", "https://host/app/main"), 0);
        // Cleared after the first path was set, so the line looked for below can come only from
        // the refused call.
        g_lines.clear();
        EXPECT_EQ(held.SetField("full_browser_path", p.value), p.code) << (p.value ? p.value : "(null)");
        EXPECT_STREQ(held.FullBrowserPath().Get(), p.after) << (p.value ? p.value : "(null)");
        if (p.code == -10006) {
            EXPECT_TRUE(Logged("[AppIoSetting:574]"));
        }
    }

    AppIoSetting s;
    EXPECT_EQ(s.SetField(nullptr, "x"), -99);
    // The form name is DST although the column is DST_, and the word "on" is turned into minutes,
    // 60.
    ASSERT_EQ(s.SetField("DST", "on"), 0);
    EXPECT_STREQ(s.Dst().Get(), "60");
    // The colour word is stored as a short code: "green" becomes "gn", just as the default is
    // "bl".
    ASSERT_EQ(s.SetField("menu_color", "green"), 0);
    EXPECT_STREQ(s.MenuColor().Get(), "gn");
    // Words are appended, duplicates allowed; a refused word empties the list.
    ASSERT_EQ(s.SetField("user_hidden_item", "email"), 0);
    ASSERT_EQ(s.SetField("user_hidden_item", "email"), 0);
    EXPECT_STREQ(s.UserHiddenItem().Get(), "email,email");
    g_lines.clear();
    // The new word is appended first and the joined list is checked as a whole, which is why the
    // logged value is "email,email,Photo". Names are case sensitive, so "Photo" fails, and the two
    // good words are lost with it.
    EXPECT_EQ(s.SetField("user_hidden_item", "Photo"), -10007);
    EXPECT_STREQ(s.UserHiddenItem().Get(), "");
    EXPECT_TRUE(Logged("[AppIoSetting:745]val[email,email,Photo]"));
}

// Two questions are kept apart: IsItemShown asks whether a name is in this record's hidden list,
// and IsAllowedItem asks whether it may be put there at all.
TEST_F(SettingTest, HiddenItemsAndAllowedNames) {
    AppIoSetting s;
    EXPECT_TRUE(s.IsItemShown("photo"));
    // An empty or null name cannot be hidden, so it counts as shown, here with an empty list and
    // below with a filled one.
    EXPECT_TRUE(s.IsItemShown(""));
    EXPECT_TRUE(s.IsItemShown(nullptr));
    ASSERT_EQ(s.SetField("user_hidden_item", "email"), 0);
    ASSERT_EQ(s.SetField("user_hidden_item", "photo"), 0);
    EXPECT_FALSE(s.IsItemShown("photo"));
    EXPECT_FALSE(s.IsItemShown("email"));
    // Whole words are compared exactly. "Photo" differs in case and "ema" is only the beginning of
    // "email", so neither is taken as hidden.
    EXPECT_TRUE(s.IsItemShown("Photo"));
    EXPECT_TRUE(s.IsItemShown("ema"));
    EXPECT_TRUE(s.IsItemShown(""));

    EXPECT_TRUE(s.IsAllowedItem("birthday"));
    EXPECT_FALSE(s.IsAllowedItem("Birthday"));
    EXPECT_FALSE(s.IsAllowedItem(""));
    CXioKeyword all;
    // Gives the permitted names joined by commas in their fixed order. A caller can offer them as
    // they are, so a change of order or of a name shows up here.
    ASSERT_EQ(s.AddAllowedItems(&all), 0);
    EXPECT_STREQ(all.Get(), "photo,email,main_group,assign_group,gender,birthday");

    // Every allowed name once is exactly the 51 bytes allowed; one more is too long.
    AppIoSetting full;
    // The names have 5 + 5 + 10 + 12 + 6 + 8 = 46 bytes, and five commas make 51. The limit
    // follows from the names, so adding one to the allowed list moves it.
    for (const char* n : {"photo", "email", "main_group", "assign_group", "gender", "birthday"})
        ASSERT_EQ(full.SetField("user_hidden_item", n), 0) << n;
    EXPECT_EQ(std::string(full.UserHiddenItem().Get()).size(), 51u);
    g_lines.clear();
    // The word is allowed, but ",email" would bring the list to 57 bytes. The length refuses it
    // with -62, and as with a bad word the list is emptied.
    EXPECT_EQ(full.SetField("user_hidden_item", "email"), -62);
    EXPECT_STREQ(full.UserHiddenItem().Get(), "");
    EXPECT_TRUE(Logged("len[51]"));
}

// SetField judges one value at a time, while ValidateForWrite judges what needs other fields or
// tables. Hence each case first sets its fields without an error, even an unknown language, and
// expects the refusal only from the second call.
TEST_F(SettingTest, ChecksBeforeAWrite) {
    struct Case {
        const char* what;
        // The map hands the fields over in name order, so pass_max_days is set before
        // pass_warn_age whatever the order in the case.
        std::map<std::string, std::string> fields;
        bool maskRow;
        int code;
    };
    // The warning age needs a maximum and must lie below it: 7 with 90 passes, 90 with 90 does
    // not, and 7 without a maximum fails too. An empty external permission is treated as granted
    // and needs a mask row, whereas the default "0" needs none.
    const Case cases[] = {
        {"defaults", {}, false, 0},
        {"warning age without maximum", {{"pass_warn_age", "7"}}, false, -1052},
        {"warning age equal to maximum", {{"pass_max_days", "90"}, {"pass_warn_age", "90"}}, false, -1052},
        {"warning age below maximum", {{"pass_max_days", "90"}, {"pass_warn_age", "7"}}, false, 0},
        {"maximum alone", {{"pass_max_days", "90"}}, false, 0},
        {"unknown language", {{"language_id", "fr_FR"}}, false, -907},
        {"unknown time zone", {{"time_zone_id", "PST"}}, false, -908},
        {"external downloads without masks", {{"allow_download_external", "1"}}, false, -6102200},
        {"external downloads with a mask", {{"allow_download_external", "1"}}, true, 0},
        {"unset external permission without masks", {{"allow_download_external", ""}}, false, -6102200},
        {"unset external permission with a mask", {{"allow_download_external", ""}}, true, 0},
    };
    for (const Case& c : cases) {
        // The table is put into the state the case asks for before the check, because the external
        // download rule looks at its rows and not at the record alone.
        ASSERT_EQ(Db().Exec(c.maskRow ? "INSERT INTO TM_MASK_ADDRESS VALUES ('10.0.0.0/8')"
                                      : "DELETE FROM TM_MASK_ADDRESS"),
                  "");
        AppIoSetting s;
        for (const auto& f : c.fields) ASSERT_EQ(s.SetField(f.first.c_str(), f.second.c_str()), 0) << c.what;
        EXPECT_EQ(s.ValidateForWrite(nullptr), c.code) << c.what;
        // Removes the mask row at once, so that neither the next case nor the normalisation checks
        // below find it.
        ASSERT_EQ(Db().Exec("DELETE FROM TM_MASK_ADDRESS"), "");
    }

    // Normalisations.
    struct Lock {
        const char* failures;
        const char* resetAfter;
    };
    // A reset time is filled in only when a failure count is held. "5" gives 60; "0" is refused by
    // the setter and leaves the count unset, so it ends like the empty text, without a reset time.
    for (const Lock& l : {Lock{"5", "60"}, Lock{"0", ""}, Lock{"", ""}}) {
        AppIoSetting s;
        // The test on the first character is true for "0" alone. For the empty text it reads the
        // terminating zero byte, which is not the digit '0', so 0 is expected.
        ASSERT_EQ(s.SetField("login_failures_permitted", l.failures), l.failures[0] == '0' ? -13010 : 0);
        ASSERT_EQ(s.ValidateForWrite(nullptr), 0);
        EXPECT_STREQ(s.LoginLockResetTime().Get(), l.resetAfter) << l.failures;
    }
    AppIoSetting s;
    ASSERT_EQ(s.SetField("language_id", "JA_jp"), 0);
    ASSERT_EQ(s.ValidateForWrite(nullptr), 0);
    EXPECT_STREQ(s.LanguageId().Get(), "ja_JP");
}

TEST_F(SettingTest, DaylightMinutesFromTheRow) {
    struct Case {
        const char* stored;  // DST_ column
        const char* after;
    };
    // The minutes act as an on/off value at the write: whatever is not 0 becomes 60, even -5,
    // while 0 and NULL become 0.
    for (const Case& c : {Case{"30", "60"}, Case{"0", "0"}, Case{"-5", "60"}, Case{"NULL", "0"}}) {
        // The value is put into the statement without quotes, so the text NULL becomes a real SQL
        // NULL and the others are numbers. The external permission is set to '0' to keep the mask
        // rule out of this test.
        ASSERT_EQ(Db().Exec("DELETE FROM TM_SETTING; INSERT INTO TM_SETTING (time_zone_id, language_id,"
                            " allow_download_external, DST_) VALUES ('JST', 'ja_JP', '0', " +
                            std::string(c.stored) + ")"),
                  "");
        AppIoSetting s;
        ASSERT_EQ(s.Load(), 0) << c.stored;
        // Load keeps the stored minutes, so the normalised value can be seen only after this call.
        ASSERT_EQ(s.ValidateForWrite(nullptr), 0) << c.stored;
        EXPECT_STREQ(s.Dst().Get(), c.after) << c.stored;
    }
}

// A database failure must be told apart from an empty table, which gives -110. In both cases the
// record falls back to its defaults.
TEST_F(SettingTest, ReadFailureOfTheFirstColumnEndsTheLoad) {
    // No connection: the SELECT cannot run, and the defaults stay.
    app_->DeleteDBConnection();
    AppIoSetting s;
    ASSERT_EQ(s.SetField("time_zone_id", "UTC"), 0);
    int r = s.Load();
    // The exact code depends on the failure, so only its range is checked; -110 would not pass.
    EXPECT_LE(r, -1000000) << r;
    EXPECT_STREQ(s.TimeZoneId().Get(), "JST");
}

// The item-list walk that the settings and the chat users share: words split
// at ',', empty words skipped, exact comparison, at most the allowed words
// joined.
TEST(ItemWords, WalkAndCheck) {
    // The null pointer ends the list. The words have 5 + 6 + 3 bytes and two commas join them,
    // which gives the 16 that comes back as the limit.
    const char* const allowed[] = {"email", "gender", "url", nullptr};  // joined: 16 bytes
    struct Case {
        const char* text;
        int code;
        bool hasEmail;
    };
    // The two results are independent: "email,emails" is refused as a list, yet the word email is
    // found in it. Blanks are not trimmed, so " email" is another word. The limit applies to the
    // text as given, commas included, which is why a row of commas without a word can be too long.
    const Case cases[] = {
        {"", 0, false},
        {nullptr, 0, false},
        {"email", 0, true},
        {",email,,url,", 0, true},
        {"email,gender,url", 0, true},
        {"Email", -10007, false},
        {"email,emails", -10007, true},
        {" email", -10007, false},
        {"email,email,url", 0, true},      // 15 bytes: repeats are allowed while they fit
        {"email,email,email", -62, true},  // 17 bytes
        {",,,,,,,,,,,,,,,,,", -62, false},  // no word, but longer than the allowed words joined
    };
    for (const Case& c : cases) {
        int limit = 0;
        const char* shown = c.text ? c.text : "null";
        EXPECT_EQ(comCheckAllowedWords(c.text, allowed, &limit), c.code) << shown;
        // The limit is reported for refused, empty and null texts as well, so a caller can name it
        // in a message whatever the result.
        EXPECT_EQ(limit, 16);
        EXPECT_EQ(appHasItemWord(c.text, "email"), c.hasEmail) << shown;
    }
    // The gap between two commas is skipped and is not an empty word, so looking for "" finds
    // nothing.
    EXPECT_FALSE(appHasItemWord("email,,url", ""));
    EXPECT_FALSE(appHasItemWord("email,,url", nullptr));

    std::vector<std::string> words;
    // The walk calls the function for each non-empty word and goes on while it returns true; the
    // result true means that no word was refused.
    EXPECT_TRUE(appEachItemWord(",a,,bc,", [&words](const std::string& w) {
        words.push_back(w);
        return true;
    }));
    EXPECT_EQ(words, (std::vector<std::string>{"a", "bc"}));
    // The function refuses "b", and that makes the whole walk return false. This is how a caller
    // learns that a word failed its check.
    EXPECT_FALSE(appEachItemWord("a,b,c", [](const std::string& w) { return w != "b"; }));
}

}  // namespace
