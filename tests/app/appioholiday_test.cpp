// Holidays against a real server: the range forms of SetRange, which rules a
// range reads, the expansion by year, IsHoliday, the checks before a write,
// the form dates, and the writes keyed by the rule's three numbers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/appioholiday.h"
#include "app/appioholidayindex.h"
#include "data/cq5dbdataio.h"
#include "data/q5comdb.h"
#include "support/onerow.h"
#include "support/recorddbtest.h"

namespace {

// Runs the holiday list and the single rule against a database table whose rows are laid down by
// the fixture. A range text is parsed into two full dates, these become the conditions of one
// SELECT, and the rows read become the list's items, which tests compare as short strings.
// Expansion turns rules that span years into one item for each day and year, and IsHoliday looks
// in that result. The statements sent are collected in Sql(), shared within a test, so a test
// clears it before the step whose statements it compares.
class HolidayTest : public qvtest::RecordDbTest {
protected:
    std::string Rows() override {
        // Dates are month * 100 + day, so 101 is 1 January. The nine rows cover the edges of the
        // range conditions: two rules on 29 February, one of them with no leap year in its span
        // (2021-2023), one rule that ended in 2022, and two on 1 January with different start
        // years. The last test counts on there being nine.
        return "DELETE FROM TM_HOLIDAY;"
               "INSERT INTO TM_HOLIDAY (date_, start_year, end_year, name_) VALUES"
               " (101, 2000, 9999, 'New Year'), (131, 2000, 9999, 'January end'),"
               " (215, 2000, 9999, 'Mid February'), (229, 2000, 9999, 'Leap day'),"
               " (229, 2021, 2023, 'Short leap'), (501, 2024, 2024, 'May 2024'),"
               " (1201, 2000, 9999, 'December'), (1231, 2000, 2022, 'Old eve'),"
               " (101, 2100, 2100, 'New century')";
    }

