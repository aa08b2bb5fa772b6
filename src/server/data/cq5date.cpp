/*
 * Turns date texts into digit text of a fixed length and refuses those that name no real day. The
 * Set methods first bring the accepted forms to plain digits, and SetDigits then stores them and
 * tests their length against byteLimit_, which each type's constructor sets. Plain dates pass the
 * calendar test before they are stored, while date-times and month-days are stored first and
 * cleared if it fails. The SetInRange methods add a range test after Set. The H types differ in
 * refusing an empty text.
 */
#include "data/cq5date.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/q5valuetext.h"
#include "util/comerrlog.h"
#include "util/comtext.h"
#include "util/comtime.h"

namespace {

const char kUnit[] = "cq5date";

// Reporting places of this unit.
constexpr int kLineFixedLen = 64;
constexpr int kLineSetDigits = 87;
constexpr int kLineInRangeSet = 238;
constexpr int kLineInRangeDate = 247;
constexpr int kLineDateTimeInRangeSet = 372;
constexpr int kLineDateTimeInRangeDate = 381;
constexpr int kLineMDZero = 423;
constexpr int kLineMDDigits = 433;
constexpr int kLineMDDate = 442;

// Input forms "y/m/d" and "y-m-d" are read only from texts shorter than this.
constexpr size_t kMaxPartsText = 12;
// "m-d" is read only from texts shorter than this.
constexpr size_t kMaxMonthDayText = 6;
// Also the offset at which the time begins in a YYYYMMDDhhmmss text.
constexpr size_t kDateDigits = 8;
// Accepted dates lie strictly between these two.
const char kRangeAfter[] = "19700102";
const char kRangeBefore[] = "21000101";
// Month-days are tested in a leap year so that 0229 is valid.
const char kLeapYear[] = "2000";
constexpr int kMaxSecond = 59;
constexpr int kEndOfDayHour = 24;
constexpr size_t kMaxYearLen = 4;
constexpr size_t kMaxMonthDayLen = 2;

bool empty(const char* s) { return !s || !*s; }

// An empty text counts as all digits.
bool allDigits(const char* s) {
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
    }
    return true;
}

// A "y/m/d" text holds digits and at most two separators and nothing else:
// text after the day, a fourth part, a sign or a blank would otherwise be
// dropped by the reading and the rest taken for a date. A part that is not
// there still counts as 0.
bool partsOnly(const char* text, char sep) {
    int seps = 0;
    for (; *text; ++text) {
        if (*text == sep) {
            // "2024/5/6" has two separators and passes; the third one in "2024/5/6/7" ends the
            // test.
            if (++seps > 2) return false;
        } else if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

bool inRange(const char* value) {
    // Digit texts of equal width sort like dates. Only the first eight characters are compared, so
    // a date-time such as 20991231235959 is judged by its day alone.
    return strncmp(value, kRangeAfter, kDateDigits) > 0 &&
           strncmp(value, kRangeBefore, kDateDigits) < 0;
}

}  // namespace

// ---- CQ5FixedInt -----------------------------------------------------------

int CQ5FixedInt::CheckFixedLen() const {
    int len = static_cast<int>(strlen(Get()));
    // byteLimit_ includes the terminating zero: a limit of 9 demands exactly 8 digits, 15 demands
    // 14 and 5 demands 4.
    if (len == byteLimit_ - 1) return 0;
    comErrLog("[%s:%d] size[%d]val[%d]", kUnit, kLineFixedLen, byteLimit_, len);
    return q5code::kBadValue;
}

int CQ5FixedInt::SetDigits(const char* text) {
    text = text ? text : "";
    // The base method is named explicitly because CQ5MDStr overrides SetLen with one that leads
    // back to SetDigits; a virtual call would never end.
    int r = CQ5String::SetLen(text, static_cast<int>(strlen(text)));
    if (r < 0) return r;
    // An empty text is a valid value, so it must leave before the length test.
    if (IsEmpty()) return 0;
    r = CheckFixedLen();
    if (r < 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineSetDigits, r);
        Clear();
        return r;
    }
    // The length alone would let eight letters pass as a date.
    if (!comIsInteger(Get())) {
        Clear();
        return q5code::kBadValue;
    }
    return 0;
}

// ---- CQ5DateStr ------------------------------------------------------------

