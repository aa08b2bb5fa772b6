// The system settings as a run sees them: the language of TM_SETTING decides
// which catalogue a failed run's status message comes from.
#include <gtest/gtest.h>

#include <string>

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

TEST_F(Settings, UnreadableSettingsTableStopsTheRunBeforeTheRecount) {
    // The settings are read at start-up; a table that cannot be read fails
    // OpenDB, so no room is touched.
    ASSERT_EQ(Db().Exec("DROP TRIGGER IF EXISTS e2e_settings_fail ON TM_CHAT;"
                        "ALTER TABLE TM_SETTING RENAME TO TM_SETTING_AWAY"),
              "");
    qvtest::MakeHome(home_.path(), Db().Params());
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    Db().Exec("ALTER TABLE TM_SETTING_AWAY RENAME TO TM_SETTING");
    const std::string status = Status();
    EXPECT_NE(status.find("result=-1000006\r\n"), std::string::npos) << status;
    EXPECT_EQ(Db().Query("SELECT total_size FROM TM_CHAT WHERE id = 'room1'"), "1");
}

}  // namespace
