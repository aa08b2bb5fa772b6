#include "util/comexec.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(ComExec, CommandLineIsEachArgumentAndABlank) {
    char line[kComExecCommandLineMax];
    const char* args[] = {"prog", "-h", nullptr};
    EXPECT_EQ(8, comExecCommandLine(args, line));
    EXPECT_STREQ("prog -h ", line);

    // 4095 bytes and the zero fit; one byte more does not.
    std::string fill(4095 - 2 - 1, 'x');
    const char* fits[] = {"a", fill.c_str(), nullptr};
    EXPECT_EQ(4095, comExecCommandLine(fits, line));
    std::string more = fill + "x";
    const char* over[] = {"a", more.c_str(), nullptr};
    EXPECT_EQ(-1, comExecCommandLine(over, line));
    EXPECT_STREQ("", line);
}

TEST(ComExec, WaitedExitCodes) {
    const char* ok[] = {"/bin/sh", "-c", "exit 0", nullptr};
    const char* three[] = {"/bin/sh", "-c", "exit 3", nullptr};
    int code = -1;
    int err = -1;
    EXPECT_EQ(0, comExecProcess(ok, true, &code, &err));
    EXPECT_EQ(0, code);
    EXPECT_EQ(0, err);
    EXPECT_EQ(-2, comExecProcess(three, true, &code, &err));
    EXPECT_EQ(3, code);
    EXPECT_EQ(0, err);
    // Not waited for, the start alone counts.
    EXPECT_EQ(0, comExecProcess(three, false, &code, &err));
    EXPECT_EQ(0, code);
}

TEST(ComExec, UnwaitedChildRuns) {
    fs::path mark = fs::temp_directory_path() / ("comexec_mark_" + std::to_string(getpid()));
    fs::remove(mark);
    std::string script = "echo x > '" + mark.string() + "'";
    const char* args[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    int code = 0;
    int err = 0;
    ASSERT_EQ(0, comExecProcess(args, false, &code, &err));
    for (int i = 0; i < 200 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(mark));
    fs::remove(mark);
}

TEST(ComExec, NotStarted) {
    int code = -1;
    int err = 0;
    const char* missing[] = {"/nonexistent/prog", "-h", nullptr};
    EXPECT_EQ(-1, comExecProcess(missing, true, &code, &err));
    EXPECT_EQ(ENOENT, err);
    EXPECT_EQ(0, code);

    // Never looked up through PATH or a shell.
    const char* relative[] = {"sh", "-c", "exit 0", nullptr};
    EXPECT_EQ(-1, comExecProcess(relative, true, &code, &err));
    EXPECT_EQ(EINVAL, err);

    // A command line beyond 4096 bytes starts nothing.
    fs::path mark = fs::temp_directory_path() / ("comexec_long_" + std::to_string(getpid()));
    std::string script = "echo x > '" + mark.string() + "' #" + std::string(4100, 'x');
    const char* tooLong[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    EXPECT_EQ(-1, comExecProcess(tooLong, true, &code, &err));
    EXPECT_NE(0, err);
    EXPECT_FALSE(fs::exists(mark));

    EXPECT_EQ(-1, comExecProcess(nullptr, true, &code, &err));
}

}  // namespace
