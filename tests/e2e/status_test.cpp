// The status file and its run-long lock, as the scheduler and the operators
// see them.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "support/e2ehome.h"
#include "support/pgfixture.h"
#include "support/runprog.h"

namespace {

using qvtest::RunProgram;

// Fourteen digits, as in 20000101000000. Only the count and kind of characters are checked, not
// that they form a real date. The text is spliced into larger patterns, so it carries no anchors
// of its own.
const char kStamp[] = "[0-9]{14}";

// Fixture with exactly two rooms, 'a' and 'b', so that a test can tell from a count of 2 that a
// run recounted both of them or left both alone. GoogleTest builds a new fixture object for each
// test, so home_ starts out fresh every time.
class StatusFile : public qvtest::PgTest {
protected:
    void SetUp() override {
        qvtest::PgTest::SetUp();
        ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT; INSERT INTO TM_CHAT (id) VALUES ('a'), ('b')"), "");
    }
    qvtest::TempDir home_;
};

TEST_F(StatusFile, SuccessfulRunBytes) {
    qvtest::MakeHome(home_.path(), Db().Params());
    qvtest::RunResult r = RunProgram(QV_PROGRAM, {"-h", home_.path()});
    EXPECT_EQ(r.out, "");
    const std::string status = qvtest::ReadFile(qvtest::StatusPath(home_.path()));
    // regex_match has to cover the whole file, so an extra line, such as a message on a successful
    // run, fails the test.
    EXPECT_TRUE(std::regex_match(status, std::regex(std::string("startdate=") + kStamp + "\r\nresult=0\r\nenddate=" +
                                                    kStamp + "\r\n")))
        << status;
    // The lock file stays, empty, beside the status file; no backup is left.
    EXPECT_TRUE(qvtest::FileExists(qvtest::StatusPath(home_.path()) + ".lk"));
    EXPECT_EQ(qvtest::ReadFile(qvtest::StatusPath(home_.path()) + ".lk"), "");
    EXPECT_FALSE(qvtest::FileExists(qvtest::StatusPath(home_.path()) + ".bk"));
}

TEST_F(StatusFile, FailedRunHasAMessage) {
    qvtest::PgParams p = Db().Params();
    // Nothing listens on port 1, so the connect is refused and the run ends with -1000001.
    p.port = "1";
    qvtest::MakeHome(home_.path(), p);
    // A catalogue text of three lines: its further lines begin with a TAB in
    // the catalogue and again in the status file.
    qvtest::WriteFile(home_.path() + "/local/ja_JP/message",
                      "-1000001=E:No connection.\r\n\tCheck dbs and dbport.\r\n\tThen run again.\r\n");
    RunProgram(QV_PROGRAM, {"-h", home_.path()});
    const std::string status = qvtest::ReadFile(qvtest::StatusPath(home_.path()));
    // The catalogue's "E:" does not reach the status file: "-1000001=E:No connection." becomes
    // "message=No connection.". The end date is still written after a failure.
    EXPECT_TRUE(std::regex_match(status, std::regex(std::string("startdate=") + kStamp +
                                                    "\r\nresult=-1000001\r\n"
                                                    "message=No connection\\.\r\n\tCheck dbs and dbport\\.\r\n"
                                                    "\tThen run again\\.\r\n"
                                                    "enddate=" + kStamp + "\r\n")))
        << status;
}

TEST_F(StatusFile, StatusDirectoryOption) {
    // With and without a trailing separator the file is the same; a missing
    // directory is made.
    for (const std::string suffix : {"", "/"}) {
        // A new directory for each suffix, so files left by the first pass cannot satisfy the
        // second.
        qvtest::TempDir st;
        // Neither level exists yet, so the run has to make both "deep" and "er".
        const std::string dir = st.path() + "/deep/er";
        qvtest::MakeHome(home_.path(), Db().Params());
        RunProgram(QV_PROGRAM, {"-h", home_.path(), "-s", dir + suffix});
        // The whole list is compared: a path joined without its separator would show up as
        // "deep/erstatus_tallyroom", and a leftover backup as a third entry.
        EXPECT_EQ(qvtest::ListFiles(st.path()),
                  (std::vector<std::string>{"deep/er/status_tallyroom", "deep/er/status_tallyroom.lk"}))
            << suffix;
    }
}

TEST_F(StatusFile, IgnoredArgumentsLeaveTheRunAsItIs) {
    // "-s" as the last argument, unknown options and the frame's unregistered
    // ones: the run uses the default status file and succeeds.
    const std::vector<std::vector<std::string>> extras = {
        {"-s"},
        {"-x", "-login", "nobody", "-lang", "en_US", "-l", "/nonexistent/list"},
    };
    for (const auto& extra : extras) {
        // Both rooms are set to 5 again before each run, so the zeros counted at the end come from
        // this run's recount and not from an earlier pass.
        ASSERT_EQ(Db().Exec("UPDATE TM_CHAT SET total_size = 5"), "");
        qvtest::TempDir home;
        qvtest::MakeHome(home.path(), Db().Params());
        std::vector<std::string> args = {"-h", home.path()};
        // The extras go last, which leaves "-s" without a value after it.
        args.insert(args.end(), extra.begin(), extra.end());
        qvtest::RunResult r = RunProgram(QV_PROGRAM, args);
        EXPECT_EQ(r.out, "") << extra[0];
        EXPECT_NE(qvtest::ReadFile(qvtest::StatusPath(home.path())).find("\r\nresult=0\r\nenddate="),
                  std::string::npos)
            << extra[0];
        EXPECT_TRUE(qvtest::ListFiles(home.path() + "/data/tmp").empty()) << extra[0];
        EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_CHAT WHERE total_size = 0"), "2") << extra[0];
    }
}

TEST_F(StatusFile, SecondRunIsRefusedWhileTheLockIsHeld) {
    qvtest::MakeHome(home_.path(), Db().Params());
    // This run creates the lock file, which the open below expects to find, and the status file
    // whose bytes are compared later.
    ASSERT_EQ(RunProgram(QV_PROGRAM, {"-h", home_.path()}).exitCode, 0);
    const std::string path = qvtest::StatusPath(home_.path());
    const std::string before = qvtest::ReadFile(path);
    ASSERT_EQ(Db().Exec("UPDATE TM_CHAT SET total_size = 5"), "");

    // A first run holding the status file's lock.
    int fd = open((path + ".lk").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // An flock belongs to the open file description, so it also shuts out a child of this process
    // that opens the file itself. O_CLOEXEC keeps the child from inheriting this descriptor.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    qvtest::RunResult r = RunProgram(QV_PROGRAM, {"-h", home_.path()});
    close(fd);

    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("\\[-s\\] Failed to lock the file\\. path\\[" + path +
                                                   "\\] ret\\[-17\\] errno\\[[0-9]+\\]detail\\[[^\\]\n]*\\]")))
        << r.out;
    // The refused run must not even write a new start date.
    EXPECT_EQ(qvtest::ReadFile(path), before);
    EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_CHAT WHERE total_size = 5"), "2");  // no database work
}

TEST_F(StatusFile, KilledHolderDoesNotBlockTheNextRun) {
    qvtest::MakeHome(home_.path(), Db().Params());
    const std::string path = qvtest::StatusPath(home_.path());
    // What a run that died midway leaves: a start date without a result.
    qvtest::WriteFile(path, "startdate=20000101000000\r\n");
    // The child writes a byte once it has the lock, so the parent does not kill it too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open((path + ".lk").c_str(), O_RDWR | O_CREAT, 0644);
        flock(fd, LOCK_EX);
        if (write(ready[1], "x", 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(pid, SIGKILL);
    // The kernel drops the lock when the dead child's descriptor is closed; waiting for its end
    // ensures that this has happened before the next run starts.
    waitpid(pid, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    qvtest::RunResult r = RunProgram(QV_PROGRAM, {"-h", home_.path()});
    EXPECT_EQ(r.out, "");
    EXPECT_NE(qvtest::ReadFile(path).find("result=0\r\n"), std::string::npos);
}

}  // namespace
