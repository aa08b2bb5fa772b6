/*
 * Holds the one settings row of TM_SETTING in memory, from defaults through form input and checks
 * to the column values of a write. ClearFields gives the starting values, ReadFrom replaces them
 * from a row, and SetField changes one member by its form name. ValidateForWrite belongs before
 * BindColumns, since it also rewrites members into the form the columns need, such as the DST
 * offset in minutes. The list of hidden profile items has its own rules: SetField and
 * ValidateForWrite both test it against a list of allowed names that is built on first use and
 * then kept.
 */
#include "app/appiosetting.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/appcodes.h"
#include "app/appioindexipmaskaddr.h"
#include "data/cq5datadb.h"
#include "data/q5appcontext.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"
#include "util/comtext.h"

namespace {

const char* const kUnit = kAppIoSettingUnit;

// Reporting places of this unit.
constexpr int kLineBindZone = 212;
constexpr int kLineBindPassword = 219;
constexpr int kLineBindSession = 226;
constexpr int kLineBindDownload = 233;
constexpr int kLineBindOther = 240;
constexpr int kLineZoneTimeZone = 262;
constexpr int kLineZoneLanguage = 268;
constexpr int kLineZoneDst = 274;
constexpr int kLinePassMaxDays = 291;
constexpr int kLinePassWarnAge = 297;
constexpr int kLinePassAdminMaxDays = 303;
constexpr int kLineLoginFailures = 309;
constexpr int kLineLoginLockReset = 315;
constexpr int kLineMobileIdSave = 332;
constexpr int kLineMobilePassSave = 338;
constexpr int kLineMobileSession = 344;
constexpr int kLineSession = 350;
constexpr int kLineDownload = 367;
constexpr int kLineDownloadExternal = 373;
constexpr int kLineDownloadMobile = 379;
constexpr int kLineExternalIp = 385;
constexpr int kLineMailUse = 402;
constexpr int kLineMenuColor = 408;
constexpr int kLineHiddenItem = 414;
constexpr int kLineCollectLogs = 420;
constexpr int kLineFullBrowserPath = 426;
constexpr int kLineMobileBrowserPath = 432;
constexpr int kLineTerminalAuth = 439;
constexpr int kLineReadFirst = 471;
constexpr int kLineFieldNoName = 548;
constexpr int kLineFieldHiddenCheck = 562;
constexpr int kLineFieldFullPathEmpty = 574;
constexpr int kLineFieldSet = 590;
constexpr int kLineValidateAge = 631;
constexpr int kLineValidateLanguage = 638;
constexpr int kLineValidateTimeZone = 645;
constexpr int kLineValidateDst = 653;
constexpr int kLineValidateDstSet = 659;
constexpr int kLineValidateHidden = 666;
constexpr int kLineValidateMask = 673;
constexpr int kLineAddAllowedBuild = 702;
constexpr int kLineAddAllowedAppend = 709;
constexpr int kLineCheckBuild = 731;
constexpr int kLineCheckWord = 745;
constexpr int kLineCheckLength = 754;
constexpr int kLineCheckRet = 760;
constexpr int kLineAllowedBuild = 781;
constexpr int kLineBuildNoMemory = 801;
constexpr int kLineMaskNoList = 826;
constexpr int kLineMaskLoad = 833;

const char kTable[] = "TM_SETTING";
const char kDefaultTimeZone[] = "JST";
const char kDefaultLanguage[] = "ja_JP";
const char kOff[] = "0";
// Reset time of a login lock when failures are counted but no time is set.
const char kDefaultLockResetMinutes[] = "60";
const int kMobileSessionDays = 1;
const int kSessionDays = 14;

// Byte limits given once the members hold their first values.
const int kThreeDigitBytes = 5;
const int kTwoDigitBytes = 4;
const char kZeroMinimum[] = "0";

// The profile items a user's profile may hide, in list order.
const char* const kAllowedNames[] = {"photo", "email", "main_group", "assign_group", "gender", "birthday"};
constexpr int kAllowedCount = sizeof kAllowedNames / sizeof kAllowedNames[0];
// The array built from these names needs one slot more than there are names: 6 names and a closing
// null make 7. The loops over it stop at that null, so a new name must raise kAllowedCapacity too.
static_assert(kAllowedCount + 1 == AppIoSetting::kAllowedCapacity);

const char* orEmpty(const char* s) { return s ? s : ""; }

// The text of an int column: its integer value, an empty text giving 0.
int intOf(const CQ5String& v) { return atoi(v.Get()); }

// Trailing blanks, TABs, CRs and LFs cut; an empty result takes the default.
void trimOrDefault(CXioLCString* value, const char* fallback) {
    std::string t = value->Get();
    comTrimRight(t.data());
    // comTrimRight cuts inside the buffer, which the string's own size does not follow. Without
    // taking the length again, a text of blanks alone would not count as empty and would miss its
    // default.
    t.resize(strlen(t.c_str()));
    if (t.empty()) {
        value->Set(fallback);
    } else {
        value->SetLen(t.c_str(), static_cast<int>(t.size()));
    }
}

// An on/off switch whose default is off: value "0", saved as its default.
void setOff(CyubUseFlg* flag) {
    // Set comes first because SaveDefault takes no argument and works from the value the flag
    // holds.
    flag->Set(kOff);
    flag->SaveDefault();
}

}  // namespace