    // The list's items as "MMDD start-end name", in order.
    static std::vector<std::string> Items(const AppIoHolidayIndex& list) {
        // Date() gives four digits although the column holds a number, so a row stored as 101
        // shows as "0101". The order is kept, since the tests check the sorting too.
        std::vector<std::string> out;
        for (int i = 0; i < list.GetCount(); ++i) {
            const AppIoHoliday* h = list.Holiday(i);
            out.push_back(std::string(h->Date().Get()) + " " + h->StartYear().Get() + "-" + h->EndYear().Get() + " " +
                          h->Name().Get());
        }
        return out;
    }
    static std::string LastSelect() {
        // Stays "" when no statement starts with SELECT; otherwise the latest one wins, so earlier
        // statements do no harm.
        std::string last;
        for (const std::string& s : Sql())
            if (s.rfind("SELECT", 0) == 0) last = s;
        return last;
    }
};

// A missing or empty end takes the last day of the period the start names: "202302" ends on
// 20230228 and "2024-2" on 20240229. The codes part the failures: -13004 for a text of the wrong
// shape, -13002 for a well-formed one that is no calendar day (month 13, 30 February), -13011 for
// a start after the end, -99 for no start.
TEST_F(HolidayTest, RangeForms) {
    struct Case {
        const char* start;
        const char* end;
        int code;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"2023", nullptr, 0, "20230101", "20231231"},
        {"202302", nullptr, 0, "20230201", "20230228"},
        {"2024-2", nullptr, 0, "20240201", "20240229"},
        {"202312", "", 0, "20231201", "20231231"},
        {"2023", "999912", 0, "20230101", "99991231"},
        {"2023/12/1", "2024-1-31", 0, "20231201", "20240131"},
        {"2024-2-3-9", nullptr, 0, "20240203", "20240203"},
        {"2024-02-03-1", nullptr, -13004, nullptr, nullptr},
        {"2023", "202313", -13002, nullptr, nullptr},
        {"2023", "202300", -13002, nullptr, nullptr},
        {"20231", nullptr, -13004, nullptr, nullptr},
        {"2023-123", nullptr, -13004, nullptr, nullptr},
        {"-2023", nullptr, -13004, nullptr, nullptr},
        {"20a4", nullptr, -13004, nullptr, nullptr},
        {"2023/01/01/01", nullptr, -13004, nullptr, nullptr},
        {"2024", "2023", -13011, nullptr, nullptr},
        {"", "2023", -99, nullptr, nullptr},
        {nullptr, nullptr, -99, nullptr, nullptr},
        {"20230230", nullptr, -13002, nullptr, nullptr},
        // Trailing text makes no date of a start or an end.
        {"2024022 ", nullptr, -13004, nullptr, nullptr},
        {"2024", "2024022 ", -13004, nullptr, nullptr},
        {"2024", "20241 ", -13004, nullptr, nullptr},
        {"2024", "2024-1 ", -13004, nullptr, nullptr},
        {"2024", "202 ", -13004, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A new list for each row, so a refused range cannot be hidden by dates left from an
        // earlier one.
        AppIoHolidayIndex list;
        std::string what = std::string(c.start ? c.start : "null") + " " + (c.end ? c.end : "null");
        ASSERT_EQ(list.SetRange(c.start, c.end), c.code) << what;
        // Refused rows carry null for both dates; there is nothing to compare.
        if (c.code != 0) continue;
        EXPECT_STREQ(list.StartDate().Get(), c.from) << what;
        EXPECT_STREQ(list.EndDate().Get(), c.to) << what;
    }
}

// The parser judges shape, not the calendar. The first part is padded to four digits and later
// ones to two, so "24-1" becomes "002401", and an empty part is passed over, as in "2024--5". A
// leading separator, or two kinds of separator in one text, is refused.
TEST_F(HolidayTest, ParseDate) {
    struct Case {
        const char* text;
        int code;
        const char* out;
    };
    const Case cases[] = {
        {"1", 0, "0001"},         {"202", 0, "0202"},          {"20240", -13004, ""},
        {"2024123", -13004, ""},  {"123456789", -13004, ""},   {"24-1", 0, "002401"},
        {"2024--5", 0, "202405"}, {"2024-", 0, "2024"},        {"/2024", -13004, ""},
        {"2024/1-2", -13004, ""}, {"12345678901", -13004, ""},
    };
    for (const Case& c : cases) {
        char out[AppIoHolidayIndex::kParsedSize] = {};
        EXPECT_EQ(q5holidayParseDate(c.text, out), c.code) << c.text;
        // The output is compared for accepted texts only; what a refusal leaves in the buffer is
        // not pinned.
        if (c.code == 0) {
            EXPECT_STREQ(out, c.out) << c.text;
        }
    }
    char out[AppIoHolidayIndex::kParsedSize];
    EXPECT_EQ(q5holidayParseDate(nullptr, out), -99);
    EXPECT_EQ(q5holidayParseDate("2024", nullptr), -99);
}

// Each range is checked twice: by a piece of the SELECT and by the rows it brings. A rule is read
// when its span, as year * 10000 + date_, overlaps the range. For 20231201 to 20240131 'Old eve'
// fits the month-day window but ends at 20221231, before the start, so it is left out.
TEST_F(HolidayTest, RangeReadsTheRulesThatTouchIt) {
    struct Case {
        const char* start;
        const char* end;
        const char* condition;  // a piece the SELECT holds
        const char* absent;     // a piece it does not hold, or null
        std::vector<std::string> items;
    };
    // The leap-day condition uses the first leap year whose 29 February is not before the start
    // and the last one whose 29 February is not after the end. For 20230301 to 20240228 these are
    // 2024 and 2020, and 2024 <= 2020 drops every such rule. For 2100 they are 2104 and 2096.
    const Case cases[] = {
        // Two adjacent years: the month-day window wraps.
        {"20231201", "20240131", "(date_ between 1201 and 1231 or date_ between 101 and 131)", nullptr,
         {"0101 2000-9999 New Year", "0131 2000-9999 January end", "1201 2000-9999 December"}},
        // Three years: no window; the leap day of 2024 is inside.
        {"20230101", "20251231", "end_year >= 2024 and start_year <= 2024 and 2024 <= 2024", "between",
         {"0101 2000-9999 New Year", "0131 2000-9999 January end", "0215 2000-9999 Mid February",
          "0229 2000-9999 Leap day", "0501 2024-2024 May 2024", "1201 2000-9999 December"}},
        // No 29 February between them: 2024 <= 2020.
        {"20230301", "20240228", "end_year >= 2024 and start_year <= 2020 and 2024 <= 2020", nullptr,
         {"0101 2000-9999 New Year", "0131 2000-9999 January end", "0215 2000-9999 Mid February",
          "1201 2000-9999 December"}},
        // One year holding its 29 February.
        {"20240101", "20240301", " and date_ between 101 and 301", nullptr,
         {"0101 2000-9999 New Year", "0131 2000-9999 January end", "0215 2000-9999 Mid February",
          "0229 2000-9999 Leap day"}},
        // The day itself, at both leap-year bounds.
        {"20240229", "20240229", "end_year >= 2024 and start_year <= 2024", nullptr, {"0229 2000-9999 Leap day"}},
        // 2100 is no leap year.
        {"2100", nullptr, "end_year >= 2104 and start_year <= 2096", nullptr,
         {"0101 2000-9999 New Year", "0101 2100-2100 New century", "0131 2000-9999 January end",
          "0215 2000-9999 Mid February", "1201 2000-9999 December"}},
        // The span must reach the range; 2022 holds no leap year for the
        // short rule.
        {"2022", nullptr, "start_year * 10000 + date_ <= 20221231", nullptr,
         {"0101 2000-9999 New Year", "0131 2000-9999 January end", "0215 2000-9999 Mid February",
          "1201 2000-9999 December", "1231 2000-2022 Old eve"}},
    };
    for (const Case& c : cases) {
        AppIoHolidayIndex list;
        // Without this, a SetRange that sent no SELECT would be judged by the statement of the row
        // before.
        Sql().clear();
        ASSERT_EQ(list.SetRange(c.start, c.end), 0) << c.start;
        std::string select = LastSelect();
        // Matched from the first character, two spaces before "where" included, so a change of the
        // statement's spacing fails here as well.
        EXPECT_EQ(select.rfind("SELECT * FROM TM_HOLIDAY  where end_year * 10000 + date_ >= ", 0), 0) << select;
        EXPECT_NE(select.find(" ORDER BY date_,start_year,end_year"), std::string::npos) << select;
        EXPECT_NE(select.find(c.condition), std::string::npos) << select;
        // Only the three-year range uses this: it touches every month and day, so a "between"
        // window would wrongly narrow it.
        if (c.absent) {
            EXPECT_EQ(select.find(c.absent), std::string::npos) << select;
        }
        EXPECT_EQ(Items(list), c.items) << c.start;
    }
}

// The result is grouped by year, then by day, and each item has its own year as both start and
// end. 'Eve' stops after 2024, 'May day' begins in 2025, and the leap day appears in 2024 alone.
TEST_F(HolidayTest, ExpandByYear) {
    // Replaces the fixture's rows with a set that has two rules for 1 January 2024. Only 'New
    // Year' comes out for that day; it sorts first, having the lower start year.
    ASSERT_EQ(Db().Exec("DELETE FROM TM_HOLIDAY;"
                        "INSERT INTO TM_HOLIDAY (date_, start_year, end_year, name_) VALUES"
                        " (101, 2000, 9999, 'New Year'), (101, 2024, 2024, 'Other new year'),"
                        " (229, 2000, 9999, 'Leap day'), (1231, 2000, 2024, 'Eve'), (501, 2025, 2030, 'May day')"),
              "");
    AppIoHolidayIndex list;
    ASSERT_EQ(list.ExpandByYear("2023", "2025"), 0);
    EXPECT_EQ(Items(list), (std::vector<std::string>{
                               "0101 2023-2023 New Year", "1231 2023-2023 Eve", "0101 2024-2024 New Year",
                               "0229 2024-2024 Leap day", "1231 2024-2024 Eve", "0101 2025-2025 New Year",
                               "0501 2025-2025 May day"}));

    char name[AppIoHolidayIndex::kNameOutSize] = "junk";
    EXPECT_EQ(list.IsHoliday("20240101", name), 1);
    EXPECT_STREQ(name, "New Year");
    EXPECT_EQ(list.IsHoliday("2024/2/29", name), 1);
    EXPECT_STREQ(name, "Leap day");
    // The buffer still holds "Leap day" from the hit before, so the empty name shows that a miss
    // clears it.
    EXPECT_EQ(list.IsHoliday("20240102", name), 0);
    EXPECT_STREQ(name, "");
    // A null name buffer is accepted when only the yes or no is wanted.
    EXPECT_EQ(list.IsHoliday("20260101", nullptr), 0) << "outside the expanded years";
    EXPECT_EQ(list.IsHoliday("", name), -10006);
    EXPECT_EQ(list.IsHoliday(nullptr, name), -10006);
    // A day that does not exist is an error, not a plain "no holiday": 2023 has no 29 February.
    EXPECT_EQ(list.IsHoliday("20230229", name), -13002);

    // Part years: only the days inside the range; the list is replaced.
    ASSERT_EQ(list.ExpandByYear("20230601", "20240115"), 0);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"1231 2023-2023 Eve", "0101 2024-2024 New Year"}));
    EXPECT_EQ(list.ExpandByYear("2024", "2023"), -13011);
}

