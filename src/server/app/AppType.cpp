// The groupware value types (apptype.h).
//
// Reports under "AppType"; the daylight-saving minutes' line is the
// application object's, "CMSioObjApp".
#include "app/apptype.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/appcodes.h"
#include "data/q5units.h"
#include "util/comerrlog.h"
#include "util/comtext.h"

namespace {

const char kUnit[] = "AppType";

// Reporting places of this unit.
constexpr int kLinePositiveMin = 58;
constexpr int kLinePositiveRet = 66;
constexpr int kLineIntlDateLen = 121;
constexpr int kLineIntlNoSecLen = 129;
constexpr int kLineIntlFields = 137;
constexpr int kLineIntlSet = 145;
constexpr int kLineUserStsSet = 188;
constexpr int kLineUserStsVal = 196;
constexpr int kLineDstRet = 248;
constexpr int kLineBaseUrlSet = 281;
constexpr int kLineBaseUrlNoSlash = 289;
constexpr int kLineBaseUrlRet = 290;
constexpr int kLineHttpUrlSet = 318;
constexpr int kLineHttpUrlVal = 326;
constexpr int kLineHttpUrlHEmpty = 344;
constexpr int kLineHttpUrlHRet = 351;

// The daylight-saving conversion is the application object's; its line keeps
// the application object's unit and place.
const char* const kAppUnit = q5unit::kApp;
constexpr int kLineAppDstMinutes = 428;

// Plain date-time forms are tried only for texts shorter than the value's
// buffer.
constexpr size_t kPlainFormLimit = CQ5DateTimeStr::kByteLimit;
// The ISO forms: a date is at most 10 bytes, a date and time without seconds
// at most 16.
constexpr size_t kIsoDateLen = 10;
constexpr size_t kIsoNoSecondsLen = 16;
// The count from sscanf tells the forms apart: 3 ends after the day, 5 after the minute, 6 takes
// the second as well. A count of 4, an hour without minutes, matches none of them and is refused.
constexpr int kIsoDateFields = 3;
constexpr int kIsoNoSecondsFields = 5;
constexpr int kIsoFullFields = 6;

constexpr int kDstOnMinutes = 60;

const char kDefaultMinimum[] = "1";
const char kZeroMinimum[] = "0";
const char kActiveState[] = "0";

const char* orEmpty(const char* s) { return s ? s : ""; }
bool is(const char* text, const char* word) { return strcmp(text, word) == 0; }

}  // namespace

// ---- AppIntPositive --------------------------------------------------------

AppIntPositive::AppIntPositive() {
    byteLimit_ = kByteLimit;
    SetMin(kDefaultMinimum);
}

AppIntPositive::~AppIntPositive() = default;

// CQ5Int::Set checks the number against the minimum; this method picks the error code. With the
// default minimum "1" the text "0" ends as kNotPositive; where the minimum is "0", a number below
// it ends as kBelowZero.
int AppIntPositive::Set(const char* text) {
    int r = CQ5Int::Set(text);
    if (r == 0) return 0;
    if (r == q5code::kBelowMinimum) {
        // The number has been refused and the value emptied.
        comErrLog("[%s:%d] value=[%s]", kUnit, kLinePositiveMin, orEmpty(text));
        return is(GetMin(), kZeroMinimum) ? appcode::kBelowZero : appcode::kNotPositive;
    }
    comErrLog("[%s:%d] ret=[%d]", kUnit, kLinePositiveRet, r);
    return r;
}

// Refuses null and empty text before the number check sees them, so the value keeps what it held.
int AppIntPositiveH::Set(const char* text) {
    if (!text || !*text) return q5code::kRequired;
    return AppIntPositive::Set(text);
}

CXioPortNum::CXioPortNum() {
    byteLimit_ = kByteLimit;
    SetMin(kZeroMinimum);
}

// ---- AppIntlStdTime --------------------------------------------------------

int AppIntlStdTime::Set(const char* text) {
    // Tries a plain date-time first, then an ISO form, which is rewritten as plain digits for the
    // base class: "2024-03-05T09:30" becomes "20240305093000" and "2024-03-05" becomes
    // "20240305000000".
    text = orEmpty(text);
    size_t len = strlen(text);
    if (len < kPlainFormLimit) {
        // A trial: a refused plain form must not cost the value its content
        // when the text then turns out to be no ISO form either.
        std::string before = CQ5String::Get();
        if (CQ5DateTimeStr::Set(text) == 0) return 0;
        CQ5String::SetLen(before.c_str(), static_cast<int>(before.size()));
    }

    // Each buffer is one byte larger than its width in the format, for the terminator sscanf adds.
    char year[5] = "", month[3] = "", day[3] = "", hour[3] = "", minute[3] = "", second[3] = "";
    int fields = sscanf(text, "%4s-%2s-%2sT%2s:%2s:%2s", year, month, day, hour, minute, second);
    char joined[32];
    if (fields == kIsoDateFields) {
        // A day followed by something other than T also stops the count at 3: "2024-03-05 09" has
        // 13 bytes and is refused here instead of losing its hour.
        if (len > kIsoDateLen) {
            comErrLog("[%s:%d] val[%s]", kUnit, kLineIntlDateLen, text);
            return appcode::kNotDateTime;
        }
        snprintf(joined, sizeof joined, "%s%s%s000000", year, month, day);
    } else if (fields == kIsoNoSecondsFields) {
        // "2024-03-05T09:30+09:00" also counts 5 fields, as no colon follows the minute; its 22
        // bytes exceed 16, so it is refused and the offset is not silently dropped.
        if (len > kIsoNoSecondsLen) {
            comErrLog("[%s:%d] val[%s]", kUnit, kLineIntlNoSecLen, text);
            return appcode::kNotDateTime;
        }
        snprintf(joined, sizeof joined, "%s%s%s%s%s00", year, month, day, hour, minute);
    } else if (fields == kIsoFullFields) {
        snprintf(joined, sizeof joined, "%s%s%s%s%s%s", year, month, day, hour, minute, second);
    } else {
        comErrLog("[%s:%d]ret[%d] value=[%s]", kUnit, kLineIntlFields, fields, text);
        return appcode::kNotDateTime;
    }
    // The %2s conversions take letters as well as digits, so it is left to this call to judge the
    // joined text.
    int r = CQ5DateTimeStr::Set(joined);
    if (r < 0) {
        comErrLog("[%s:%d] iret=[%d]", kUnit, kLineIntlSet, r);
        return r;
    }
    return 0;
}

