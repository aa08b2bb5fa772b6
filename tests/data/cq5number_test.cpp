// Number, id, date, date-time, month-day and flag values.
#include <gtest/gtest.h>

#include "support/valuecontext.h"

#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "data/cq5date.h"
#include "data/cq5flag.h"
#include "data/cq5number.h"
#include "data/q5appcontext.h"
#include "util/comerrlog.h"

namespace {

// This refers to the captured lines themselves, so a test can empty them halfway and then count
// exactly what one call writes.
std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();

// The test framework builds a new fixture object for each test, so the words and the capture start
// afresh. The one word set here is the length message, whose {{limit}} is replaced by the number
// of bytes allowed; two tests below compare the finished text.
class ValueTest : public ::testing::Test {
protected:
    void SetUp() override { app_.words["comzlengthbyte"] = "at most {{limit}} bytes"; }
    bool Logged(const std::string& head) const { return diag_.Logged(head); }
    qvtest::WordsAppContext app_;
    qvtest::DiagCapture diag_;
};

const char kOld[] = "__old__";   // marks "value unchanged" in the tables
const char kAny[] = "__any__";

// One row of a set table: the value holds `before`, is set to `input`, and
// must then return `code` and hold `after` (kOld: still `before`).
struct Row {
    const char* input;
    int code;
    const char* after;
};

template <class V>
void runTable(V& v, const char* before, const std::vector<Row>& rows, const char* what) {
    for (const auto& r : rows) {
        // Naming the base class bypasses any override of SetLen, so the starting value is stored
        // without the tests of the derived type. Each row thus starts from the same value, even
        // after a row that cleared it.
        v.CQ5String::SetLen(before, static_cast<int>(strlen(before)));
        ASSERT_STREQ(v.Get(), before) << what;
        EXPECT_EQ(v.Set(r.input), r.code) << what << " input [" << (r.input ? r.input : "(null)") << "]";
        // The markers are recognised by address, not by text. A row must name the constant itself;
        // a literal with the same letters would be taken as the expected value.
        if (r.after != kAny) {
            const char* want = r.after == kOld ? before : r.after;
            EXPECT_STREQ(v.Get(), want) << what << " input [" << (r.input ? r.input : "(null)") << "]";
        }
    }
}

// The values are deleted through CQ5String pointers in the last test, which is undefined behaviour
// in C++ unless the destructor is virtual.
static_assert(std::has_virtual_destructor_v<CQ5Int>);
static_assert(std::has_virtual_destructor_v<CQ5DateTimeStr>);
static_assert(std::has_virtual_destructor_v<CQ5FlgStr>);

// ---- numbers ---------------------------------------------------------------

TEST_F(ValueTest, IntTable) {
    CQ5Int v;
    // Eleven bytes hold a sign, nine digits and the terminator. "1234567890" would fit into them
    // as ten characters, so its refusal comes from the digit rule and not from the store.
    ASSERT_EQ(v.GetByteLimit(), 11);
    runTable(v, "7", {
        {"123456789", 0, "123456789"},
        {"1234567890", q5code::kTooManyDigits, kOld},
        {"-123456789", 0, "-123456789"},
        {"-1234567890", q5code::kTooManyDigits, kOld},
        {"12345678 ", 0, "12345678 "},                          // the blank counts...
        {"123456789 ", q5code::kTooManyDigits, kOld},           // ...against the limit
        {"1.5", q5code::kDecimalPoint, kOld},
        {"abc", q5code::kNotNumber, kOld},
        {" 5", q5code::kNotNumber, kOld},
        {"5.", q5code::kNotNumber, kOld},
        {"-", q5code::kNotNumber, kOld},
        {"", 0, ""},
        {nullptr, 0, ""},
    }, "CQ5Int");
}

TEST_F(ValueTest, IntMinimum) {
    CQ5Int v;
    // Falling below the minimum clears the value, whereas text that is no number leaves the old
    // one in place. After kBelowMinimum a caller cannot count on the previous value.
    v.SetMin("1");
    runTable(v, "5", {
        {"0", q5code::kBelowMinimum, ""},
        {"-3", q5code::kBelowMinimum, ""},
        {"1", 0, "1"},
        {"", 0, ""},   // no minimum test on an empty value
    }, "CQ5Int min 1");
    EXPECT_TRUE(Logged("[cq5number:"));
    // SetInt passes through the same minimum test as Set: 42 is stored, -7 is refused.
    EXPECT_EQ(v.SetInt(42), 0);
    EXPECT_STREQ(v.Get(), "42");
    EXPECT_EQ(v.SetInt(-7), q5code::kBelowMinimum);
}

TEST_F(ValueTest, DoubleHoldsTwelveDigitsAndComparesAsFloatingPoint) {
    CQ5Double v;
    // Fourteen bytes are a sign, twelve digits and the terminator, so "999999999999" fits and a
    // thirteenth digit is too many.
    ASSERT_EQ(v.GetByteLimit(), 14);
    v.SetMin("3000000000");
    runTable(v, "4000000000", {
        {"999999999999", 0, "999999999999"},
        {"1234567890123", q5code::kTooManyDigits, kOld},
        {"-1", q5code::kBelowMinimum, ""},
    }, "CQ5Double");
    // The minimum is read as an int; the value beyond the int range as a double.
    v.SetMin("100");
    EXPECT_EQ(v.Set("99"), q5code::kBelowMinimum);
    // 5000000000 lies above 2147483647, the largest 32-bit int, so it can be compared with 100
    // correctly only as a wider type.
    EXPECT_EQ(v.Set("5000000000"), 0);
}

// ---- ids -------------------------------------------------------------------

TEST_F(ValueTest, TextIdTable) {
    CQ5Id v;   // record key: width 12, byteLimit 13
    ASSERT_EQ(v.GetByteLimit(), 13);
    // The length is tested before trailing blanks are cut. "abcdefghijkl " has 13 bytes and is
    // refused although 12 would remain, while "abc   " is stored as "abc" and blanks alone become
    // an empty id.
    runTable(v, "000000000001", {
        {"abcdefghijkl", 0, "abcdefghijkl"},
        {"abcdefghijkl ", q5code::kTooLong, kOld},     // 13 bytes
        {"abc   ", 0, "abc"},
        {"    ", 0, ""},
        {"", 0, ""},
        {nullptr, 0, ""},
        {"ab'c", q5code::kBadValue, kOld},             // refused id keeps the old one
        {"'; drop--", q5code::kBadValue, kOld},
    }, "CQ5Id");
    EXPECT_TRUE(Logged("[cq5number_z:"));
}

TEST_F(ValueTest, IdWidths) {
    CQ5Id tz;
    // The width is the number of bytes allowed, and the byte limit is one more for the terminator:
    // "Asia/Tok" has 8 and fits, "Asia/Toky" has 9 and leaves the old id standing.
    tz.SetWidth(8);
    EXPECT_EQ(tz.GetByteLimit(), 9);
    EXPECT_EQ(tz.Set("Asia/Tok"), 0);
    EXPECT_EQ(tz.Set("Asia/Toky"), q5code::kTooLong);
    EXPECT_STREQ(tz.Get(), "Asia/Tok");

    CQ5Id num;
    // Width 0 switches the id to the rules of a number, with the limit of nine digits and the
    // codes seen for CQ5Int.
    num.SetWidth(0);
    runTable(num, "1", {
        {"123456789", 0, "123456789"},
        {"1234567890", q5code::kTooManyDigits, kOld},
        {"1.5", q5code::kDecimalPoint, kOld},
        {"ab", q5code::kNotNumber, kOld},
    }, "CQ5Id width 0");
}

TEST_F(ValueTest, RequiredId) {
    // Where CQ5Id accepts empty and null input and clears itself, the required form refuses both
    // and keeps its value.
    CQ5IdH v;
    runTable(v, "000000000009", {
        {"", q5code::kRequired, kOld},
        {nullptr, q5code::kRequired, kOld},
        {"x'", q5code::kBadValue, kOld},
        {"000000000010", 0, "000000000010"},
    }, "CQ5IdH");
}

// ---- dates -----------------------------------------------------------------

TEST_F(ValueTest, DateTable) {
    CQ5DateStr v;
    ASSERT_EQ(v.GetByteLimit(), 9);
    // Parts are padded to eight digits before storing, so the ten characters of "2024/12/31" fit.
    // kBadDate means date-shaped input that is not on the calendar, kNotDate means the wrong
    // shape; both clear the value. Nine plain digits fail in the store first and therefore keep
    // the old one.
    runTable(v, "20200101", {
        {"2024/1/5", 0, "20240105"},
        {"2024-1-5", 0, "20240105"},
        {"2024/12/31", 0, "20241231"},
        {"20240229", 0, "20240229"},
        {"20230229", q5code::kBadDate, ""},
        {"2023/2/29", q5code::kBadDate, ""},
        {"2024/13/1", q5code::kBadDate, ""},
        {"2024/1", q5code::kBadDate, ""},               // missing day counts as 0
        {"2023022", q5code::kBadDate, ""},              // seven digits
        {"2023o229", q5code::kNotDate, ""},
        {"202402290", q5code::kNotDate, kOld},          // nine digits: not storable
        {"", 0, ""},
        {nullptr, 0, ""},
        // Text beyond the date, or parts beyond the day, are no date.
        {"2024022 ", q5code::kNotDate, ""},
        {"2024/2/29xyz", q5code::kNotDate, ""},
        {"2024/2/29x", q5code::kNotDate, ""},
        {"2024/2/29 ", q5code::kNotDate, ""},
        {"2024/1/1/1", q5code::kNotDate, ""},
        {"2024-1-1-1", q5code::kNotDate, ""},
        {"2024/1-1", q5code::kNotDate, ""},
        {"2024/ 1/5", q5code::kNotDate, ""},
        {"2024/+1/5", q5code::kNotDate, ""},
        {"-2024010", q5code::kNotDate, ""},
    }, "CQ5DateStr");
}

TEST_F(ValueTest, DateInRange) {
    CQ5DateStr v;
    struct Case {
        const char* input;
        int code;
        const char* after;
    } cases[] = {
        {"19700102", q5code::kOutOfRange, ""},
        {"19700103", 0, "19700103"},
        {"20991231", 0, "20991231"},
        {"21000101", q5code::kOutOfRange, ""},
        {"", 0, ""},
        {"2024o101", q5code::kNotDate, ""},
    };
    for (const auto& c : cases) {
        // A valid date is stored first so that clearing by a refused input can be seen. Both ends
        // of the range are accepted: 19700103 and 20991231 pass, the days next to them do not.
        v.Set("20200101");
        EXPECT_EQ(v.SetInRange(c.input), c.code) << c.input;
        EXPECT_STREQ(v.Get(), c.after) << c.input;
    }
    EXPECT_TRUE(Logged("[cq5date:"));
}

TEST_F(ValueTest, DateFromParts) {
    struct Case {
        const char *y, *m, *d;
        int code;
        const char* after;
    } cases[] = {
        {"", "", "", 0, kOld},
        {nullptr, nullptr, nullptr, 0, kOld},
        {"2024", "", "", q5code::kBadDate, kOld},
        {"20245", "1", "1", q5code::kTooLong, kOld},
        {"2024", "123", "1", q5code::kTooLong, kOld},
        {"2024", "x", "1", q5code::kNotNumber, kOld},
        {"2024", "2", "29", 0, "20240229"},
        {"2023", "2", "29", q5code::kBadDate, ""},
    };
    // The parts are tested one by one before they are joined, and a failure there keeps the old
    // date. Only 2023, 2, 29 gets as far as the calendar test of the whole date, which clears it.
    // Three empty parts return 0 and change nothing, unlike Set("").
    for (const auto& c : cases) {
        CQ5DateStr v;
        v.Set("20200101");
        EXPECT_EQ(v.SetYMD(c.y, c.m, c.d), c.code);
        EXPECT_STREQ(v.Get(), c.after == kOld ? "20200101" : c.after);
    }
    CQ5DateTimeStr dt;
    EXPECT_EQ(dt.SetYMD("2024", "2", "29"), 0);
    EXPECT_STREQ(dt.Get(), "20240229000000");
}

TEST_F(ValueTest, RequiredDate) {
    CQ5DateStrH v;
    v.Set("20200101");
    // All three ways of giving an empty date are refused, and none of them disturbs the stored
    // 20200101.
    EXPECT_EQ(v.Set(""), q5code::kRequired);
    EXPECT_EQ(v.SetYMD("", "", ""), q5code::kRequired);
    EXPECT_EQ(v.SetInRange(nullptr), q5code::kRequired);
    EXPECT_STREQ(v.Get(), "20200101");
    EXPECT_EQ(v.SetInRange("19600101"), q5code::kOutOfRange);
}

TEST_F(ValueTest, DateParts) {
    CQ5DateStr v;
    EXPECT_EQ(v.GetYear(), -1);
    EXPECT_EQ(v.GetMonthDay(), -1);
    v.Set("20240229");
    EXPECT_EQ(v.GetYear(), 2024);
    // The month and day come back as one number, so 20240229 gives 229 and the leading zero is
    // lost. An empty date gives -1 for both parts.
    EXPECT_EQ(v.GetMonthDay(), 229);
    EXPECT_EQ(v.GetKind(), 2);
    CQ5DateTimeStr dt;
    // Read through the base reference, the kind is still 3, so code that holds a CQ5DateStr can
    // tell a date-time from a plain date.
    CQ5DateStr& asDate = dt;
    EXPECT_EQ(asDate.GetKind(), 3);
}

TEST_F(ValueTest, DateTimeTable) {
    CQ5DateTimeStr v;
    ASSERT_EQ(v.GetByteLimit(), 15);
    // Missing time digits are filled with zeros: 8 digits gain 000000 and 12 gain 00. Bad content
    // clears the value with kBadValue, but 15 digits do not fit the store and leave the old value.
    runTable(v, "20200101101010", {
        {"20240105", 0, "20240105000000"},
        {"202401051230", 0, "20240105123000"},
        {"20240105123045", 0, "20240105123045"},
        {"20240105240000", 0, "20240105240000"},
        {"2024/1/5", 0, "20240105000000"},
        {"20240105126000", q5code::kBadValue, ""},        // minute 60
        {"20240105125960", q5code::kBadValue, ""},        // second 60
        {"20240105250000", q5code::kBadValue, ""},        // hour 25
        {"20240230120000", q5code::kBadValue, ""},
        {"2024-01-05", q5code::kBadValue, ""},            // no "-" form
        {"2024010512300x", q5code::kBadValue, ""},
        {"202401051230450", q5code::kTooLong, kOld},
        {"", 0, ""},
        // Hour 24 is only the end of the day, never a time within it.
        {"20240105245900", q5code::kBadValue, ""},
        {"20240105240001", q5code::kBadValue, ""},
        {"2024010512300 ", q5code::kBadValue, ""},        // trailing text
        {"2024010 ", q5code::kBadValue, ""},
        {"2024/1/5x", q5code::kBadValue, ""},
        {"2024/1/5/1", q5code::kBadValue, ""},
    }, "CQ5DateTimeStr");
}

TEST_F(ValueTest, DateTimeInRangeComparesTheDate) {
    CQ5DateTimeStr v;
    // One second separates this value from the first accepted one. At the other end 20991231235959
    // passes because the time of day is left out of the comparison.
    EXPECT_EQ(v.SetInRange("19700102235959"), q5code::kOutOfRange);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.SetInRange("19700103000000"), 0);
    EXPECT_EQ(v.SetInRange("20991231235959"), 0);
    EXPECT_EQ(v.SetInRange("21000101000000"), q5code::kOutOfRange);
}

