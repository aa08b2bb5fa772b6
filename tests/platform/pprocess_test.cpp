#include "platform/pprocess.h"

#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pfile.h"
#include "support/argprobe.h"
#include "support/runprog.h"

namespace {

int runAndWait(const char* const* argv, int* code) {
    int pid = 0;
    int r = platform::StartProcess(argv, &pid);
    if (r != 0) return r;
    return platform::WaitProcess(pid, code);
}

TEST(PProcess, WaitGivesTheExitCode) {
    struct Case {
        const char* script;
        int code;
    };
    const Case cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -9 $$", 128 + 9},  // a signal is a non-zero end, never 0
        {"kill -TERM $$", 128 + 15},
    };
    for (const Case& c : cases) {
        const char* argv[] = {"/bin/sh", "-c", c.script, nullptr};
        int code = -1;
        ASSERT_EQ(0, runAndWait(argv, &code)) << c.script;
        EXPECT_EQ(c.code, code) << c.script;
    }
}

TEST(PProcess, ArgumentsArriveAsGiven) {
    // No shell stands between: blanks, quotes, semicolons, dollars, line
    // feeds and empty entries reach the program as they are, one each.
    qvtest::TempDir dir;
    std::string probe = dir / "probe";
    qvtest::InstallArgProbe(probe);
    std::vector<std::string> given = {probe, "-h", "\"/h\"", "a b;c", "", "$HOME", "x\ny", "*"};
    std::vector<const char*> argv;
    for (const auto& a : given) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int code = -1;
    ASSERT_EQ(0, runAndWait(argv.data(), &code));
    EXPECT_EQ(0, code);
    qvtest::ProbeRecord rec;
    ASSERT_TRUE(qvtest::WaitForProbeRecord(probe, &rec));
    EXPECT_EQ(given, rec.args);
}

TEST(PProcess, ChildKeepsOnlyTheStandardDescriptors) {
    qvtest::TempDir dir;
    std::string probe = dir / "probe";
    qvtest::InstallArgProbe(probe);
    // A held lock file and a descriptor opened without close-on-exec: the
    // child must hold neither, or it would keep the lock after we let go.
    int lock = platform::LockFileTry((dir / "status.lk").c_str(), platform::LockKind::kWrite);
    ASSERT_GE(lock, 3);
    int plain = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(plain, 3);
    const char* argv[] = {probe.c_str(), nullptr};
    int code = -1;
    ASSERT_EQ(0, runAndWait(argv, &code));
    qvtest::ProbeRecord rec;
    ASSERT_TRUE(qvtest::WaitForProbeRecord(probe, &rec));
    EXPECT_EQ(qvtest::StandardFdsOpen(), rec.fds);
    ::close(plain);
    platform::LockFileClose(lock);
}

TEST(PProcess, NotStartedIsToldApartFromAnExitCode) {
    qvtest::TempDir dir;
    std::string notExecutable = dir / "plain";
    qvtest::WriteFile(notExecutable, "#!/bin/sh\nexit 0\n");
    std::string noFormat = dir / "noformat";
    qvtest::WriteFile(noFormat, "\x01\x02\x03 not a program\n");
    ::chmod(noFormat.c_str(), 0755);
    std::string missing = dir / "missing";
    struct Case {
        std::string path;
        int result;
        const char* what;
    };
    const Case cases[] = {
        {missing, -ENOENT, "no such file"},
        {notExecutable, -EACCES, "no execute right"},
        {dir.path(), -EACCES, "a directory"},
        {noFormat, -ENOEXEC, "no executable format: never handed to a shell instead"},
        {"bin/sh", -EINVAL, "relative: no PATH search"},
        {"sh", -EINVAL, "a bare name: no PATH search"},
    };
    for (const Case& c : cases) {
        const char* argv[] = {c.path.c_str(), nullptr};
        int pid = 0;
        EXPECT_EQ(c.result, platform::StartProcess(argv, &pid)) << c.what;
    }
    int pid = 0;
    EXPECT_EQ(-EINVAL, platform::StartProcess(nullptr, &pid));
    const char* empty[] = {nullptr};
    EXPECT_EQ(-EINVAL, platform::StartProcess(empty, &pid));
    EXPECT_TRUE(qvtest::ChildProcesses().empty());
}

void onAlarm(int) {}

TEST(PProcess, WaitGoesOnThroughACaughtSignal) {
    // A handler without SA_RESTART makes waitpid return EINTR; the wait must
    // not give up then.
    struct sigaction act = {};
    struct sigaction old = {};
    act.sa_handler = onAlarm;
    sigemptyset(&act.sa_mask);
    ASSERT_EQ(0, sigaction(SIGALRM, &act, &old));
    const char* argv[] = {"/bin/sh", "-c", "sleep 0.3; exit 4", nullptr};
    int pid = 0;
    ASSERT_EQ(0, platform::StartProcess(argv, &pid));
    struct itimerval tick = {};
    tick.it_value.tv_usec = 50 * 1000;
    tick.it_interval.tv_usec = 50 * 1000;
    setitimer(ITIMER_REAL, &tick, nullptr);
    int code = -1;
    int r = platform::WaitProcess(pid, &code);
    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(0, r);
    EXPECT_EQ(4, code);
}

TEST(PProcess, DetachedChildrenLeaveNoZombie) {
    // One ends at once, one a little later: both are reaped without anybody
    // waiting and without a further start.
    const char* quick[] = {"/bin/true", nullptr};
    const char* slow[] = {"/bin/sh", "-c", "sleep 0.2", nullptr};
    for (const char* const* argv : {quick, slow}) {
        int pid = 0;
        ASSERT_EQ(0, platform::StartProcess(argv, &pid));
        platform::DetachProcess(pid);
    }
    EXPECT_TRUE(qvtest::WaitForNoChild());
}

TEST(PProcess, BrokenPipeIsIgnoredHereButNotByChildren) {
    platform::IgnoreBrokenPipe();
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(-1, ::write(fds[1], "x", 1)) << "this process goes on";
    EXPECT_EQ(EPIPE, errno);
    ::close(fds[1]);
    // A program started now writes into a pipe without reader as usual: it
    // is ended by the signal.
    const char* argv[] = {"/bin/sh", "-c", "kill -PIPE $$", nullptr};
    int pid = 0;
    ASSERT_EQ(0, platform::StartProcess(argv, &pid));
    int code = 0;
    ASSERT_EQ(0, platform::WaitProcess(pid, &code));
    EXPECT_EQ(128 + SIGPIPE, code);
}

TEST(PProcess, WaitOnUnknownChildFails) {
    int code = 0;
    EXPECT_EQ(-ECHILD, platform::WaitProcess(999999, &code));
    EXPECT_EQ(-EINVAL, platform::WaitProcess(1, nullptr));
}

// Only a process that is gone (its id free again) counts as not alive.
TEST(PProcess, AProcessIsAliveUntilItIsGone) {
    EXPECT_EQ(platform::CurrentProcessId(), static_cast<int>(getpid()));
    EXPECT_TRUE(platform::ProcessMayBeAlive(platform::CurrentProcessId()));
    EXPECT_TRUE(platform::ProcessMayBeAlive(1)) << "one that may not be signalled counts as alive";
    EXPECT_FALSE(platform::ProcessMayBeAlive(0));
    EXPECT_FALSE(platform::ProcessMayBeAlive(-1));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    // Ended but not yet reaped: its id is still taken.
    usleep(100 * 1000);
    EXPECT_TRUE(platform::ProcessMayBeAlive(child));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(platform::ProcessMayBeAlive(child));
}

}  // namespace