// Calls fn for each word between list separators, in text order, and stops with false as soon as
// fn returns false. Empty words from doubled, leading or trailing separators are skipped. A null
// or empty text has no words and gives true.
bool appEachItemWord(const char* text, const std::function<bool(const std::string&)>& fn) {
    const char* p = orEmpty(text);
    while (*p) {
        const char* e = strchr(p, CXioKeyword::kListSeparator);
        size_t n = e ? static_cast<size_t>(e - p) : strlen(p);
        if (n > 0 && !fn(std::string(p, n))) return false;
        p += n;
        // Steps over the separator but not over the closing NUL, where p has to stay for the loop
        // to end.
        if (*p) ++p;
    }
    return true;
}

// The callback returns false on a match, so a walk that was cut short means the word was found;
// hence the negation. The comparison respects case and takes whole words, so "mail" is not found
// in a list holding "email".
bool appHasItemWord(const char* text, const char* word) {
    if (!word || !*word) return false;
    return !appEachItemWord(text, [word](const std::string& w) { return w != word; });
}

// Accepts a text whose words are all in the allowed list and which is no longer than that whole
// list joined by separators. The sum starts at -1 because each word adds its length plus one
// separator, and the last word needs none. For the six profile items that is 46 letters and 5
// separators, so 51 bytes. The limit is handed back on failure as well, for the caller's log line.
int comCheckAllowedWords(const char* text, const char* const* allowed, int* limit) {
    int joined = -1;
    for (int i = 0; allowed && allowed[i]; ++i) joined += static_cast<int>(strlen(allowed[i])) + 1;
    if (joined < 0) joined = 0;
    if (limit) *limit = joined;
    bool known = appEachItemWord(text, [allowed](const std::string& w) {
        for (int i = 0; allowed && allowed[i]; ++i)
            if (w == allowed[i]) return true;
        return false;
    });
    // An unknown word is reported ahead of a text that is too long. Repeated words are not refused
    // as such: they count only through the length, so "photo" twice, 11 bytes, still passes a
    // limit of 51.
    if (!known) return q5code::kBadValue;
    return static_cast<int>(strlen(orEmpty(text))) > joined ? q5code::kTooLong : 0;
}

AppIoSetting::AppIoSetting() {
    // The table holds one row: the write without a condition is intended.
    SetWholeTableWrites(true);
    ClearFields();
    pass_max_days_.SetByteLimit(kThreeDigitBytes);
    pass_warn_age_.SetByteLimit(kThreeDigitBytes);
    login_failures_permitted_.SetByteLimit(kTwoDigitBytes);
    login_lock_reset_time_.SetByteLimit(kTwoDigitBytes);
    mobile_session_expiration_day_.SetByteLimit(kThreeDigitBytes);
    session_expiration_day_.SetByteLimit(kThreeDigitBytes);
    mobile_session_expiration_day_.SetMin(kZeroMinimum);
    session_expiration_day_.SetMin(kZeroMinimum);
}

