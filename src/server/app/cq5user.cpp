// CQ5User: the members, the form fields, the table and conditions, the
// column binding and reading, the loads, insert, update, logical delete and
// the password changes.
//
// Reports under "cq5user"; the display name's missing application object is
// a line of the application object's unit "CMSioObjApp".
#include "app/cq5user.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/appcodes.h"
#include "app/appcontext.h"
#include "app/appioindexpasschangelog.h"
#include "app/appiologinsetting.h"
#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/q5appcontext.h"
#include "data/q5objcodes.h"
#include "data/q5units.h"
#include "util/comerrlog.h"
#include "util/comfile.h"
#include "util/comtext.h"
#include "util/comtime.h"
#include "util/wqstring.h"

namespace {

const char kUnit[] = "cq5user";
const char* const kAppUnit = q5unit::kApp;

// Reporting places of this unit.
constexpr int kLineNoAppWord = 903;  // CMSioObjApp: no application object for a word
// These numbers are printed behind the unit name in the report lines. They are fixed values, not
// taken from the compiler's line counter, so moving code does not change what a report shows.
constexpr int kLineFieldNone = 212;
constexpr int kLineLoginIdCheck = 231;
constexpr int kLineFieldLocale = 297;
constexpr int kLineField = 304;
constexpr int kLineWhereLogin = 388;
constexpr int kLineWhereEmail = 409;
constexpr int kLineBindLoginIdCheck = 452;
constexpr int kLineBindEmailCheck = 466;
constexpr int kLineBindStored = 487;
constexpr int kLineBindPass = 493;
constexpr int kLineBindCounter = 501;
constexpr int kLineBindSequence = 514;
constexpr int kLineBindState = 527;
constexpr int kLineBindLocale = 533;
constexpr int kLineBindDst = 561;
constexpr int kLineBindPersonal = 582;
constexpr int kLineReadLogin = 611;
constexpr int kLineReadEmail = 617;
constexpr int kLineReadLocale = 658;
constexpr int kLineReadPersonal = 667;
constexpr int kLineAfterRead = 701;
constexpr int kLineLoadSetId = 731;
constexpr int kLineLoadRead = 738;
constexpr int kLineLoadState = 746;
constexpr int kLineLoadNoKey = 768;
constexpr int kLineLoadFailed = 774;
constexpr int kLineLoadLoginState = 781;
constexpr int kLineLoadByEmail = 803;
constexpr int kLineValidateName = 832;
constexpr int kLineValidatePrepare = 838;
constexpr int kLineInsertRetype = 870;
constexpr int kLineInsertGroup = 884;
constexpr int kLineInsertRight = 891;
constexpr int kLineInsertLoginId = 893;
// 903 is also the value of kLineNoAppWord. The two reports are told apart by the unit name printed
// before the number: that one is logged under kAppUnit, this one under kUnit.
constexpr int kLineInsertDuplicate = 903;
constexpr int kLineInsertFailed = 907;
constexpr int kLineInsertGroups = 914;
constexpr int kLineUpdateUser = 946;
constexpr int kLineUpdateSetId = 956;
constexpr int kLineUpdateBegin = 963;
constexpr int kLineUpdateRead = 969;
constexpr int kLineUpdateDeleted = 975;
constexpr int kLineUpdateChecks = 998;
constexpr int kLineUpdateDuplicate = 1010;
constexpr int kLineUpdateWrite = 1014;
constexpr int kLineUpdateGroups = 1021;
constexpr int kLineDeleteSetId = 1047;
constexpr int kLineDeleteBegin = 1054;
constexpr int kLineDeleteRead = 1059;
constexpr int kLineDeleteDeleted = 1065;
constexpr int kLineDeleteWrite = 1080;
constexpr int kLineFoldersSetId = 1104;
constexpr int kLinePasswordNone = 1131;
constexpr int kLinePasswordPlaceholder = 1134;
constexpr int kLinePasswordSetId = 1137;
constexpr int kLinePasswordRetype = 1143;
constexpr int kLinePasswordRead = 1152;
constexpr int kLinePasswordSame = 1158;
constexpr int kLinePasswordUser = 1164;
constexpr int kLinePasswordSet = 1174;
constexpr int kLinePasswordDate = 1181;
constexpr int kLineModDateSet = 1214;
constexpr int kLineModDateHistory = 1221;
constexpr int kLineModDateNow = 1227;
constexpr int kLineModDatePolicy = 1233;
constexpr int kLinePolicyNoSettings = 1252;
constexpr int kLinePolicyPlain = 1262;
constexpr int kLinePolicyOldPlain = 1270;
constexpr int kLinePolicyCheck = 1278;
constexpr int kLineHistoryList = 1298;
constexpr int kLineHistoryCheck = 1306;
constexpr int kLineAddFile = 1330;
constexpr int kLineThumbnail = 1342;

const char kNoData[] = "comdatanothing";
// The users' directory under the data and the file directory.
const char kUserDirName[] = "user";
// A main group given as one of these means no main group.
const char kAllGroups[] = "all";
// SetField compares just this many leading characters, so a value that begins with "all" or with
// the twelve characters of the root id counts as no main group, whatever follows.
const size_t kAllGroupsLength = 3;
const size_t kRootIdLength = 12;

const char* orEmpty(const char* s) { return s ? s : ""; }

// Tells writes from reads. SetTable joins the group table for reads alone, and SetWhere adds its
// "$1" id condition for reads alone.
bool IsChange(const CQ5DataDB* statement) {
    return statement->kind == kStmtInsert || statement->kind == kStmtUpdate || statement->kind == kStmtDelete;
}

// A text read from a row, with trailing blanks, TABs, CRs and LFs cut.
void ReadTrimmed(CQ5DataDB* statement, const char* column, CQ5String* value) {
    // On a non-zero code the value stays as it was. The trim works in place on the string's buffer
    // and does not change the size std::string holds, so the new length is measured with strlen:
    // "ab  " keeps size() 4 but gives 2 here.
    if (statement->GetItem(column, value) != 0) return;
    std::string text = value->Get();
    comTrimRight(text.data());
    value->SetLen(text.c_str(), static_cast<int>(strlen(text.c_str())));
}

// The record's statement index belongs to the set of one call.
struct IndexReset {
    // Runs on each way out of the method that declares it, the early returns included. The methods
    // declare it before their CQ5DataIO, so that object is destroyed first and the index is reset
    // after it.
    CQ5Object* record;
    ~IndexReset() { record->SetStatementIndex(-1); }
};

// Two different codes report a duplicate row, and WriteOutcome treats both alike.
bool IsDuplicate(int code) { return code == objcode::kDuplicate || code == objcode::kKeyCollision; }

}  // namespace