// ---- AppUserStsFlg ---------------------------------------------------------

AppUserStsFlg::AppUserStsFlg() { CQ5String::SetLen(kActiveState, 1); }

AppUserStsFlg::~AppUserStsFlg() = default;

// Empty text means the active state "0" and succeeds. A stored text other than "0" to "4" is
// replaced by "0" as well, but returns kBadValue.
int AppUserStsFlg::Set(const char* text) {
    text = orEmpty(text);
    int r = CQ5FlgStr::SetLen(text, static_cast<int>(strlen(text)));
    if (r < 0) {
        comErrLog("[%s:%d] iret=[%d]", kUnit, kLineUserStsSet, r);
        return r;
    }
    const char* v = CQ5String::Get();
    if (!*v) {
        Clear();
        return 0;
    }
    if (is(v, "0") || is(v, "1") || is(v, "2") || is(v, "3") || is(v, "4")) return 0;
    // v points into the value, so it is logged before Clear replaces that text.
    comErrLog("[%s:%d] val[%s]", kUnit, kLineUserStsVal, v);
    Clear();
    return q5code::kBadValue;
}

// Cleared means active, "0", not empty.
void AppUserStsFlg::Clear() { CQ5String::SetLen(kActiveState, 1); }

// A "3" without a suspendedWord is reported as "active", like "0". The result is a literal or the
// caller's own pointer, so there is nothing to free.
const char* AppUserStsFlg::GetStateName(const char* suspendedWord) const {
    const char* v = Get();
    if (is(v, "3") && suspendedWord) return suspendedWord;
    if (is(v, "4")) return "temporary";
    if (is(v, "1") || is(v, "2")) return "deleted";
    return "active";
}

// ---- AppDstMin -------------------------------------------------------------

int appDstMinutes(const char* text) {
    // The result is 0, 60, or -1 for a text that is no integer. The digits are inspected, not
    // converted, so a long number cannot overflow: "30" gives 60, "00" gives 0.
    if (!text || !*text) return 0;
    if (!comIsInteger(text)) {
        comErrLog("[%s:%d]dstmin[%s]", kAppUnit, kLineAppDstMinutes, text);
        return -1;
    }
    // Any integer but 0 means that daylight saving is in force.
    for (const char* p = text; *p; ++p) {
        if (*p >= '1' && *p <= '9') return kDstOnMinutes;
    }
    return 0;
}

int AppDstMin::Set(const char* text) {
    text = orEmpty(text);
    if (is(text, "on")) text = "60";
    else if (is(text, "off")) text = "0";
    char minutes[16] = "";
    // Empty text skips the conversion and reaches CQ5Int::Set empty, not as "0"; "on" and "45"
    // both arrive there as "60".
    if (*text) {
        int m = appDstMinutes(text);
        if (m < 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineDstRet, m);
            return q5code::kNotNumber;
        }
        snprintf(minutes, sizeof minutes, "%d", m);
    }
    return CQ5Int::Set(minutes);
}

// ---- URLs ------------------------------------------------------------------

int AppBaseUrlStr::Set(const char* text) {
    // The text is stored first and tested afterwards, so a refusal has to undo the store. Here
    // that empties the value, while AppHttpUrlStr::Set puts the old one back.
    int r = CXioLCString::Set(text);
    if (r < 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineBaseUrlSet, r);
        return r;
    }
    if (IsEmpty()) return 0;
    // A "//" anywhere is enough and no scheme is required: "//host/a" passes, "host/a" does not.
    if (strstr(Get(), "//")) return 0;
    comErrLog("[%s:%d]url[%s]", kUnit, kLineBaseUrlNoSlash, Get());
    comErrLog("[%s:%d]ret[%d]", kUnit, kLineBaseUrlRet, q5code::kBadValue);
    Clear();
    return q5code::kBadValue;
}

int AppHttpUrlStr::Set(const char* text) {
    std::string before = CQ5String::Get();
    int r = CXioLCString::Set(text);
    if (r < 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineHttpUrlSet, r);
        return r;
    }
    const char* v = Get();
    if (!*v || strncmp(v, "http://", 7) == 0 || strncmp(v, "https://", 8) == 0) return 0;
    comErrLog("[%s:%d] val:[%s]", kUnit, kLineHttpUrlVal, v);
    // A refused URL must not stay where a caller would take it for a checked
    // one: the value goes back to what it held.
    CQ5String::SetLen(before.c_str(), static_cast<int>(before.size()));
    return appcode::kNotHttpUrl;
}

int AppHttpUrlStrH::Set(const char* text) {
    if (!text || !*text) {
        comErrLog("[%s:%d]", kUnit, kLineHttpUrlHEmpty);
        return q5code::kRequired;
    }
    int r = AppHttpUrlStr::Set(text);
    // Only negative codes count as failure, so a code from AppHttpUrlStr::Set has to be negative
    // to reach the caller.
    if (r < 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineHttpUrlHRet, r);
        return r;
    }
    return 0;
}
