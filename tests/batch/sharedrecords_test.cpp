// The application object's time-zone index, login settings and client
// address flag against a real server, and the error-number text of the
// password rules: each made on first use, kept until Close, and what a
// failure leaves behind.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/appcodes.h"
#include "app/appiologinsetting.h"
#include "app/appiosetting.h"
#include "app/cq5user.h"
#include "app/cxiocindextimezone.h"
#include "batch/chatbattallyroom.h"
#include "batch/chatioobjapp.h"
#include "data/q5comdb.h"
#include "support/pgfixture.h"
#include "support/runprog.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"
#include "util/compwd.h"

namespace {

using qvtest::DiagCapture;

// The chat application object of a home directory with a language list and
// the Japanese zone names, connected to the suite's database.
class SharedRecordsDb : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        app_ = new ChatIoObjApp();
        CMSioObjApp::SetGlobal(app_);
        app_->SetDefaults();
        app_->SetHomeDir(home_.path().c_str());
        qvtest::WriteFile(home_ / "local/mst_langlist.txt", "ja_JP=Japanese\r\nen_US=English\r\n");
        qvtest::WriteFile(home_ / "local/ja_JP/mst_timezone.txt",
                          "JST=Tokyo\r\nUTC=Coordinated Universal Time\r\n");
        ASSERT_EQ(
            Db().Exec("DELETE FROM LTM_TIMEZONE; DELETE FROM TM_SETTING; DELETE FROM TM_MASK_ADDRESS;"
                      "DELETE FROM TM_LOGIN_SETTING;"
                      "INSERT INTO LTM_TIMEZONE (id, TIME_OFFSET) VALUES ('JST', '+0900'), ('UTC', '+0000')"),
            "");
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        diag_.Clear();
    }
    void TearDown() override {
        comDBRollback(0);
        app_->Close();
        app_->DeleteGlobal();
        unsetenv("REMOTE_ADDR");
    }

    DiagCapture diag_;
    qvtest::TempDir home_;
    ChatIoObjApp* app_ = nullptr;
};

TEST_F(SharedRecordsDb, TimeZonesAreFoundInTheIndexLoadedOnce) {
    EXPECT_EQ(app_->TimeZoneIndex(), nullptr);
    const char* jst = app_->FindTimeZone("jst");
    ASSERT_NE(jst, nullptr);
    EXPECT_STREQ(jst, "JST") << "the table's spelling";
    CXioCIndexTimeZone* index = app_->TimeZoneIndex();
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->GetCount(), 2);
    EXPECT_STREQ(index->GetItem(0)->GetId(), "UTC");
    EXPECT_STREQ(index->GetItem(1)->GetDisplayName(), "(UTC+09:00) Tokyo");

    // Kept: a zone added later is not seen until the index is made again.
    ASSERT_EQ(Db().Exec("INSERT INTO LTM_TIMEZONE (id, TIME_OFFSET) VALUES ('EST', '-0500')"), "");
    EXPECT_EQ(app_->FindTimeZone("EST"), nullptr);
    EXPECT_TRUE(diag_.Logged("[CMSioObjApp_LocalInfo:334]tzid[EST]"));
    EXPECT_EQ(app_->TimeZoneIndex(), index);
    diag_.Clear();
    EXPECT_EQ(app_->FindTimeZone(""), nullptr);
    EXPECT_EQ(app_->FindTimeZone(nullptr), nullptr);
    EXPECT_TRUE(DiagCapture::Lines().empty());

    // EST has no name line: the load fails, nothing is kept, and once the
    // name is there the next lookup loads the index again.
    app_->FreeTimeZoneIndex();
    EXPECT_EQ(app_->FindTimeZone("JST"), nullptr);
    EXPECT_TRUE(diag_.Logged("[CMSioObjApp_LocalInfo:71]ret[-70012]"));
    EXPECT_TRUE(diag_.Logged("[CMSioObjApp_LocalInfo][153]ret[-70012]"));
    EXPECT_TRUE(diag_.Logged("[CMSioObjApp_LocalInfo][321]ret[-70012]"));
    EXPECT_EQ(app_->TimeZoneIndex(), nullptr);
    qvtest::WriteFile(home_ / "local/ja_JP/mst_timezone.txt", "JST=Tokyo\nUTC=UTC\nEST=New York\n");
    EXPECT_STREQ(app_->FindTimeZone("est"), "EST");

    app_->Close();
    EXPECT_EQ(app_->TimeZoneIndex(), nullptr);
    app_->Close();
}

TEST_F(SharedRecordsDb, ASettingsWriteChecksItsTimeZoneAgainstTheTable) {
    AppIoSetting settings;
    ASSERT_EQ(settings.SetField("full_browser_path", "https://host/app"), 0);
    ASSERT_EQ(settings.SetField("time_zone_id", "utc"), 0);
    EXPECT_EQ(settings.ValidateForWrite(nullptr), 0);
    ASSERT_EQ(settings.SetField("time_zone_id", "PST"), 0);
    EXPECT_EQ(settings.ValidateForWrite(nullptr), appcode::kUnknownTimeZone);
}

