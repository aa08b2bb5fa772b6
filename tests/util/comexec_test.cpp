/*
 * Checks how a program is started from a null-ended argument list: the length limit on the joined
 * command line, the results of waited and unwaited runs, and the errors when nothing starts. A
 * probe program records the arguments it received, so the tests compare what really ran instead of
 * trusting the return value. Out values start at something other than the expected result, which
 * shows that the call set them.
 */
#include "util/comexec.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/argprobe.h"
#include "support/runprog.h"
#include "util/comcodes.h"

namespace {

TEST(ComExec, CommandLineIsEachArgumentAndABlank) {
    char line[kComExecCommandLineMax];
    const char* args[] = {"prog", "-h", nullptr};
    // The blank follows the last argument too: 4 + 1 + 2 + 1 = 8.
    EXPECT_EQ(8, comExecCommandLine(args, line));
    EXPECT_STREQ("prog -h ", line);

    // 4095 bytes and the zero fit; one byte more does not.
    std::string fill(4095 - 2 - 1, 'x');
    const char* fits[] = {"a", fill.c_str(), nullptr};
    // "a" and its blank take 2 bytes, the fill 4092 and its blank 1, which makes 4095.
    EXPECT_EQ(4095, comExecCommandLine(fits, line));
    std::string more = fill + "x";
    const char* over[] = {"a", more.c_str(), nullptr};
    EXPECT_EQ(-1, comExecCommandLine(over, line));
    EXPECT_STREQ("", line);
}

TEST(ComExec, WaitedEnds) {
    struct Case {
        const char* script;
        int result;
        int exitCode;
    };
    const Case cases[] = {
        {"exit 0", 0, 0},
        {"exit 3", comcode::kProgramFailed, 3},
        {"kill -9 $$", comcode::kProgramFailed, 128 + 9},  // a signal is no success
    };
    for (const Case& c : cases) {
        const char* args[] = {"/bin/sh", "-c", c.script, nullptr};
        int code = -1;
        int err = -1;
        // An ordinary non-zero end and a signal share one result; the exit code tells them apart,
        // with 128 added to the signal number.
        EXPECT_EQ(c.result, comExecProcess(args, true, &code, &err)) << c.script;
        EXPECT_EQ(c.exitCode, code) << c.script;
        EXPECT_EQ(0, err) << c.script;
    }
}

TEST(ComExec, TheLimitIsACheckNotWhatRuns) {
    // The program gets the entries as they are, not the blank-joined line.
    qvtest::TempDir dir;
    // The blank in the name would split the path if the joined line were ever run through a shell.
    std::string probe = dir / "pro be";
    qvtest::InstallArgProbe(probe);
    std::vector<std::string> given = {probe, "-h", "/a dir", "x y"};
    std::vector<const char*> args;
    for (const auto& a : given) args.push_back(a.c_str());
    args.push_back(nullptr);
    int code = -1;
    int err = -1;
    ASSERT_EQ(0, comExecProcess(args.data(), true, &code, &err));
    qvtest::ProbeRecord rec;
    ASSERT_TRUE(qvtest::WaitForProbeRecord(probe, &rec));
    EXPECT_EQ(given, rec.args);

    // A command line of 4095 bytes starts the program; one byte more, and
    // nothing runs.
    std::string fill(kComExecCommandLineMax - 1 - (probe.size() + 1) - 1, 'x');
    // Path, blank, fill and blank add up to one less than the limit, leaving the last byte for the
    // zero.
    const char* fits[] = {probe.c_str(), fill.c_str(), nullptr};
    std::string more = fill + "x";
    const char* over[] = {probe.c_str(), more.c_str(), nullptr};
    // Clears the record of the run above, so that a record found later proves a new start.
    std::filesystem::remove(probe + ".rec");
    EXPECT_EQ(comcode::kFailed, comExecProcess(over, true, &code, &err));
    EXPECT_EQ(E2BIG, err);
    EXPECT_FALSE(qvtest::FileExists(probe + ".rec"));
    EXPECT_EQ(0, comExecProcess(fits, true, &code, &err));
    EXPECT_TRUE(qvtest::FileExists(probe + ".rec"));
}

TEST(ComExec, UnwaitedChildRunsAndIsReaped) {
    qvtest::TempDir dir;
    std::string probe = dir / "probe";
    qvtest::InstallArgProbe(probe, 3);
    const char* args[] = {probe.c_str(), "-x", nullptr};
    int code = -1;
    int err = -1;
    // Not waited for, the start alone counts, whatever the program's end.
    ASSERT_EQ(0, comExecProcess(args, false, &code, &err));
    EXPECT_EQ(0, code);
    EXPECT_EQ(0, err);
    qvtest::ProbeRecord rec;
    // The call returns without waiting, so the record may not be there yet.
    ASSERT_TRUE(qvtest::WaitForProbeRecord(probe, &rec));
    EXPECT_EQ((std::vector<std::string>{probe, "-x"}), rec.args);
    EXPECT_TRUE(qvtest::WaitForNoChild());
}

TEST(ComExec, NotStarted) {
    qvtest::TempDir dir;
    std::string plain = dir / "plain";
    qvtest::WriteFile(plain, "#!/bin/sh\nexit 0\n");
    struct Case {
        const char* program;
        int sysError;
    };
    const Case cases[] = {
        {"/nonexistent/prog", ENOENT},
        {plain.c_str(), EACCES},  // no execute right
        {"sh", EINVAL},           // never looked up through PATH
    };
    for (const Case& c : cases) {
        // A failed start must reach the caller in both modes, also when nobody waits for the
        // program's end.
        for (bool wait : {true, false}) {
            const char* args[] = {c.program, "-h", nullptr};
            int code = -1;
            int err = 0;
            EXPECT_EQ(comcode::kFailed, comExecProcess(args, wait, &code, &err)) << c.program;
            EXPECT_EQ(c.sysError, err) << c.program;
            EXPECT_EQ(0, code) << c.program;
        }
    }
    int code = -1;
    int err = 0;
    EXPECT_EQ(comcode::kFailed, comExecProcess(nullptr, true, &code, &err));
    EXPECT_EQ(EINVAL, err);
    // A failed start must leave no child behind, not even an ended one that was never waited for.
    EXPECT_TRUE(qvtest::ChildProcesses().empty());
}

}  // namespace