TEST_F(HolidayTest, CopyDatesCopiesTheRules) {
    AppIoHolidayIndex source;
    ASSERT_EQ(source.SetRange("2024", nullptr), 0);
    AppIoHolidayIndex target;
    ASSERT_EQ(q5holidayCopyDates(&target, &source), 0);
    // Compares dates, years and names in order, so a copy that lost or reordered a rule would
    // fail.
    EXPECT_EQ(Items(target), Items(source));
    EXPECT_EQ(q5holidayCopyDates(&target, &target), 0) << "into itself: the copy of nothing";
    EXPECT_EQ(q5holidayCopyDates(nullptr, &source), -99);
}

// A rule for 29 February needs a leap year in its span: 2021-2023 has none, 2021-2024 has 2024,
// and 2100 is not one while 2000 is. The year order is judged first, since 2025-2024 on 0229 gives
// -13011 and not -94.
TEST_F(HolidayTest, ValidateForWrite) {
    struct Case {
        const char* date;
        const char* name;
        const char* start;
        const char* end;
        int code;
    };
    const Case cases[] = {
        {"0229", "Leap", "2021", "2023", -94}, {"0229", "Leap", "2021", "2024", 0},
        {"0229", "Leap", "2100", "2100", -94}, {"0229", "Leap", "2000", "2000", 0},
        {"0101", "Day", "2025", "2024", -13011}, {"0229", "Leap", "2025", "2024", -13011},
        {"", "Day", "2000", "2001", -10006},    {"0101", "", "2000", "2001", -10006},
        {"0101", "Day", "2024", "2024", 0},
    };
    for (const Case& c : cases) {
        AppIoHoliday h;
        // An empty text means the field is left unset. SetField itself refuses "" for the date and
        // the name, which would end the test before the validation is reached.
        if (*c.date) {
            ASSERT_EQ(h.SetField("date", c.date), 0);
        }
        if (*c.name) {
            ASSERT_EQ(h.SetField("name", c.name), 0);
        }
        ASSERT_EQ(h.SetField("start_year", c.start), 0);
        ASSERT_EQ(h.SetField("end_year", c.end), 0);
        EXPECT_EQ(h.ValidateForWrite(nullptr), c.code) << c.date << " " << c.start << "-" << c.end;
    }
    // The defaults span 0 to 9999, so a rule whose years are never given has no practical end.
    AppIoHoliday fresh;
    EXPECT_STREQ(fresh.StartYear().Get(), "0");
    EXPECT_STREQ(fresh.EndYear().Get(), "9999");
}