TEST_F(SharedRecordsDb, LoginSettingsAreLoadedOnFirstUseAndKeptUntilClose) {
    AppIoLoginSetting* empty = app_->GetLoginSetting();
    ASSERT_NE(empty, nullptr) << "an empty table is no error";
    EXPECT_STREQ(empty->LoginKind().Get(), "n");
    app_->DeleteLoginSetting();

    ASSERT_EQ(Db().Exec("INSERT INTO TM_LOGIN_SETTING (login_kind, pass_digit_credit) VALUES ('i', 2)"), "");
    AppIoLoginSetting* policy = app_->GetLoginSetting();
    ASSERT_NE(policy, nullptr);
    EXPECT_STREQ(policy->LoginKind().Get(), "i");
    EXPECT_EQ(policy->CheckPassword("abc1", nullptr), appcode::kTooFewDigits);
    EXPECT_EQ(app_->GetLoginSetting(), policy) << "kept";
    AppContext* context = appContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetLoginSetting(), policy) << "the records reach it through the context";
    app_->DeleteLoginSetting();

    // A load that fails keeps no record: its empty policy would pass every
    // password. Asked again once the table is back, the row is read.
    comDBRollback(0);
    ASSERT_EQ(Db().Exec("ALTER TABLE TM_LOGIN_SETTING RENAME TO tm_login_setting_away"), "");
    EXPECT_EQ(app_->GetLoginSetting(), nullptr);
    EXPECT_TRUE(DiagCapture::AnyLineHas("[CMSioObjApp_LoginSetting:36] ret=["));
    comDBRollback(0);
    ASSERT_EQ(Db().Exec("ALTER TABLE tm_login_setting_away RENAME TO TM_LOGIN_SETTING"), "");
    AppIoLoginSetting* again = app_->GetLoginSetting();
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->PassDigitCredit().Get(), "2");
}

// Login settings that cannot be read are no empty policy: a write that
// sets a password fails and writes nothing; an empty table is still no
// policy.
TEST_F(SharedRecordsDb, ANewPasswordIsRefusedWhileTheLoginSettingsCannotBeRead) {
    comSetStoredPwdPassSource([]() -> const char* { return "0123456789abcdef"; });
    ASSERT_EQ(Db().Exec("DELETE FROM TM_GROUP_USER; DELETE FROM TM_USER;"
                        " INSERT INTO TM_LOGIN_SETTING (login_kind, pass_requisite_min) VALUES ('n', 8)"),
              "");
    auto insert = [](const char* name, const char* pass) {
        CQ5User u;
        EXPECT_EQ(u.SetField("name", name), 0);
        EXPECT_EQ(u.SetField("pass", pass), 0);
        int r = u.InsertUser(nullptr, nullptr);
        if (r == 0) {
            EXPECT_EQ(comDBCommit(), 0);
        } else {
            comDBRollback(0);
        }
        return r;
    };
    EXPECT_EQ(insert("Short", "abc"), appcode::kPasswordTooShort);
    ASSERT_EQ(insert("Ann", "Long#enough1"), 0);
    const std::string ann = Db().Query("SELECT id FROM TM_USER WHERE name_ = 'Ann'");
    const std::string stored = Db().Query("SELECT pass_ FROM TM_USER WHERE name_ = 'Ann'");
    ASSERT_FALSE(ann.empty());

    app_->DeleteLoginSetting();
    comDBRollback(0);
    ASSERT_EQ(Db().Exec("ALTER TABLE TM_LOGIN_SETTING RENAME TO tm_login_setting_away"), "");
    for (const char* pass : {"abc", "Long#enough2"}) {
        const int r = insert("Bob", pass);
        EXPECT_LT(r, 0) << pass;
        EXPECT_EQ(r, app_->LoginSettingFailure()) << pass << ": the code of the failed load";
    }
    EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_USER WHERE name_ = 'Bob'"), "0");

    CQ5User update;
    ASSERT_EQ(update.SetField("name", "Ann B"), 0);
    ASSERT_EQ(update.SetField("pass", "Long#enough3"), 0);
    EXPECT_NE(update.UpdateUser(ann.c_str(), nullptr, nullptr, false), 0);
    comDBRollback(0);
    CQ5User change;
    EXPECT_NE(change.ChangePassword(ann.c_str(), "Long#enough4", nullptr), 0);
    comDBRollback(0);
    EXPECT_EQ(Db().Query("SELECT name_ || ' ' || pass_ FROM TM_USER WHERE id = '" + ann + "'"), "Ann " + stored);

    // Back, but empty: no policy.
    ASSERT_EQ(Db().Exec("ALTER TABLE tm_login_setting_away RENAME TO TM_LOGIN_SETTING;"
                        " DELETE FROM TM_LOGIN_SETTING"),
              "");
    EXPECT_EQ(insert("Cid", "abc"), 0);
    EXPECT_EQ(app_->LoginSettingFailure(), 0);
    comSetStoredPwdPassSource(nullptr);
}

