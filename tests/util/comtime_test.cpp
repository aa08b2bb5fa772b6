#include "util/comtime.h"

#include <gtest/gtest.h>

#include "support/zoneguard.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/ptime.h"

namespace {

// 2024-03-05 06:07:08.009 UTC
const int64_t kMarch5 = 1709618828009LL;
// 2023-12-31 20:00:00.000 UTC
const int64_t kNewYearsEve = 1704052800000LL;

// TZ for the life of the object; the pinned clock is let go with it.
class ZoneGuard : public qvtest::ZoneGuard {
public:
    using qvtest::ZoneGuard::ZoneGuard;
    ~ZoneGuard() { platform::ResetClockForTest(); }
};

// A zone with daylight saving, to show which clocks follow it.
const char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(ComTime, ThreeClocksStayDistinct) {
    ZoneGuard zone(kBerlin);
    char out[kComStampSize];
    char log[32];

    platform::SetClockForTest(kMarch5);
    comGetDateTime(out, false);
    EXPECT_STREQ("20240305060708", out);  // UTC
    comGetDateTime(out, true);
    EXPECT_STREQ("20240305150708", out);  // application zone +0900
    comGetLocalDateTime(out);
    EXPECT_STREQ("20240305070708", out);  // TZ, winter
    comGetLogTime(log, sizeof log);
    EXPECT_STREQ("2024/03/05 07:07:08.009", log);
    EXPECT_EQ(kMarch5, comNowMsec());

    // In summer only the local clock moves by the daylight-saving hour.
    platform::SetClockForTest(kMarch5 + 120LL * 86400 * 1000);  // 2024-07-03
    comGetDateTime(out, false);
    EXPECT_STREQ("20240703060708", out);
    comGetDateTime(out, true);
    EXPECT_STREQ("20240703150708", out);
    comGetLocalDateTime(out);
    EXPECT_STREQ("20240703080708", out);

    // The application zone crosses the year before UTC does.
    platform::SetClockForTest(kNewYearsEve);
    comGetDateTime(out, true);
    EXPECT_STREQ("20240101050000", out);
}

TEST(ComTime, FieldReaders) {
    EXPECT_EQ(2024, comGetYear("20240305"));
    EXPECT_EQ(0, comGetYear(nullptr));
    EXPECT_EQ(3, comGetMonth("20240305"));
    EXPECT_EQ(0, comGetMonth("2024"));
    EXPECT_EQ(56, comGetMonth("123456"));  // on an hhmmss time: the seconds
    EXPECT_EQ(5, comGetDay("20240305"));
    EXPECT_EQ(0, comGetDay("202403"));
    EXPECT_EQ(12, comGetHour("1234"));
    EXPECT_EQ(0, comGetHour(nullptr));
    EXPECT_EQ(34, comGetMinute("1234"));
    EXPECT_EQ(0, comGetMinute("12"));
}

TEST(ComTime, CheckDate) {
    struct Case {
        const char* date;
        int want;
    } cases[] = {
        {"20240229", 0}, {"20000229", 0}, {"20231231", 0}, {"20230229", -1}, {"19000229", -1},
        {"20230431", -1}, {"2023013", -1}, {"20231301", -1}, {"20230001", -1}, {"20230100", -1},
        {nullptr, -1},
        // Digits only, every character of the text: a field that merely
        // reads as a number is not enough.
        {"2024+1+1", -1}, {"2024 1 5", -1}, {"20240229xyz", -1}, {"2024022 ", -1}, {"-0240101", -1},
        {"202402290", 0},  // a longer text of digits is read by its first eight
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, comCheckDate(c.date)) << (c.date ? c.date : "null");
}

TEST(ComTime, CheckTime) {
    struct Case {
        const char* time;
        int want;
    } cases[] = {
        {"2400", 0}, {"2459", 0}, {"000000", 0}, {"235959", 0}, {"2500", -1},
        {"1260", -1}, {"12a0", -1}, {"", -1}, {nullptr, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, comCheckTime(c.time)) << (c.time ? c.time : "null");
}

TEST(ComTime, NextMonthAndPreviousDay) {
    struct Case {
        const char* date;
        const char* next;
        const char* prev;
    } cases[] = {
        {"20240131", "20240229", "20240130"}, {"20230131", "20230228", "20230130"},
        {"20231215", "20240115", "20231214"}, {"20240301", "20240401", "20240229"},
        {"20230301", "20230401", "20230228"}, {"20240101", "20240201", "20231231"},
        {"20240531", "20240630", "20240530"}, {"20241231", "20250131", "20241230"},
    };
    char out[9];
    for (const Case& c : cases) {
        ASSERT_EQ(0, comNextMonthDate(c.date, out));
        EXPECT_STREQ(c.next, out) << c.date;
        ASSERT_EQ(0, comPrevDate(c.date, out));
        EXPECT_STREQ(c.prev, out) << c.date;
    }
    EXPECT_EQ(-1, comNextMonthDate(nullptr, out));
    // The month after December of the last year has no 8-digit date.
    ASSERT_EQ(0, comNextMonthDate("99991115", out));
    EXPECT_STREQ("99991215", out);
    EXPECT_EQ(-1, comNextMonthDate("99991215", out));
    EXPECT_EQ(-1, comPrevDate("20240101", nullptr));
}

TEST(ComTime, StampToTimeReadsLocalStandardTime) {
    ZoneGuard zone(kBerlin);
    int64_t t = 0;
    ASSERT_EQ(0, comStampToTime("20240115", "120000", &t));
    EXPECT_EQ(1705316400, t);  // 11:00 UTC
    ASSERT_EQ(0, comStampToTime("20240715", "1200", &t));
    EXPECT_EQ(1721041200, t);  // 11:00 UTC too: no daylight-saving hour

    const char* badDates[] = {nullptr, "2024011", "2024O115"};
    for (const char* d : badDates) EXPECT_EQ(-1, comStampToTime(d, "120000", &t));
    const char* badTimes[] = {nullptr, "12", "12000", "1200000", "12:000"};
    for (const char* tm : badTimes) EXPECT_EQ(-1, comStampToTime("20240115", tm, &t));
}

// Days, times and zones that do not exist are refused, not rolled into
// neighbouring ones; the real ones beside them still pass.
TEST(ComTime, ImpossibleStampsAndZonesAreRefused) {
    ZoneGuard zone("UTC0");
    struct Stamp {
        const char* date;
        const char* time;
        bool real;
    } stamps[] = {
        {"20240229", "000000", true},  {"20231231", "235959", true}, {"00000101", "0000", true},
        {"99991231", "2359", true},    {"20240230", "000000", false}, {"20230229", "000000", false},
        {"20241301", "000000", false}, {"20240001", "000000", false}, {"20240100", "000000", false},
        {"20240431", "000000", false}, {"2024-1-1", "000000", false}, {"2024 1 1", "000000", false},
        {"20240101", "240000", false}, {"20240101", "126000", false}, {"20240101", "120060", false},
        {"20240101", "-10000", false}, {"20240101", "2400", false},   {"20240101", "1 00", false},
        {"20240101", "0-1000", false},
    };
    for (const Stamp& s : stamps) {
        const std::string what = std::string(s.date) + " " + s.time;
        int64_t t = 0;
        EXPECT_EQ(s.real ? 0 : -1, comStampToTime(s.date, s.time, &t)) << what;
        char d[9] = "";
        char tm[7] = "";
        EXPECT_EQ(s.real ? 0 : -1, comShiftZone(s.date, s.time, "+0000", "0", d, tm)) << what;
        if (s.real) {
            EXPECT_EQ(std::string(s.date), d) << what;
        }
        // A stamp that cannot be read measures nothing (a rolled-over
        // reading would give a difference).
        const std::string stamp = std::string(s.date) + s.time + (strlen(s.time) == 4 ? "00" : "");
        if (s.real) {
            EXPECT_NE(0, comDiffSeconds("20240101000000", stamp.c_str())) << what;
        } else {
            EXPECT_EQ(0, comDiffSeconds("20240101000000", stamp.c_str())) << what;
        }
    }
    EXPECT_EQ(86400, comDiffSeconds("20240228000000", "20240229000000"));
    EXPECT_EQ(0, comDiffSeconds("20240230000000", "20240301000000"));
    EXPECT_EQ(0, comDiffSeconds("20240101000000", "20240101006000"));

    struct Zone {
        const char* zone;
        const char* date;  // the result of 2024-01-01 12:00 moved by it, or null: refused
        const char* time;
    } zones[] = {
        {"+0530", "20240101", "173000"}, {"-0930", "20240101", "023000"}, {"+0545", "20240101", "174500"},
        {"+1400", "20240102", "020000"}, {"-1200", "20240101", "000000"}, {"+2359", "20240102", "115900"},
        {"-0000", "20240101", "120000"}, {"+-100", nullptr, nullptr},     {"+0960", nullptr, nullptr},
        {"+2500", nullptr, nullptr},     {"+2400", nullptr, nullptr},     {"-0-30", nullptr, nullptr},
        {"+09 0", nullptr, nullptr},     {" 0900", nullptr, nullptr},
    };
    for (const Zone& z : zones) {
        char d[9] = "";
        char tm[7] = "";
        ASSERT_EQ(z.date ? 0 : -1, comShiftZone("20240101", "120000", z.zone, "0", d, tm)) << z.zone;
        if (!z.date) continue;
        EXPECT_STREQ(z.date, d) << z.zone;
        EXPECT_STREQ(z.time, tm) << z.zone;
    }
}

// The last day of the last year still shifts within itself; a shift past it
// has no 8-digit date and is refused.
TEST(ComTime, ShiftZonePastTheLastYearIsRefused) {
    char d[9] = "";
    char t[7] = "";
    ASSERT_EQ(0, comShiftZone("99991231", "140000", "+0900", "0", d, t));
    EXPECT_STREQ("99991231", d);
    EXPECT_STREQ("230000", t);
    EXPECT_EQ(-1, comShiftZone("99991231", "230000", "+0900", "0", d, t));
    EXPECT_EQ(-1, comShiftZone("99991231", "235959", "+0000", "1", d, t));
    EXPECT_EQ(-1, comShiftZone("00000101", "000000", "-0100", "0", d, t));
}

TEST(ComTime, DiffSeconds) {
    ZoneGuard zone(kBerlin);
    EXPECT_EQ(90, comDiffSeconds("20240305060708", "20240305060838"));
    EXPECT_EQ(-86400, comDiffSeconds("20240302000000", "20240301000000"));
    // Across the spring change the hours are still calendar hours.
    EXPECT_EQ(3600, comDiffSeconds("20240331013000", "20240331023000"));
    EXPECT_EQ(0, comDiffSeconds("", "20240301000000"));
    EXPECT_EQ(0, comDiffSeconds("20240301000000", "garbage"));
}

TEST(ComTime, ShiftZoneIsCalendarArithmetic) {
    struct Case {
        const char* date;
        const char* time;
        const char* zone;
        const char* dst;
        const char* wantDate;
        const char* wantTime;
    } cases[] = {
        {"20231231", "200000", "+0900", "0", "20240101", "050000"},
        {"20240101", "050000", "-0900", "0", "20231231", "200000"},
        {"20240228", "230000", "+0100", "60", "20240229", "010000"},
        {"20240331", "013000", "+0100", "0", "20240331", "023000"},  // no DST gap skipped
        {"20240305", "0607", "+0530", "0", "20240305", "113700"},
    };
    // The machine's zone, daylight saving included, must not move the result.
    for (const char* tz : {"UTC0", kBerlin, "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
        ZoneGuard zone(tz);
        for (const Case& c : cases) {
            char d[9];
            char t[7];
            ASSERT_EQ(0, comShiftZone(c.date, c.time, c.zone, c.dst, d, t)) << tz << " " << c.date;
            EXPECT_STREQ(c.wantDate, d) << tz << " " << c.date << c.time << c.zone;
            EXPECT_STREQ(c.wantTime, t) << tz << " " << c.date << c.time << c.zone;
        }
    }
}

TEST(ComTime, ShiftZoneRefusesBadInput) {
    char d[9];
    char t[7];
    EXPECT_EQ(-1, comShiftZone("20240101", "000000", "+090", "0", d, t));
    EXPECT_EQ(-1, comShiftZone("20240101", "000000", "0900+", "0", d, t));
    EXPECT_EQ(-1, comShiftZone("20240101", "000000", "+09a0", "0", d, t));
    EXPECT_EQ(-1, comShiftZone("20240101", "000000", nullptr, "0", d, t));
    EXPECT_EQ(-1, comShiftZone("20240101", "000000", "+0900", nullptr, d, t));
    EXPECT_EQ(-1, comShiftZone("2024010", "000000", "+0900", "0", d, t));
    EXPECT_EQ(-1, comShiftZone("20240101", "000000", "+0900", "0", nullptr, t));
}

}  // namespace