AppIoSetting::~AppIoSetting() = default;

// Three kinds of start value are given here: fixed defaults, switches that are off, and members
// left empty. Empty is not the same as "0": several checks and binds treat an empty member as not
// set.
void AppIoSetting::ClearFields() {
    time_zone_id_.Set(kDefaultTimeZone);
    language_id_.Set(kDefaultLanguage);
    dst_.Set("0");
    pass_max_days_.Clear();
    pass_warn_age_.Clear();
    setOff(&pass_admin_max_days_);
    login_failures_permitted_.Clear();
    login_lock_reset_time_.Clear();
    setOff(&mobile_login_id_save_);
    setOff(&mobile_login_pass_save_);
    mobile_session_expiration_day_.SetInt(kMobileSessionDays);
    session_expiration_day_.SetInt(kSessionDays);
    allow_download_.Clear();
    setOff(&allow_download_external_);
    allow_download_mobile_.Clear();
    external_ip_.Clear();
    mail_use_.Clear();
    menu_color_.Clear();
    user_hidden_item_.Clear();
    setOff(&collect_logs_);
    full_browser_path_.Clear();
    mobile_browser_path_.Clear();
    // Empty, so that it reads as its saved default "1" and is not written.
    terminal_authentication_.Set("");
    skind_.Clear();
    help_url_.Clear();
}

int AppIoSetting::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    return statement->table.Set(kTable) == 0 ? 0 : objcode::kNoMemory;
}

// Adds the columns group by group and stops at the first group that fails. Items added before the
// failure stay in the statement. Each group logs its own column and this method logs the group, so
// a failure leaves two lines. The null test is left to the groups.
int AppIoSetting::BindColumns(CQ5DataDB* statement) {
    int r = BindZoneColumns(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineBindZone, r);
        return r;
    }
    r = BindPasswordColumns(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineBindPassword, r);
        return r;
    }
    r = BindSessionColumns(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineBindSession, r);
        return r;
    }
    r = BindDownloadColumns(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineBindDownload, r);
        return r;
    }
    r = BindOtherColumns(statement);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineBindOther, r);
    return r;
}

int AppIoSetting::BindZoneColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    int r = s->SetItemFrom("time_zone_id", &time_zone_id_);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineZoneTimeZone, r);
        return r;
    }
    r = s->SetItemFrom("language_id", &language_id_);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineZoneLanguage, r);
        return r;
    }
    // intOf reads leading digits only, so dst_ must already be plain minutes. ValidateForWrite
    // puts it into that form.
    r = s->SetItemInt("DST_", intOf(dst_));
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineZoneDst, r);
    return r;
}

int AppIoSetting::BindPasswordColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    // One row per column. intOrEmpty chooses the bind: true passes the member as a CQ5Int object,
    // false passes its text.
    struct Item {
        const char* column;
        CQ5String* value;
        bool intOrEmpty;
        int line;
    };
    const Item items[] = {
        {"pass_max_days", &pass_max_days_, true, kLinePassMaxDays},
        {"pass_warn_age", &pass_warn_age_, true, kLinePassWarnAge},
        {"pass_admin_max_days", &pass_admin_max_days_, false, kLinePassAdminMaxDays},
        {"login_failures_permitted", &login_failures_permitted_, true, kLineLoginFailures},
        {"login_lock_reset_time", &login_lock_reset_time_, true, kLineLoginLockReset},
    };
    for (const Item& it : items) {
        // The cast is not checked at run time. A row marked true must point to a member that
        // really is a CQ5Int, otherwise the behaviour is undefined.
        int r = it.intOrEmpty ? s->SetItemIntObj(it.column, static_cast<CQ5Int*>(it.value))
                              : s->SetItemFrom(it.column, it.value);
        if (r != 0) {
            comErrLog("[%s][%d]ret=[%d]", kUnit, it.line, r);
            return r;
        }
    }
    return 0;
}

