/*
 * Loads the holiday rules that can fall within a date range and turns them into the holidays of
 * single years. SetRange completes loose start and end texts to full dates, keeps them in
 * start_date_ and end_date_ and calls Load; BuildSelectText reads those two members to narrow the
 * SELECT. ExpandByYear runs the same load in a local list, then filters a fresh copy of the rules
 * for each year and merges the survivors into this list. IsHoliday only searches the items already
 * present, so the list must be filled first.
 */
#include "app/appioholidayindex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/appcodes.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"
#include "util/comtext.h"
#include "util/comtime.h"

namespace {

const char kUnit[] = "AppIoHolidayIndex";

// Reporting places of this unit.
constexpr int kLineParseNull = 64;
constexpr int kLineParseToken = 92;
constexpr int kLineParseBad = 131;
constexpr int kLineOrder = 178;
constexpr int kLineRangeNoStart = 203;
constexpr int kLineRangeParse = 211;
constexpr int kLineRangeStart = 232;
constexpr int kLineRangeEndMonth = 255;
constexpr int kLineRangeEnd = 262;
constexpr int kLineRangeReversed = 269;
constexpr int kLineRangeLoad = 276;
constexpr int kLineSelect = 318;
constexpr int kLineSelectMemory = 371;
constexpr int kLineExpandRange = 402;
constexpr int kLineExpandCopy = 412;
constexpr int kLineExpandYear = 439;
constexpr int kLineExpandMerge = 448;
constexpr int kLineCopyKeys = 471;
constexpr int kLineCopyValue = 489;
constexpr int kLineIsHoliday = 512;
constexpr int kLineItemKeyNone = 547;
constexpr int kLineItemKey = 556;

const char kTable[] = "TM_HOLIDAY";
const char* const kOrderColumns[] = {"date_", "start_year", "end_year"};
const char kAsc[] = "asc";

// Range texts.
constexpr size_t kMaxRangeText = 10;
constexpr size_t kYearDigits = 4;
constexpr size_t kPartDigits = 2;
constexpr int kMaxParts = 3;
constexpr size_t kYearMonthLen = 6;
constexpr size_t kDateLen = 8;
const char kLastMonthOfTime[] = "999912";
const char kLastDayOfTime[] = "99991231";
// Above every month-day (the highest is 1231), so it never equals the first rule of a year.
constexpr int kNoMonthDay = 99999;
constexpr int kLastMonth = 12;

int intOf(const CQ5String& v) { return atoi(v.Get()); }

// Pads only; a text already as long as width or longer comes back uncut.
std::string padLeft(const std::string& s, size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), '0') + s;
}

// 0 and the digits of text into out, or -13004.
int parseDigits(const char* text, std::string* out) {
    // The result is YYYY, YYYYMM or YYYYMMDD, and its length tells the callers which parts were
    // given. An empty text would come out as "0000", which is why SetRange tests for empty input
    // itself.
    size_t len = strlen(text);
    if (len > kMaxRangeText) return q5code::kNotDate;
    // The first separator found splits the whole text. In "2024-5/1" the second part is then
    // "5/1", too long for a month, so mixed separators are refused.
    const char* sep = strpbrk(text, "-/");
    if (!sep) {
        // Without separators the length alone decides: up to 4 digits are a year, 6 a year and
        // month, 8 a full date. With 5 or 7 it would be unclear where a part ends.
        if (len > kDateLen || len == 5 || len == 7) return q5code::kNotDate;
        *out = padLeft(text, kYearDigits);
    } else {
        if (sep == text) return q5code::kNotDate;
        // The parts between separators; empty parts are skipped.
        std::string rest = text;
        // "2024-5-1" gives the parts "2024", "05" and "01", so the result is "20240501". Only
        // parts with text are counted, so "2024--5" reads like "2024-5".
        int part = 0;
        size_t pos = 0;
        while (pos < rest.size() && part < kMaxParts) {
            size_t end = rest.find(*sep, pos);
            if (end == std::string::npos) end = rest.size();
            std::string token = rest.substr(pos, end - pos);
            pos = end + 1;
            if (token.empty()) continue;
            if (part == 0) {
                if (token.size() > kYearDigits) return q5code::kNotDate;
                *out = padLeft(token, kYearDigits);
                comErrLog("[%s:%d] token:[%s]", kUnit, kLineParseToken, out->c_str());
            } else {
                if (token.size() > kPartDigits) return q5code::kNotDate;
                *out += padLeft(token, kPartDigits);
            }
            ++part;
        }
    }
    // Digits only: a trailing blank would pass as a number and leave a
    // shorter date that reads as another year or month.
    return !out->empty() && out->find_first_not_of("0123456789") == std::string::npos ? 0 : q5code::kNotDate;
}

