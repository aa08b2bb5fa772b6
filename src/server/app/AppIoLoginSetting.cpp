/*
 * Holds the login and password policy kept in a table of one row, and tests new passwords against
 * it. ReadFrom fills the members from the row, SetField takes single values by name, and
 * BindColumns hands the members to a statement for writing. CheckPassword runs the separate rules
 * on the members as they stand, so the policy has to be loaded or set before. A count that is
 * empty, zero or negative switches its rule off.
 */
#include "app/appiologinsetting.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "app/appcodes.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "AppIoLoginSetting";
const char kTable[] = "TM_LOGIN_SETTING";

// Reporting places of this unit.
constexpr int kLineFieldNoName = 88;
constexpr int kLineFieldSet = 117;
constexpr int kLineRead = 161;
constexpr int kLineBindLoginKind = 196;
constexpr int kLineBindPassSaveKind = 202;
constexpr int kLineBindAllowReissue = 209;
constexpr int kLineBindRemember = 215;
constexpr int kLineBindRequisiteMin = 221;
constexpr int kLineBindDigitCredit = 227;
constexpr int kLineBindUpperCredit = 233;
constexpr int kLineBindLowerCredit = 239;
constexpr int kLineBindOtherCredit = 245;
constexpr int kLineBindDifferentModify = 251;
constexpr int kLineBindProhibited = 257;
constexpr int kLineCheckPassword = 290;
constexpr int kLineMinLengthEmpty = 321;
constexpr int kLineMinLengthShort = 326;
constexpr int kLineRangeNull = 346;
constexpr int kLineRangeShort = 360;
constexpr int kLineDigits = 377;
constexpr int kLineUpper = 390;
constexpr int kLineLower = 403;
constexpr int kLineSymbols = 431;
constexpr int kLineProhibited = 452;
constexpr int kLineDifferent = 478;
constexpr int kLineMax100 = 495;

// Byte limits given once the members hold their first values.
constexpr int kOneDigitBytes = 3;
constexpr int kTwoDigitBytes = 4;
constexpr int kThreeDigitBytes = 5;

// The symbol ranges of the policy: every printable ASCII byte that is not a
// blank, a digit or a letter.
constexpr struct {
    char low;
    char high;
} kSymbolRanges[] = {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}};

// Lets a null value be logged, since passing null for %s is undefined.
const char* orEmpty(const char* s) { return s ? s : ""; }

// The integer of a count, an empty one giving 0 (no requirement).
int countOf(const CQ5String& v) { return atoi(v.Get()); }

// Compares unsigned, so that a byte of 0x80 or above, as in UTF-8 text, lies above the ASCII
// ranges whether or not the platform's char is signed.
bool inRange(unsigned char b, char low, char high) {
    return b >= static_cast<unsigned char>(low) && b <= static_cast<unsigned char>(high);
}

}  // namespace

AppIoLoginSetting::AppIoLoginSetting() {
    // The table holds one row: the write without a condition is intended.
    SetWholeTableWrites(true);
    ClearFields();
    pass_remember_.SetByteLimit(kOneDigitBytes);
    pass_requisite_min_.SetByteLimit(kTwoDigitBytes);
    pass_digit_credit_.SetByteLimit(kTwoDigitBytes);
    pass_upper_credit_.SetByteLimit(kTwoDigitBytes);
    pass_lower_credit_.SetByteLimit(kTwoDigitBytes);
    pass_other_credit_.SetByteLimit(kTwoDigitBytes);
    pass_different_modify_.SetByteLimit(kTwoDigitBytes);
    reissue_pass_valid_hour_.SetByteLimit(kThreeDigitBytes);
}

AppIoLoginSetting::~AppIoLoginSetting() = default;

void AppIoLoginSetting::ClearFields() {
    login_kind_.Clear();
    pass_save_kind_.Clear();
    // Empty, so that it reads as its saved default "1" and is not written.
    allow_reissue_pass_.Set("");
    pass_remember_.Clear();
    pass_requisite_min_.Clear();
    pass_digit_credit_.Clear();
    pass_upper_credit_.Clear();
    pass_lower_credit_.Clear();
    pass_other_credit_.Clear();
    pass_different_modify_.Clear();
    pass_prohibited_characters_.Clear();
    reissue_pass_valid_hour_.Clear();
}