// Each step runs only if the one before succeeded, and line is set with each attempt. At the end
// it therefore names the column that failed, and one log call serves them all.
int AppIoSetting::BindSessionColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    int r = s->SetItemFrom("mobile_login_id_save", &mobile_login_id_save_);
    int line = kLineMobileIdSave;
    if (r == 0) {
        r = s->SetItemFrom("mobile_login_pass_save", &mobile_login_pass_save_);
        line = kLineMobilePassSave;
    }
    if (r == 0) {
        // Both session periods are written as integers through intOf, so an empty text is stored
        // as 0. The day counts in BindPasswordColumns differ: there the object itself is passed.
        r = s->SetItemInt("mobile_session_expiration_day", intOf(mobile_session_expiration_day_));
        line = kLineMobileSession;
    }
    if (r == 0) {
        r = s->SetItemInt("session_expiration_day", intOf(session_expiration_day_));
        line = kLineSession;
    }
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, line, r);
    return r;
}

int AppIoSetting::BindDownloadColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    struct Item {
        const char* column;
        const CQ5String* value;
        int line;
    };
    const Item items[] = {
        {"allow_download", &allow_download_, kLineDownload},
        {"allow_download_external", &allow_download_external_, kLineDownloadExternal},
        {"allow_download_mobile", &allow_download_mobile_, kLineDownloadMobile},
        {"external_ip", &external_ip_, kLineExternalIp},
    };
    for (const Item& it : items) {
        int r = s->SetItemFrom(it.column, it.value);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, it.line, r);
            return r;
        }
    }
    return 0;
}

// Column order is fixed by the calls, and the first failure ends the bind with the earlier items
// already in the statement.
int AppIoSetting::BindOtherColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    int r = s->SetItemFrom("mail_use", &mail_use_);
    if (r != 0) {
        comErrLog("[%s][%d]ret=[%d]", kUnit, kLineMailUse, r);
        return r;
    }
    r = s->SetItemFrom("menu_color", &menu_color_);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineMenuColor, r);
        return r;
    }
    r = s->SetItemFrom("user_hidden_item", &user_hidden_item_);
    if (r != 0) {
        comErrLog("[%s][%d]ret=[%d]", kUnit, kLineHiddenItem, r);
        return r;
    }
    r = s->SetItemFrom("collect_logs", &collect_logs_);
    if (r != 0) {
        comErrLog("[%s][%d]ret=[%d]", kUnit, kLineCollectLogs, r);
        return r;
    }
    r = s->SetItemFrom("full_browser_path", &full_browser_path_);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineFullBrowserPath, r);
        return r;
    }
    r = s->SetItemFrom("mobile_browser_path", &mobile_browser_path_);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineMobileBrowserPath, r);
        return r;
    }
    // An unset switch leaves the column as it is.
    if (!terminal_authentication_.IsEmpty()) {
        r = s->SetItemFrom("terminal_authentication", &terminal_authentication_);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineTerminalAuth, r);
            return r;
        }
    }
    return 0;
}