// A new object starts in the active state. ClearFields empties user_state_ instead, so after it
// the record is not active until a state is set or read again.
CQ5User::CQ5User() {
    login_failures_.SetMin("0");
    // Two digits: 0 .. 99.
    login_failures_.SetByteLimit(3);
    user_state_.Set(kActive);
    SetAttachmentsOn(false);
}

CQ5User::~CQ5User() { ReleaseGroups(); }

// ---- form fields ----

int CQ5User::SetField(const char* name, const char* value) {
    if (!name) {
        comErrLog("[%s:%d]", kUnit, kLineFieldNone);
        return objcode::kMissing;
    }
    // Fields that go into their member with nothing but that member's own Set. Names are matched
    // without regard to case. A field that needs a check, a change flag or a conversion belongs in
    // the chain below, not in this table.
    const struct {
        const char* name;
        CQ5String* member;
    } plain[] = {
        {"name", &name_},
        {"level", &level_},
        {"other_name", &other_name_},
        {"phone_number", &phone_number_},
        {"gender", &gender_},
        {"birthday", &birthday_},
    };
    int r = 0;
    bool done = false;
    for (const auto& f : plain) {
        if (strcasecmp(name, f.name) == 0) {
            r = f.member->Set(value);
            done = true;
            break;
        }
    }
    if (done) {
        // handled
    } else if (strcasecmp(name, "login_id") == 0) {
        // The lookup form is set first and serves as the check of the value. If it is refused it
        // is emptied again, and login_id_ keeps its former text.
        r = login_id_check_.Set(value);
        if (r != 0) {
            login_id_check_.Clear();
            comErrLog("[%s:%d] ret[%d]", kUnit, kLineLoginIdCheck, r);
        } else {
            // The comparison has to come before Set overwrites the old text. The flag is raised
            // here and not taken back: going from "a" to "b" and back to "a" leaves
            // loginIdChanged_ true until ClearFields.
            const bool differs = strcmp(login_id_.Get(), orEmpty(value)) != 0;
            r = login_id_.Set(value);
            if (r == 0 && differs) loginIdChanged_ = true;
        }
    } else if (strcasecmp(name, "email") == 0) {
        // Same order as for the login id: compare, then set, then flag. email_check_ is not
        // touched here.
        const bool differs = strcmp(email_.Get(), orEmpty(value)) != 0;
        r = email_.Set(value);
        if (r == 0 && differs) emailChanged_ = true;
    } else if (strcasecmp(name, "main_group") == 0) {
        // A null value becomes the empty string, which matches neither prefix and so also ends as
        // an empty main group.
        const char* v = orEmpty(value);
        const bool none = strncmp(v, kAllGroups, kAllGroupsLength) == 0 ||
                          strncmp(v, CQ5Group::kRootId, kRootIdLength) == 0;
        r = main_group_.Set(none ? "" : v);
    } else if (strcasecmp(name, "pass") == 0) {
        // A text over the limit gets its code from PasswordTooLong. Otherwise the stored form is
        // built at once and thrown away, so that a password which cannot be turned into it is
        // reported with the form field and not first in BindColumns.
        r = pass_.Set(value);
        if (r == q5code::kTooLong) {
            r = PasswordTooLong();
        } else if (r == 0) {
            passwordSet_ = true;
            AppStringPwd stored;
            r = GetStoredPassword(&stored);
        }
    } else if (strcasecmp(name, "assign_group") == 0) {
        // Each call adds one group. An empty or null value is skipped and counts as success.
        r = (value && *value) ? AddGroup(value) : 0;
    } else {
        // Any name not matched above goes to the locale fields. This branch logs and returns by
        // itself, because falling through to the check below would report the same failure a
        // second time.
        r = SetLocaleField(name, value);
        if (r != 0) comErrLog("[%s:%d] ret[%d] name[%s]", kUnit, kLineFieldLocale, r, name);
        return r;
    }
    if (r != 0) {
        // The password is never written into a line.
        const bool secret = strcasecmp(name, "pass") == 0;
        comErrLog("[%s:%d] ret[%d] name[%s]val[%s]", kUnit, kLineField, r, name,
                  secret ? "" : orEmpty(value));
    }
    return r;
}

