// The delay-trace configuration "log.conf" and its collected lines: the keys
// and their defaults, the time limit that decides whether the lines reach
// their file, and the statement hook of the application object.
#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <string>

#include "batch/cmsioobjapp.h"
#include "batch/zioobjtraceconf.h"
#include "langhome.h"
#include "platform/ptime.h"
#include "support/runprog.h"
#include "util/comlog.h"
#include "util/wqnvlist.h"

namespace {

using langtest::LangHome;

const int64_t kStart = 1717200000000LL;  // 2024-06-01 00:00:00 UTC

// One text for "log.conf" and the values expected from it. A null file and an empty one are
// separate cases: the first writes no file at all.
struct ConfCase {
    const char* name;
    const char* file;  // nullptr: no "log.conf"
    int traceDelDay, traceLimitSec, errorDelDay;
    bool invalid;
};

TEST(TraceConf, KeysOfLogConf) {
    // A key that is absent keeps its default, but a key with an unreadable number becomes 0, not
    // the default. 99999999999 is above 2147483647 and ends at INT_MAX; its negative ends at
    // INT_MIN.
    const ConfCase cases[] = {
        {"no file: defaults", nullptr, 30, 10, 14, false},
        {"empty file", "", 30, 10, 14, false},
        {"all keys, CR LF", "tracedelday=7\r\ntracelimitsec=3\r\nerrordelday=5\r\ntraceinvalid=0\r\n", 7, 3, 5,
         false},
        {"traceinvalid=1 turns tracing off", "traceinvalid=1\n", 30, 10, 14, true},
        {"traceinvalid=2 leaves it on", "traceinvalid=2\n", 30, 10, 14, false},
        {"not a number counts as 0", "tracelimitsec=soon\n", 30, 0, 14, false},
        {"keys are case-sensitive", "TRACELIMITSEC=3\n", 30, 10, 14, false},
        {"values beyond int are clamped", "tracelimitsec=99999999999\nerrordelday=-99999999999\n", 30, INT_MAX,
         INT_MIN, false},
    };
    for (const ConfCase& c : cases) {
        // Each case needs its own home, because an application object that has read the file once
        // does not read it again.
        LangHome home;
        if (c.file) home.Write("data/log.conf", c.file);
        ASSERT_EQ(home.app()->LoadTraceConf(), 0) << c.name;
        ZioObjTraceConf* conf = home.app()->TraceConf();
        ASSERT_NE(conf, nullptr) << c.name;
        EXPECT_EQ(conf->GetTraceDelDay(), c.traceDelDay) << c.name;
        EXPECT_EQ(conf->GetTraceLimitSec(), c.traceLimitSec) << c.name;
        EXPECT_EQ(conf->GetErrorDelDay(), c.errorDelDay) << c.name;
        EXPECT_EQ(conf->IsTraceInvalid(), c.invalid) << c.name;
        // No line even for the missing file: having no "log.conf" is an ordinary state.
        EXPECT_FALSE(LangHome::Logged("CMSioObjApp_DelayTrace", 137)) << c.name;
    }
}

TEST(TraceConf, OtherKeysStayItemsAndTheFileIsReadOnce) {
    LangHome home;
    home.Write("data/log.conf", "tracelimitsec=3\nsomething=else\n");
    ASSERT_EQ(home.app()->LoadTraceConf(), 0);
    ZioObjTraceConf* conf = home.app()->TraceConf();
    ASSERT_NE(conf->List(), nullptr);
    EXPECT_STREQ(conf->List()->FindText("something"), "else");
    // Keys with a field of their own stay in the list too, with their original text.
    EXPECT_STREQ(conf->List()->FindText("tracelimitsec"), "3");

    home.Write("data/log.conf", "tracelimitsec=8\n");
    // The second load succeeds but keeps the same object and the limit 3. Only DeleteTraceConf()
    // makes a new reading possible.
    ASSERT_EQ(home.app()->LoadTraceConf(), 0);
    EXPECT_EQ(home.app()->TraceConf(), conf);
    EXPECT_EQ(conf->GetTraceLimitSec(), 3);

    home.app()->DeleteTraceConf();
    EXPECT_EQ(home.app()->TraceConf(), nullptr);
    ASSERT_EQ(home.app()->LoadTraceConf(), 0);
    EXPECT_EQ(home.app()->TraceConf()->GetTraceLimitSec(), 8);
}

TEST(TraceConf, AnUnreadableFileIsLoggedAndTheDefaultsKept) {
    LangHome home;
    home.Write("data/log.conf/inside", "x");  // a directory where the file should be
    ASSERT_EQ(home.app()->LoadTraceConf(), 0);
    ASSERT_NE(home.app()->TraceConf(), nullptr);
    EXPECT_EQ(home.app()->TraceConf()->GetTraceLimitSec(), 10);
    EXPECT_TRUE(LangHome::Logged("CMSioObjApp_DelayTrace", 137));
}

// Fixes the clock, so elapsed times are exact, and points the com log at a temporary file. Both
// are shared by the process, so TearDown puts them back.
class TraceFlush : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetClockForTest(kStart);
        wasOn_ = comLogIsOn();
        // The path may be null when no target was set; it is copied because the next call changes
        // the target.
        before_ = comLogGetPath() ? comLogGetPath() : "";
        comLogSetTarget(true, (dir_ / "com.log").c_str());
    }
    void TearDown() override {
        comLogSetTarget(wasOn_, before_.c_str());
        platform::ResetClockForTest();
    }
    qvtest::TempDir dir_;
    bool wasOn_ = false;
    std::string before_;
};

