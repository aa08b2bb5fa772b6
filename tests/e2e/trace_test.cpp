// The database trace of a real run: the configured trace file gets the run's
// statements and events, a slow statement also goes to its ".warn" file, and
// the com log stays on the trace file for the rest of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/datenow.h"
#include "support/e2ehome.h"
#include "support/pgfixture.h"
#include "support/runprog.h"

namespace {

// The one file of dir whose name starts with prefix and ends with suffix; ""
// when there is none or more than one.
std::string OnlyFile(const std::string& dir, const std::string& prefix, const std::string& suffix) {
    std::string found;
    int n = 0;
    for (const std::string& f : qvtest::ListFiles(dir)) {
        if (f.rfind(prefix, 0) == 0 && f.size() >= prefix.size() + suffix.size() &&
            f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found = dir + "/" + f;
            ++n;
        }
    }
    return n == 1 ? found : "";
}

// Lines without their time stamps; the elapsed milliseconds of a timed line
// become "N". *stamped: every line had its stamp and ended in CR LF.
std::vector<std::string> Lines(const std::string& bytes, bool* stamped) {
    static const std::regex kStamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
    static const std::regex kTimed(R"(^(\[WARN\] )?\d+ ")");
    std::vector<std::string> out;
    *stamped = true;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos) {
            *stamped = false;
            end = bytes.size();
        }
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 2;
        std::smatch m;
        if (std::regex_search(line, m, kStamp)) {
            line = m.suffix();
        } else {
            *stamped = false;
        }
        if (std::regex_search(line, m, kTimed)) line = std::string(m[1]) + "N \"" + std::string(m.suffix());
        out.push_back(line);
    }
    return out;
}

class Trace : public qvtest::PgTest {
protected:
    void SetUp() override {
        qvtest::PgTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT, TT_CHAT_MSG;"
                            "INSERT INTO TM_CHAT (id, total_size) VALUES ('r00001', 1), ('r00002', 1), ('r00003', 1);"
                            "INSERT INTO TT_CHAT_MSG (id, chat_id, message_size) VALUES ('m1', 'r00002', 42);"
                            // The second room's UPDATE takes 150 ms.
                            "CREATE OR REPLACE FUNCTION e2e_slow_fn() RETURNS trigger AS $$ BEGIN"
                            " IF NEW.id = 'r00002' THEN PERFORM pg_sleep(0.15); END IF; RETURN NEW; END $$"
                            " LANGUAGE plpgsql;"
                            "DROP TRIGGER IF EXISTS e2e_slow ON TM_CHAT;"
                            "CREATE TRIGGER e2e_slow BEFORE UPDATE ON TM_CHAT FOR EACH ROW"
                            " EXECUTE FUNCTION e2e_slow_fn();"),
                  "");
    }
    void TearDown() override { Db().Exec("DROP TRIGGER IF EXISTS e2e_slow ON TM_CHAT"); }

    qvtest::TempDir home_;
    qvtest::TempDir logs_;
};