// A form date has no year, so 2-29 is accepted here and only ValidateForWrite weighs it against
// the years. The "old_" fields are looser on empty input: "old_start_year" takes "", which
// "start_year" refuses with -10006. A bad "old_date" has a code of its own, -10007. Field names
// match in either case, and an unknown one gives -70.
TEST_F(HolidayTest, FormFields) {
    struct Case {
        const char* name;
        const char* value;
        int code;
        const char* stored;  // the date after the call, or null
    };
    const Case cases[] = {
        {"date", "101", 0, "0101"},         {"DATE", "1-1", 0, "0101"},       {"date", "2-29", 0, "0229"},
        {"date", "1301", -13002, nullptr},  {"date", "0230", -13002, nullptr}, {"date", "12345", -13002, nullptr},
        {"date", "", -10006, nullptr},      {"old_date", "101", 0, nullptr},  {"old_date", "1301", -10007, nullptr},
        {"start_year", "-1", -64, nullptr}, {"end_year", "12345", -63, nullptr}, {"start_year", "", -10006, nullptr},
        {"old_start_year", "", 0, nullptr}, {"name", "", -10006, nullptr},    {"day", "1", -70, nullptr},
    };
    for (const Case& c : cases) {
        AppIoHoliday h;
        EXPECT_EQ(h.SetField(c.name, c.value), c.code) << c.name << "=" << c.value;
        // Null marks rows whose date is not looked at: the refused ones and those that set another
        // field.
        if (c.stored) {
            EXPECT_STREQ(h.Date().Get(), c.stored) << c.value;
        }
    }
    // The table reads only Date(), so this shows that "old_date" lands in OldDate(), padded to
    // four digits in the same way.
    AppIoHoliday h;
    ASSERT_EQ(h.SetField("old_date", "101"), 0);
    EXPECT_STREQ(h.OldDate().Get(), "0101");
    EXPECT_TRUE(diag_.Logged("[AppIoHoliday:"));
}