TEST_F(ValueTest, MonthDayTable) {
    CQ5MDStr v;
    ASSERT_EQ(v.GetByteLimit(), 5);
    // There is no year to test against, so 0229 is accepted. A zero part in the dashed form is
    // refused before anything is stored and keeps the old value, while four digits that form no
    // day clear it.
    runTable(v, "0101", {
        {"2-29", 0, "0229"},
        {"12-31", 0, "1231"},
        {"0229", 0, "0229"},
        {"0230", q5code::kBadValue, ""},
        {"1301", q5code::kBadValue, ""},
        {"229", q5code::kBadValue, ""},
        {"02a9", q5code::kBadValue, ""},
        {"0-5", q5code::kBadValue, kOld},
        {"3-0", q5code::kBadValue, kOld},
        {"", 0, ""},
    }, "CQ5MDStr");
}

TEST_F(ValueTest, MonthDayFromRowIsTested) {
    CQ5MDStr v;
    // SetLen is the way in for values read from a row, and it applies the same day test as Set, so
    // a bad stored value comes out empty with a code.
    EXPECT_EQ(v.SetLen("0229", 4), 0);
    EXPECT_STREQ(v.Get(), "0229");
    EXPECT_EQ(v.SetLen("0230", 4), q5code::kBadValue);
    EXPECT_TRUE(v.IsEmpty());
    CQ5MDStrH h;
    h.Set("0101");
    EXPECT_EQ(h.Set(""), q5code::kRequired);
    EXPECT_STREQ(h.Get(), "0101");
    EXPECT_EQ(h.Set("2-29"), 0);
    EXPECT_STREQ(h.Get(), "0229");
}

