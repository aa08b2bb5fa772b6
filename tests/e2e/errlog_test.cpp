// The error log and the time log of real runs.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/e2ehome.h"
#include "support/pgfixture.h"
#include "support/runprog.h"
#include "util/comcipher.h"
#include "util/comtime.h"

namespace {

using qvtest::RunProgram;

// Cuts at each CR LF and drops the pairs. A CR LF that ends the text opens no further line, as the
// loop stops at the end: "a\r\nb\r\n" gives "a", "b", while "a\r\n\r\n" gives "a", "". A rest
// without CR LF is kept as the last line, and empty text gives no lines. For "x\r\r\n" the first
// CR stays on the line, which is how the callers below recognise the result line.
std::vector<std::string> SplitCrLf(const std::string& s) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < s.size()) {
        size_t e = s.find("\r\n", p);
        if (e == std::string::npos) {
            out.push_back(s.substr(p));
            break;
        }
        out.push_back(s.substr(p, e - p));
        p = e + 2;
    }
    return out;
}

// The stamp with its closing blank is 24 characters long: 10 for the date, a blank, 12 for the
// time with milliseconds, a blank. The places that cut a stamp off use that number, so the two
// must change together.
const char kLogStamp[] = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ";

// The only error log of a home: the text after the stamp of its first line
// (the result line, "" for a report without one) and its diagnostics,
// deciphered, in order.
struct ErrorLog {
    // The number of files found. Unless it is 1, head and diags stay empty, so a test has to check
    // it before it trusts that a text is absent.
    size_t files = 0;
    std::string head;
    std::vector<std::string> diags;
    bool Has(const std::string& text) const {
        for (const auto& d : diags)
            if (d.find(text) != std::string::npos) return true;
        return false;
    }
    // The first diagnostic that contains the text, or diags.size() when none does; callers compare
    // with the size before they use the index.
    size_t IndexOf(const std::string& text) const {
        for (size_t i = 0; i < diags.size(); ++i)
            if (diags[i].find(text) != std::string::npos) return i;
        return diags.size();
    }
    // The whole log as one text, for the messages of failed expectations.
    std::string All() const {
        std::string all = "head[" + head + "]\n";
        for (const auto& d : diags) all += d + "\n";
        return all;
    }
};

// Reads the log in the layout of a write: a stamped first line, then the diagnostics, of which the
// first has a stamp of its own. Returns early, with head and diags still empty, when there is not
// exactly one file or its first line is shorter than a stamp.
ErrorLog ReadErrorLog(const std::string& home) {
    ErrorLog out;
    const std::string dir = home + "/data/tmp/log/error";
    std::vector<std::string> files = qvtest::ListFiles(dir);
    out.files = files.size();
    if (files.size() != 1) return out;
    std::vector<std::string> lines = SplitCrLf(qvtest::ReadFile(dir + "/" + files[0]));
    const size_t kStampLen = 24;
    if (lines.empty() || lines[0].size() < kStampLen) return out;
    out.head = lines[0].substr(kStampLen);
    size_t i = 1;
    // A result line still has its own CR here, because the split took away just the CR LF of the
    // write. A report without a result line leaves head empty, and its diagnostics start at index
    // 1 instead of 2.
    if (!out.head.empty() && out.head.back() == '\r') {
        out.head.pop_back();
        ++i;  // the empty line after the result line's own CR LF
    }
    // Cut by length, before the deciphering: the stamp is plain text in front of the ciphertext
    // and would spoil it. The lines after this one are taken as they stand.
    if (i < lines.size() && lines[i].size() >= kStampLen) lines[i] = lines[i].substr(kStampLen);
    for (; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        std::string text;
        // A line that does not decipher is kept with a "?" in front, so that it shows up in All()
        // instead of vanishing.
        if (comAesDecryptPadded(qvtest::kTestErrLogPass, lines[i].c_str(), &text) != 0) text = "?" + lines[i];
        out.diags.push_back(text);
    }
    return out;
}