// The first column decides whether the read goes on: if its code ends the read, that code is
// returned and the other members keep what they held.
int AppIoSetting::ReadFrom(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    int r = s->GetItem("time_zone_id", &time_zone_id_);
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineReadFirst, r);
        return r;
    }
    // Stored codes may carry trailing blanks, which would make the lookups in ValidateForWrite
    // miss. A blank code becomes the default, so "ja_JP  " reads as "ja_JP" and "   " as "JST" for
    // the time zone.
    trimOrDefault(&time_zone_id_, kDefaultTimeZone);
    s->GetItem("language_id", &language_id_);
    trimOrDefault(&language_id_, kDefaultLanguage);

    // From here on the results of GetItem are dropped, so a column that cannot be read does not
    // fail the load.
    s->GetItem("DST_", &dst_);
    s->GetItem("skind", &skind_);
    s->GetItem("mail_use", &mail_use_);
    s->GetItem("pass_max_days", &pass_max_days_);
    s->GetItem("pass_warn_age", &pass_warn_age_);
    s->GetItem("pass_admin_max_days", &pass_admin_max_days_);
    s->GetItem("login_failures_permitted", &login_failures_permitted_);
    s->GetItem("login_lock_reset_time", &login_lock_reset_time_);
    s->GetItem("mobile_login_id_save", &mobile_login_id_save_);
    s->GetItem("mobile_login_pass_save", &mobile_login_pass_save_);
    s->GetItem("mobile_session_expiration_day", &mobile_session_expiration_day_);
    s->GetItem("session_expiration_day", &session_expiration_day_);
    s->GetItem("allow_download", &allow_download_);
    s->GetItem("allow_download_external", &allow_download_external_);
    s->GetItem("allow_download_mobile", &allow_download_mobile_);
    s->GetItem("external_ip", &external_ip_);
    s->GetItem("collect_logs", &collect_logs_);
    s->GetItem("menu_color", &menu_color_);
    s->GetItem("user_hidden_item", &user_hidden_item_);
    s->GetItem("full_browser_path", &full_browser_path_);
    s->GetItem("mobile_browser_path", &mobile_browser_path_);
    s->GetItem("terminal_authentication", &terminal_authentication_);
    s->GetItem("help_url", &help_url_);
    return 0;
}

// Maps a form name to its member, ignoring case, or gives null for a name it does not hold. Form
// names are not always column names: "DST" here is the column "DST_". user_hidden_item and
// full_browser_path are absent because SetField treats them itself. The name must not be null, as
// strcasecmp reads it.
CQ5String* AppIoSetting::MemberOfForm(const char* name) {
    struct Form {
        const char* name;
        CQ5String* member;
    };
    const Form forms[] = {
        {"time_zone_id", &time_zone_id_},
        {"language_id", &language_id_},
        {"DST", &dst_},
        {"pass_max_days", &pass_max_days_},
        {"pass_warn_age", &pass_warn_age_},
        {"pass_admin_max_days", &pass_admin_max_days_},
        {"login_failures_permitted", &login_failures_permitted_},
        {"login_lock_reset_time", &login_lock_reset_time_},
        {"mobile_login_id_save", &mobile_login_id_save_},
        {"mobile_login_pass_save", &mobile_login_pass_save_},
        {"mobile_session_expiration_day", &mobile_session_expiration_day_},
        {"allow_download", &allow_download_},
        {"allow_download_external", &allow_download_external_},
        {"allow_download_mobile", &allow_download_mobile_},
        {"external_ip", &external_ip_},
        {"mail_use", &mail_use_},
        {"menu_color", &menu_color_},
        {"collect_logs", &collect_logs_},
        {"mobile_browser_path", &mobile_browser_path_},
    };
    for (const Form& f : forms)
        if (strcasecmp(name, f.name) == 0) return f.member;
    return nullptr;
}

// Sets one member by form name. Two names have rules of their own, and the others go to the member
// found by MemberOfForm. A failed Set or AppendWord falls through to the shared log line at the
// end, while the other outcomes return earlier.
int AppIoSetting::SetField(const char* name, const char* value) {
    if (!name) {
        comErrLog("[%s:%d]", kUnit, kLineFieldNoName);
        return objcode::kMissing;
    }
    int r = 0;
    if (strcasecmp(name, "user_hidden_item") == 0) {
        // Values add up over repeated calls, one word at a time. An empty value adds nothing, but
        // the list held is still checked.
        r = (value && *value) ? user_hidden_item_.AppendWord(value) : 0;
        if (r == 0) {
            r = CheckHiddenItems();
            if (r != 0) {
                // One bad word drops the whole list, not just itself: "photo" followed by "phone"
                // returns kBadValue and leaves nothing hidden.
                user_hidden_item_.Clear();
                comErrLog("[%s:%d] ret=[%d]", kUnit, kLineFieldHiddenCheck, r);
            }
            return r;
        }
    } else if (strcasecmp(name, "full_browser_path") == 0) {
        // Required: a path set empty is refused, and the path held stays.
        std::string before = full_browser_path_.Get();
        r = full_browser_path_.Set(value);
        if (r == 0) {
            if (!full_browser_path_.IsEmpty()) return 0;
            // The old path was copied before Set replaced it, so it can be put back here.
            full_browser_path_.Set(before.c_str());
            comErrLog("[%s:%d]", kUnit, kLineFieldFullPathEmpty);
            return q5code::kRequired;
        }
    } else {
        CQ5String* member = MemberOfForm(name);
        if (!member) return objcode::kUnknownField;
        r = member->Set(value);
        if (r == 0) return 0;
    }
    comErrLog("[%s:%d] ret=[%d]name[%s]val[%s]", kUnit, kLineFieldSet, r, name, orEmpty(value));
    return r;
}