int CQ5DateStr::Set(const char* text) {
    if (empty(text)) {
        Clear();
        return 0;
    }
    size_t len = strlen(text);
    std::string date = text;
    char sep = 0;
    // A slash is looked for first; a text holding both separators is then refused by partsOnly.
    // Texts of 12 bytes or more are not split and end as kNotDate.
    if (strchr(text, '/') && len < kMaxPartsText) sep = '/';
    else if (strchr(text, '-') && len < kMaxPartsText) sep = '-';
    if (sep) {
        if (!partsOnly(text, sep)) {
            Clear();
            return q5code::kNotDate;
        }
        int p[3];
        q5text::ReadParts(text, sep, p, 3);
        char buf[64];
        // Padding gives the fixed width: "2024/5/6" becomes 20240506. A short year is not
        // completed, so "24/5/6" becomes 00240506.
        snprintf(buf, sizeof buf, "%04d%02d%02d", p[0], p[1], p[2]);
        date = buf;
    }
    if (!date.empty() && (comCheckDate(date.c_str()) != 0 || date.size() < kDateDigits)) {
        Clear();
        // Only a text of digits is a date that does not exist; anything
        // else (a trailing blank too) is no date at all.
        return allDigits(date.c_str()) ? q5code::kBadDate : q5code::kNotDate;
    }
    // A date followed by more digits, such as 20240506123000, can pass the calendar test and is
    // stopped here by the exact length.
    if (SetDigits(date.c_str()) < 0) return q5code::kNotDate;
    return 0;
}

int CQ5DateStr::SetYMD(const char* year, const char* month, const char* day) {
    // Each test adds 0 or 1, so the sum tells a wholly absent date, which changes nothing, from a
    // partly filled one, which is an error.
    int emptyParts = empty(year) + empty(month) + empty(day);
    if (emptyParts == 3) return 0;
    if (emptyParts > 0) return q5code::kBadDate;
    // The limits keep the padded text at eight digits; a longer part would shift the others.
    if (strlen(year) > kMaxYearLen || strlen(month) > kMaxMonthDayLen ||
        strlen(day) > kMaxMonthDayLen)
        return q5code::kTooLong;
    CQ5Int y, m, d;
    int r = y.Set(year);
    if (r < 0) return r;
    if ((r = m.Set(month)) < 0) return r;
    if ((r = d.Set(day)) < 0) return r;
    char buf[64];
    // "2024", "5" and "6" give 20240506, which a date-time then stores as 20240506000000.
    snprintf(buf, sizeof buf, "%04d%02d%02d", q5text::ToInt(y.Get()), q5text::ToInt(m.Get()),
             q5text::ToInt(d.Get()));
    // The value's own set: a date-time completes the date with midnight.
    return Set(buf);
}

int CQ5DateStr::SetInRange(const char* text) {
    int r = Set(text);
    if (r < 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineInRangeSet, r);
        return r;
    }
    // Empty is allowed and must not reach the range test, where it would sort before the lower
    // bound.
    if (IsEmpty()) return 0;
    if (!inRange(Get())) {
        comErrLog("[%s:%d]date[%s]", kUnit, kLineInRangeDate, text ? text : "");
        Clear();
        return q5code::kOutOfRange;
    }
    return 0;
}

int CQ5DateStr::GetKind() const { return 2; }

int CQ5DateStr::GetYear() const {
    if (IsEmpty()) return -1;
    return comGetYear(Get());
}

int CQ5DateStr::GetMonthDay() const {
    if (IsEmpty()) return -1;
    // 20240506 gives 5 * 100 + 6 = 506.
    return comGetMonth(Get()) * 100 + comGetDay(Get());
}

// ---- CQ5DateStrH -----------------------------------------------------------

int CQ5DateStrH::Set(const char* text) {
    // The refusal comes before anything is stored, so the previous value stays.
    if (empty(text)) return q5code::kRequired;
    return CQ5DateStr::Set(text);
}

int CQ5DateStrH::SetYMD(const char* year, const char* month, const char* day) {
    // The test has to be made here because the base method accepts three empty parts as success.
    if (empty(year) && empty(month) && empty(day)) return q5code::kRequired;
    return CQ5DateStr::SetYMD(year, month, day);
}

int CQ5DateStrH::SetInRange(const char* text) {
    if (empty(text)) return q5code::kRequired;
    return CQ5DateStr::SetInRange(text);
}