// Follows one rule through insert, update and delete. Its end year is never set, so the default
// 9999 is part of the key in each statement below. The steps depend on each other: every one works
// on the row the previous step left.
TEST_F(HolidayTest, RulesAreWrittenByTheirThreeNumbers) {
    AppIoHoliday h;
    ASSERT_EQ(h.SetField("date", "505"), 0);
    ASSERT_EQ(h.SetField("name", "Children's day"), 0);
    ASSERT_EQ(h.SetField("start_year", "2000"), 0);
    h.SetTimes("20240101000000", "20240101000000");
    {
        CQ5DataIO io;
        ASSERT_EQ(io.InsertSimple(&h), 0);
    }
    // Pins the column order, the doubled quote in the name, and the date sent as the number 505
    // although the object holds "0505".
    EXPECT_EQ(Sql().back(),
              "INSERT INTO TM_HOLIDAY (name_,created_time,updated_time,date_,start_year,end_year) VALUES"
              " ('Children''s day','20240101000000','20240101000000',505,2000,9999)");
    {
        CQ5DataIO io;
        EXPECT_EQ(io.InsertSimple(&h), -50) << "the key is taken";
    }
    // Ends the transaction in which the duplicate insert failed and drops the first insert with
    // it. The table then has no such row, so the WriteRow that follows has to take its insert
    // path.
    comDBRollback(0);
    ASSERT_EQ(qvtest::WriteRow(&h), 0) << "no row updated: inserted";

    // Cleared so that the whole list can be compared: any additional statement in the update would
    // fail the test.
    Sql().clear();
    ASSERT_EQ(h.SetField("name", "Kodomo"), 0);
    h.SetTimes("20240101000000", "20240202000000");
    ASSERT_EQ(qvtest::WriteRow(&h), 0);
    // The row is locked with FOR UPDATE before it is changed. The SET part holds the new name and
    // update time only; the creation time and the three key numbers are not written again.
    EXPECT_EQ(Sql(),
              (std::vector<std::string>{
                  "SELECT * FROM TM_HOLIDAY WHERE date_=505 AND start_year=2000 AND end_year=9999 FOR UPDATE",
                  "UPDATE TM_HOLIDAY SET name_='Kodomo',updated_time='20240202000000' WHERE date_=505 AND"
                  " start_year=2000 AND end_year=9999"}));
    EXPECT_EQ(Q("SELECT name_ FROM TM_HOLIDAY WHERE date_ = 505"), "Kodomo");

    Sql().clear();
    {
        CQ5DataIO io;
        ASSERT_EQ(io.DeleteWhere(&h), 0);
    }
    ASSERT_EQ(comDBCommit(), 0);
    // A delete takes the same row lock first, and its condition names all three numbers, so
    // another rule on the same date would stay.
    EXPECT_EQ(Sql(),
              (std::vector<std::string>{
                  "SELECT * FROM TM_HOLIDAY WHERE date_=505 AND start_year=2000 AND end_year=9999 FOR UPDATE",
                  "DELETE FROM TM_HOLIDAY WHERE date_=505 AND start_year=2000 AND end_year=9999"}));
    EXPECT_EQ(Q("SELECT count(*) FROM TM_HOLIDAY WHERE date_ = 505"), "0");
    EXPECT_EQ(Q("SELECT count(*) FROM TM_HOLIDAY"), "9") << "the other rules stay";

    // A rule that fails its checks is not written.
    AppIoHoliday bad;
    ASSERT_EQ(bad.SetField("date", "229"), 0);
    ASSERT_EQ(bad.SetField("name", "Leap"), 0);
    ASSERT_EQ(bad.SetField("start_year", "2021"), 0);
    ASSERT_EQ(bad.SetField("end_year", "2023"), 0);
    // The refusal of the leap-day check comes back through the write helper: 2021-2023 holds no 29
    // February.
    EXPECT_EQ(qvtest::WriteRow(&bad), -94);
    // The name is part of the question because the fixture's 'Short leap' has the same three
    // numbers. Counting by the key alone would find that row, and a write let through would have
    // renamed it.
    EXPECT_EQ(Q("SELECT count(*) FROM TM_HOLIDAY WHERE date_ = 229 AND start_year = 2021 AND name_ = 'Leap'"), "0");
}

}  // namespace