// Names are matched without regard to case. An unlisted name gives kUnknownField and no log entry,
// which lets a caller tell it from a value that was refused.
int AppIoLoginSetting::SetField(const char* name, const char* value) {
    if (!name) {
        comErrLog("[%s:%d]", kUnit, kLineFieldNoName);
        return objcode::kMissing;
    }
    struct Form {
        const char* name;
        CQ5String* member;
        CQ5Int* capped;  // a count that CheckMax100 tests after its Set
    };
    // Built on each call because it points at the members of this object. A capped count appears
    // twice, once as the string that takes the value and once as the number to test.
    const Form forms[] = {
        {"login_kind", &login_kind_, nullptr},
        {"pass_save_kind", &pass_save_kind_, nullptr},
        {"pass_remember", &pass_remember_, nullptr},
        {"pass_requisite_min", &pass_requisite_min_, &pass_requisite_min_},
        {"pass_digit_credit", &pass_digit_credit_, &pass_digit_credit_},
        {"pass_upper_credit", &pass_upper_credit_, &pass_upper_credit_},
        {"pass_lower_credit", &pass_lower_credit_, &pass_lower_credit_},
        {"pass_other_credit", &pass_other_credit_, &pass_other_credit_},
        {"pass_different_modify", &pass_different_modify_, &pass_different_modify_},
        {"pass_prohibited_characters", &pass_prohibited_characters_, nullptr},
    };
    for (const Form& f : forms) {
        if (strcasecmp(name, f.name) != 0) continue;
        int r = f.member->Set(value);
        // The cap is tested on the stored member, so the former value is already gone when a count
        // is refused, and CheckMax100 clears the refused one.
        if (r == 0 && f.capped) r = CheckMax100(f.capped);
        if (r != 0)
            comErrLog("[%s:%d] ret=[%d]name[%s]val[%s]", kUnit, kLineFieldSet, r, name, orEmpty(value));
        return r;
    }
    return objcode::kUnknownField;
}

int AppIoLoginSetting::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // Any failure to store the table name is reported as kNoMemory, whatever code Set gave.
    return statement->table.Set(kTable) == 0 ? 0 : objcode::kNoMemory;
}

int AppIoLoginSetting::ReadFrom(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    int r = s->GetItem("login_kind", &login_kind_);
    // Only the first column decides whether there is a row to read. The results of the columns
    // after it are not tested, so one of them failing does not end the read.
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineRead, r);
        return r;
    }
    s->GetItem("pass_save_kind", &pass_save_kind_);
    s->GetItem("pass_remember", &pass_remember_);
    s->GetItem("pass_requisite_min", &pass_requisite_min_);
    s->GetItem("pass_digit_credit", &pass_digit_credit_);
    s->GetItem("pass_upper_credit", &pass_upper_credit_);
    s->GetItem("pass_lower_credit", &pass_lower_credit_);
    s->GetItem("pass_other_credit", &pass_other_credit_);
    s->GetItem("pass_different_modify", &pass_different_modify_);
    s->GetItem("pass_prohibited_characters", &pass_prohibited_characters_);
    s->GetItem("allow_reissue_pass", &allow_reissue_pass_);
    s->GetItem("reissue_pass_valid_hour", &reissue_pass_valid_hour_);
    return 0;
}