// The last day of the month of a YYYYMM text; false when the month is not 1
// to 12.
bool lastDayOfMonth(const std::string& yearMonth, std::string* out) {
    // The month after 999912 would need a year of five digits, so its last day is fixed instead of
    // computed.
    if (yearMonth == kLastMonthOfTime) {
        *out = kLastDayOfTime;
        return true;
    }
    // The month starts behind the four year digits, so callers must pass all six characters.
    int month = atoi(yearMonth.c_str() + kYearDigits);
    if (!comIsInteger(yearMonth.c_str()) || month < 1 || month > kLastMonth) return false;
    std::string first = yearMonth + "01";
    char next[kDateLen + 1];
    char last[kDateLen + 1];
    // The last day is the day before the first of the next month: 202402 goes to 20240301 and back
    // to 20240229, so leap years need no case of their own.
    if (comNextMonthDate(first.c_str(), next) != 0 || comPrevDate(next, last) != 0) return false;
    *out = last;
    return true;
}

// The given year counts too: 2024 stays 2024, while 2025 moves on to 2028.
int firstLeapFrom(int year) {
    while (!comIsLeapYear(year)) ++year;
    return year;
}

// Like firstLeapFrom, but downwards: 2023 gives 2020.
int lastLeapUpTo(int year) {
    while (!comIsLeapYear(year)) --year;
    return year;
}

// The range conditions: the spans that reach the range, the month-day window
// of a range within one or two adjacent years, and the leap years a
// 29 February rule needs. Pieces start with " and ".
std::string rangeCondition(const CQ5DateStr& startDate, const CQ5DateStr& endDate) {
    const bool hasStart = !startDate.IsEmpty();
    const bool hasEnd = !endDate.IsEmpty();
    const int s = intOf(startDate), e = intOf(endDate);
    // Splits YYYYMMDD into year and month-day: 20240305 becomes 2024 and 305, the form in which
    // date_ is compared.
    const int sYear = s / 10000, sDay = s % 10000, eYear = e / 10000, eDay = e % 10000;

    std::string c;
    // The left side is the last date a rule can reach. Month-day 1225 with end year 2023 gives
    // 20231225, which is before 20240101, so that rule drops out.
    if (hasStart) c += " and end_year * 10000 + date_ >= " + std::to_string(s);
    // The mirror case: a rule whose first date lies after the end of the range can't reach it.
    if (hasEnd) c += " and start_year * 10000 + date_ <= " + std::to_string(e);
    if (hasStart && hasEnd) {
        // Within one year the month-day must lie between both ends: 20240401 to 20240630 gives 401
        // to 630.
        if (eYear == sYear) {
            c += " and date_ between " + std::to_string(sDay) + " and " + std::to_string(eDay);
        } else if (eYear == sYear + 1) {
            // Over a turn of the year the window has two pieces: 20241220 to 20250110 takes 1220
            // to 1231 and 101 to 110. Longer ranges contain a full calendar year, so they get no
            // window.
            c += " and (date_ between " + std::to_string(sDay) + " and 1231 or date_ between 101 and " +
                 std::to_string(eDay) + ")";
        }
    }

    std::string leap;
    int first = 0, last = 0;
    if (hasStart) {
        // Finds the first leap year whose 29 February isn't before the start. A start of 20240229
        // keeps 2024; 20240301 begins at 2025 and finds 2028.
        first = firstLeapFrom(sDay >= AppIoHoliday::kLeapDay + 1 ? sYear + 1 : sYear);
        leap = "end_year >= " + std::to_string(first);
    }
    if (hasEnd) {
        // Finds the last leap year whose 29 February isn't after the end: 20240229 gives 2024, but
        // 20240228 begins at 2023 and finds 2020.
        last = lastLeapUpTo(eDay < AppIoHoliday::kLeapDay ? eYear - 1 : eYear);
        if (!leap.empty()) leap += " and ";
        leap += "start_year <= " + std::to_string(last);
    }
    // Compares two constants in the SQL. For 20250101 to 20271231 it reads 2028 <= 2024, which is
    // false, so no 29 February rule is selected even if its span covers all those years.
    if (hasStart && hasEnd) leap += " and " + std::to_string(first) + " <= " + std::to_string(last);
    // The inner text needs at least one end of the range, or the parentheses would be empty;
    // BuildSelectText returns early when both dates are empty.
    c += " and (date_ <> 229 or (" + leap + "))";
    return c;
}

}  // namespace