TEST_F(SharedRecordsDb, ErrorNumbersOfThePasswordRulesShowTheirPolicyNumber) {
    ASSERT_EQ(
        Db().Exec("INSERT INTO TM_LOGIN_SETTING (pass_digit_credit, pass_upper_credit, pass_lower_credit,"
                  " pass_other_credit, pass_different_modify, pass_requisite_min)"
                  " VALUES (3, 4, 5, 6, 7, 8)"),
        "");
    ChatBatTallyroom batch;
    const char tmpl[] = "at least {{number}}";
    struct Case {
        int code;
        const char* tmpl;
        const char* text;
    } cases[] = {
        {appcode::kTooFewDigits, tmpl, "at least 3"},
        {appcode::kTooFewUpper, tmpl, "at least 4"},
        {appcode::kTooFewLower, tmpl, "at least 5"},
        {appcode::kTooFewSymbols, tmpl, "at least 6"},
        {appcode::kTooFewChanged, tmpl, "at least 7"},
        {appcode::kPasswordTooShort, tmpl, "-1057"},  // not one of the expanded codes
        {-1000004, tmpl, "-1000004"},
        {appcode::kTooFewDigits, nullptr, "-1063"},
    };
    for (const Case& c : cases) {
        char out[64];
        batch.FormatErrorNumber(c.tmpl, c.code, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.code;
    }
    // The text is cut to the buffer.
    char small[6];
    batch.FormatErrorNumber(tmpl, appcode::kTooFewDigits, small, sizeof small);
    EXPECT_STREQ(small, "at le");
}

TEST_F(SharedRecordsDb, TheClientAddressIsClassifiedOncePerProcess) {
    unsigned char flag = 9;
    EXPECT_EQ(app_->GetClientAddressFlag(nullptr), -99);
    EXPECT_EQ(app_->GetClientAddressFlag(&flag), -99) << "no settings record yet";
    ASSERT_EQ(Db().Exec("INSERT INTO TM_SETTING (external_ip) VALUES ('1');"
                        "INSERT INTO TM_MASK_ADDRESS (id) VALUES ('192.168.1.*'), ('::1')"),
              "");
    ASSERT_EQ(app_->LoadSettings(), 0);
    setenv("REMOTE_ADDR", "192.168.1.7", 1);
    ASSERT_EQ(app_->GetClientAddressFlag(&flag), 0);
    EXPECT_EQ(flag, 1) << "matched, and external_ip 1";
    // Computed once: another address, or other masks, change nothing.
    setenv("REMOTE_ADDR", "10.0.0.1", 1);
    ASSERT_EQ(Db().Exec("DELETE FROM TM_MASK_ADDRESS"), "");
    ASSERT_EQ(app_->GetClientAddressFlag(&flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(Db().Exec("INSERT INTO TM_MASK_ADDRESS (id) VALUES ('192.168.1.*'), ('::1')"), "");

    // Each process asks once: new application objects.
    struct Case {
        const char* address;  // nullptr: unset
        unsigned char flag;
    } cases[] = {
        {"::1", 1},          // no dot: IPv6, matched by ::1
        {"::2", 0},          // IPv6, no mask
        {"192.168.2.1", 0},  // IPv4, no mask
        {"0:0:0:0:0:0:0:1", 1},
        // An IPv4 client as a dual-stack listener reports it: the IPv4 masks
        // apply to it.
        {"::ffff:192.168.1.7", 1},
        {"::ffff:c0a8:107", 1},
        {"::ffff:8.8.1.7", 0},
        {nullptr, 1},  // no address: not a valid one, external
    };
    for (const Case& c : cases) {
        app_->Close();
        app_->DeleteGlobal();
        app_ = new ChatIoObjApp();
        CMSioObjApp::SetGlobal(app_);
        app_->SetDefaults();
        app_->SetHomeDir(home_.path().c_str());
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        ASSERT_EQ(app_->LoadSettings(), 0);
        if (c.address) {
            setenv("REMOTE_ADDR", c.address, 1);
        } else {
            unsetenv("REMOTE_ADDR");
        }
        flag = 9;
        ASSERT_EQ(app_->GetClientAddressFlag(&flag), 0) << (c.address ? c.address : "unset");
        EXPECT_EQ(flag, c.flag) << (c.address ? c.address : "unset");
    }
}

TEST(ErrorNumbers, WithoutAnApplicationObjectTheCodeIsShown) {
    DiagCapture diag;
    ASSERT_EQ(CMSioObjApp::Global(), nullptr);
    ChatBatTallyroom batch;
    char out[16];
    batch.FormatErrorNumber("at least {{number}}", appcode::kTooFewDigits, out, sizeof out);
    EXPECT_STREQ(out, "-1063");
    EXPECT_TRUE(diag.Logged("[CMSioObjApp_LoginSetting:23]"));
}

}  // namespace