// ---- CQ5DateTimeStr --------------------------------------------------------

CQ5DateTimeStr::~CQ5DateTimeStr() = default;

int CQ5DateTimeStr::Set(const char* text) {
    text = text ? text : "";
    size_t len = strlen(text);
    std::string stamp = text;
    // Only the slash form is split. "2024-05-06" goes on unchanged and fails the length test.
    if (strchr(text, '/') && len < kMaxPartsText) {
        if (!partsOnly(text, '/')) {
            Clear();
            return q5code::kBadValue;
        }
        int p[3];
        q5text::ReadParts(text, '/', p, 3);
        char buf[64];
        snprintf(buf, sizeof buf, "%04d%02d%02d000000", p[0], p[1], p[2]);
        stamp = buf;
    } else if (len == 8) {
        stamp += "000000";
    } else if (len == 12) {
        // "202405061230" becomes 20240506123000.
        stamp += "00";
    }
    // After this the value is empty or exactly 14 characters long, so the fixed offsets read below
    // stay inside it.
    int r = SetDigits(stamp.c_str());
    if (r < 0) return r;
    if (IsEmpty()) return 0;
    const char* v = Get();
    // Hour 24 stands only for the end of the day, 24:00:00.
    const bool pastEndOfDay = q5text::IntAt(v, kDateDigits, 2) == kEndOfDayHour &&
                              (q5text::IntAt(v, kDateDigits + 2, 2) != 0 || q5text::IntAt(v, 12, 2) != 0);
    // The seconds, at offset 12, are tested here as well as by comCheckTime. 240000 does not count
    // as past the end of the day, but 240001 does.
    if (comCheckDate(v) != 0 || comCheckTime(v + kDateDigits) != 0 ||
        q5text::IntAt(v, 12, 2) > kMaxSecond || pastEndOfDay) {
        Clear();
        return q5code::kBadValue;
    }
    return 0;
}

int CQ5DateTimeStr::SetInRange(const char* text) {
    int r = Set(text);
    if (r < 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineDateTimeInRangeSet, r);
        return r;
    }
    if (IsEmpty()) return 0;
    if (!inRange(Get())) {
        comErrLog("[%s:%d]date[%s]", kUnit, kLineDateTimeInRangeDate, text ? text : "");
        Clear();
        return q5code::kOutOfRange;
    }
    return 0;
}

int CQ5DateTimeStr::GetKind() const { return 3; }

// ---- CQ5MDStr --------------------------------------------------------------

int CQ5MDStr::SetLen(const char* text, int length) {
    int r = CQ5String::SetLen(text, length);
    if (r < 0) return r;
    // A month-day read from a row is tested as one that is set.
    std::string stored = Get();
    // Set stores into this same object, hence the copy. The call is virtual, so an empty column in
    // a CQ5MDStrH gives kRequired.
    return Set(stored.c_str());
}

int CQ5MDStr::Set(const char* text) { return SetMonthDay(text); }

int CQ5MDStr::SetMonthDay(const char* text) {
    text = text ? text : "";
    std::string md = text;
    if (strchr(text, '-') && strlen(text) < kMaxMonthDayText) {
        int p[2];
        q5text::ReadParts(text, '-', p, 2);
        // A part that is absent reads as 0, so "5-" is refused here, before the stored value is
        // touched.
        if (p[0] == 0 || p[1] == 0) {
            comErrLog("[%s:%d] val:[%s] m:[%d] d:[%d]", kUnit, kLineMDZero, text, p[0], p[1]);
            return q5code::kBadValue;
        }
        char buf[32];
        // "5-6" becomes 0506.
        snprintf(buf, sizeof buf, "%02d%02d", p[0], p[1]);
        md = buf;
    }
    int r = SetDigits(md.c_str());
    if (r < 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineMDDigits, r);
        return r;
    }
    if (IsEmpty()) return 0;
    char date[16];
    // SetDigits has ensured four digits, so 0229 is tested as 20000229.
    snprintf(date, sizeof date, "%s%4s", kLeapYear, Get());
    if (comCheckDate(date) != 0) {
        Clear();
        comErrLog("[%s:%d] val:[%s]", kUnit, kLineMDDate, date);
        return q5code::kBadValue;
    }
    return 0;
}

int CQ5MDStrH::Set(const char* text) {
    if (empty(text)) return q5code::kRequired;
    return SetMonthDay(text);
}
