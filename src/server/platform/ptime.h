// Clocks of the process: the UTC wall clock with milliseconds, its local
// (TZ-following) reading, a monotonic tick count, sleeping and the process id.
// Tests can pin the wall clock so that every stamp made from it is exact.
#pragma once
#include <cstdint>

namespace platform {

// A broken-down calendar time.
struct DateTime {
    int year = 0;    // four digits
    int month = 0;   // 1-12
    int day = 0;     // 1-31
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-60
    int millisecond = 0;  // 0-999
};

// Milliseconds since 1970-01-01 00:00:00 UTC (or the pinned test value).
int64_t NowMsec();

// The calendar reading of msec in UTC / in the local zone (TZ, daylight
// saving included). False when the value cannot be converted.
bool UtcFromMsec(int64_t msec, DateTime* out);
bool LocalFromMsec(int64_t msec, DateTime* out);

// The current UTC / local time; a failed conversion gives all zeros.
DateTime UtcNow();
DateTime LocalNow();

// Seconds since 1970 of a calendar time read as the local zone's standard
// time (daylight saving never applied). Out-of-range fields are normalised
// (the 32nd of January is the 1st of February). False when it cannot be had.
bool LocalStandardToEpoch(int year, int month, int day, int hour, int minute,
                          int second, int64_t* out);

// Milliseconds of a monotonic clock, cut to 32 bits (wraps after ~49 days).
uint32_t TickCount();

void SleepMsec(unsigned msec);

int ProcessId();

// Test hook: pins NowMsec (and so UtcNow and LocalNow) to msec until reset.
void SetClockForTest(int64_t msec);
void ResetClockForTest();

}  // namespace platform