// Every test starts with a single room 'a' in TM_CHAT and a home directory of its own. Tests that
// go through several cases make a home for each case instead of using home_, so that one case's
// logs are not counted in the next.
class Logs : public qvtest::PgTest {
protected:
    void SetUp() override {
        qvtest::PgTest::SetUp();
        ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT; INSERT INTO TM_CHAT (id) VALUES ('a')"), "");
    }
    qvtest::TempDir home_;
};

TEST_F(Logs, FailedRunWritesItsEncipheredDiagnostics) {
    qvtest::PgParams p = Db().Params();
    // A port where no server is expected to listen, so that the run fails at the connect.
    p.port = "1";
    qvtest::MakeHome(home_.path(), p);
    char today[kComStampSize] = {0};
    // Read before the run, so the run's own start time is later; just the eight digits of the day
    // are compared below.
    comGetLocalDateTime(today);
    RunProgram(QV_PROGRAM, {"-h", home_.path()});

    const std::string errDir = home_.path() + "/data/tmp/log/error";
    std::vector<std::string> files = qvtest::ListFiles(errDir);
    ASSERT_EQ(files.size(), 1u);
    // <yyyymmdd>/<hh>/chatBatTallyroom_<local start time>_<pid>_<tick>.log
    std::smatch m;
    ASSERT_TRUE(std::regex_match(files[0], m,
                                 std::regex("([0-9]{8})/([0-9]{2})/chatBatTallyroom_([0-9]{14})_[0-9]+_[0-9]+\\.log")))
        << files[0];
    EXPECT_EQ(m[1].str(), std::string(today, 8));
    EXPECT_EQ(m[3].str().substr(0, 8), std::string(today, 8));

    std::vector<std::string> lines = SplitCrLf(qvtest::ReadFile(errDir + "/" + files[0]));
    // The least a report can have: the result line, the empty line after it, one diagnostic and
    // the empty line at the end. The accesses up to lines[2] rely on this.
    ASSERT_GE(lines.size(), 4u);
    // The stamped result line ends in its own CR LF, kept as CR CR LF, then
    // the line feed of the write: an empty line follows.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string(kLogStamp) + "ERROR\\[\\] -1000001:.:.*\r")))
        << lines[0];
    EXPECT_EQ(lines[1], "");
    ASSERT_TRUE(std::regex_search(lines[2], std::regex(std::string("^") + kLogStamp)));
    lines[2] = lines[2].substr(24);
    // The file ends in a second CR LF, which the split turns into one empty line. It is taken off
    // here because the loop below demands that every remaining line deciphers.
    EXPECT_EQ(lines.back(), "");
    lines.pop_back();
    std::vector<std::string> plain;
    for (size_t i = 2; i < lines.size(); ++i) {
        std::string text;
        ASSERT_EQ(comAesDecryptPadded(qvtest::kTestErrLogPass, lines[i].c_str(), &text), 0) << lines[i];
        // One diagnostic each (a server's message inside may span lines).
        EXPECT_TRUE(std::regex_search(text, std::regex("^\\[[A-Za-z0-9_]+[:\\]]\\[?[0-9]+\\]?"))) << text;
        plain.push_back(text);
    }
    // The connection's failure and the frame's lines above it, in order; the
    // password is in none of them.
    std::string all;
    for (const auto& t : plain) all += t + "\n";
    EXPECT_NE(all.find("[Q5ComDB:192] iret=[-1001]"), std::string::npos) << all;
    EXPECT_NE(all.find("[ZAppBat][801] ret=[-1000001]"), std::string::npos) << all;
    EXPECT_NE(all.find("[ChatAppBatDBTimeout:54] ret:[-1000001]"), std::string::npos) << all;
    EXPECT_EQ(all.find(p.password), std::string::npos);
}