// Puts the fields back to empty, except gender_, which becomes "o". The lookup keys in keys_ are
// not among them; ClearLookupKeys drops those. The password flags go too, so a password given
// before this call is no longer written.
void CQ5User::ClearFields() {
    name_.Clear();
    login_id_.Clear();
    login_id_check_.Clear();
    email_.Clear();
    email_check_.Clear();
    level_.Clear();
    main_group_.Clear();
    pass_.Clear();
    login_failures_.Clear();
    login_fail_time_.Clear();
    other_name_.Clear();
    phone_number_.Clear();
    pwdmoddate_.Clear();
    user_state_.Clear();
    time_zone_id_.Clear();
    language_id_.Clear();
    dst_.Clear();
    gender_.Set("o");
    birthday_.Clear();
    login_last_time_.Clear();
    organization_code_.Clear();
    passwordSet_ = false;
    passwordRead_ = false;
    heldReset_ = HeldReset{};
    loginIdChanged_ = false;
    emailChanged_ = false;
    // The list object is kept and just emptied; it is null while no list has been made.
    if (groupList_) groupList_->ClearFields();
    CXioObjAttach::ClearFields();
}

const char* CQ5User::GetDisplayName() const {
    // The substitute word is stored in name_ itself, although the method is const. From then on
    // the record has a name, so with a non-empty word IsValid returns true after this call.
    if (name_.IsEmpty()) {
        Q5AppContext* app = q5App();
        if (!app) {
            comErrLog("[%s][%d]", kAppUnit, kLineNoAppWord);
        } else if (const char* word = app->GetWord(kNoData)) {
            name_.Set(word);
        }
    }
    return name_.Get();
}

// The name marks a usable record. LoadById relies on this: it empties name_ when the user is not
// in service.
bool CQ5User::IsValid() const { return !name_.IsEmpty(); }
bool CQ5User::IsActive() const { return IsValid() && strcmp(user_state_.Get(), kActive) == 0; }

// Two state codes both mean deleted. Any other state, an inactive one too, is not deleted, so
// ReadStoredRow still accepts such a user for an update.
bool CQ5User::IsDeleted() const {
    return strcmp(user_state_.Get(), kDeleted) == 0 || strcmp(user_state_.Get(), kDeletedToo) == 0;
}

const char* CQ5User::GetKeyColumn() const { return kLoginKeyColumn; }

void CQ5User::ReleaseObject(CQ5Object* record) { delete record; }

// ---- table, keys and conditions ----

int CQ5User::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // The left outer join keeps users without a main group in the result. The alias "a" made here
    // is the one SetWhere needs for "a.id", so both must follow joinGroup_ together. Writes go to
    // the plain table.
    if (!IsChange(statement) && joinGroup_) {
        char text[kTableTextSize];
        snprintf(text, sizeof text, "%s AS a LEFT OUTER JOIN %s AS b ON a.%s=b.%s", kTable, kGroupTable,
                 "main_group", "id");
        return statement->table.Set(text);
    }
    return statement->table.Set(kTable);
}

// Chooses the row by the first key present: login key, then e-mail key, then id. An insert passes
// over the login key. Since updates and deletes obey the login key as well, a key left over from a
// load would redirect them; that is why the loads clear it.
int CQ5User::SetWhere(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // user_state = '0' unless the state check is off.
    auto stateCondition = [&]() {
        // Added to the login and e-mail lookups but not to the one by id. For an id the state is
        // tested after the read, by IsInService in LoadById.
        return noStateCheck_ ? 0 : comItemSet("user_state", kActive, &statement->eqList, kCondEscaped);
    };
    if (!LoginKey().IsEmpty() && statement->kind != kStmtInsert) {
        int r = BindLoginKey(statement);
        if (r == 0) r = stateCondition();
        if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineWhereLogin, r);
        return r;
    }
    if (EmailKey().IsEmpty()) {
        // With neither key nor id the statement is refused, since it would have no condition
        // naming a user.
        if (id_.IsEmpty()) return appcode::kNoUserAddress;
        // A write by id gets no condition from here. The update and delete methods of this class
        // hand id_ to UpdateWithId themselves.
        if (IsChange(statement)) return 0;
        // The read by key replaces this by the quoted id (BindKey).
        return comItemSet(joinGroup_ ? "a.id" : "id", "$1", &statement->eqList, kCondRaw);
    }
    int r = BindEmailKey(statement);
    if (r == 0) r = stateCondition();
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineWhereEmail, r);
    return r;
}

// The key handling lives in keys_. This method and the four after it pass on the statement, and
// where needed the record or its key column.
int CQ5User::BindKey(CQ5DataDB* statement, const CQ5Id* idValue) {
    return keys_.BindKey(this, statement, idValue, GetKeyColumn());
}

int CQ5User::BindLoginKey(CQ5DataDB* statement) { return keys_.BindLoginKey(statement, GetKeyColumn()); }
int CQ5User::BindEmailKey(CQ5DataDB* statement) { return keys_.BindEmailKey(statement); }
int CQ5User::ReadIdByLoginKey(CQ5DataDB* statement) { return keys_.ReadIdByLoginKey(statement, this); }
int CQ5User::ReadIdByEmailKey(CQ5DataDB* statement) { return keys_.ReadIdByEmailKey(statement, this); }

// ---- writing the columns ----