// ---- parsing and copying ----------------------------------------------------

int q5holidayParseDate(const char* text, char* out) {
    if (!text || !out) {
        comErrLog("[%s:%d] date:[%p] trimmed:[%p]", kUnit, kLineParseNull, static_cast<const void*>(text),
                  static_cast<void*>(out));
        return objcode::kMissing;
    }
    std::string digits;
    int r = parseDigits(text, &digits);
    if (r != 0) {
        comErrLog("[%s:%d] date:[%s]", kUnit, kLineParseBad, text);
        return r;
    }
    // The caller's buffer must hold kParsedSize bytes. It is written only on success.
    snprintf(out, AppIoHolidayIndex::kParsedSize, "%s", digits.c_str());
    return 0;
}

int q5holidayCopyDates(AppIoHolidayIndex* target, const AppIoHolidayIndex* source) {
    if (!target || !source) return objcode::kMissing;
    int r = target->CopyKeys(source, true);
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineCopyKeys, r);
        return r;
    }
    // CopyKeys made one target item per source item, in order.
    int t = 0;
    for (int i = 0; i < source->GetCount() && t < target->GetCount(); ++i) {
        const AppIoHoliday* from = source->Holiday(i);
        if (!from) continue;
        AppIoHoliday* to = target->Holiday(t++);
        // The first failing Set ends the copy, and the target keeps what was filled so far.
        r = to->Date().Set(from->Date().Get());
        if (r == 0) r = to->Name().Set(from->Name().Get());
        if (r == 0) r = to->StartYear().Set(from->StartYear().Get());
        if (r == 0) r = to->EndYear().Set(from->EndYear().Get());
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineCopyValue, r);
            return r;
        }
    }
    return 0;
}

// ---- the list -----------------------------------------------------------

AppIoHolidayIndex::AppIoHolidayIndex() {
    // The date alone doesn't identify a row, since several spans of years may share it; SetItemKey
    // adds the years to each item.
    SetKeyColumn("date_");
    SetFullRecord(true);
}

// The items are freed here because a virtual call made from a base destructor would no longer
// reach this class's DeleteItem.
AppIoHolidayIndex::~AppIoHolidayIndex() { FreeItems(); }

int AppIoHolidayIndex::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    return statement->table.Set(kTable) == 0 ? 0 : objcode::kNoMemory;
}

int AppIoHolidayIndex::SetWhere(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    // Sorting by date first puts rules of the same day next to each other, and ExpandByYear relies
    // on that to find duplicates.
    for (const char* column : kOrderColumns) {
        int r = comItemAppend(column, kAsc, &s->orderByList, kCondEscaped);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineOrder, r);
            return r;
        }
    }
    return 0;
}

// A lack of memory gives null instead of an exception.
CQ5Object* AppIoHolidayIndex::NewItem() { return new (std::nothrow) AppIoHoliday(); }