TEST_F(ValueTest, FixedLengthDigits) {
    CQ5DateStr v;
    EXPECT_EQ(v.SetDigits("1234567"), q5code::kBadValue);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.SetDigits("1234567x"), q5code::kBadValue);
    EXPECT_EQ(v.SetDigits("12345678"), 0);
    EXPECT_EQ(v.CheckFixedLen(), 0);
    // The detail is emptied first so that the message checked below belongs to this call. The byte
    // limit of 9 includes the terminator, hence "at most 8 bytes".
    app_.detail.clear();
    EXPECT_EQ(v.SetDigits("123456789"), q5code::kTooLong);
    EXPECT_EQ(app_.detail, "at most 8 bytes");
    EXPECT_STREQ(v.Get(), "12345678");
}

// ---- flags -----------------------------------------------------------------

TEST_F(ValueTest, LevelFlag) {
    CQ5LevelFlg v;
    // Text other than "admin" and "1" becomes "0" with code 0, so a wrong spelling or a trailing
    // blank is not reported to the caller.
    runTable(v, "0", {
        {"admin", 0, "1"},
        {"1", 0, "1"},
        {"Admin", 0, "0"},
        {"admin ", 0, "0"},
        {"0", 0, "0"},
        {"", 0, "0"},
    }, "CQ5LevelFlg");
    v.Set("1");
    v.Clear();
    EXPECT_STREQ(v.Get(), "0");
}