int CQ5User::BindColumns(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // The columns are bound one after another and the first failure ends the method, so a non-zero
    // return means the statement holds part of the columns and must not be run.
    int r = statement->SetItem("name_", name_.Get());
    if (r == 0) r = statement->SetItem("login_id", login_id_.Get());
    if (r != 0) return r;
    r = statement->SetItem("login_id_check", login_id_check_.Get());
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d][%s]", kUnit, kLineBindLoginIdCheck, r, login_id_check_.Get());
        return r;
    }
    r = statement->SetItem("email_", email_.Get());
    if (r != 0) return r;
    // The lookup form of the e-mail is left out of the statement unless this switch is on.
    if (useEmailCheck_) {
        r = statement->SetItem("email_check", email_check_.Get());
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d][%s]", kUnit, kLineBindEmailCheck, r, email_check_.Get());
            return r;
        }
    }
    // An empty level is left out of the statement, so an update keeps the level in the row. The
    // columns around it are written even when empty, which clears them in the row.
    if (!level_.IsEmpty()) r = statement->SetItem("level_", level_.Get());
    if (r == 0) r = statement->SetItem("main_group", main_group_.Get());
    if (r != 0) return r;

    // Only a password given through SetField is written: a stored form as
    // read may be stale (another process may have changed the password
    // since), so a password that was only read stays as the row holds it.
    if (passwordSet_ && !IsPlaceholder()) {
        AppStringPwd stored;
        r = GetStoredPassword(&stored);
        // The general too-long code is replaced by one for the stored form, because the typed
        // password may have been within its own limit while the form built from it is not.
        if (r == q5code::kTooLong) r = appcode::kStoredPasswordTooLong;
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, kLineBindStored, r);
            return r;
        }
        // The stored form goes to the server as a numbered parameter only.
        r = statement->SetItem("pass_", stored.Get());
        // The kind is changed on the item just set, so this has to stay between this SetItem and
        // the next one.
        if (r == 0 && statement->GetCurrentItem()) statement->GetCurrentItem()->kind = kCondParam;
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineBindPass, r);
            return r;
        }
        // A new password clears the failure counter and its time.
        r = statement->SetItem("login_failures", "");
        if (r == 0) r = statement->SetItem("login_fail_time", "");
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, kLineBindCounter, r);
            return r;
        }
    }

    r = statement->SetItem("other_name", other_name_.Get());
    if (r == 0) r = statement->SetItem("phone_number", phone_number_.Get());
    if (r != 0) return r;
    // The sequence is bound for an insert alone. An update leaves the column out, and the row
    // keeps its number.
    if (statement->kind == kStmtInsert) {
        r = BindSequence(statement, "sequence_");
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, kLineBindSequence, r);
            return r;
        }
    }
    // Writes whatever UpdatePwdModDate left in the member, so that call has to come before the
    // write. InsertUser, CheckUpdate and ChangePassword all make it first.
    r = statement->SetItem("pwdmoddate", pwdmoddate_.Get());
    if (r != 0) return r;
    r = statement->SetItem("user_state", user_state_.Get());
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineBindState, r);
        return r;
    }
    r = BindLocale(statement);
    if (r == 0) r = BindPersonal(statement);
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineBindLocale, r);
    return r;
}

int CQ5User::BindLocale(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = statement->SetItem("time_zone_id", time_zone_id_.Get());
    if (r == 0) r = statement->SetItem("language_id", language_id_.Get());
    if (r != 0) return r;
    // An empty member is written as empty text, since atoi would turn it into 0 and the difference
    // between "not set" and 0 would be lost. "1" is written as the number 1.
    r = dst_.IsEmpty() ? statement->SetItem("DST_", "") : statement->SetItemInt("DST_", atoi(dst_.Get()));
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineBindDst, r);
    return r;
}

int CQ5User::BindPersonal(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = statement->SetItem("gender_", gender_.Get());
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d][%s]", kUnit, kLineBindPersonal, r, "gender");
        return r;
    }
    r = statement->SetItem("birthday_", birthday_.Get());
    if (r != 0) comErrLog("[%s:%d]ret[%d][%s]", kUnit, kLineBindPersonal, r, "birthday");
    return r;
}

// ---- reading ----

int CQ5User::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // Both key lookups come before the first column, and a failure in either ends the read before
    // name_ is taken.
    int r = ReadIdByLoginKey(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineReadLogin, r);
        return r;
    }
    r = ReadIdByEmailKey(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineReadEmail, r);
        return r;
    }
    // The name doubles as the test for a row. A code that EndsRead accepts is returned without a
    // log line, and any other code does not stop the remaining columns.
    r = statement->GetItem("name_", &name_);
    if (objcode::EndsRead(r)) return r;

    // The other columns are stored as read; a column that the select list
    // does not hold leaves its member as it is.
    if (id_.IsEmpty()) statement->GetItem("id", &id_);
    statement->GetItem("login_id", &login_id_);
    statement->GetItem("email_", &email_);
    statement->GetItem("email_check", &email_check_);
    statement->GetItem("level_", &level_);
    statement->GetItem("main_group", &main_group_);
    // Reading the column replaces a password given through SetField, and the flags record that
    // pass_ now holds the stored form. Code that needs both must read first and set afterwards, as
    // ChangePassword does, or read into a second record, as UpdateUser does.
    if (statement->GetItem("pass_", &pass_) == 0) {
        passwordSet_ = false;
        passwordRead_ = true;
    }
    statement->GetItem("other_name", &other_name_);
    statement->GetItem("phone_number", &phone_number_);
    statement->GetItem("pwdmoddate", &pwdmoddate_);
    statement->GetItem("login_failures", &login_failures_);
    statement->GetItem("login_fail_time", &login_fail_time_);
    statement->GetItem("login_last_time", &login_last_time_);
    statement->GetItem("organization_code", &organization_code_);
    CQ5String groupName;
    if (statement->GetItem("GROUPNAME", &groupName) == 0) {
        // The name of this row's main group, none for a user without one.
        mainGroup_.ClearFields();
        mainGroup_.SetField("name", groupName.Get());
    }

    r = ReadLocale(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineReadLocale, r);
        return r;
    }
    statement->GetItem("user_state", &user_state_);
    // Gender and birthday are read for a full record alone. BindPersonal writes them regardless,
    // so a method that reads a row and writes it back has to switch the full record on first.
    if (IsFullRecord()) {
        r = ReadPersonal(statement);
        if (r != 0) {
            comErrLog("[%s:%d] ret[%d]", kUnit, kLineReadPersonal, r);
            return r;
        }
    }
    // The attachment count (attachments are off).
    return CXioObjAttach::ReadFrom(statement);
}

