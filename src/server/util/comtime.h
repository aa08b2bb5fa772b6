// The clock and dates/times held as digit texts: a date is yyyymmdd, a time
// hhmm or hhmmss, a date and time 14 digits yyyymmddhhmmss. Stored stamps are
// UTC, log stamps local time, and the application zone is fixed at "+0900"
// without daylight saving.
#pragma once
#include <cstddef>
#include <cstdint>

// The application time zone and its daylight-saving minutes.
const char* comAppZone();        // "+0900"
const char* comAppDstMinutes();  // "0"

// Bytes needed by a 14-digit stamp with its terminating zero.
const int kComStampSize = 15;

// out (15 bytes) = the current UTC time as 14 digits; with inAppZone the
// current time in the application zone. "" when the shift fails.
void comGetDateTime(char* out, bool inAppZone);
// out (15 bytes) = the current local time as 14 digits.
void comGetLocalDateTime(char* out);
// buf = the current local time as "yyyy/mm/dd hh:mm:ss.mmm".
void comGetLogTime(char* buf, size_t size);
// Milliseconds since 1970-01-01 UTC.
int64_t comNowMsec();

int comGetYear(const char* date);
int comGetMonth(const char* text);
int comGetDay(const char* date);
int comGetHour(const char* time);
int comGetMinute(const char* time);

// Divisible by 4 and not by 100, or divisible by 400.
bool comIsLeapYear(int year);
// 0 for a valid calendar date yyyymmdd, -1 otherwise: the text must be at
// least 8 characters, all digits; the first 8 are read.
int comCheckDate(const char* date);
// 0 for an integer text with hour 0-24 and minute 0-59, -1 otherwise.
int comCheckTime(const char* time);

// out (9 bytes) = the same day one month on, lowered to that month's length.
// 0, or -1 for a null argument or when the month after is past year 9999.
int comNextMonthDate(const char* date, char* out);
// out (9 bytes) = the day before. 0, or -1 for a null argument.
int comPrevDate(const char* date, char* out);

// 0 and *out = seconds since 1970 of date and time (hhmmss or hhmm) read as
// local standard time; -1 on bad input: a date that is not a day of the
// calendar (comCheckDate) or a time outside 00:00:00-23:59:59, all digits.
int comStampToTime(const char* date, const char* time, int64_t* out);
// Seconds from one 14-digit stamp to another; 0 when either is bad.
int64_t comDiffSeconds(const char* from, const char* to);
// 0 and date/time moved by zone ("+hhmm" or "-hhmm", hours 00-23, minutes
// 00-59) and dstMinutes, as pure calendar arithmetic; outDate needs 9 bytes,
// outTime 7. -1 on bad input (as for comStampToTime, or another zone) and
// for a result outside the years 0000-9999.
int comShiftZone(const char* date, const char* time, const char* zone,
                 const char* dstMinutes, char* outDate, char* outTime);
