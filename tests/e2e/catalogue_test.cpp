// The texts a failed run reports come from the language's message catalogue.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/e2ehome.h"
#include "support/pgfixture.h"
#include "support/runprog.h"

namespace {

using qvtest::RunProgram;

class Catalogue : public qvtest::PgTest {
protected:
    // A home whose database refuses the connection.
    void MakeRefusingHome() {
        qvtest::PgParams p = Db().Params();
        p.port = "1";
        qvtest::MakeHome(home_.path(), p);
    }
    std::string Status() { return qvtest::ReadFile(qvtest::StatusPath(home_.path())); }
    std::string ErrorLog() {
        const std::string dir = home_.path() + "/data/tmp/log/error";
        std::vector<std::string> files = qvtest::ListFiles(dir);
        return files.size() == 1 ? qvtest::ReadFile(dir + "/" + files[0]) : "";
    }
    qvtest::TempDir home_;
};

TEST_F(Catalogue, FailedConnectionIsReportedWithTheCatalogueText) {
    MakeRefusingHome();
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    const std::string text = "Could not connect to the database. Check the database settings.";
    EXPECT_NE(Status().find("result=-1000001\r\nmessage=" + text + "\r\n"), std::string::npos) << Status();
    EXPECT_NE(ErrorLog().find(" ERROR[] -1000001:E:" + text + "\r\r\n"), std::string::npos) << ErrorLog();
}

TEST_F(Catalogue, WithoutAConnectionTheDefaultLanguageSpeaks) {
    MakeRefusingHome();
    qvtest::WriteFile(home_.path() + "/local/en_GB/message", "-1000001=F:No database, said in the other language.\r\n");
    qvtest::WriteFile(home_.path() + "/data/deflang", "deflang=en_GB\r\n");
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    EXPECT_NE(Status().find("message=No database, said in the other language.\r\n"), std::string::npos) << Status();
    EXPECT_NE(ErrorLog().find("ERROR[] -1000001:F:No database, said in the other language."), std::string::npos);
}

TEST_F(Catalogue, DefaultLanguageInAnotherCaseTakesTheListsSpelling) {
    MakeRefusingHome();
    qvtest::WriteFile(home_.path() + "/data/deflang", "deflang=EN_US\r\n");
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    EXPECT_NE(Status().find("message=The database refused the connection. Check its settings.\r\n"), std::string::npos)
        << Status();
}

TEST_F(Catalogue, UnusableDefaultLanguageFallsBack) {
    // A "deflang" that would lead outside the language directories is no language.
    MakeRefusingHome();
    qvtest::WriteFile(home_.path() + "/data/deflang", "deflang=../../data\r\n");
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    EXPECT_NE(Status().find("message=Could not connect to the database."), std::string::npos) << Status();
}

// A statement cancelled by the server's time-out ends the run with -1000010
// (a change) or -1000011 (a query), a room whose sizes add up past a bigint
// with -63; the catalogues had no text for them.
TEST_F(Catalogue, TimeOutsAndATooLargeSumAreReportedWithTheirTexts) {
    struct Case {
        const char* what;
        const char* setup;
        const char* undo;
        const char* result;
        const char* text;
    };
    const char* kCancel =
        "CREATE OR REPLACE FUNCTION e2e_cancel() RETURNS boolean AS $$ BEGIN"
        " RAISE EXCEPTION 'canceling statement due to statement timeout' USING ERRCODE = 'query_canceled';"
        " END $$ LANGUAGE plpgsql;"
        "CREATE OR REPLACE FUNCTION e2e_cancel_fn() RETURNS trigger AS $$ BEGIN"
        " PERFORM e2e_cancel(); RETURN NEW; END $$ LANGUAGE plpgsql;";
    const Case cases[] = {
        {"the UPDATE of a room",
         "CREATE TRIGGER e2e_cancel BEFORE UPDATE ON TM_CHAT FOR EACH ROW EXECUTE FUNCTION e2e_cancel_fn();",
         "DROP TRIGGER e2e_cancel ON TM_CHAT;", "-1000010",
         "A database change or lock wait took longer than the statement time-out (dbtimeout); the run stopped there."},
        {"the SELECT of a page",
         "ALTER TABLE TM_CHAT RENAME TO e2e_chat; CREATE VIEW TM_CHAT AS SELECT * FROM e2e_chat WHERE e2e_cancel();",
         "DROP VIEW TM_CHAT; ALTER TABLE e2e_chat RENAME TO TM_CHAT;", "-1000011",
         "A database query took longer than the statement time-out (dbtimeout); the run stopped there."},
        {"a room's sum past a bigint",
         "INSERT INTO TT_CHAT_MSG (id, chat_id, message_size) VALUES ('e2e_big1', 'room1', 9000000000000000000),"
         " ('e2e_big2', 'room1', 9000000000000000000);",
         "DELETE FROM TT_CHAT_MSG WHERE id LIKE 'e2e_big%';", "-63",
         "A number is too large for its column (a room's total size beyond the range of a bigint); the run stopped"
         " there."},
    };
    ASSERT_EQ(Db().Exec(std::string("TRUNCATE TM_CHAT; INSERT INTO TM_CHAT (id) VALUES ('room1');") + kCancel), "");
    for (const Case& c : cases) {
        ASSERT_EQ(Db().Exec(c.setup), "") << c.what;
        qvtest::TempDir home;
        qvtest::MakeHome(home.path(), Db().Params());
        RunProgram(QV_PROGRAM, {"-h", home.path()});
        ASSERT_EQ(Db().Exec(c.undo), "") << c.what;
        const std::string status = qvtest::ReadFile(qvtest::StatusPath(home.path()));
        EXPECT_NE(status.find(std::string("result=") + c.result + "\r\nmessage=" + c.text + "\r\n"),
                  std::string::npos)
            << c.what << "\n" << status;
    }
}

TEST_F(Catalogue, UnknownCodeIsReportedWithItsNumber) {
    // No catalogue at all: the code stands for its own text.
    MakeRefusingHome();
    qvtest::WriteFile(home_.path() + "/local/ja_JP/message", "");
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    EXPECT_NE(Status().find("result=-1000001\r\nmessage=-1000001\r\n"), std::string::npos) << Status();
    EXPECT_NE(ErrorLog().find("ERROR[] -1000001: :-1000001\r\r\n"), std::string::npos) << ErrorLog();
}

// The result and message lines of a status file ("" without them).
std::string ResultLines(const std::string& status) {
    size_t at = status.find("result=");
    size_t end = status.find("\r\n", status.find("message=", at == std::string::npos ? 0 : at));
    return (at == std::string::npos || end == std::string::npos) ? "" : status.substr(at, end + 2 - at);
}

// A catalogue, a word file or "deflang" that is no text file (a FIFO that
// no one writes, a device without end, a file far too large) is refused as
// it is opened: the run ends and reports as it does without that file.
TEST_F(Catalogue, OperatorFilesThatAreNoTextFilesCountAsMissing) {
    namespace fs = std::filesystem;
    enum Kind { kMissing, kFifo, kDevice, kHuge };
    const char* const kKinds[] = {"missing", "FIFO", "device", "huge"};
    struct Case {
        const char* file;
        std::vector<Kind> kinds;
    };
    const Case cases[] = {
        {"local/ja_JP/message", {kFifo, kDevice, kHuge}},
        {"data/deflang", {kFifo, kDevice}},
        {"local/ja_JP/com", {kFifo, kDevice}},
        {"page/lang/ja_JP/login", {kFifo}},
    };
    qvtest::PgParams refusing = Db().Params();
    refusing.port = "1";
    // The result lines of a run with file in place as kind.
    auto runWith = [&](const std::string& file, Kind kind) {
        qvtest::TempDir home;
        qvtest::MakeHome(home.path(), refusing);
        const std::string path = home.path() + "/" + file;
        fs::remove(path);
        if (kind == kFifo && mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path;
        if (kind == kDevice) fs::create_symlink("/dev/zero", path);
        if (kind == kHuge) {
            qvtest::WriteFile(path, "-1000001=E:a text past the end of the reader's bound\r\n");
            fs::resize_file(path, (size_t{64} << 20) + 1);
        }
        RunProgram(QV_PROGRAM, {"-h", home.path()});
        return ResultLines(qvtest::ReadFile(qvtest::StatusPath(home.path())));
    };
    for (const Case& c : cases) {
        const std::string expect = runWith(c.file, kMissing);
        ASSERT_NE(expect, "") << c.file;
        for (Kind kind : c.kinds) EXPECT_EQ(runWith(c.file, kind), expect) << c.file << " as " << kKinds[kind];
    }
}

}  // namespace