int CQ5User::ReadLocale(CQ5DataDB* statement) {
    // The null statement is the one failure here. The results of the single columns are dropped,
    // so a column missing from the select list still ends in 0.
    if (!statement) return objcode::kMissing;
    ReadTrimmed(statement, "time_zone_id", &time_zone_id_);
    ReadTrimmed(statement, "language_id", &language_id_);
    statement->GetItem("DST_", &dst_);
    return 0;
}

int CQ5User::ReadPersonal(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    statement->GetItem("gender_", &gender_);
    statement->GetItem("birthday_", &birthday_);
    return 0;
}

int CQ5User::AfterRead(CQ5DataDB* statement) {
    // A null statement counts as a read. During an update the groups are not loaded here;
    // CheckUpdate asks the old record for them itself. This early return also skips the attachment
    // step below.
    if ((statement && statement->kind == kStmtUpdate) || !IsFullRecord()) return 0;
    int r = LoadGroups();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineAfterRead, r);
        return r;
    }
    return CXioObjAttach::AfterRead(statement);
}

// ---- loads ----

int CQ5User::LoadById(const char* idText) {
    // A copy: the text may be the record's own id.
    const std::string id = orEmpty(idText);
    // A null id is passed on as null and not as the empty copy, so SetId sees the difference.
    int r = SetId(idText ? id.c_str() : nullptr);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineLoadSetId, r);
        return r;
    }
    // The base class is named explicitly, because an unqualified call would come back to this
    // method without end.
    r = CQ5Object::LoadById(id.c_str());
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]id[%s]", kUnit, kLineLoadRead, r, id.c_str());
        return r;
    }
    // A user out of service is reported like a missing row. Emptying the name makes IsValid false
    // too, though the other fields stay as read.
    if (!IsInService(kLineLoadState)) {
        name_.Clear();
        return objcode::kNoRow;
    }
    return 0;
}

int CQ5User::Load() {
    if (LoginKey().IsEmpty()) {
        comErrLog("[%s][%d]", kUnit, kLineLoadNoKey);
        return objcode::kMissing;
    }
    int r = CQ5Object::Load();
    // The key serves this load alone: kept, it would steer every later
    // load, update and delete of this object to the row of that login id.
    ClearLookupKeys();
    // The result is looked at after the keys are gone, so a failed load drops them as well.
    if (r != 0) {
        comErrLog("[%s][%d]id[%d]", kUnit, kLineLoadFailed, r);
        return r;
    }
    // The name is not emptied here as it is in LoadById, so after kNoRow the caller has to go by
    // the return code and not by IsValid.
    return IsInService(kLineLoadLoginState) ? 0 : objcode::kNoRow;
}

void CQ5User::ClearLookupKeys() {
    keys_.LoginKey().Clear();
    keys_.EmailKey().Clear();
}

// With noStateCheck_ on, a user in any state passes. The line argument is the caller's reporting
// place, so the log shows which load refused the user.
bool CQ5User::IsInService(int line) const {
    if (noStateCheck_ || strcmp(user_state_.Get(), kActive) == 0) return true;
    comErrLog("[%s][%d]id[%s]sts[%s]", kUnit, line, GetId(), user_state_.Get());
    return false;
}

int CQ5User::LoadByEmail(const char* email) {
    // "*" + an id is what the lookup column holds for a user without
    // e-mail: such a key is no e-mail and finds nobody.
    int r = email && *email == '*' ? q5code::kBadValue : keys_.EmailKey().Set(email);
    // The key is lower-cased before the load, so "ABC" and "abc" look for the same user. If the
    // key was refused, neither this nor the load runs, but the keys are still cleared below.
    if (r == 0) r = keys_.EmailKey().ToLower();
    // No IsInService call follows, because SetWhere has already put the state condition into a
    // lookup by key.
    if (r == 0) r = CQ5Object::Load();
    // As the login key: this load's alone. A login key set before steers
    // this load too (it comes first in the conditions) and goes with it.
    ClearLookupKeys();
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineLoadByEmail, r);
    return r;
}

// ---- writes ----

int CQ5User::ValidateForWrite(CQ5DataDB* statement) {
    if (name_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineValidateName);
        return q5code::kRequired;
    }
    int r = PrepareWrite();
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineValidatePrepare, r);
        return r;
    }
    return CXioObjAttach::ValidateForWrite(statement);
}

// The placeholder in pass_ means "keep the stored password": BindColumns leaves the column out,
// UpdatePwdModDate keeps the old date, and InsertUser, which has nothing to keep, empties it.
bool CQ5User::IsPlaceholder() const { return strcmp(pass_.Get(), kPasswordPlaceholder) == 0; }

int CQ5User::CopyStoredForm(const char* text) {
    const char* t = orEmpty(text);
    // Calls the base string's SetLen to go past the password type's own Set, since this text is a
    // stored form and not a typed password. The flags then mark it as read, which keeps
    // BindColumns from writing it.
    int r = pass_.CQ5String::SetLen(t, static_cast<int>(strlen(t)));
    if (r == 0) {
        passwordSet_ = false;
        passwordRead_ = true;
    }
    return r;
}

// The record comes from the application object and has to go back through ReleaseOldRecord. Null
// means there is no application object or it gave no record; both callers return kNoMemory then.
CQ5User* CQ5User::NewOldRecord(int line) {
    AppContext* app = appContext();
    CQ5User* user = app ? app->NewUser() : nullptr;
    if (!user) comErrLog("[%s][%d]errno[%d]", kUnit, line, errno);
    return user;
}

