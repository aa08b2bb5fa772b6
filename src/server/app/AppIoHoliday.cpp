/*
 * Models one holiday rule, a name and a month-day together with the span of years it covers, as a
 * row of TM_HOLIDAY. Form texts enter through SetField, which picks the member by its field name.
 * SetWhere addresses the row by date and both years, so BindColumns and ReadFrom have only the
 * name left to carry. ValidateForWrite checks the finished rule as a whole, since fields set one
 * at a time can't be checked against each other.
 */
#include "app/appioholiday.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/appcodes.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"
#include "util/comtext.h"
#include "util/comtime.h"

namespace {

const char kUnit[] = "AppIoHoliday";

// Reporting places of this unit.
constexpr int kLineFieldUnknown = 118;
constexpr int kLineFieldSet = 125;
constexpr int kLineWhere = 161;
constexpr int kLineBind = 182;
constexpr int kLineReadFirst = 199;
constexpr int kLineValidateEmpty = 221;
constexpr int kLineValidateSpan = 228;
constexpr int kLineValidateLeap = 241;

const char kTable[] = "TM_HOLIDAY";
const char kZeroMinimum[] = "0";
// A form date of three digits is MDD: a month before October.
constexpr size_t kShortDateLen = 3;

const char* orEmpty(const char* s) { return s ? s : ""; }
// atoi gives 0 for an empty text, so an unset date or year counts as 0 in the comparisons below.
int intOf(const CQ5String& v) { return atoi(v.Get()); }

// A year value of four digits, not negative.
void makeYear(AppIntPositive* year) {
    year->SetByteLimit(AppIoHoliday::kYearByteLimit);
    year->SetMin(kZeroMinimum);
}

// "101" is "0101"; other texts as they are.
std::string formDate(const char* value) {
    const char* v = orEmpty(value);
    if (strlen(v) == kShortDateLen && comIsInteger(v)) return std::string("0") + v;
    return v;
}

}  // namespace

AppIoHoliday::AppIoHoliday() {
    makeYear(&start_year_);
    makeYear(&end_year_);
    makeYear(&old_start_year_);
    makeYear(&old_end_year_);
    // A new rule covers the whole span from kFirstYear to kLastYear until the form narrows it; the
    // old years get no such default.
    start_year_.SetInt(kFirstYear);
    end_year_.SetInt(kLastYear);
}

AppIoHoliday::~AppIoHoliday() = default;

// Field names match without regard to case. A null name is treated as empty and ends as
// kUnknownField; a null value is stored as an empty text.
int AppIoHoliday::SetField(const char* name, const char* value) {
    const char* n = orEmpty(name);
    const char* v = orEmpty(value);
    int r = 0;
    if (strcasecmp(n, "date") == 0) {
        r = date_.Set(formDate(v).c_str());
        // Only the date folds these two codes into kBadDate; old_date passes on whatever Set
        // returned.
        if (r == q5code::kBadValue || r == q5code::kTooLong) r = q5code::kBadDate;
    } else if (strcasecmp(n, "old_date") == 0) {
        r = old_date_.Set(formDate(v).c_str());
    } else {
        struct Form {
            const char* name;
            CQ5String* member;
        };
        const Form forms[] = {
            {"name", &name_},
            {"start_year", &start_year_},
            {"end_year", &end_year_},
            {"old_start_year", &old_start_year_},
            {"old_end_year", &old_end_year_},
        };
        CQ5String* member = nullptr;
        for (const Form& f : forms)
            if (strcasecmp(n, f.name) == 0) member = f.member;
        if (!member) {
            comErrLog("[%s:%d] fld:[%s]", kUnit, kLineFieldUnknown, n);
            return objcode::kUnknownField;
        }
        r = member->Set(v);
    }
    if (r != 0) comErrLog("[%s:%d] ret:[%d] fld:[%s] val:[%s]", kUnit, kLineFieldSet, r, n, v);
    return r;
}

// The date and the years stay, because SetWhere builds the row's key from them.
void AppIoHoliday::ClearFields() { name_.Clear(); }

int AppIoHoliday::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    return statement->table.Set(kTable) == 0 ? 0 : objcode::kNoMemory;
}

int AppIoHoliday::SetWhere(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    // The key goes in as a number, so the form date "0101" looks for 101.
    int r = s->SetKeyNumber("date_", intOf(date_));
    if (r == 0) r = s->SetKeyNumber("start_year", intOf(start_year_));
    if (r == 0) r = s->SetKeyNumber("end_year", intOf(end_year_));
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineWhere, r);
    return r;
}

int AppIoHoliday::BindColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    int r = s->SetItemFrom("name_", &name_);
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineBind, r);
    return r;
}

int AppIoHoliday::ReadFrom(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    int r = s->GetItem("name_", &name_);
    // A result that EndsRead doesn't count as final is dropped, and the read goes on with 0.
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineReadFirst, r);
        return r;
    }
    return 0;
}

int AppIoHoliday::ValidateForWrite(CQ5DataDB* /*statement*/) {
    if (date_.IsEmpty() || name_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineValidateEmpty);
        return q5code::kRequired;
    }
    int start = intOf(start_year_);
    int end = intOf(end_year_);
    // Equal years pass: they make a rule for a single year.
    if (start > end) {
        comErrLog("[%s:%d] start[%d] end[%d]", kUnit, kLineValidateSpan, start, end);
        return appcode::kEndBeforeStart;
    }
    // A 29 February rule needs at least one leap year in its span: 2021 to 2023 is refused, 2021
    // to 2024 passes when the loop reaches 2024.
    if (intOf(date_) != kLeapDay) return 0;
    for (int y = start; y <= end; ++y)
        if (comIsLeapYear(y)) return 0;
    comErrLog("[%s:%d] start[%d] end[%d]", kUnit, kLineValidateLeap, start, end);
    return appcode::kNoLeapYear;
}
