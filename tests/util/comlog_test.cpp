/*
 * Checks the process-wide text log, the logs selected by a numeric id, and the hook for file
 * logging. The fixture pins the clock and the time zone so that stamps can be compared byte for
 * byte, and gives each test a scratch directory. The log target and the id table outlive a single
 * test, so the fixture resets them afterwards. Tests set a target or register an id, write, and
 * then compare the whole file.
 */
#include "util/comlog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/ptextfile.h"
#include "platform/ptime.h"
#include "support/scratchdir.h"

namespace fs = std::filesystem;

namespace {

// 2024-03-05 06:07:08.009 UTC; 08:07:08.009 in the zone the tests set.
const int64_t kMarch5 = 1709618828009LL;
const char kStamp[] = "2024/03/05 08:07:08.009 ";

class ComLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        hadTz_ = tz != nullptr;
        // Copied into a string because the later setenv may invalidate the pointer from getenv.
        if (hadTz_) oldTz_ = tz;
        // In POSIX notation the sign is reversed: XYZ-2 is two hours east of UTC, so 06:07 UTC
        // becomes 08:07 local time.
        setenv("TZ", "XYZ-2", 1);
        tzset();
        platform::SetClockForTest(kMarch5);
        dir_ = qvtest::MakeScratchDir("comlog_test");
        ASSERT_FALSE(dir_.empty());
    }
    // Logging is switched off and the ids are dropped before their directory is deleted. TZ goes
    // back to its old value or to being unset, which is not the same as empty, and tzset makes the
    // C library read it again.
    void TearDown() override {
        comLogSetTarget(false, "");
        comLogIdFree();
        platform::ResetClockForTest();
        if (hadTz_) setenv("TZ", oldTz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        fs::remove_all(dir_);
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    static std::string Bytes(const std::string& path) {
        std::string out;
        // The marker tells a file that could not be read from an empty one.
        if (platform::ReadAll(path.c_str(), &out) != 0) return "<missing>";
        return out;
    }

    fs::path dir_;
    bool hadTz_ = false;
    std::string oldTz_;
};

TEST_F(ComLogTest, OffWritesNothing) {
    comLogSetTarget(false, Path("com.txt").c_str());
    comLog("%s", "dropped\n");
    EXPECT_FALSE(fs::exists(Path("com.txt")));
    EXPECT_FALSE(comLogIsOn());
}

// Each "\n" is written as "\r\n" without a look at the byte before it, so "\r\n" becomes "\r\r\n".
// A message without a line end gets none added. The second stamp is 08.009 s + 1.001 s = 09.010 s.
TEST_F(ComLogTest, LinesCarryLocalStampAndTextModeLineEnds) {
    comLogSetTarget(true, Path("com.txt").c_str());
    comLog("key length must be %d\n", 16);
    platform::SetClockForTest(kMarch5 + 1001);
    comLog("%s", "crlf already\r\n");
    comLog("%s", "no line end");
    EXPECT_EQ(std::string(kStamp) + "key length must be 16\r\n" +
                  "2024/03/05 08:07:09.010 crlf already\r\r\n" +
                  "2024/03/05 08:07:09.010 no line end",
              Bytes(Path("com.txt")));
}

// The limit applies to the formatted message alone; the stamp comes on top of it.
TEST_F(ComLogTest, LongMessageIsCutAt8191Bytes) {
    comLogSetTarget(true, Path("com.txt").c_str());
    std::string big(10000, 'x');
    comLog("%s", big.c_str());
    EXPECT_EQ(std::string(kStamp) + std::string(8191, 'x'), Bytes(Path("com.txt")));
}

// comLogText takes a pointer and a length and has no 8191-byte limit, but obeys the same on/off
// switch.
TEST_F(ComLogTest, PreformattedTextIsWrittenWhole) {
    const std::string big(10000, 'x');
    comLogSetTarget(false, Path("com.txt").c_str());
    comLogText(big.data(), big.size());
    EXPECT_FALSE(fs::exists(Path("com.txt")));
    comLogSetTarget(true, Path("com.txt").c_str());
    const std::string text = big + "\n%s\n";  // no format: a % stays as it is
    comLogText(text.data(), text.size());
    EXPECT_EQ(std::string(kStamp) + big + "\r\n%s\r\n", Bytes(Path("com.txt")));
}

TEST_F(ComLogTest, RedirectionSwitchesFilesBetweenCalls) {
    comLogSetTarget(true, Path("a.txt").c_str());
    comLog("%s", "one\n");
    // Save, redirect, write, restore: the way the error and time logs borrow it.
    bool savedOn = comLogIsOn();
    // A copy is kept so that restoring does not depend on a pointer obtained before the target was
    // changed.
    std::string savedPath = comLogGetPath();
    comLogSetTarget(true, Path("b.txt").c_str());
    comLog("%s", "two\n");
    comLogSetTarget(savedOn, savedPath.c_str());
    comLog("%s", "three\n");
    EXPECT_EQ(std::string(kStamp) + "one\r\n" + kStamp + "three\r\n", Bytes(Path("a.txt")));
    EXPECT_EQ(std::string(kStamp) + "two\r\n", Bytes(Path("b.txt")));
}

TEST_F(ComLogTest, SettingTheCurrentPathAgainKeepsIt) {
    comLogSetTarget(true, Path("a.txt").c_str());
    // The argument is the log's own answer, so the setter must cope with a path that may lie in
    // its own storage.
    comLogSetTarget(true, comLogGetPath());
    EXPECT_EQ(Path("a.txt"), comLogGetPath());
}

TEST_F(ComLogTest, UnopenablePathIsDroppedSilently) {
    comLogSetTarget(true, Path("no/such/dir/com.txt").c_str());
    comLog("%s", "lost\n");
    EXPECT_FALSE(fs::exists(Path("no")));
}

// An id that is not registered is no error: the call returns 0 and writes nothing. Stamps here end
// at the second, without the milliseconds of the main log.
TEST_F(ComLogTest, PerIdLogWritesOnlyRegisteredIds) {
    EXPECT_EQ(0, comLogById(1, "%s", "nobody\n"));
    EXPECT_TRUE(fs::is_empty(dir_));

    ASSERT_EQ(0, comLogIdRegister(1, Path("lock1.txt").c_str()));
    ASSERT_EQ(0, comLogIdRegister(2, Path("two.txt").c_str()));
    EXPECT_EQ(0, comLogById(1, "RETRY[%d]\n", 3));
    // Registering id 1 again replaces its path.
    ASSERT_EQ(0, comLogIdRegister(1, Path("lock2.txt").c_str()));
    EXPECT_EQ(0, comLogById(1, "%s", "again\n"));
    EXPECT_EQ(0, comLogById(2, "%s", "two\n"));

    EXPECT_EQ("2024/03/05 08:07:08 RETRY[3]\r\n", Bytes(Path("lock1.txt")));
    EXPECT_EQ("2024/03/05 08:07:08 again\r\n", Bytes(Path("lock2.txt")));
    EXPECT_EQ("2024/03/05 08:07:08 two\r\n", Bytes(Path("two.txt")));

    comLogIdFree();
    EXPECT_EQ(0, comLogById(2, "%s", "after free\n"));
    EXPECT_EQ("2024/03/05 08:07:08 two\r\n", Bytes(Path("two.txt")));
}

TEST_F(ComLogTest, PerIdLogReportsOpenFailureAndRefusesLongPaths) {
    // Registering only stores the path, so a missing directory shows up at the first write, as a
    // negative result; comLog drops such a message silently.
    ASSERT_EQ(0, comLogIdRegister(1, Path("missing/dir/x.txt").c_str()));
    EXPECT_LT(comLogById(1, "%s", "x\n"), 0);

    // kComLogIdPathMax counts characters without the terminating zero: that many are accepted, one
    // more gives -62.
    std::string longest(kComLogIdPathMax, 'p');
    EXPECT_EQ(0, comLogIdRegister(3, longest.c_str()));
    EXPECT_EQ(-62, comLogIdRegister(4, (longest + "p").c_str()));
    EXPECT_EQ(-99, comLogIdRegister(5, nullptr));
}

// Only its address is compared; the test does not call it.
void recordingHook(const char* format, const char* source, int line, ...) {}

TEST_F(ComLogTest, FileLogHookIsNoneUntilInstalled) {
    EXPECT_EQ(nullptr, comGetFileLogHook());
    comSetFileLogHook(recordingHook);
    EXPECT_EQ(&recordingHook, comGetFileLogHook());
    // The hook is shared by the whole process and must be none again for code that runs later.
    comSetFileLogHook(nullptr);
}

}  // namespace