void CQ5User::ReleaseOldRecord(CQ5User* user) {
    if (!user) return;
    AppContext* app = appContext();
    if (app) {
        app->ReleaseUser(user);
    } else {
        ReleaseObject(user);
    }
}

int CQ5User::InsertUser(const char* retype, CQ5User* op) {
    // A null retype skips the comparison. It has to stand before the placeholder is emptied below,
    // since the retyped text is compared with what was entered.
    if (retype && strcmp(retype, pass_.Get()) != 0) {
        comErrLog("[%s:%d]", kUnit, kLineInsertRetype);
        return appcode::kRetypeDiffers;
    }
    // A new user has no stored password to keep. passwordSet_ is left as it is, so a placeholder
    // given through SetField goes on to the policy check as an empty password.
    if (IsPlaceholder()) pass_.Clear();
    int r = 0;
    // A user given a main group but no group list becomes a member of that main group. This runs
    // before the right check, which gets the record with the group already in it.
    if (!HasGroups() && !main_group_.IsEmpty()) {
        r = AddGroup(main_group_.Get());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineInsertGroup, r);
            return r;
        }
    }
    r = CheckEditRight(op, nullptr, this);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineInsertRight, r);
        return r;
    }
    r = CheckLoginIdEnds(nullptr);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineInsertLoginId, r);
        return r;
    }
    // Sets the date that BindColumns writes and checks the password rules, so it has to precede
    // InsertNew. It logs its own failures, hence no line here.
    r = UpdatePwdModDate(nullptr);
    if (r != 0) return r;
    r = WriteOutcome(InsertNew(), kLineInsertDuplicate, kLineInsertFailed, "[%s:%d]ret[%d]");
    if (r == 0 && updateGroups_) {
        // The id is copied because GetId points into the record, which the call works on. The null
        // stands for the old group list, which a new user does not have.
        const std::string id = GetId();
        r = UpdateGroupMembers(id.c_str(), nullptr);
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineInsertGroups, r);
    }
    return r;
}

int CQ5User::WriteOutcome(int code, int duplicateLine, int failedLine, const char* failedFormat) {
    // A duplicate among the attachment rows is no taken login id or e-mail.
    if (IsDuplicate(code) && !AttachmentSaveFailed()) {
        comErrLog("[%s:%d]ret[%d]", kUnit, duplicateLine, code);
        return DuplicateReason();
    }
    // The format is passed in because the callers' report lines differ in spacing. Each one must
    // take a string and two integers in this order: unit, place, code.
    if (code != 0) comErrLog(failedFormat, kUnit, failedLine, code);
    return code;
}

// Common start of update and delete: set the id, begin the update, read the row, refuse a deleted
// user. The caller owns io and must use the same one for the UpdateWithId that follows.
int CQ5User::ReadStoredRow(CQ5DataIO* io, const char* idText, CQ5User* target, const StoredRowLines& lines) {
    int r = SetId(idText);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, lines.setId, r);
        return r;
    }
    r = io->BeginUpdate(this, &id_);
    if (r != 0) {
        comErrLog(lines.beginFormat, kUnit, lines.begin, r);
        return r;
    }
    // An update reads into a second record, so the new values in this one survive for the write.
    // The delete passes itself as the target and takes the row's values.
    r = target == this ? io->ReadOne(this) : io->ReadOne(this, target);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, lines.read, r);
        return r;
    }
    if (target->IsDeleted()) {
        comErrLog("[%s:%d] sts[%s]", kUnit, lines.deleted, target->user_state_.Get());
        return objcode::kNoRow;
    }
    return 0;
}

// The old record's groups are loaded first, before the checks that receive that record.
// UpdatePwdModDate comes last because it can add to the password history, which should not happen
// when one of the other checks refuses the update.
int CQ5User::CheckUpdate(CQ5User* op, CQ5User* oldRecord, bool updateGroups) {
    int r = oldRecord->LoadGroups();
    if (r == 0) r = CheckEditRight(op, oldRecord, this);
    if (r == 0) r = CheckLevelChange(op, oldRecord);
    if (r == 0) r = CheckOwnGroupChange(op, oldRecord, updateGroups);
    if (r == 0) r = CheckLoginIdEnds(oldRecord);
    if (r == 0) r = UpdatePwdModDate(oldRecord);
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineUpdateChecks, r);
    return r;
}

int CQ5User::UpdateUser(const char* idText, const char* retype, CQ5User* op, bool updateGroups) {
    // The retyped text counts just when a password was given through SetField. This returns before
    // the old record is made, so there is nothing to release.
    if (passwordSet_ && retype && strcmp(retype, pass_.Get()) != 0) return appcode::kRetypeDiffers;
    CQ5User* old = NewOldRecord(kLineUpdateUser);
    if (!old) return objcode::kNoMemory;
    if (!retype) old->SetFullRecord(true);
    IndexReset reset{this};
    CQ5DataIO io;
    static const StoredRowLines kLines{kLineUpdateSetId, kLineUpdateBegin, "[%s][%d]ret[%d]", kLineUpdateRead,
                                       kLineUpdateDeleted};
    // From here on a failure is carried in r instead of being returned, so that ReleaseOldRecord
    // at the end is reached on each path.
    int r = ReadStoredRow(&io, idText, old, kLines);
    if (r == 0) r = CheckUpdate(op, old, updateGroups);
    if (r == 0) {
        // Set after the checks, so an update refused by them leaves the flag as it was.
        updateGroups_ = updateGroups;
        r = WriteOutcome(io.UpdateWithId(this, &id_), kLineUpdateDuplicate, kLineUpdateWrite,
                         "[%s:%d] ret[%d]");
    }
    if (r == 0 && updateGroups_) {
        const std::string id = GetId();
        // The old list belongs to the old record, so the memberships must be updated before that
        // record is released.
        r = UpdateGroupMembers(id.c_str(), old->GroupList());
        if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineUpdateGroups, r);
    }
    ReleaseOldRecord(old);
    return r;
}