void AppIoHolidayIndex::DeleteItem(CQ5Object* item) { delete item; }

int AppIoHolidayIndex::SetRange(const char* start, const char* end) {
    if (!start || !*start) {
        comErrLog("[%s:%d] startDate:[Empty]", kUnit, kLineRangeNoStart);
        return objcode::kMissing;
    }
    char parsedStart[kParsedSize];
    char parsedEnd[kParsedSize];
    int r = q5holidayParseDate(start, parsedStart);
    // Without an end the range is the period the start names: "2024" alone covers 20240101 to
    // 20241231, and "2024-5" covers all of May.
    if (r == 0 && end && *end) {
        r = q5holidayParseDate(end, parsedEnd);
    } else if (r == 0) {
        snprintf(parsedEnd, sizeof parsedEnd, "%s", parsedStart);
    }
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineRangeParse, r);
        return r;
    }

    std::string from = parsedStart;
    // The two steps build on each other: "2024" becomes "202401" and then "20240101", while a year
    // and month takes only the second.
    if (from.size() == kYearDigits) from += "01";
    if (from.size() == kYearMonthLen) from += "01";
    r = start_date_.Set(from.c_str());
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d] cstartDate:[%s]", kUnit, kLineRangeStart, r, from.c_str());
        return r;
    }

    std::string to = parsedEnd;
    if (to.size() == kYearDigits) to += "12";
    // A month has no fixed last day, so it is looked up; this step also serves a bare year, which
    // has just received its "12".
    if (to.size() == kYearMonthLen) {
        std::string last;
        if (!lastDayOfMonth(to, &last)) {
            comErrLog("[%s:%d] cendBuf:[%s]", kUnit, kLineRangeEndMonth, to.c_str());
            return q5code::kBadDate;
        }
        to = last;
    }
    r = end_date_.Set(to.c_str());
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d] cendDate:[%s]", kUnit, kLineRangeEnd, r, to.c_str());
        return r;
    }

    // Both are compared as YYYYMMDD numbers; equal dates are a range of one day.
    if (intOf(end_date_) < intOf(start_date_)) {
        comErrLog("[%s:%d]", kUnit, kLineRangeReversed);
        return appcode::kEndBeforeStart;
    }
    r = Load();
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineRangeLoad, r);
    return r;
}

int AppIoHolidayIndex::BuildSelectText(CQ5DataDB* statement, std::string* sql) {
    int r = CQ5DBIndex::BuildSelectText(statement, sql);
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineSelect, r);
        return r;
    }
    // With no range set the base statement stands as it is and selects without a date condition.
    if (start_date_.IsEmpty() && end_date_.IsEmpty()) return 0;
    try {
        std::string condition = rangeCondition(start_date_, end_date_);
        // rangeCondition starts each piece with " and ". If the base text has no WHERE, that first
        // " and " is cut off and " where " takes its place. The search is case-sensitive and
        // depends on the upper-case keyword.
        if (sql->find(" WHERE ") == std::string::npos) {
            const size_t kAndLen = strlen(" and ");
            condition = " where " + condition.substr(kAndLen);
        }
        // The condition has to stand before the ORDER BY clause, so the text is split there;
        // without such a clause the whole text is the head.
        size_t cut = sql->find(" ORDER BY ");
        std::string head = sql->substr(0, cut);
        std::string orderBy = cut == std::string::npos ? "" : sql->substr(cut + 1);
        *sql = head + " " + condition + " " + orderBy;
    } catch (const std::bad_alloc&) {
        comErrLog("[%s:%d] errno:[%d]", kUnit, kLineSelectMemory, ENOMEM);
        return objcode::kNoMemory;
    }
    return 0;
}