TEST_F(Trace, RunIsTracedAndTheComLogStaysOnTheTraceFile) {
    const std::string traceName = "trace_" + qvtest::DateNow(true);
    // The com log is on from the start ("longtime" also switches on the
    // connection's slow-statement warning, a com-log line).
    const std::string comName = "com_longtime_" + qvtest::DateNow(false, 9 * 3600);
    qvtest::MakeHome(home_.path(), Db().Params(),
                     "\"tracefname\": " + qvtest::JsonString(logs_ / (traceName + ".txt")) +
                         ", \"errlogfname\": " + qvtest::JsonString(logs_ / (comName + ".txt")));
    qvtest::RunResult r = qvtest::RunProgram(QV_PROGRAM, {"-h", home_.path()});
    EXPECT_EQ(r.exitCode, 0);
    std::string status = qvtest::ReadFile(qvtest::StatusPath(home_.path()));
    EXPECT_NE(status.find("result=0\r\n"), std::string::npos) << status;
    EXPECT_EQ(Db().Query("SELECT total_size FROM TM_CHAT WHERE id = 'r00002'"), "42");

    // The per-run names: the configured name up to ".txt", "_", the program name.
    const std::string trace = OnlyFile(logs_.path(), traceName + "_chatBatTallyroom_", ".txt");
    ASSERT_NE(trace, "") << ::testing::PrintToString(qvtest::ListFiles(logs_.path()));
    const std::string update =
        "N \"UPDATE TM_CHAT SET total_size = (COALESCE((SELECT SUM(message_size) FROM TT_CHAT_MSG WHERE chat_id"
        " = $1), 0) + COALESCE((SELECT SUM(file_size) FROM TT_FILE WHERE chat_id = $1), 0) + COALESCE((SELECT"
        " SUM(file_size) FROM TT_TASK a JOIN TT_ATTACH_TASK b ON a.id = b.id WHERE chat_id = $1), 0) +"
        " COALESCE((SELECT SUM(file_size) FROM TT_SCHEDULE a JOIN TT_ATTACH_SCHEDULE b ON a.id = b.id WHERE"
        " chat_id = $1), 0) + COALESCE((SELECT SUM(file_size) FROM TT_CHAT_INFO a JOIN TT_ATTACH_CHATINFO b ON"
        " a.id = b.id WHERE chat_id = $1), 0)) WHERE id = $1\"";

    bool stamped = false;
    std::vector<std::string> lines = Lines(qvtest::ReadFile(trace), &stamped);
    EXPECT_TRUE(stamped);
    // In this order, with whatever else the run does in between.
    const std::vector<std::string> want = {
        "N \"DB open\"",
        "SET statement_timeout TO 30000",
        "N \"SELECT id FROM TM_CHAT ORDER BY id LIMIT 100\"",
        "TranBegin",
        update,
        "param=[r00001]",
        update,
        "param=[r00002]",
        // The connection's warning, written through the com log after the
        // trace line: it lands in the trace file, not in the com-log file.
        "[WARN] " + update,
        update,
        "param=[r00003]",
        "commit",
        "N \"DB close\"",
    };
    size_t at = 0;
    for (const std::string& w : want) {
        while (at < lines.size() && lines[at] != w) ++at;
        ASSERT_LT(at, lines.size()) << "missing in order: " << w << "\n" << qvtest::ReadFile(trace);
        ++at;
    }
    // The password of the database is in no line.
    const std::string& password = Db().Params().password;
    if (!password.empty()) {
        EXPECT_EQ(qvtest::ReadFile(trace).find(password), std::string::npos);
    }

    // The slow UPDATE in the ".warn" file. On a loaded machine another
    // statement may cross the 100 ms threshold too, but every line there is
    // one of the run's traced statements.
    const std::string warn = OnlyFile(logs_.path(), traceName + "_chatBatTallyroom_", ".txt.warn");
    ASSERT_EQ(warn, trace + ".warn");
    const std::vector<std::string> warned = Lines(qvtest::ReadFile(warn), &stamped);
    EXPECT_NE(std::find(warned.begin(), warned.end(), update), warned.end());
    for (const std::string& w : warned)
        EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w;
    EXPECT_TRUE(stamped);

    // The com-log file lost the target to the trace: it holds none of the
    // connection's lines.
    const std::string com = OnlyFile(logs_.path(), comName + "_chatBatTallyroom_", ".txt");
    if (!com.empty()) {
        std::string text = qvtest::ReadFile(com);
        EXPECT_EQ(text.find("[WARN]"), std::string::npos) << text;
        EXPECT_EQ(text.find("DB "), std::string::npos) << text;
    }
}