// Stops at the first column that cannot be bound and returns its code. The columns before it are
// then already in the statement, so a statement that got a failure here is incomplete.
int AppIoLoginSetting::BindColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    int r = s->SetItemFrom("login_kind", &login_kind_);
    if (r != 0) {
        comErrLog("[%s][%d]ret=[%d]", kUnit, kLineBindLoginKind, r);
        return r;
    }
    r = s->SetItemFrom("pass_save_kind", &pass_save_kind_);
    if (r != 0) {
        comErrLog("[%s][%d]ret=[%d]", kUnit, kLineBindPassSaveKind, r);
        return r;
    }
    // An unset switch leaves the column as it is.
    if (!allow_reissue_pass_.IsEmpty()) {
        r = s->SetItemFrom("allow_reissue_pass", &allow_reissue_pass_);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineBindAllowReissue, r);
            return r;
        }
    }
    // Each entry carries its own reporting place, so the log still tells which count failed
    // although they share one loop.
    struct Count {
        const char* column;
        const CQ5Int* value;
        int line;
    };
    const Count counts[] = {
        {"pass_remember", &pass_remember_, kLineBindRemember},
        {"pass_requisite_min", &pass_requisite_min_, kLineBindRequisiteMin},
        {"pass_digit_credit", &pass_digit_credit_, kLineBindDigitCredit},
        {"pass_upper_credit", &pass_upper_credit_, kLineBindUpperCredit},
        {"pass_lower_credit", &pass_lower_credit_, kLineBindLowerCredit},
        {"pass_other_credit", &pass_other_credit_, kLineBindOtherCredit},
        {"pass_different_modify", &pass_different_modify_, kLineBindDifferentModify},
    };
    for (const Count& c : counts) {
        r = s->SetItemIntObj(c.column, c.value);
        if (r != 0) {
            comErrLog("[%s][%d]ret=[%d]", kUnit, c.line, r);
            return r;
        }
    }
    r = s->SetItemFrom("pass_prohibited_characters", &pass_prohibited_characters_);
    if (r != 0) comErrLog("[%s][%d]ret=[%d]", kUnit, kLineBindProhibited, r);
    return r;
}

// The rules run in a fixed order and the first one broken ends the check, so the caller gets one
// code even if the password breaks several. For a password both too short and without digits, that
// is the code for the length. The comparison with the old password comes last.
int AppIoLoginSetting::CheckPassword(const char* newPassword, const char* oldPassword) {
    int r = CheckMinLength(newPassword);
    if (r == 0) r = CheckDigits(newPassword);
    if (r == 0) r = CheckUpper(newPassword);
    if (r == 0) r = CheckLower(newPassword);
    if (r == 0) r = CheckSymbols(newPassword);
    if (r == 0) r = CheckProhibited(newPassword);
    if (r == 0) r = CheckDifferent(newPassword, oldPassword);
    if (r != 0) comErrLog("[%s][%d]ret=[%d]", kUnit, kLineCheckPassword, r);
    return r;
}

// An unset count reads as 0, which AppIoIndexPassChangeLog takes as no history at all.
int AppIoLoginSetting::GetRemember() { return countOf(pass_remember_); }

// With no minimum set, even a null or empty password passes here. With one set, an empty password
// gets a code of its own, apart from one that is merely too short.
int AppIoLoginSetting::CheckMinLength(const char* password) {
    int n = countOf(pass_requisite_min_);
    if (n <= 0) return 0;
    if (!password || !*password) {
        comErrLog("[%s][%d]min[%d]", kUnit, kLineMinLengthEmpty, n);
        return appcode::kPasswordEmpty;
    }
    // The length is counted in bytes, so a character that takes three bytes in UTF-8 adds three to
    // it.
    int length = static_cast<int>(strlen(password));
    if (length < n) {
        comErrLog("[%s][%d]len[%d]min[%d]", kUnit, kLineMinLengthShort, length, n);
        return appcode::kPasswordTooShort;
    }
    return 0;
}

// Gives 0 once the text holds at least minimum bytes from low to high, otherwise -1. The minimum
// is tested before the text, so a null text passes when nothing is required.
int AppIoLoginSetting::CountInRange(const char* text, char low, char high, int minimum) {
    if (minimum <= 0) return 0;
    if (!text) {
        comErrLog("[%s:%d]", kUnit, kLineRangeNull);
        return -1;
    }
    int count = 0;
    for (const char* p = text; *p; ++p) {
        // The count grows only for a byte inside the range, as && skips the increment otherwise.
        // For "a1b2c3" and a minimum of 2, the scan ends at the '2'. If the loop runs to the end,
        // the count is complete and can be logged.
        if (inRange(static_cast<unsigned char>(*p), low, high) && ++count >= minimum) return 0;
    }
    comErrLog("[%s:%d] char[%d] min[%d]", kUnit, kLineRangeShort, count, minimum);
    return -1;
}