// The row is not removed: it is read, marked by MarkDeleted and written back through an ordinary
// update.
int CQ5User::DeleteUser(const char* idText, CQ5User* op) {
    // Empties the record first, so no value set earlier by the caller can reach the row with the
    // write.
    ClearFields();
    // Needed because all columns are written back. Without the full record, gender and birthday
    // would not be read, and BindPersonal would overwrite them with the "o" and the empty text
    // that ClearFields left.
    SetFullRecord(true);
    IndexReset reset{this};
    CQ5DataIO io;
    static const StoredRowLines kLines{kLineDeleteSetId, kLineDeleteBegin, "[%s:%d] ret[%d]", kLineDeleteRead,
                                       kLineDeleteDeleted};
    int r = ReadStoredRow(&io, idText, this, kLines);
    if (r != 0) return r;
    r = CheckEditRight(op, this, this);
    if (r == 0) r = MarkDeleted();
    if (r == 0) {
        // Every column but the released ones is written back as read, the
        // main group too: the delete loads no groups for the group rule.
        const bool groups = updateGroups_;
        updateGroups_ = false;
        r = io.UpdateWithId(this, &id_);
        // The caller's setting is put back whether or not the write succeeded.
        updateGroups_ = groups;
    }
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineDeleteWrite, r);
    return r;
}

int CQ5User::DeleteUserFolders(const char* idText) {
    int r = SetId(idText);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineFoldersSetId, r);
        return r;
    }
    AppContext* app = appContext();
    // Without an application object or an id there is no directory to name, and the call ends as a
    // success.
    if (!app || id_.IsEmpty()) return 0;
    // Pairs the method that gives the user's directory with the one that gives the root it must
    // lie under, so one loop handles the data tree and the file tree alike.
    const struct {
        int (AppContext::*dir)(const char*, WQString*, bool);
        const char* (AppContext::*base)();
    } trees[] = {
        {&AppContext::GetUserDataDir, &AppContext::GetDBDirData},
        {&AppContext::GetUserFileDir, &AppContext::GetDBDirFile},
    };
    for (const auto& t : trees) {
        WQString dir;
        // A tree whose directory cannot be given is skipped, and the other one is still tried.
        if ((app->*t.dir)(GetId(), &dir, false) != 0) continue;
        // Only a tree that the application object names below its user
        // directory is removed; a link there is removed, never followed.
        const std::string base = std::string(orEmpty((app->*t.base)())) + kUserDirName + "/";
        // Example: root "/data/" gives the base "/data/user/". "/data/user/0001" lies below it and
        // is removed, while "/data/user/" itself is not. Nothing is put between root and "user",
        // so the root has to end with a slash.
        if (!q5attachIsStrictlyBelow(dir.Get(), base)) continue;
        comDeleteDir(dir.Get(), nullptr, false, false);
    }
    // The results of the deletions are not kept, so once the id was accepted the caller gets 0
    // even if a tree is still there.
    return 0;
}

// ---- passwords ----

int CQ5User::ChangePassword(const char* idText, const char* newPassword, const char* retype) {
    if (!newPassword) {
        comErrLog("[%s:%d]", kUnit, kLinePasswordNone);
        return objcode::kMissing;
    }
    // The placeholder stands for "unchanged": it cannot be a new password,
    // and taking it as one would change nothing and report success.
    if (strcmp(newPassword, kPasswordPlaceholder) == 0) {
        comErrLog("[%s:%d]", kUnit, kLinePasswordPlaceholder);
        return q5code::kBadValue;
    }
    int r = SetId(idText);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLinePasswordSetId, r);
        return r;
    }
    // A null retype skips this comparison, while a null new password was already refused above.
    if (retype && strcmp(retype, newPassword) != 0) {
        comErrLog("[%s:%d]", kUnit, kLinePasswordRetype);
        return appcode::kRetypeDiffers;
    }
    // The write at the end binds gender and birthday too, so they have to be read from the row
    // first. The read also replaces the other fields, and values set on the record before this
    // call are lost.
    SetFullRecord(true);
    IndexReset reset{this};
    CQ5DataIO io;
    r = io.BeginUpdate(this, &id_);
    if (r == 0) r = io.ReadOne(this);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLinePasswordRead, r);
        return r;
    }
    // Compares with the stored form just read, so it has to stand after the read and before
    // SetField puts the new text into pass_.
    if (CheckPassword(newPassword)) {
        comErrLog("[%s:%d]", kUnit, kLinePasswordSame);
        return appcode::kSamePassword;
    }
    CQ5User* old = NewOldRecord(kLinePasswordUser);
    if (!old) return objcode::kNoMemory;
    // The helper record carries what UpdatePwdModDate needs from the old state: stored password,
    // change date and id. The copy must be made before SetField below replaces pass_.
    r = old->CopyStoredForm(pass_.Get());
    if (r == 0)
        r = old->pwdmoddate_.CQ5String::SetLen(pwdmoddate_.Get(),
                                               static_cast<int>(strlen(pwdmoddate_.Get())));
    if (r == 0) r = old->SetId(GetId());
    // Going through SetField raises passwordSet_ again, which the read had cleared. Without that
    // flag BindColumns would leave the new password out.
    if (r == 0) r = SetField("pass", newPassword);
    if (r != 0) {
        ReleaseOldRecord(old);
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLinePasswordSet, r);
        return r;
    }
    r = UpdatePwdModDate(old);
    ReleaseOldRecord(old);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLinePasswordDate, r);
        return r;
    }
    // Only the row: no membership and no attachment is written.
    updateGroups_ = false;
    SetChanged(false);
    ClearUpdated();
    r = io.UpdateWithId(this, &id_);
    if (r == 0) io.DropStatement(this);
    return r;
}

