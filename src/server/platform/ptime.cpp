/*
 * Turns the system clocks into milliseconds, calendar fields and ticks. UtcNow and LocalNow take
 * their time from NowMsec, so pinning that value moves both, while TickCount and SleepMsec go on
 * with real time. Both calendar conversions run through convert, which splits off the milliseconds
 * before the C library sees whole seconds. The pin lives in two unguarded globals, so it must not
 * change while another thread reads the clock.
 */
#include "platform/ptime.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

bool g_pinned = false;
int64_t g_pinnedMsec = 0;

// Floor division and modulo, so that times before 1970 split correctly.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool fromTm(const struct tm& tm, int ms, DateTime* out) {
    // struct tm counts years from 1900 and months from 0.
    out->year = tm.tm_year + 1900;
    out->month = tm.tm_mon + 1;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    out->millisecond = ms;
    return true;
}

bool convert(int64_t msec, bool local, DateTime* out) {
    if (!out) return false;
    // For msec -1 this gives second -1 and 999 ms, the last millisecond of 1969; plain division
    // would give second 0 and -1 ms.
    int64_t sec = floorDiv(msec, 1000);
    int ms = static_cast<int>(msec - sec * 1000);
    time_t t = static_cast<time_t>(sec);
    struct tm tm {};
    if (local) {
        if (!localtime_r(&t, &tm)) return false;
    } else {
        if (!gmtime_r(&t, &tm)) return false;
    }
    return fromTm(tm, ms, out);
}

}  // namespace

int64_t NowMsec() {
    if (g_pinned) return g_pinnedMsec;
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool UtcFromMsec(int64_t msec, DateTime* out) { return convert(msec, false, out); }

bool LocalFromMsec(int64_t msec, DateTime* out) { return convert(msec, true, out); }

DateTime UtcNow() {
    DateTime d;
    if (!UtcFromMsec(NowMsec(), &d)) d = DateTime();
    return d;
}

DateTime LocalNow() {
    DateTime d;
    if (!LocalFromMsec(NowMsec(), &d)) d = DateTime();
    return d;
}

bool LocalStandardToEpoch(int year, int month, int day, int hour, int minute,
                          int second, int64_t* out) {
    if (!out) return false;
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = 0;  // read as standard time whatever the season
    // mktime does not reset errno on success, so a stale value would make a genuine -1 look like a
    // failure.
    errno = 0;
    time_t t = mktime(&tm);
    // mktime answers -1 both for failure and for 1969-12-31 23:59:59.
    if (t == static_cast<time_t>(-1) && errno != 0) return false;
    *out = static_cast<int64_t>(t);
    return true;
}

uint32_t TickCount() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Unsigned subtraction of two ticks stays right across one wrap: from 4294967290 to 10 is 16
    // ms.
    return static_cast<uint32_t>(ms);
}

void SleepMsec(unsigned msec) {
    struct timespec req {};
    req.tv_sec = msec / 1000;
    req.tv_nsec = static_cast<long>(msec % 1000) * 1000000L;
    // An interrupted nanosleep stores the unslept time in req, so the next round sleeps just the
    // remainder.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

int ProcessId() { return static_cast<int>(getpid()); }

void SetClockForTest(int64_t msec) {
    g_pinnedMsec = msec;
    g_pinned = true;
}

void ResetClockForTest() { g_pinned = false; }

}  // namespace platform