TEST_F(Logs, NoErrorLogWithoutAUsablePassPhraseOrAfterSuccess) {
    qvtest::PgParams bad = Db().Params();
    bad.port = "1";
    struct Case {
        qvtest::PgParams params;
        const char* pass;
        const char* result;
    };
    // The first case has a usable pass phrase but nothing to report. The other two fail to connect
    // with phrases of 15 and 17 characters, one on either side of 16: the status still gives the
    // failure, but no log is written.
    const Case cases[] = {
        {Db().Params(), qvtest::kTestErrLogPass, "result=0"},
        {bad, "fifteen-chars!!", "result=-1000001"},
        {bad, "seventeen-chars!!", "result=-1000001"},
    };
    for (const auto& c : cases) {
        qvtest::TempDir home;
        qvtest::MakeHome(home.path(), c.params, "", c.pass);
        RunProgram(QV_PROGRAM, {"-h", home.path()});
        EXPECT_NE(qvtest::ReadFile(qvtest::StatusPath(home.path())).find(c.result), std::string::npos);
        // Looks at the whole of data/tmp and not just log/error, so a file left anywhere below it
        // fails the test.
        EXPECT_TRUE(qvtest::ListFiles(home.path() + "/data/tmp").empty()) << c.pass;
    }
}

TEST_F(Logs, TimeLogHasTheRunsTwoSections) {
    qvtest::MakeHome(home_.path(), Db().Params(), "\"timelog\": " + qvtest::JsonString(home_.path() + "/logs/time.txt"));
    // Puts a file into the logs directory ahead of the run. It is listed too, hence the two files
    // expected below, and ".keep" sorts before "time_", which makes the time log files[1].
    qvtest::WriteFile(home_.path() + "/logs/.keep", "");
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    std::vector<std::string> files = qvtest::ListFiles(home_.path() + "/logs");
    ASSERT_EQ(files.size(), 2u);
    // The configured name was time.txt: program name, start time and two numbers go in between its
    // stem and its extension.
    EXPECT_TRUE(std::regex_match(files[1], std::regex("time_chatBatTallyroom_[0-9]{14}_[0-9]+_[0-9]+\\.txt"))) << files[1];
    std::vector<std::string> lines = SplitCrLf(qvtest::ReadFile(home_.path() + "/logs/" + files[1]));
    // A line gives the time its section used, so it can be complete only once the section has
    // ended. Section 2, the open of the database, therefore stands before section 1, which ends
    // last.
    ASSERT_EQ(lines.size(), 2u);
    const std::string section = "start [0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} use [0-9]+:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string(kLogStamp) + "00002 " + section + "\"DB open\"")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string(kLogStamp) + "00001 " + section + "\"\"")))
        << lines[1];
}

