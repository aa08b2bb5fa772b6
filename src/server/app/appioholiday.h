// AppIoHoliday: one holiday rule of TM_HOLIDAY: a month and day (stored as
// the number MMDD, 101 for 1 January), a name, and the first and last year in
// which the rule holds.
//
// The table has no id: a rule is keyed by its three numbers date_,
// start_year and end_year, which SetWhere gives as the conditions of every
// statement (and, for an INSERT, as its key columns). Rules are written with
// CQ5DataIO::InsertSimple, BeginChange and UpdateOrInsert, and DeleteWhere.
//
// The old_* members hold the key of the row as a form last showed it; the
// record stores them and reads them nowhere.
#pragma once
#include "app/apptype.h"
#include "data/cq5date.h"
#include "data/cq5object.h"
#include "data/cq5string.h"

class AppIoHoliday : public CQ5Object {
public:
    static constexpr int kYearByteLimit = 6;   // four digits
    static constexpr int kFirstYear = 0;
    static constexpr int kLastYear = 9999;
    static constexpr int kLeapDay = 229;

    AppIoHoliday();
    ~AppIoHoliday() override;

    // date, name, start_year, end_year and the old_* names (any case). A date
    // of three digits gets a leading '0' (101 is 0101); a refused date gives
    // -13002. Any other name -70.
    int SetField(const char* name, const char* value) override;
    // Clears the name only: the key members keep their values.
    void ClearFields() override;
    // "TM_HOLIDAY".
    int SetTable(CQ5DataDB* statement) override;
    // date_, start_year and end_year equal to the members' numbers.
    int SetWhere(CQ5DataDB* statement) override;
    // name_.
    int BindColumns(CQ5DataDB* statement) override;
    // name_ (the list reads the key columns).
    int ReadFrom(CQ5DataDB* statement) override;
    // -10006 without date or name, -13011 for a start year after the end
    // year, -94 for a 29 February rule without a leap year in its span.
    int ValidateForWrite(CQ5DataDB* statement) override;

    CQ5MDStrH& Date() { return date_; }
    CQ5MiddleStrH& Name() { return name_; }
    AppIntPositiveH& StartYear() { return start_year_; }
    AppIntPositiveH& EndYear() { return end_year_; }
    const CQ5MDStrH& Date() const { return date_; }
    const CQ5MiddleStrH& Name() const { return name_; }
    const AppIntPositiveH& StartYear() const { return start_year_; }
    const AppIntPositiveH& EndYear() const { return end_year_; }
    const CQ5MDStr& OldDate() const { return old_date_; }
    const AppIntPositive& OldStartYear() const { return old_start_year_; }
    const AppIntPositive& OldEndYear() const { return old_end_year_; }

protected:
    CQ5MDStrH date_;
    CQ5MiddleStrH name_;
    AppIntPositiveH start_year_;
    AppIntPositiveH end_year_;
    CQ5MDStr old_date_;
    AppIntPositive old_start_year_;
    AppIntPositive old_end_year_;
};