TEST_F(ValueTest, LoginFlag) {
    CQ5LoginFlg v;
    // Unlike the level flag, unknown text is refused here and the old letter stays. "windows "
    // still fits in nine bytes and is a bad value; "abcdefghij" has ten and is too long.
    runTable(v, "n", {
        {"windows", 0, "w"},
        {"group", 0, "g"},
        {"id", 0, "i"},
        {"name", 0, "n"},
        {"g", 0, "g"},
        {"x", q5code::kBadValue, kOld},
        {"windows ", q5code::kBadValue, kOld},
        {"Group", q5code::kBadValue, kOld},
        {"", q5code::kBadValue, kOld},
        {"abcdefghij", q5code::kTooLong, kOld},
    }, "CQ5LoginFlg");
    v.Set("w");
    v.Clear();
    EXPECT_STREQ(v.Get(), "n");
}

TEST_F(ValueTest, LoginFlagLengthRefusalIsTheStoresOwn) {
    // A text too long for the flag is refused by the store: its message and
    // both of its lines, nothing stored.
    CQ5LoginFlg v;
    v.Set("i");
    g_lines.clear();
    app_.detail.clear();
    EXPECT_EQ(v.Set("abcdefghijk"), q5code::kTooLong);
    EXPECT_STREQ(v.Get(), "i");
    EXPECT_EQ(app_.detail, "at most 9 bytes");
    // This has to be an ASSERT, since the next lines index the first two entries. Calling rfind
    // with position 0 tests whether a line starts with the given text.
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].rfind("[cq5string:", 0), 0u) << g_lines[0];
    EXPECT_NE(g_lines[0].find("]len[11]size[10]"), std::string::npos) << g_lines[0];
    EXPECT_EQ(g_lines[1].rfind("[cq5string:", 0), 0u) << g_lines[1];
    EXPECT_NE(g_lines[1].find("]ret[-62]"), std::string::npos) << g_lines[1];

    // Any other refused text writes no line.
    g_lines.clear();
    EXPECT_EQ(v.Set("x"), q5code::kBadValue);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(ValueTest, GenderFlag) {
    ZGenderFlg v;
    // Words that do not match, the empty text included, fall to "o" with code 0, and case matters:
    // "male" gives "m" but "Male" gives "o".
    runTable(v, "m", {
        {"female", 0, "f"},
        {"f", 0, "f"},
        {"male", 0, "m"},
        {"Male", 0, "o"},
        {"", 0, "o"},
        {"other", 0, "o"},
    }, "ZGenderFlg");
}

