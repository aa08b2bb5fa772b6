#include "platform/pprocess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

TEST(PProcess, WaitGivesTheExitCode) {
    const char* argv[] = {"/bin/sh", "-c", "exit 3", nullptr};
    int pid = 0;
    ASSERT_EQ(0, platform::StartProcess(argv, &pid));
    int code = -1;
    ASSERT_EQ(0, platform::WaitProcess(pid, &code));
    EXPECT_EQ(3, code);
}

TEST(PProcess, ArgumentsArriveUnchanged) {
    // No shell stands between: quotes and semicolons reach the child as text.
    const char* argv[] = {"/bin/sh", "-c", "[ \"$1\" = 'a b;\"c' ] && [ $# -eq 1 ]", "sh", "a b;\"c", nullptr};
    int pid = 0;
    ASSERT_EQ(0, platform::StartProcess(argv, &pid));
    int code = -1;
    ASSERT_EQ(0, platform::WaitProcess(pid, &code));
    EXPECT_EQ(0, code);
}

TEST(PProcess, RefusesRelativeOrMissingPrograms) {
    const char* relative[] = {"sh", "-c", "true", nullptr};
    int pid = 0;
    EXPECT_EQ(-EINVAL, platform::StartProcess(relative, &pid));
    const char* missing[] = {"/nonexistent/program", nullptr};
    EXPECT_EQ(-ENOENT, platform::StartProcess(missing, &pid));
    EXPECT_EQ(-EINVAL, platform::StartProcess(nullptr, &pid));
}

TEST(PProcess, ChildInheritsNoOpenFile) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 3);
    std::string probe = "[ ! -e /proc/self/fd/" + std::to_string(fd) + " ]";
    const char* argv[] = {"/bin/sh", "-c", probe.c_str(), nullptr};
    int pid = 0;
    ASSERT_EQ(0, platform::StartProcess(argv, &pid));
    int code = -1;
    ASSERT_EQ(0, platform::WaitProcess(pid, &code));
    EXPECT_EQ(0, code);
    ::close(fd);
}

TEST(PProcess, SignalledChildReportsNonZero) {
    const char* argv[] = {"/bin/sh", "-c", "kill -9 $$", nullptr};
    int pid = 0;
    ASSERT_EQ(0, platform::StartProcess(argv, &pid));
    int code = 0;
    ASSERT_EQ(0, platform::WaitProcess(pid, &code));
    EXPECT_EQ(128 + 9, code);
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
}

}  // namespace
