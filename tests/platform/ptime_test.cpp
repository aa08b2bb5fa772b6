/*
 * Checks the conversion of epoch milliseconds to calendar fields, the way back from local standard
 * time, the replaceable clock, and the tick counter. Tests that depend on local time set a fixed
 * zone rule first, so their expected hours don't depend on the machine's own zone.
 */
#include "platform/ptime.h"

#include <gtest/gtest.h>

#include "support/zoneguard.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// 2024-03-05 06:07:08.009 UTC
const int64_t kMarch5 = 1709618828009LL;

using qvtest::ZoneGuard;

TEST(PTime, UtcAndLocalReadingsOfOneInstant) {
    // In this POSIX rule the sign is reversed: CET-1 is one hour ahead of UTC. Summer time runs
    // from the last Sunday of March to the last Sunday of October.
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    platform::DateTime u;
    ASSERT_TRUE(platform::UtcFromMsec(kMarch5, &u));
    EXPECT_EQ(2024, u.year);
    EXPECT_EQ(3, u.month);
    EXPECT_EQ(5, u.day);
    EXPECT_EQ(6, u.hour);
    EXPECT_EQ(7, u.minute);
    EXPECT_EQ(8, u.second);
    EXPECT_EQ(9, u.millisecond);

    platform::DateTime l;
    ASSERT_TRUE(platform::LocalFromMsec(kMarch5, &l));
    EXPECT_EQ(7, l.hour);  // winter time, +1
    EXPECT_EQ(9, l.millisecond);

    // In summer the local reading follows daylight saving.
    ASSERT_TRUE(platform::LocalFromMsec(kMarch5 + 120LL * 86400 * 1000, &l));
    // 120 days after 5 March is 3 July, so 06:07 UTC reads 08:07 at +2.
    EXPECT_EQ(8, l.hour);
}

TEST(PTime, MillisecondsBefore1970SplitDownwards) {
    platform::DateTime u;
    // Rounding towards zero would give second 0 and millisecond -1; rounding down gives
    // 23:59:59.999 of the day before.
    ASSERT_TRUE(platform::UtcFromMsec(-1, &u));
    EXPECT_EQ(1969, u.year);
    EXPECT_EQ(59, u.second);
    EXPECT_EQ(999, u.millisecond);
}

TEST(PTime, PinnedClockDrivesNow) {
    platform::SetClockForTest(kMarch5);
    EXPECT_EQ(kMarch5, platform::NowMsec());
    EXPECT_EQ(6, platform::UtcNow().hour);
    // The pinned time outlasts the calls above, so it must be reset or later readings would stay
    // at kMarch5.
    platform::ResetClockForTest();
    EXPECT_GT(platform::NowMsec(), kMarch5);
}

TEST(PTime, LocalStandardTimeIgnoresDaylightSaving) {
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    int64_t winter = 0;
    int64_t summer = 0;
    ASSERT_TRUE(platform::LocalStandardToEpoch(2024, 1, 15, 12, 0, 0, &winter));
    ASSERT_TRUE(platform::LocalStandardToEpoch(2024, 7, 15, 12, 0, 0, &summer));
    EXPECT_EQ(1705316400, winter);  // 11:00 UTC
    // These results are in seconds, not milliseconds. Read as summer time, noon would be 10:00
    // UTC, which is 1721037600.
    EXPECT_EQ(1721041200, summer);  // also 11:00 UTC: no daylight-saving hour
    // Fields out of range roll over.
    int64_t rolled = 0;
    ASSERT_TRUE(platform::LocalStandardToEpoch(2024, 1, 32, 12, 0, 0, &rolled));
    int64_t feb1 = 0;
    ASSERT_TRUE(platform::LocalStandardToEpoch(2024, 2, 1, 12, 0, 0, &feb1));
    EXPECT_EQ(feb1, rolled);
}

TEST(PTime, TickCountAdvancesAcrossSleep) {
    uint32_t t0 = platform::TickCount();
    platform::SleepMsec(30);
    // For example, from 0xFFFFFFF0 to 0x10 the difference is still 32.
    uint32_t elapsed = platform::TickCount() - t0;  // unsigned: survives a wrap
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 5000u);
}

TEST(PTime, ProcessIdIsPositive) { EXPECT_GT(platform::ProcessId(), 0); }

}  // namespace