// A run that could not connect wrote the connection's error block into a
// com log of its own, or nowhere without errlogfname, while a run that had
// connected wrote its lines into the trace. With a trace the com log's
// lines go there from the first one: the block of the refused connect
// stands in the trace before the trace's own line of the failed open, and
// no com-log file is written.
TEST_F(Trace, AFailedConnectWritesTheComLogsLinesIntoTheTrace) {
    const std::string traceName = "trace_" + qvtest::DateNow(true);
    const std::string comName = "com_" + qvtest::DateNow(false, 9 * 3600);
    const struct {
        const char* what;
        bool comLog;
    } cases[] = {{"errlogfname as well", true}, {"tracefname alone", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir home;
        qvtest::TempDir logs;
        qvtest::PgParams p = Db().Params();
        p.port = "1";  // nothing listens there
        std::string members =
            "\"retrycnt\": 1, \"tracefname\": " + qvtest::JsonString(logs / (traceName + ".txt"));
        if (c.comLog) members += ", \"errlogfname\": " + qvtest::JsonString(logs / (comName + ".txt"));
        qvtest::MakeHome(home.path(), p, members);
        qvtest::RunResult r = qvtest::RunProgram(QV_PROGRAM, {"-h", home.path()});
        EXPECT_EQ(r.exitCode, 0);
        std::string status = qvtest::ReadFile(qvtest::StatusPath(home.path()));
        EXPECT_NE(status.find("result=-1000001\r\n"), std::string::npos) << status;

        const std::vector<std::string> files = qvtest::ListFiles(logs.path());
        EXPECT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
        const std::string trace = OnlyFile(logs.path(), traceName + "_chatBatTallyroom_", ".txt");
        ASSERT_NE(trace, "") << ::testing::PrintToString(files);
        const std::string text = qvtest::ReadFile(trace);
        bool stamped = false;
        const std::vector<std::string> lines = Lines(text, &stamped);
        auto at = [&lines](const std::string& begin) {
            size_t i = 0;
            while (i < lines.size() && lines[i].rfind(begin, 0) != 0) ++i;
            return i;
        };
        const size_t block = at("ErrorMsg   [connection to server at");
        const size_t failed = at("N \"DB open error\"");
        EXPECT_LT(block, lines.size()) << text;
        EXPECT_LT(failed, lines.size()) << text;
        EXPECT_LT(block, failed) << text;
    }
}

// A trace whose folder does not exist cannot take the com log: the com
// log's lines stay in the configured com log, the server's refusal of a
// connect and of a statement of a connected run among them, and the
// missing folder is not made.
TEST_F(Trace, ATraceThatCannotBeOpenedLeavesTheComLogWhereItWasConfigured) {
    const std::string traceName = "trace_" + qvtest::DateNow(true);
    const std::string comName = "com_" + qvtest::DateNow(false, 9 * 3600);
    const struct {
        const char* what;
        bool wrongPassword;   // else TM_SETTING is renamed away
        const char* result;
        const char* refusal;  // the server's text in the com log's error block
    } cases[] = {
        {"wrong password", true, "result=-1000001\r\n", "password authentication failed"},
        {"statement refused", false, "result=-1000006\r\n", "relation \"tm_setting\" does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir home;
        qvtest::TempDir logs;
        qvtest::PgParams p = Db().Params();
        if (c.wrongPassword) p.password = "not the password";
        if (!c.wrongPassword) {
            ASSERT_EQ(Db().Exec("ALTER TABLE TM_SETTING RENAME TO TM_SETTING_AWAY"), "");
        }
        qvtest::MakeHome(home.path(), p,
                         "\"retrycnt\": 1, \"tracefname\": " + qvtest::JsonString(logs / ("missing/" + traceName + ".txt")) +
                             ", \"errlogfname\": " + qvtest::JsonString(logs / (comName + ".txt")));
        qvtest::RunProgram(QV_PROGRAM, {"-h", home.path()});
        if (!c.wrongPassword) {
            ASSERT_EQ(Db().Exec("ALTER TABLE TM_SETTING_AWAY RENAME TO TM_SETTING"), "");
        }
        const std::string status = qvtest::ReadFile(qvtest::StatusPath(home.path()));
        EXPECT_NE(status.find(c.result), std::string::npos) << status;

        const std::vector<std::string> files = qvtest::ListFiles(logs.path());
        EXPECT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
        EXPECT_FALSE(qvtest::FileExists(logs / "missing"));
        const std::string com = OnlyFile(logs.path(), comName + "_chatBatTallyroom_", ".txt");
        ASSERT_NE(com, "") << ::testing::PrintToString(files);
        bool stamped = false;  // the server's texts may go on over lines of their own
        const std::vector<std::string> lines = Lines(qvtest::ReadFile(com), &stamped);
        auto refused = std::find_if(lines.begin(), lines.end(), [&c](const std::string& l) {
            return l.rfind("ErrorMsg   [", 0) == 0 && l.find(c.refusal) != std::string::npos;
        });
        EXPECT_NE(refused, lines.end()) << qvtest::ReadFile(com);
    }
}

// The trace is taken only when the configured name holds the LOCAL date of
// the run (not the date of the application's +09:00 zone), and its per-run
// name is the configured name up to its first ".txt", "_", the program name
// and ".txt". The run gets a local zone whose date differs from the +09:00
// date right now, so the two dates can be told apart.
TEST_F(Trace, TraceNameFollowsTheLocalDateAndGetsTheProgramName) {
    const std::string appDay = qvtest::DateNow(false, 9 * 3600);
    // At any moment one of UTC-12 and UTC+14 is on another date than UTC+9.
    long offset = -12 * 3600;
    std::string tz = "QVW12";
    if (qvtest::DateNow(false, offset) == appDay) {
        offset = 14 * 3600;
        tz = "QVE-14";
    }
    const std::string localDay = qvtest::DateNow(false, offset);
    ASSERT_NE(localDay, appDay);
    unsetenv("TZ");  // the run's own TZ below is the only one it sees

    struct Case {
        const char* what;
        std::string configured;  // file name under the log directory
        bool traced;
    };
    const Case cases[] = {
        {"local date", "trace_" + localDay + ".txt", true},
        {"no .txt", "trace_" + localDay, true},
        {"cut at the first .txt", "trace_" + localDay + ".txt.old", true},
        {"date of the application zone only", "trace_" + appDay + ".txt", false},
        {"yesterday", "trace_" + qvtest::DateNow(false, offset - 24 * 3600) + ".txt", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        qvtest::TempDir home;
        qvtest::TempDir logs;
        qvtest::MakeHome(home.path(), Db().Params(),
                         "\"tracefname\": " + qvtest::JsonString(logs / k.configured));
        qvtest::RunResult r = qvtest::RunProgram(QV_PROGRAM, {"-h", home.path()}, {"TZ=" + tz});
        EXPECT_EQ(r.exitCode, 0);
        std::string status = qvtest::ReadFile(qvtest::StatusPath(home.path()));
        EXPECT_NE(status.find("result=0\r\n"), std::string::npos) << status;

        std::vector<std::string> files = qvtest::ListFiles(logs.path());
        if (!k.traced) {
            EXPECT_TRUE(files.empty()) << ::testing::PrintToString(files);
            continue;
        }
        // The trace and the ".warn" file of the slow UPDATE; the program name
        // is the executable's name, the local start time, the process id and
        // the tick count.
        ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(files[0], m,
                                     std::regex("trace_" + localDay + R"(_chatBatTallyroom_(\d{14})_\d+_\d+\.txt)")))
            << files[0];
        EXPECT_EQ(std::string(m[1]).substr(0, 8), localDay);
        EXPECT_EQ(files[1], files[0] + ".warn");
        bool stamped = false;
        std::vector<std::string> lines = Lines(qvtest::ReadFile(logs / files[0]), &stamped);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "N \"DB open\"");
        EXPECT_EQ(lines.back(), "N \"DB close\"");
    }
}

}  // namespace
