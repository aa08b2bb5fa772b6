/*
 * Checks which bytes comConsolePrintf writes: UTF-8 unchanged by default, Shift_JIS while the
 * switch is on, and UTF-8 again when a replacement stream is set. Switch and stream outlast a
 * test, so tests that set them reset them.
 */
#include "util/comconsole.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/runprog.h"
#include "support/scratchdir.h"

namespace {

std::string readAll(FILE* f) {
    std::string out;
    // C requires a repositioning call between writing to a stream and reading from it.
    rewind(f);
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

TEST(ComConsole, WritesToStandardOutputUnchanged) {
    qvtest::StdoutCapture captured;
    EXPECT_EQ(0, comConsolePrintf("[%s] ret[%d]\n", "\xE6\x97\xA5", -19));
    // The percent sign sits in an argument, so it must come out untouched.
    EXPECT_EQ(0, comConsolePrintf("%s", "100%\n"));
    EXPECT_EQ("[\xE6\x97\xA5] ret[-19]\n100%\n", captured.Text());
}

TEST(ComConsole, ShiftJisSwitchConvertsUtf8) {
    comConsoleSetShiftJis(true);
    qvtest::StdoutCapture captured;
    EXPECT_EQ(0, comConsolePrintf("%s\n", "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1" "A"));
    std::string out = captured.Text();
    comConsoleSetShiftJis(false);
    EXPECT_EQ("\x93\xFA\x96\x7B\xB1" "A\n", out);
}

TEST(ComConsole, ReplacementStreamWinsOverTheSwitch) {
    FILE* f = qvtest::ScratchStream();
    ASSERT_NE(nullptr, f);
    comConsoleSetStream(f);
    comConsoleSetShiftJis(true);
    EXPECT_EQ(0, comConsolePrintf("%s=%d", "\xE6\x97\xA5", 1));
    comConsoleSetShiftJis(false);
    comConsoleSetStream(nullptr);
    fflush(f);
    EXPECT_EQ("\xE6\x97\xA5=1", readAll(f));
    fclose(f);
}

}  // namespace