// Checks the members against each other and against the known languages and time zones, and stops
// at the first failure. It also changes members: the language spelling, the DST minutes and the
// lock reset time. Changes made before a later check fails are kept.
int AppIoSetting::ValidateForWrite(CQ5DataDB* /*statement*/) {
    // The warning age must be below the maximum age, and the check is skipped when no warning age
    // is set. A maximum of 90 with a warning of 7 passes, 7 with 7 is refused, and an empty
    // maximum counts as 0 and is refused as well.
    if (!pass_warn_age_.IsEmpty() && intOf(pass_max_days_) <= intOf(pass_warn_age_)) {
        comErrLog("[%s][%d][%s<=%s]", kUnit, kLineValidateAge, pass_max_days_.Get(), pass_warn_age_.Get());
        return appcode::kAgeNotBelowMax;
    }

    Q5AppContext* app = q5App();
    const char* language = app ? app->FindLanguage(language_id_.Get()) : nullptr;
    // A missing application context ends here too, as an unknown language. The time zone lookup
    // below relies on that, since it uses app without a test.
    if (!language) {
        comErrLog("[%s:%d]", kUnit, kLineValidateLanguage);
        return appcode::kUnknownLanguage;
    }
    // Language directories are named with the list's spelling, and file
    // names are case-sensitive: keep that spelling, not the one typed.
    if (strcmp(language, language_id_.Get()) != 0) {
        std::string listed = language;
        language_id_.SetLen(listed.c_str(), static_cast<int>(listed.size()));
    }

    if (!app->FindTimeZone(time_zone_id_.Get())) {
        comErrLog("[%s:%d]", kUnit, kLineValidateTimeZone);
        return appcode::kUnknownTimeZone;
    }

    std::string dst = dst_.Get();
    int minutes = appDstMinutes(dst.c_str());
    // A negative result marks a text that is not an offset; zero is valid and means no shift.
    if (minutes < 0) {
        comErrLog("[%s:%d]dstmin[%s]", kUnit, kLineValidateDst, dst.c_str());
        return q5code::kNotNumber;
    }
    // Room for every 32-bit integer: at most 11 characters with the sign, and the NUL.
    char text[16];
    snprintf(text, sizeof text, "%d", minutes);
    int r = dst_.Set(text);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]dstmin[%s]", kUnit, kLineValidateDstSet, r, text);
        return r;
    }

    r = CheckHiddenItems();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineValidateHidden, r);
        return r;
    }

    // The stored text itself: an unset permission is not "off".
    CQ5String* external = AllowDownloadExternal();
    // The permission needs at least one IP mask unless its text is exactly "0", so an empty text
    // needs one too. The masks are loaded only when the first test holds, because && stops early.
    if (strcmp(external->CQ5String::Get(), kOff) != 0 && !HasIPMaskEntries()) {
        comErrLog("[%s:%d]", kUnit, kLineValidateMask);
        return appcode::kExternalWithoutMasks;
    }

    // With 5 failures permitted and no reset time, the reset time becomes "60". With 0 or an empty
    // count it stays empty.
    if (intOf(login_failures_permitted_) != 0 && login_lock_reset_time_.IsEmpty())
        login_lock_reset_time_.Set(kDefaultLockResetMinutes);
    return 0;
}