TEST_F(Logs, InitFailureWritesOnlyItsOwnReport) {
    // Init fails after the application object exists: its report has no
    // result line, and End and Exit add nothing to it.
    struct Case {
        const char* name;
        bool lockHeld;  // else the home lacks local/appcomlang.txt
        std::vector<std::string> diags;
    };
    const Case cases[] = {
        {"status file locked", true, {"[ZAppBat:452] ret=[-17] errno=[", "[ZAppBat:615] ret[-17]"}},
        {"no check file", false, {"[ZAppBat:335] ret=[0] errno[", "local/appcomlang.txt]", "[ZAppBat:594] ret[1]"}},
    };
    for (const Case& c : cases) {
        qvtest::TempDir home;
        qvtest::MakeHome(home.path(), Db().Params());
        const std::string status = qvtest::StatusPath(home.path());
        int fd = -1;
        if (c.lockHeld) {
            qvtest::WriteFile(status + ".lk", "");
            // The test holds the lock through a descriptor of its own. flock conflicts between
            // separate opens of a file, so the program's attempt is refused; O_CLOEXEC keeps the
            // program from inheriting this descriptor and the lock with it.
            fd = open((status + ".lk").c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        } else {
            std::filesystem::remove(home.path() + "/local/appcomlang.txt");
        }
        qvtest::RunResult r = RunProgram(QV_PROGRAM, {"-h", home.path()});
        // Closing releases the lock, so it must not come before the run has ended.
        if (fd >= 0) close(fd);
        // The exit code is 0 even here and no status file appears, which leaves the error log as
        // the place where the failure shows.
        EXPECT_EQ(r.exitCode, 0) << c.name;
        EXPECT_FALSE(qvtest::FileExists(status)) << c.name;
        ErrorLog log = ReadErrorLog(home.path());
        // Must stop the test: with no file or several, the log would read as empty and the checks
        // for absent lines below would pass without having looked at anything.
        ASSERT_EQ(log.files, 1u) << c.name;
        EXPECT_EQ(log.head, "") << c.name << log.All();
        for (const auto& d : c.diags) EXPECT_TRUE(log.Has(d)) << c.name << ": " << d << "\n" << log.All();
        // The lines that FailedRunsNameTheirCause expects of runs that fail after Init.
        EXPECT_FALSE(log.Has("[CMSApp:491]")) << c.name << log.All();
        EXPECT_FALSE(log.Has("[CMSApp:304]")) << c.name << log.All();
    }
}

TEST_F(Logs, FailedRunsNameTheirCause) {
    struct Case {
        const char* name;
        const char* setup;
        const char* result;
        std::vector<std::string> diags;  // in this order
    };
    // The second case uses a deferred constraint trigger, which PostgreSQL fires at the commit and
    // not at the statement. The run's updates succeed, and it is the commit that is refused.
    const Case cases[] = {
        {"empty room id", "INSERT INTO TM_CHAT (id) VALUES ('')", "-99",
         {"[ChatBatTallyroom_sql:71]", "[ChatBatTallyroom:75] ret[-99] id[]", "[CMSApp:491] code=[-99]"}},
        // The last, short page is committed by End; a commit refused there is
        // reported as -1000004 whatever the commit's own code.
        {"commit at End refused",
         "CREATE OR REPLACE FUNCTION e2e_fail_fn() RETURNS trigger AS $$ BEGIN"
         " RAISE EXCEPTION 'refused at commit'; END $$ LANGUAGE plpgsql;"
         "CREATE CONSTRAINT TRIGGER e2e_fail AFTER UPDATE ON TM_CHAT DEFERRABLE INITIALLY DEFERRED"
         " FOR EACH ROW EXECUTE FUNCTION e2e_fail_fn();",
         "-1000004", {"[CMSApp:304] ret=[-10000", "[CMSApp:491] code=[-1000004]"}},
    };
    for (const Case& c : cases) {
        // The 7 is a mark that a completed recount would overwrite. It has to be set before the
        // case's setup, since the trigger would refuse this UPDATE as well; a trigger left over
        // from an earlier run is dropped first for the same reason.
        ASSERT_EQ(Db().Exec("DROP TRIGGER IF EXISTS e2e_fail ON TM_CHAT; UPDATE TM_CHAT SET total_size = 7"), "");
        ASSERT_EQ(Db().Exec(c.setup), "") << c.name;
        qvtest::TempDir home;
        qvtest::MakeHome(home.path(), Db().Params());
        RunProgram(QV_PROGRAM, {"-h", home.path()});
        // Undoes the setup before anything is checked, leaving room 'a' alone for the next case.
        // The function stays behind, which its CREATE OR REPLACE allows for.
        ASSERT_EQ(Db().Exec("DROP TRIGGER IF EXISTS e2e_fail ON TM_CHAT; DELETE FROM TM_CHAT WHERE id = ''"), "");
        const std::string status = qvtest::ReadFile(qvtest::StatusPath(home.path()));
        // The line ends on both sides make the code match as a whole: "-99" is not found in a
        // longer number that starts with it.
        EXPECT_NE(status.find(std::string("\r\nresult=") + c.result + "\r\nmessage="), std::string::npos)
            << c.name << status;
        ErrorLog log = ReadErrorLog(home.path());
        EXPECT_EQ(log.head.rfind(std::string("ERROR[] ") + c.result + ":", 0), 0u) << c.name << log.All();
        // The index of the last text found. Each text may stand in the same diagnostic as the one
        // before it or in a later one. A missing text sets this to diags.size(), so the texts
        // after it fail too.
        size_t at = 0;
        for (const auto& d : c.diags) {
            size_t i = log.IndexOf(d);
            EXPECT_TRUE(i < log.diags.size() && i >= at) << c.name << ": " << d << "\n" << log.All();
            at = i;
        }
        // Nothing of room 'a' reached the table.
        EXPECT_EQ(Db().Query("SELECT total_size FROM TM_CHAT WHERE id = 'a'"), "7") << c.name;
    }
}

// Both runs share one home and may start within the same second; the process id and the tick in
// the file name keep the second from landing in the first one's file.
TEST_F(Logs, TwoFailedRunsWriteTwoFiles) {
    qvtest::PgParams p = Db().Params();
    p.port = "1";
    qvtest::MakeHome(home_.path(), p);
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    EXPECT_EQ(qvtest::ListFiles(home_.path() + "/data/tmp/log/error").size(), 2u);
}

// The logs hold the server's error texts and the statements' parameters:
// every log file a run writes is its user's alone, whatever the umask lets
// others have, and so is every directory the run makes for them. Under the
// usual umask 022 the com, trace and time logs and the error log came out
// 0644, the error log's directories 0755.
TEST_F(Logs, TheRunsLogsAreItsUsersAlone) {
    char appDay[kComStampSize] = {0};
    comGetDateTime(appDay, true);
    char localDay[kComStampSize] = {0};
    comGetLocalDateTime(localDay);
    struct Case {
        const char* what;
        const char* port;                  // "" for the database's own
        // A flat list of pairs, setting then file name without extension, so the number of logs
        // expected is half its size.
        std::vector<std::string> members;  // name and file of each log
        size_t errorLogs;
    };
    const std::string comLog = "com_" + std::string(appDay, 8), trace = "trace_" + std::string(localDay, 8);
    const Case cases[] = {
        {"a run that cannot connect", "1", {"errlogfname", comLog, "timelog", "time"}, 1},
        {"a run that succeeds", "", {"tracefname", trace, "timelog", "time"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir home;
        qvtest::TempDir logs;
        qvtest::PgParams p = Db().Params();
        if (*c.port) p.port = c.port;
        // A single try, so the case that cannot connect ends without further attempts.
        std::string members = "\"retrycnt\": 1";
        for (size_t i = 0; i + 1 < c.members.size(); i += 2)
            members +=
                ", \"" + c.members[i] + "\": " + qvtest::JsonString(logs / (c.members[i + 1] + ".txt"));
        qvtest::MakeHome(home.path(), p, members);
        // The program inherits this umask. With 022, a file created with the usual 0666 would come
        // out as 644 and a directory created with 0777 as 755, so 600 and 700 below show that the
        // program itself asked for less. The test's own umask is put back right after the run.
        const mode_t umaskBefore = umask(022);
        RunProgram(QV_PROGRAM, {"-h", home.path()});
        umask(umaskBefore);

        // Each configured log, and the error log with the directories the
        // run made for it.
        EXPECT_EQ(qvtest::ListFiles(logs.path()).size(), c.members.size() / 2);
        EXPECT_EQ(qvtest::ListFiles(home.path() + "/data/tmp").size(), c.errorLogs);
        namespace fs = std::filesystem;
        for (const std::string& dir : {logs.path(), home.path() + "/data/tmp"}) {
            // A run that succeeds need not have made data/tmp, and the directory iterator throws
            // on a path that does not exist.
            if (!fs::exists(dir)) continue;
            // The iterator yields what is below a directory but not the directory itself, so
            // data/tmp is put in by hand to have its own mode checked.
            std::vector<fs::path> made = {dir};
            if (dir == logs.path()) made.clear();  // the test's own
            for (const auto& e : fs::recursive_directory_iterator(dir)) made.push_back(e.path());
            for (const fs::path& f : made) {
                // Takes the entry itself and does not follow a symbolic link to its target.
                const fs::file_status st = fs::symlink_status(f);
                std::ostringstream mode;
                // Masks to the nine permission bits and prints them in octal without a leading
                // zero, so read and write for the owner alone gives "600".
                mode << std::oct << static_cast<unsigned>(st.permissions() & fs::perms::all);
                EXPECT_EQ(mode.str(), fs::is_directory(st) ? "700" : "600") << f;
            }
        }
    }
}

}  // namespace