// Settles pwdmoddate_ before a write, adds to the password history when a password was given, and
// ends with the policy check. A null oldRecord means a new user, who gets the current time even
// without a password.
int CQ5User::UpdatePwdModDate(CQ5User* oldRecord) {
    int r;
    char now[kComStampSize];
    comGetDateTime(now, false);
    if (oldRecord) {
        // A password that was only read is not written: it stays unchanged.
        const bool unchanged = !passwordSet_ || IsPlaceholder() || ComparePassword(oldRecord->pass_.Get());
        // The old date stays when no password was given, when the placeholder was given, or when
        // the given password equals the old one. In the remaining case the current time is taken.
        const char* date = unchanged ? oldRecord->pwdmoddate_.Get() : now;
        r = pwdmoddate_.CQ5String::SetLen(date, static_cast<int>(strlen(date)));
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, kLineModDateSet, r);
            return r;
        }
        // This test is narrower than "unchanged" above: giving the old password again keeps the
        // date but still goes to the history, whose CheckAndRecord returns the verdict.
        if (!IsPlaceholder() && passwordSet_) {
            r = AddPassChangeLog(oldRecord);
            if (r != 0) {
                comErrLog("[%s:%d] ret=[%d]", kUnit, kLineModDateHistory, r);
                return r;
            }
        }
    } else {
        r = pwdmoddate_.Set(now);
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, kLineModDateNow, r);
            return r;
        }
    }
    r = CheckPasswordPolicy(oldRecord);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineModDatePolicy, r);
    return r;
}

int CQ5User::CheckPasswordPolicy(CQ5User* oldRecord) {
    // Asked for also without a password: the settings are loaded before the
    // write, while a failed statement cannot yet stop their read (the code
    // of a duplicate key needs them afterwards).
    AppContext* app = appContext();
    AppIoLoginSetting* settings = app ? app->GetLoginSetting() : nullptr;
    if (!passwordSet_) return 0;
    if (!settings) {
        // Settings that exist but could not be read are no empty policy: a
        // new password is refused, the placeholder keeps the stored one.
        const int failure = app ? app->LoginSettingFailure() : 0;
        // No failure code means there are no settings at all, and then there is no rule to check
        // against.
        if (failure == 0 || IsPlaceholder()) return 0;
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLinePolicyNoSettings, failure);
        return failure;
    }
    // A password kept through the placeholder is the stored one; it is
    // checked on its own, not against itself.
    bool kept = false;
    if (IsPlaceholder()) {
        // Replaces the placeholder by the stored form, so PlainOf below has a real password to
        // work on. IsPlaceholder is normally false from here on; what keeps BindColumns from
        // writing the column is that CopyStoredForm cleared passwordSet_.
        int r = CopyStoredForm(oldRecord ? oldRecord->pass_.Get() : "");
        if (r != 0) return r;
        if (!oldRecord) passwordRead_ = false;
        kept = true;
    }
    PlainPassword next;
    int r = PlainOf(&next);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLinePolicyPlain, r);
        return r;
    }
    // The old password is handed over just for a real change. For a new user, or one kept through
    // the placeholder, the second argument is null and the rules see the one password alone.
    if (oldRecord && !kept) {
        PlainPassword before;
        r = oldRecord->PlainOf(&before);
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, kLinePolicyOldPlain, r);
            return r;
        }
        r = settings->CheckPassword(next.Text(), before.Text());
    } else {
        r = settings->CheckPassword(next.Text(), nullptr);
    }
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLinePolicyCheck, r);
    return r;
}

// With nothrow a lack of memory gives null instead of an exception, and AddPassChangeLog turns
// that into kNoMemory. The caller owns the list.
AppIoIndexPassChangeLog* CQ5User::NewPassChangeLog() {
    AppIoIndexPassChangeLog* list = new (std::nothrow) AppIoIndexPassChangeLog();
    if (list) list->SetFullRecord(true);
    return list;
}

int CQ5User::AddPassChangeLog(CQ5User* oldRecord) {
    AppIoIndexPassChangeLog* list = NewPassChangeLog();
    if (!list) {
        comErrLog("[%s:%d]", kUnit, kLineHistoryList);
        return objcode::kNoMemory;
    }
    // The verdict is kept in r so that the list is released before the outcome is looked at, on
    // success and on failure alike.
    int r = list->CheckAndRecord(this, oldRecord);
    ReleaseObject(list);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineHistoryCheck, r);
    return r;
}

// ---- attachments ----

int CQ5User::SetAttachTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    return statement->table.Set(kAttachTable);
}

const char* CQ5User::AttachKind() const { return kAttachKind; }

int CQ5User::AddFile(const char* path, const char* logical, const char* mime, int /*index*/) {
    // A user read with attachments off holds no items: the stored image is
    // learnt first, so that the new one replaces it.
    int r = AddOnlyImage(path, logical, mime, false);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineAddFile, r);
    return r;
}

// Does nothing and reports success; the directory is ignored.
int CQ5User::RecountSizes(const char* /*directory*/) { return 0; }

int CQ5User::GetThumbnailUrl(WQString* out, bool thumbnail) {
    // Index 0 is enough because AddFile stores through AddOnlyImage, where a new image takes the
    // place of the one before.
    int r = ThumbnailUrl(0, out, thumbnail);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineThumbnail, r);
    return r;
}
