// The system settings as a run sees them: the language of TM_SETTING decides
// which catalogue a failed run's status message comes from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2ehome.h"
#include "support/pgfixture.h"
#include "support/runprog.h"

namespace {

using qvtest::RunProgram;

const char kJapaneseText[] = "A database statement failed; the run stopped there.";
const char kEnglishText[] = "The database refused a statement (en_US catalogue).";

class Settings : public qvtest::PgTest {
protected:
    void SetUp() override {
        qvtest::PgTest::SetUp();
        if (HasFatalFailure()) return;
        // Every recount UPDATE fails, so the run ends with -1000006.
        ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT, TM_SETTING;"
                            "INSERT INTO TM_CHAT (id, total_size) VALUES ('room1', 1);"
                            "CREATE OR REPLACE FUNCTION e2e_settings_fail_fn() RETURNS trigger AS $$ BEGIN"
                            " RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql;"
                            "DROP TRIGGER IF EXISTS e2e_settings_fail ON TM_CHAT;"
                            "CREATE TRIGGER e2e_settings_fail BEFORE UPDATE ON TM_CHAT"
                            " FOR EACH ROW EXECUTE FUNCTION e2e_settings_fail_fn();"),
                  "");
    }
    void TearDown() override { Db().Exec("DROP TRIGGER IF EXISTS e2e_settings_fail ON TM_CHAT"); }

    std::string Status() { return qvtest::ReadFile(qvtest::StatusPath(home_.path())); }

    qvtest::TempDir home_;
};

TEST_F(Settings, FailedRunSpeaksTheLanguageOfTheSettings) {
    struct Case {
        const char* what;
        const char* insert;  // the TM_SETTING row ("" for none)
        const char* text;    // the status message
    };
    const Case cases[] = {
        {"no settings row", "", kJapaneseText},
        {"Japanese", "INSERT INTO TM_SETTING (time_zone_id, language_id) VALUES ('JST', 'ja_JP')", kJapaneseText},
        {"English", "INSERT INTO TM_SETTING (time_zone_id, language_id) VALUES ('JST', 'en_US')", kEnglishText},
        {"English with trailing blanks",
         "INSERT INTO TM_SETTING (time_zone_id, language_id) VALUES ('JST', 'en_US  ')", kEnglishText},
        {"empty language", "INSERT INTO TM_SETTING (time_zone_id, language_id) VALUES ('JST', '')", kJapaneseText},
        // The folder's spelling, as the language list gives it.
        {"English in another case", "INSERT INTO TM_SETTING (time_zone_id, language_id) VALUES ('JST', 'EN_us')",
         kEnglishText},
        {"Japanese in another case", "INSERT INTO TM_SETTING (time_zone_id, language_id) VALUES ('JST', 'ja_jp')",
         kJapaneseText},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Db().Exec(std::string("DELETE FROM TM_SETTING;") + c.insert), "") << c.what;
        qvtest::MakeHome(home_.path(), Db().Params());
        qvtest::RunResult r = RunProgram(QV_PROGRAM, {"-h", home_.path()});
        EXPECT_EQ(r.exitCode, 0) << c.what;
        const std::string status = Status();
        EXPECT_NE(status.find(std::string("result=-1000006\r\nmessage=") + c.text + "\r\n"), std::string::npos)
            << c.what << "\n"
            << status;
        // The failed page was rolled back.
        EXPECT_EQ(Db().Query("SELECT total_size FROM TM_CHAT WHERE id = 'room1'"), "1") << c.what;
    }
}

// The settings are read at start-up; a table that cannot be read fails
// OpenDB, so no room is touched. The run is connected but has no language
// from the settings: its message and result line speak the language of
// "deflang", as a run without a connection does, else ja_JP.
TEST_F(Settings, UnreadableSettingsTableStopsTheRunInTheDefaultLanguage) {
    ASSERT_EQ(Db().Exec("DROP TRIGGER IF EXISTS e2e_settings_fail ON TM_CHAT"), "");
    const std::string role = "qv_e2e_nosettings_" + std::to_string(getpid());
    struct Case {
        const char* what;
        const char* away;      // makes TM_SETTING unreadable
        const char* back;      // undoes it
        bool ownRole;          // the run connects as a role without grants
        const char* deflang;   // data/deflang ("" for no file)
        const char* text;      // the status message and the result line's text
    };
    const Case cases[] = {
        {"table dropped, deflang en_US", "ALTER TABLE TM_SETTING RENAME TO TM_SETTING_AWAY",
         "ALTER TABLE TM_SETTING_AWAY RENAME TO TM_SETTING", false, "deflang=en_US\r\n", kEnglishText},
        {"table dropped, no deflang", "ALTER TABLE TM_SETTING RENAME TO TM_SETTING_AWAY",
         "ALTER TABLE TM_SETTING_AWAY RENAME TO TM_SETTING", false, "", kJapaneseText},
        {"no grant, deflang en_US", "", "", true, "deflang=en_US\r\n", kEnglishText},
    };
    ASSERT_EQ(Db().Exec("CREATE ROLE " + role + " LOGIN PASSWORD 'noSettings1'"), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.away) {
            ASSERT_EQ(Db().Exec(c.away), "");
        }
        qvtest::TempDir home;
        qvtest::PgParams p = Db().Params();
        if (c.ownRole) {
            p.user = role;
            p.password = "noSettings1";
        }
        qvtest::MakeHome(home.path(), p);
        const std::string deflang = home.path() + "/data/deflang";
        if (*c.deflang) {
            qvtest::WriteFile(deflang, c.deflang);
        } else {
            std::filesystem::remove(deflang);
        }
        RunProgram(QV_PROGRAM, {"-h", home.path()});
        if (*c.back) {
            EXPECT_EQ(Db().Exec(c.back), "");
        }
        const std::string status = qvtest::ReadFile(qvtest::StatusPath(home.path()));
        EXPECT_NE(status.find(std::string("result=-1000006\r\nmessage=") + c.text + "\r\n"), std::string::npos)
            << status;
        const std::string logDir = home.path() + "/data/tmp/log/error";
        const std::vector<std::string> logs = qvtest::ListFiles(logDir);
        ASSERT_EQ(logs.size(), 1u) << ::testing::PrintToString(logs);
        const std::string log = qvtest::ReadFile(logDir + "/" + logs[0]);
        EXPECT_NE(log.find(std::string(" ERROR[] -1000006:E:") + c.text + "\r\r\n"), std::string::npos) << log;
        EXPECT_EQ(Db().Query("SELECT total_size FROM TM_CHAT WHERE id = 'room1'"), "1");
    }
    Db().Exec("DROP ROLE " + role);
}

}  // namespace