// An item is shown unless the hidden list names it exactly. A null, empty or unknown name is
// therefore reported as shown.
bool AppIoSetting::IsItemShown(const char* item) const {
    return !appHasItemWord(user_hidden_item_.CQ5String::Get(), item);
}

// Appends the allowed names in list order. If one append fails, the words added before it stay in
// the keyword.
int AppIoSetting::AddAllowedItems(CXioKeyword* keyword) {
    if (!keyword) return objcode::kMissing;
    int r = BuildAllowedItems();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineAddAllowedBuild, r);
        return r;
    }
    for (int i = 0; allowedItems_[i]; ++i) {
        r = keyword->AppendWord(allowedItems_[i]);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineAddAllowedAppend, r);
            return r;
        }
    }
    return 0;
}

// Tests the list without changing it. What follows a failure is up to the caller: SetField empties
// the list, ValidateForWrite refuses the write.
int AppIoSetting::CheckHiddenItems() {
    int r = BuildAllowedItems();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineCheckBuild, r);
        return r;
    }
    const char* text = user_hidden_item_.CQ5String::Get();
    int limit = 0;
    r = comCheckAllowedWords(text, allowedItems_.get(), &limit);
    if (r == q5code::kBadValue) comErrLog("[%s:%d]val[%s]", kUnit, kLineCheckWord, text);
    if (r == q5code::kTooLong) comErrLog("[%s:%d]val[%s]len[%d]", kUnit, kLineCheckLength, text, limit);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineCheckRet, r);
    return r;
}

// Compares with case, unlike the form names in SetField. Running out of memory while building the
// list also gives false.
bool AppIoSetting::IsAllowedItem(const char* name) {
    if (!name || !*name) return false;
    int r = BuildAllowedItems();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineAllowedBuild, r);
        return false;
    }
    for (int i = 0; allowedItems_[i]; ++i)
        if (strcmp(name, allowedItems_[i]) == 0) return true;
    return false;
}

// Built once per object; later calls return at once. Only the array is owned, as its entries point
// to the static names.
int AppIoSetting::BuildAllowedItems() {
    if (allowedItems_) return 0;
    // The trailing () sets every slot to null. The copy below fills 6 of the 7, and the last one
    // stays as the end mark.
    allowedItems_.reset(new (std::nothrow) const char*[kAllowedCapacity]());
    if (!allowedItems_) {
        comErrLog("[%s:%d]", kUnit, kLineBuildNoMemory);
        return objcode::kNoMemory;
    }
    for (int i = 0; i < kAllowedCount; ++i) allowedItems_[i] = kAllowedNames[i];
    return 0;
}

// True only when the masks were loaded and there is at least one. A failed allocation or load
// gives false, so ValidateForWrite then refuses external downloads.
bool AppIoSetting::HasIPMaskEntries() {
    AppIoIndexIPMaskAddr* list = NewIPMaskIndex();
    if (!list) {
        comErrLog("[%s:%d]errno[%d]", kUnit, kLineMaskNoList, errno);
        return false;
    }
    int r = list->Load();
    bool any = false;
    // kNoRow is an ordinary answer here, meaning an empty list, and is not logged as an error.
    if (r == 0 || r == objcode::kNoRow) {
        any = list->GetCount() > 0;
    } else {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineMaskLoad, r);
    }
    ReleaseIPMaskIndex(list);
    return any;
}

// Pairs with ReleaseIPMaskIndex: what this creates with new is given back there with delete, so a
// change to one needs the other. It returns null when memory runs out.
AppIoIndexIPMaskAddr* AppIoSetting::NewIPMaskIndex() { return new (std::nothrow) AppIoIndexIPMaskAddr(); }

void AppIoSetting::ReleaseIPMaskIndex(AppIoIndexIPMaskAddr* list) { delete list; }

// These three hand out pointers into this object, valid only while it lives. A change made through
// them passes by SetField.
CQ5String* AppIoSetting::AllowDownload() { return &allow_download_; }
CQ5String* AppIoSetting::AllowDownloadExternal() { return &allow_download_external_; }
CQ5String* AppIoSetting::AllowDownloadMobile() { return &allow_download_mobile_; }
