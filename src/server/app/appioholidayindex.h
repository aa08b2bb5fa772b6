// AppIoHolidayIndex: the holiday rules (AppIoHoliday) that touch a date
// range, read from TM_HOLIDAY in the order date_, start_year, end_year.
//
// SetRange takes the range in the forms an operator types (YYYY, YYYYMM,
// YYYYMMDD, YYYY-MM-DD, YYYY/M/D ...), makes it whole days (2023 is
// 20230101 to 20231231) and loads the rules whose span of dates reaches the
// range; when the range lies within one year or two adjacent years, only the
// rules whose month and day fall inside it, and a 29 February rule only when
// a leap year of the range lies inside its span. ExpandByYear turns the rules
// into one item per holiday and year of the range; IsHoliday asks the list
// for a date.
//
// The range conditions are numbers the list computes itself: no text of the
// caller reaches the SQL.
#pragma once
#include "app/appioholiday.h"
#include "data/cq5date.h"
#include "data/cq5dbindex.h"

class AppIoHolidayIndex : public CQ5DBIndex {
public:
    // IsHoliday's output: a 100-character name in UTF-8 and its end.
    static constexpr int kNameOutSize = 401;
    // q5holidayParseDate's output.
    static constexpr int kParsedSize = 32;

    AppIoHolidayIndex();
    ~AppIoHolidayIndex() override;

    // "TM_HOLIDAY".
    int SetTable(CQ5DataDB* statement) override;
    // The order date_, start_year, end_year, each ascending.
    int SetWhere(CQ5DataDB* statement) override;
    CQ5Object* NewItem() override;
    void DeleteItem(CQ5Object* item) override;
    // The list's SELECT with the range conditions before its ORDER BY.
    int BuildSelectText(CQ5DataDB* statement, std::string* sql) override;
    // date_ as "%04d" of the key, start_year and end_year from the row.
    int SetItemKey(CQ5Object* item, CQ5DataDB* statement, const CQ5String* key) override;

    // Normalises and stores the range (end: the start when null or empty),
    // then loads the rules that touch it. -99 without start, -13004 for a
    // text of no accepted form, -13002 for a month outside 1 to 12, -13011
    // for an end before the start, or the load's code.
    virtual int SetRange(const char* start, const char* end);
    // Replaces the items by the dated holidays of each year of the range:
    // one item per holiday, with start and end year both that year, in year
    // order and within a year in month-day order (of rules with the same day
    // the first in list order).
    virtual int ExpandByYear(const char* start, const char* end);
    // 1 and the name (into nameOut, kNameOutSize bytes, when given) when date
    // is a holiday of the list, 0 when it is not; -10006 for an empty date,
    // or the date's code.
    virtual int IsHoliday(const char* date, char* nameOut);

    const CQ5DateStr& StartDate() const { return start_date_; }
    const CQ5DateStr& EndDate() const { return end_date_; }
    AppIoHoliday* Holiday(int index) const { return static_cast<AppIoHoliday*>(GetItem(index)); }

protected:
    CQ5DateStr start_date_;
    CQ5DateStr end_date_;
};

// The digits of a range date: YYYY-MM-DD, YYYY/MM/DD, YYYY-MM or YYYY-M-D
// become YYYYMMDD, YYYYMM ...; a text without separator of at most 8
// characters (not 5 or 7) is padded to 4 digits. out holds
// AppIoHolidayIndex::kParsedSize bytes. 0, -99 (null text or out), -13004.
int q5holidayParseDate(const char* text, char* out);
// target becomes a copy of source's rules (keys with duplicates, then date,
// name, start and end year item by item). 0 or the first failure.
int q5holidayCopyDates(AppIoHolidayIndex* target, const AppIoHolidayIndex* source);