int AppIoHolidayIndex::SetItemKey(CQ5Object* item, CQ5DataDB* statement, const CQ5String* key) {
    if (!item || !statement) {
        comErrLog("[%s:%d]", kUnit, kLineItemKeyNone);
        return objcode::kMissing;
    }
    AppIoHoliday* h = static_cast<AppIoHoliday*>(item);
    char date[kParsedSize];
    // A number has lost its leading zero, so 101 is written back as "0101". A null key gives
    // "0000".
    snprintf(date, sizeof date, "%04d", key ? atoi(key->Get()) : 0);
    int r = h->Date().Set(date);
    // The key carries only the date, so both years are read from the current row.
    if (r == 0) r = statement->GetItem("start_year", &h->StartYear());
    if (r == 0) r = statement->GetItem("end_year", &h->EndYear());
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineItemKey, r);
    return r;
}

int AppIoHolidayIndex::ExpandByYear(const char* start, const char* end) {
    ClearFields();
    SetTotal(0);
    // SetRange loads into the object it is called on, so the rules go into a local list and this
    // one receives only expanded entries.
    AppIoHolidayIndex rules;
    AppIoHolidayIndex year;
    int r = rules.SetRange(start, end);
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineExpandRange, r);
        return r;
    }
    const int firstYear = rules.start_date_.GetYear();
    const int lastYear = rules.end_date_.GetYear();
    const int firstDay = rules.start_date_.GetMonthDay();
    const int lastDay = rules.end_date_.GetMonthDay();
    for (int y = firstYear; y <= lastYear; ++y) {
        // The loop below deletes rules and overwrites their years, so each year starts again from
        // the untouched rules.
        r = q5holidayCopyDates(&year, &rules);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineExpandCopy, r);
            return r;
        }
        int previous = kNoMonthDay;
        // The index moves only for a kept rule, because after RemoveAt the next rule stands at the
        // same position.
        for (int i = 0; i < year.GetCount();) {
            AppIoHoliday* h = year.Holiday(i);
            const int day = intOf(h->Date());
            // The first and last year are cut at the ends of the range: for 20231220 to 20240110,
            // a yearly rule on 0101 drops out in 2023 and stays in 2024. When two rules share a
            // day, the first kept one wins, which by the sort order has the earlier start year.
            const bool out = y < intOf(h->StartYear()) || y > intOf(h->EndYear()) ||
                             (y == firstYear && day < firstDay) || (y == lastYear && day > lastDay) ||
                             (day == AppIoHoliday::kLeapDay && !comIsLeapYear(y)) || day == previous;
            if (out) {
                year.RemoveAt(i);
                continue;
            }
            // The span shrinks to this one year, so each merged entry stands for a single date.
            r = h->StartYear().SetInt(y);
            if (r == 0) r = h->EndYear().SetInt(y);
            if (r != 0) {
                comErrLog("[%s:%d] ret:[%d]", kUnit, kLineExpandYear, r);
                return r;
            }
            previous = day;
            ++i;
        }
        r = Merge(&year, true);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineExpandMerge, r);
            return r;
        }
    }
    return 0;
}

// Gives 1 for a holiday, 0 for none, or the error code of a refused date, so a result other than 0
// doesn't by itself mean a holiday.
int AppIoHolidayIndex::IsHoliday(const char* date, char* nameOut) {
    CQ5DateStr day;
    int r = (!date || !*date) ? q5code::kRequired : day.Set(date);
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineIsHoliday, r);
        return r;
    }
    // Cleared once the date is accepted, so no match leaves an empty name; after a refused date
    // the buffer is unchanged.
    if (nameOut) nameOut[0] = '\0';
    const int year = day.GetYear();
    const int monthDay = day.GetMonthDay();
    for (int i = 0; i < GetCount(); ++i) {
        const AppIoHoliday* h = Holiday(i);
        if (!h || intOf(h->StartYear()) > year || intOf(h->EndYear()) < year || intOf(h->Date()) != monthDay)
            continue;
        // The first matching item supplies the name; the caller's buffer must hold kNameOutSize
        // bytes, and a longer name is cut to fit.
        if (nameOut) snprintf(nameOut, kNameOutSize, "%s", h->Name().Get());
        return 1;
    }
    return 0;
}