TEST_F(ValueTest, FlagReadFromRowLosesTrailingWhiteSpace) {
    CQ5LevelFlg v;
    // All five bytes are handed over, and the blank, tab, carriage return and line feed after the
    // "1" are cut before the flag is kept.
    EXPECT_EQ(v.SetLen("1 \t\r\n", 5), 0);
    EXPECT_STREQ(v.Get(), "1");
    EXPECT_STREQ(v.GetName(), "");
    CQ5LoginFlg l;
    EXPECT_EQ(l.SetLen("w  ", 3), 0);
    EXPECT_STREQ(l.Get(), "w");
}

// Each value type deleted through the text base runs its own destructor;
// that the texts they own are freed as well is what the sanitizer build (its
// leak checker) sees.
int g_destroyed = 0;
template <class V>
struct Counted : V {
    // This counts only when the delete through CQ5String reaches the most derived destructor; the
    // override would not compile over a non-virtual one.
    ~Counted() override { ++g_destroyed; }
};

TEST_F(ValueTest, ValuesDeletedThroughBase) {
    std::vector<CQ5String*> values = {new Counted<CQ5Int>,         new Counted<CQ5Double>,
                                      new Counted<CQ5IdH>,         new Counted<CQ5DateStrH>,
                                      new Counted<CQ5DateTimeStr>, new Counted<CQ5MDStrH>,
                                      new Counted<CQ5LoginFlg>};
    g_destroyed = 0;
    for (CQ5String* v : values) {
        // The result is ignored because the text does not suit all seven types, the month-day for
        // one. The call is there to exercise a value before it is deleted.
        v->Set("20240101");
        delete v;
    }
    EXPECT_EQ(g_destroyed, static_cast<int>(values.size()));
}

}  // namespace
