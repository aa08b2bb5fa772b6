#include "util/comtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ptime.h"
#include "util/comcodes.h"
#include "util/comtext.h"

namespace {

const char kAppZone[] = "+0900";
const char kAppDstMinutes[] = "0";

const int64_t kSecondsPerDay = 86400;

// The years an 8-digit date can hold.
const int kFirstYear = 0;
const int kLastYear = 9999;
const size_t kDateDigits = 8;
const size_t kZoneLen = 5;
const int kLastZoneHour = 23;
const int kLastHour = 23;
const int kLastMinute = 59;
const int kLastSecond = 59;

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The integer value of len characters from pos (0-based); what stands
// beyond the end of the text is not there.
int fieldValue(const char* text, size_t pos, size_t len) {
    if (!text || strlen(text) <= pos) return 0;
    char buf[16] = {0};
    size_t n = 0;
    while (n < len && n < sizeof buf - 1 && text[pos + n]) {
        buf[n] = text[pos + n];
        ++n;
    }
    return atoi(buf);
}

int monthDays(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && comIsLeapYear(y)) return 29;
    return kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t* y, int* m, int* d) {
    z += 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

bool allDigits(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

// A date text of at least eight characters, every one a digit; only the
// first eight are read. A field that merely reads as a number ("2024+1+1",
// "2024 1 5") would be read as some other day.
bool dateDigits(const char* date) {
    if (!date) return false;
    size_t len = strlen(date);
    return len >= kDateDigits && allDigits(date, len);
}

bool realDay(int y, int m, int d) { return m >= 1 && m <= 12 && d >= 1 && d <= monthDays(y, m); }

// The date and time fields of a stamp that comStampToTime accepts.
struct Fields {
    int year, month, day, hour, minute, second;
};

// Only a day of the calendar and a time from 00:00:00 to 23:59:59 are
// read: a conversion that normalises would take 30 February for 1 March
// and minute 60 for the next hour, and report it as success.
bool parseStamp(const char* date, const char* time, Fields* f) {
    if (!dateDigits(date) || !time) return false;
    size_t tlen = strlen(time);
    if ((tlen != 6 && tlen != 4) || !allDigits(time, tlen)) return false;
    f->year = fieldValue(date, 0, 4);
    f->month = fieldValue(date, 4, 2);
    f->day = fieldValue(date, 6, 2);
    f->hour = fieldValue(time, 0, 2);
    f->minute = fieldValue(time, 2, 2);
    f->second = tlen == 6 ? fieldValue(time, 4, 2) : 0;
    return realDay(f->year, f->month, f->day) && f->hour <= kLastHour && f->minute <= kLastMinute &&
           f->second <= kLastSecond;
}

int64_t calendarSeconds(const Fields& f) {
    int64_t days = daysFromCivil(f.year, f.month, f.day);
    return days * kSecondsPerDay + f.hour * 3600LL + f.minute * 60LL + f.second;
}

// The offset of a zone "+hhmm" or "-hhmm" in seconds: hours 00-23 and
// minutes 00-59, so every offset in use (half and quarter hours too) and
// nothing that only reads as one.
bool zoneOffset(const char* zone, int64_t* out) {
    if (strlen(zone) != kZoneLen || (zone[0] != '+' && zone[0] != '-')) return false;
    if (!allDigits(zone + 1, kZoneLen - 1)) return false;
    int hours = fieldValue(zone, 1, 2);
    int minutes = fieldValue(zone, 3, 2);
    if (hours > kLastZoneHour || minutes > kLastMinute) return false;
    int64_t offset = (hours * 60LL + minutes) * 60LL;
    *out = zone[0] == '-' ? -offset : offset;
    return true;
}

void formatStamp(const platform::DateTime& d, char* out) {
    snprintf(out, kComStampSize, "%04d%02d%02d%02d%02d%02d", d.year, d.month, d.day, d.hour, d.minute,
             d.second);
}

}  // namespace

const char* comAppZone() { return kAppZone; }

const char* comAppDstMinutes() { return kAppDstMinutes; }

void comGetDateTime(char* out, bool inAppZone) {
    if (!out) return;
    platform::DateTime now = platform::UtcNow();
    formatStamp(now, out);
    if (!inAppZone) return;
    char date[9];
    char time[7];
    memcpy(date, out, 8);
    date[8] = 0;
    memcpy(time, out + 8, 6);
    time[6] = 0;
    char shiftedDate[9];
    char shiftedTime[7];
    if (comShiftZone(date, time, kAppZone, kAppDstMinutes, shiftedDate, shiftedTime) != 0) {
        out[0] = 0;
        return;
    }
    snprintf(out, kComStampSize, "%s%s", shiftedDate, shiftedTime);
}

void comGetLocalDateTime(char* out) {
    if (!out) return;
    formatStamp(platform::LocalNow(), out);
}

void comGetLogTime(char* buf, size_t size) {
    if (!buf || size == 0) return;
    platform::DateTime d = platform::LocalNow();
    snprintf(buf, size, "%02d/%02d/%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, d.hour, d.minute,
             d.second, d.millisecond);
}

int64_t comNowMsec() { return platform::NowMsec(); }

int comGetYear(const char* date) { return date ? fieldValue(date, 0, 4) : 0; }

int comGetMonth(const char* text) { return (text && strlen(text) >= 5) ? fieldValue(text, 4, 2) : 0; }

int comGetDay(const char* date) { return (date && strlen(date) >= 7) ? fieldValue(date, 6, 2) : 0; }

int comGetHour(const char* time) { return time ? fieldValue(time, 0, 2) : 0; }

int comGetMinute(const char* time) { return (time && strlen(time) >= 3) ? fieldValue(time, 2, 2) : 0; }

int comCheckDate(const char* date) {
    if (!dateDigits(date)) return comcode::kFailed;
    return realDay(comGetYear(date), comGetMonth(date), comGetDay(date)) ? 0 : comcode::kFailed;
}

int comCheckTime(const char* time) {
    if (!comIsInteger(time)) return comcode::kFailed;
    int h = comGetHour(time);
    int m = comGetMinute(time);
    if (h < 0 || h > 24 || m < 0 || m > 59) return comcode::kFailed;
    return 0;
}

int comNextMonthDate(const char* date, char* out) {
    if (!date || !out) return comcode::kFailed;
    int y = comGetYear(date);
    int m = comGetMonth(date);
    int d = comGetDay(date);
    if (m >= 12) {
        // The month after December of the last year has no 8-digit date.
        if (y >= kLastYear) return comcode::kFailed;
        m = 1;
        ++y;
    } else {
        m = m < 1 ? 2 : m + 1;
    }
    int last = monthDays(y, m);
    if (d > last) d = last;
    snprintf(out, 9, "%04d%02d%02d", y, m, d);
    return 0;
}

int comPrevDate(const char* date, char* out) {
    if (!date || !out) return comcode::kFailed;
    int y = comGetYear(date);
    int m = comGetMonth(date);
    int d = comGetDay(date);
    if (m < 1 || m > 12) m = 1;
    if (d > 1) {
        int last = monthDays(y, m);
        d = (d > last + 1 ? last + 1 : d) - 1;
    } else if (m > 1) {
        --m;
        d = monthDays(y, m);
    } else {
        --y;
        m = 12;
        d = 31;
    }
    snprintf(out, 9, "%04d%02d%02d", y, m, d);
    return 0;
}

int comStampToTime(const char* date, const char* time, int64_t* out) {
    Fields f;
    if (!out || !parseStamp(date, time, &f)) return comcode::kFailed;
    int64_t t = 0;
    if (!platform::LocalStandardToEpoch(f.year, f.month, f.day, f.hour, f.minute, f.second, &t))
        return comcode::kFailed;
    *out = t;
    return 0;
}

int64_t comDiffSeconds(const char* from, const char* to) {
    if (!from || !to) return 0;
    char date[2][9];
    char time[2][7];
    const char* stamps[2] = {from, to};
    int64_t secs[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        snprintf(date[i], sizeof date[i], "%.8s", stamps[i]);
        snprintf(time[i], sizeof time[i], "%.6s", strlen(stamps[i]) > 8 ? stamps[i] + 8 : "");
        if (comStampToTime(date[i], time[i], &secs[i]) != 0) return 0;
    }
    return secs[1] - secs[0];
}

int comShiftZone(const char* date, const char* time, const char* zone, const char* dstMinutes,
                 char* outDate, char* outTime) {
    if (!zone || !dstMinutes || !outDate || !outTime) return comcode::kFailed;
    Fields f;
    int64_t offset = 0;
    if (!parseStamp(date, time, &f) || !zoneOffset(zone, &offset)) return comcode::kFailed;
    offset += atoi(dstMinutes) * 60LL;

    // Calendar arithmetic on the fields themselves, so neither the machine's
    // zone nor its daylight saving can move the result.
    int64_t secs = calendarSeconds(f) + offset;
    int64_t days = floorDiv(secs, kSecondsPerDay);
    int64_t rest = secs - days * kSecondsPerDay;
    int64_t y = 0;
    int m = 0;
    int d = 0;
    civilFromDays(days, &y, &m, &d);
    // A result outside the years of an 8-digit date would be cut or signed.
    if (y < kFirstYear || y > kLastYear) return comcode::kFailed;
    snprintf(outDate, 9, "%04d%02d%02d", static_cast<int>(y), m, d);
    snprintf(outTime, 7, "%02d%02d%02d", static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
             static_cast<int>(rest % 60));
    return 0;
}

bool comIsLeapYear(int year) { return (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0); }