TEST_F(TraceFlush, LinesReachTheFileOnlyAfterTheTimeLimit) {
    // No file is read, so the default limit of 10 seconds applies.
    ZioObjTraceConf conf;
    conf.Start();
    ASSERT_EQ(conf.AddLine("SELECT 1"), 0);
    ASSERT_EQ(conf.AddLine("SELECT 2"), 0);
    const std::string path = dir_ / "trace/sub/delay.txt";

    // 9500 ms is below 10 * 1000, so nothing is written and the lines stay in the buffer.
    platform::SetClockForTest(kStart + 9500);
    conf.Flush(path.c_str());
    EXPECT_FALSE(qvtest::FileExists(path));
    EXPECT_NE(std::string(conf.Buffer()), "");  // kept for a later flush

    // Exactly 10000 ms already counts as reaching the limit.
    platform::SetClockForTest(kStart + 10000);
    conf.Flush(path.c_str());
    ASSERT_TRUE(qvtest::FileExists(path));  // its directories were made
    const std::string text = qvtest::ReadFile(path);
    // "<stamp> [10000]msec", then the buffered lines as they were collected.
    const std::string stamp = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} )";
    // The stamps are matched by shape only, so the time zone of the machine does not matter. The
    // elapsed time comes first, then the statements in the order they were added.
    const std::regex whole(stamp + R"(\[10000\]msec\r\n)" + stamp + R"(SELECT 1\r\n)" + stamp +
                           R"(SELECT 2\r\n)");
    EXPECT_TRUE(std::regex_match(text, whole)) << text;
    // A written buffer is emptied, so a further flush would not repeat these lines.
    EXPECT_STREQ(conf.Buffer(), "");

    // The com log is back where it was.
    EXPECT_STREQ(comLogGetPath(), (dir_ / "com.log").c_str());
    EXPECT_TRUE(comLogIsOn());
}

TEST_F(TraceFlush, NothingWithoutStartOrWithTracingOff) {
    const std::string path = dir_ / "delay.txt";
    {
        ZioObjTraceConf conf;  // never started
        conf.AddLine("SELECT 1");
        platform::SetClockForTest(kStart + 60000);
        // 60 seconds are well past the limit, but without Start() there is no time to measure
        // from.
        conf.Flush(path.c_str());
        EXPECT_FALSE(qvtest::FileExists(path));
    }
    {
        // The first block moved the clock on, so it is set back before this start.
        platform::SetClockForTest(kStart);
        ZioObjTraceConf conf;
        // Must come before Start(), which then declines to start. AddLine still returns 0, so
        // callers need not treat tracing that is off as an error.
        conf.SetValue("traceinvalid", "1", nullptr);
        conf.Start();
        EXPECT_FALSE(conf.IsStarted());
        EXPECT_EQ(conf.AddLine("SELECT 1"), 0);
        EXPECT_STREQ(conf.Buffer(), "");
        platform::SetClockForTest(kStart + 60000);
        conf.Flush(path.c_str());
        EXPECT_FALSE(qvtest::FileExists(path));
    }
}

TEST(TraceHook, CollectsStatementsOnlyWithATraceConfiguration) {
    LangHome home;
    // The hook is static and takes only the text, so it has to find the configuration through the
    // application object; without one it returns -99.
    EXPECT_EQ(CMSioObjApp::DelayTraceCallback("SELECT 1"), -99);
    ASSERT_EQ(home.app()->LoadTraceConf(), 0);
    EXPECT_EQ(CMSioObjApp::DelayTraceCallback("UPDATE TM_CHAT SET total_size = 1"), 0);
    // The leading space is the one that ends the time stamp, so the statement must follow it
    // directly and unchanged.
    EXPECT_NE(std::string(home.app()->TraceConf()->Buffer()).find(" UPDATE TM_CHAT SET total_size = 1\n"),
              std::string::npos);

    // Close() frees the configuration, after which the hook refuses statements again instead of
    // reaching a freed object.
    home.app()->Close();
    EXPECT_EQ(home.app()->TraceConf(), nullptr);
    EXPECT_EQ(CMSioObjApp::DelayTraceCallback("SELECT 1"), -99);
    home.app()->Close();  // nothing left to free
}

}  // namespace