int AppIoLoginSetting::CheckDigits(const char* password) {
    return RangeRule(password, '0', '9', pass_digit_credit_, kLineDigits, appcode::kTooFewDigits);
}

int AppIoLoginSetting::CheckUpper(const char* password) {
    return RangeRule(password, 'A', 'Z', pass_upper_credit_, kLineUpper, appcode::kTooFewUpper);
}

int AppIoLoginSetting::CheckLower(const char* password) {
    return RangeRule(password, 'a', 'z', pass_lower_credit_, kLineLower, appcode::kTooFewLower);
}

// Reads the minimum from the given member and replaces the bare -1 of CountInRange with the code
// of the rule, so that the caller learns which kind of character is lacking.
int AppIoLoginSetting::RangeRule(const char* password, char low, char high, const CQ5Int& count, int line,
                                 int code) {
    int r = CountInRange(password, low, high, countOf(count));
    if (r == 0) return 0;
    comErrLog("[%s][%d]ret=[%d]", kUnit, line, r);
    return code;
}

// Symbols lie in four separate ranges, while CountInRange takes one, so the bytes are counted here
// over all four together. With a minimum of 2, "a!b@" passes: '!' comes from the first range and
// '@' from the second. Blanks and bytes above '~' do not count.
int AppIoLoginSetting::CheckSymbols(const char* password) {
    int n = countOf(pass_other_credit_);
    if (n <= 0) return 0;
    if (!password) return appcode::kTooFewSymbols;
    int count = 0;
    for (const char* p = password; *p; ++p) {
        for (const auto& range : kSymbolRanges) {
            if (inRange(static_cast<unsigned char>(*p), range.low, range.high)) {
                ++count;
                break;
            }
        }
    }
    if (count >= n) return 0;
    comErrLog("[%s:%d] char[%d] min[%d]", kUnit, kLineSymbols, count, n);
    return appcode::kTooFewSymbols;
}

// Each byte of the setting is forbidden by itself; the setting is not searched for as a word. With
// "<>" set, "a>b" is refused for its '>' alone. An empty setting forbids nothing.
int AppIoLoginSetting::CheckProhibited(const char* password) {
    const char* prohibited = pass_prohibited_characters_.Get();
    if (!*prohibited || !password) return 0;
    for (const char* p = prohibited; *p; ++p) {
        if (strchr(password, *p)) {
            comErrLog("[%s][%d]inv[%c]", kUnit, kLineProhibited, *p);
            return appcode::kPasswordProhibited;
        }
    }
    return 0;
}

// Counts the bytes of the new password that occur nowhere in the old one; their position does not
// matter, and a repeated byte counts each time. From "abc1" to "abc2xx" gives 3, for '2', 'x' and
// 'x', while "abc" to "cba" gives 0. Without an old password the rule is skipped.
int AppIoLoginSetting::CheckDifferent(const char* newPassword, const char* oldPassword) {
    int n = countOf(pass_different_modify_);
    if (n <= 0 || !newPassword || !oldPassword) return 0;
    int count = 0;
    for (const char* p = newPassword; *p; ++p) {
        if (!strchr(oldPassword, *p)) ++count;
    }
    if (count >= n) return 0;
    comErrLog("[%s:%d] char[%d] min[%d]", kUnit, kLineDifferent, count, n);
    return appcode::kTooFewChanged;
}

// Tests only the upper end. A negative number or a text without digits passes, and the password
// rules then read it as no requirement.
int AppIoLoginSetting::CheckMax100(CQ5Int* value) {
    if (!value) return objcode::kMissing;
    int n = atoi(value->Get());
    if (n <= kMaxCount) return 0;
    comErrLog("[%s:%d]val[%d]", kUnit, kLineMax100, n);
    // Clears the member so that the refused count cannot take effect or be written later from this
    // object.
    value->Clear();
    return appcode::kCountAbove100;
}
