// CQ5User: the locale fields, the rights of the operator, the checks and
// derived columns of a write, the lock state, the stored password and the
// group list.
//
// Reports under "cq5user_z"; the id-derived login check is also written
// under the value unit "cq5string".
#include "app/cq5user.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <string>

#include "app/appcodes.h"
#include "app/appcontext.h"
#include "app/appiologinsetting.h"
#include "app/appiosetting.h"
#include "data/cddbconnection.h"
#include "data/q5appcontext.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "data/q5valuetext.h"
#include "platform/ptime.h"
#include "util/comerrlog.h"
#include "util/comtext.h"
#include "util/comtime.h"

namespace {

const char kUnit[] = "cq5user_z";
const char kStringUnit[] = "cq5string";

// A row that changes between its read and its reset is read this often.
constexpr int kLockReadTries = 3;

// Reporting places of this unit.
constexpr int kLineZoneUnknown = 118;
constexpr int kLineLanguageUnknown = 131;
constexpr int kLineLocaleSet = 143;
constexpr int kLineLevelNoOld = 207;
constexpr int kLineLevelChange = 216;
constexpr int kLineAdminNoId = 238;
constexpr int kLineAdminNoUser = 245;
constexpr int kLineOwnGroups = 263;
constexpr int kLineLoginIdNoSettings = 281;
constexpr int kLineLoginIdRequired = 287;
constexpr int kLineDuplicateNoSettings = 312;
constexpr int kLinePrepareLoginId = 351;
constexpr int kLinePrepareDate = 359;
constexpr int kLinePrepareEmail = 371;
constexpr int kLineCheckFromIdNone = 118;  // cq5string
constexpr int kLineCheckFromIdSet = 127;   // cq5string
constexpr int kLineCheckFromId = 398;
constexpr int kLineEmailCheck = 421;
constexpr int kLineMarkState = 446;
constexpr int kLineMarkLoginId = 452;
constexpr int kLineMarkEmail = 460;
constexpr int kLineLockNoSettings = 502;
constexpr int kLineLockUntilReset = 517;
constexpr int kLineLockForNow = 528;
constexpr int kLineLockReset = 537;
constexpr int kLineLockResetBelow = 546;
constexpr int kLineLockChanging = 553;
constexpr int kLineLoginLockState = 571;
constexpr int kLineLoginLockCount = 581;
constexpr int kLineLoginLockLocked = 588;
constexpr int kLineLoginLockDeadlock = 590;
constexpr int kLineLockedNoSettings = 612;
constexpr int kLineStoredEmpty = 651;
constexpr int kLineStoredNoPass = 654;
constexpr int kLineStoredCipher = 656;
constexpr int kLineStoredSet = 658;
constexpr int kLinePlainTooLong = 683;
constexpr int kLinePlainDecipher = 695;
constexpr int kLinePlainSet = 702;
constexpr int kLineCompareNoForm = 741;
constexpr int kLineAddGroup = 782;

const char* orEmpty(const char* s) { return s ? s : ""; }

// The acting user is an administrator.
bool IsAdministrator(const CQ5User* user) { return user && q5text::ToInt(user->Level().Get()) != 0; }

// An operator record that holds no user is nobody's, whatever level it
// holds: it has no administrator's rights.
bool IsAdministratorWithId(const CQ5User* user) { return IsAdministrator(user) && *user->GetId() != '\0'; }

// The ids of a group list without the root, which stands for no group.
std::set<std::string> GroupIdsOf(const CQ5Index* list) {
    std::set<std::string> ids;
    for (int i = 0; list && i < list->GetCount(); ++i) {
        const CQ5Object* item = list->GetItem(i);
        if (item && strcmp(item->GetId(), CQ5Group::kRootId) != 0) ids.insert(item->GetId());
    }
    return ids;
}

AppIoLoginSetting* LoginSettings() {
    AppContext* app = appContext();
    return app ? app->GetLoginSetting() : nullptr;
}

}  // namespace

// ---- locale ----

int CQ5User::SetLocaleField(const char* name, const char* value) {
    if (!name) return objcode::kMissing;
    Q5AppContext* app = q5App();
    // A time zone or language must be one the application object knows;
    // its own spelling is stored.
    const struct {
        const char* name;
        CQ5String* member;
        const char* (Q5AppContext::*find)(const char*);
        int line;
        int unknown;
    } fields[] = {
        {"time_zone_id", &time_zone_id_, &Q5AppContext::FindTimeZone, kLineZoneUnknown,
         appcode::kUnknownTimeZone},
        {"language_id", &language_id_, &Q5AppContext::FindLanguage, kLineLanguageUnknown,
         appcode::kUnknownLanguage},
        {"DST", &dst_, nullptr, 0, 0},
    };
    const char* v = orEmpty(value);
    for (const auto& f : fields) {
        if (strcasecmp(name, f.name) != 0) continue;
        const char* known = v;
        if (f.find && *v) {
            known = app ? (app->*f.find)(v) : nullptr;
            if (!known) {
                comErrLog("[%s:%d]", kUnit, f.line);
                return f.unknown;
            }
        }
        // A copy: the list's text may go when the member's Set reports.
        const std::string text = known;
        int r = f.member->Set(text.c_str());
        if (r != 0) comErrLog("[%s:%d]ret[%d]val[%s]", kUnit, kLineLocaleSet, r, v);
        return r;
    }
    return objcode::kUnknownField;
}

// ---- rights ----

int CQ5User::CheckEditRight(CQ5User* op, CQ5User* oldRecord, CQ5User* /*newRecord*/) {
    if (!op || IsAdministratorWithId(op)) return 0;
    // Without a stored record the user is new: the id a form record holds
    // (loaded from the operator, or given by SetId) is replaced by a fresh
    // one, so it proves nothing; a plain user creates nobody.
    if (!oldRecord) return appcode::kLevelRefused;
    if (!id_.IsEmpty() && op->SameId(&id_)) return 0;
    return appcode::kLevelRefused;
}

int CQ5User::CheckLoginIdEnds(const CQ5User* oldRecord) const {
    const char* id = login_id_.Get();
    const size_t n = strlen(id);
    if (n == 0 || (id[0] != ' ' && id[n - 1] != ' ')) return 0;
    // Stored so before the rule: it keeps working while it stays as it is.
    if (oldRecord && strcmp(oldRecord->login_id_.Get(), id) == 0) return 0;
    return q5code::kUidRefused;
}

int CQ5User::CheckLevelChange(CQ5User* op, CQ5User* oldRecord) {
    if (!oldRecord) {
        comErrLog("[%s:%d]", kUnit, kLineLevelNoOld);
        return objcode::kMissing;
    }
    if (!op || !op->SameId(&oldRecord->IdValue()) || level_.Compare(oldRecord->level_.Get()) == 0) return 0;
    comErrLog("[%s:%d]old[%s]now[%s]", kUnit, kLineLevelChange, oldRecord->level_.Get(), level_.Get());
    return appcode::kOwnLevelChange;
}

bool CQ5User::IsAdminForOther(const char* userId) {
    if (!userId || !*userId) {
        comErrLog("[%s:%d]", kUnit, kLineAdminNoId);
        return false;
    }
    AppContext* app = appContext();
    CQ5User* login = app ? app->GetLoginUser() : nullptr;
    if (!login) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineAdminNoUser, appcode::kNoLoginUser);
        return false;
    }
    return strcmp(login->GetId(), userId) != 0 && IsAdministrator(login);
}

int CQ5User::CheckOwnGroupChange(CQ5User* op, CQ5User* oldRecord, bool updateGroups) {
    if (!op || !oldRecord || IsAdministrator(op) || !op->SameId(&oldRecord->IdValue())) return 0;
    const bool mainChanged = main_group_.Compare(oldRecord->main_group_.Get()) != 0;
    const bool groupsChanged =
        updateGroups && GroupIdsOf(groupList_.get()) != GroupIdsOf(oldRecord->groupList_.get());
    if (!mainChanged && !groupsChanged) return 0;
    comErrLog("[%s:%d]ret[%d]", kUnit, kLineOwnGroups, appcode::kLevelRefused);
    return appcode::kLevelRefused;
}

// ---- checks and derived columns ----

int CQ5User::CheckLoginId() {
    AppIoLoginSetting* settings = LoginSettings();
    if (!settings) {
        comErrLog("[%s:%d]", kUnit, kLineLoginIdNoSettings);
        return objcode::kNoMemory;
    }
    const char* kind = settings->LoginKind().Get();
    if ((strcmp(kind, "i") == 0 || strcmp(kind, "w") == 0) && login_id_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineLoginIdRequired);
        return appcode::kLoginIdRequired;
    }
    return 0;
}

int CQ5User::DuplicateReason() {
    if (!useEmailCheck_) return appcode::kLoginIdTaken;
    AppIoLoginSetting* settings = LoginSettings();
    if (!settings) {
        comErrLog("[%s:%d]", kUnit, kLineDuplicateNoSettings);
        return objcode::kMissing;
    }
    // The stored value itself, not the flag's saved default.
    const char* reissue = settings->AllowReissuePass().CQ5String::Get();
    if (!*reissue || strcmp(reissue, "0") == 0) return appcode::kLoginIdTaken;
    if (loginIdChanged_ && emailChanged_) return appcode::kLoginIdAndEmailTaken;
    if (emailChanged_) return appcode::kEmailTaken;
    return appcode::kLoginIdTaken;
}

int CQ5User::PrepareWrite() {
    if (updateGroups_ && !main_group_.IsEmpty() && (!groupList_ || groupList_->HasNoKey(main_group_.Get()))) {
        main_group_.Clear();
    }
    int r = 0;
    if (login_id_.IsEmpty()) {
        r = SetLoginIdCheckFromId();
    } else if (login_id_check_.IsEmpty()) {
        r = login_id_check_.Set(login_id_.Get());
    }
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLinePrepareLoginId, r);
        return r;
    }
    if (pwdmoddate_.IsEmpty()) {
        char now[kComStampSize];
        comGetDateTime(now, false);
        r = pwdmoddate_.Set(now);
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, kLinePrepareDate, r);
            return r;
        }
    }
    if (!email_.IsEmpty()) {
        std::string text = email_.Get();
        comTrimLeadingNewlines(text.data());
        const size_t n = strlen(text.c_str());
        if (n != strlen(email_.Get())) email_.SetLen(text.c_str(), static_cast<int>(n));
    }
    if (useEmailCheck_) {
        r = SetEmailCheck();
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLinePrepareEmail, r);
    }
    return r;
}

int CQ5User::SetLoginIdCheckFromId() {
    int r;
    if (id_.IsEmpty()) {
        comErrLog("[%s:%d]", kStringUnit, kLineCheckFromIdNone);
        r = objcode::kMissing;
    } else {
        char text[128];
        snprintf(text, sizeof text, "*%s", id_.Get());
        r = login_id_check_.CQ5String::SetLen(text, static_cast<int>(strlen(text)));
        if (r != 0) comErrLog("[%s:%d] ret=[%d]", kStringUnit, kLineCheckFromIdSet, r);
    }
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineCheckFromId, r);
    return r;
}

int CQ5User::SetEmailCheck() {
    int r;
    if (email_.IsEmpty()) {
        r = email_check_.Set("*");
        if (r == 0) r = email_check_.Append(id_.Get());
    } else {
        r = email_check_.Set(email_.Get());
        if (r == 0) r = email_check_.ToLower();
    }
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineEmailCheck, r);
    return r;
}

int CQ5User::MarkDeleted() {
    int r = user_state_.Set(kDeleted);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineMarkState, r);
        return r;
    }
    r = SetLoginIdCheckFromId();
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineMarkLoginId, r);
        return r;
    }
    login_id_.Clear();
    if (useEmailCheck_) {
        email_.Clear();
        r = SetEmailCheck();
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineMarkEmail, r);
            return r;
        }
    }
    ClearTimes();
    return 0;
}

// ---- the login lock ----

bool CQ5User::LockLimits(int* limit, int* minutes, int line) {
    AppContext* app = appContext();
    AppIoSetting* settings = app ? app->GetSystemSettings() : nullptr;
    if (!settings) {
        if (line) comErrLog("[%s][%d]", kUnit, line);
        return false;
    }
    *limit = q5text::ToInt(settings->LoginFailuresPermitted().Get());
    *minutes = q5text::ToInt(settings->LoginLockResetTime().Get());
    return true;
}

bool CQ5User::LockExpired(const StoredLock& row, int limit, int minutes) {
    if (row.failures < limit || minutes == 0) return false;
    char now[kComStampSize];
    comGetDateTime(now, false);
    // An empty or invalid time counts as no time passed.
    return comDiffSeconds(row.failTime.c_str(), now) >= static_cast<int64_t>(minutes) * 60;
}

int CQ5User::DecideLockState(int limit, int minutes, bool reset, StoredLock* row) {
    int r = 0;
    int line = 0;
    if (row->failures >= limit) {
        if (minutes == 0) {
            comErrLog("[%s][%d]user[%d]set[%d]", kUnit, kLineLockUntilReset, row->failures, limit);
            return appcode::kLockedUntilReset;
        }
        if (!LockExpired(*row, limit, minutes)) {
            char now[kComStampSize];
            comGetDateTime(now, false);
            const int64_t seconds = comDiffSeconds(row->failTime.c_str(), now);
            comErrLog("[%s][%d]user[%s]now[%s]sec[%d]min[%d]", kUnit, kLineLockForNow, row->failTime.c_str(),
                      now, static_cast<int>(seconds), minutes);
            return appcode::kLockedForNow;
        }
        r = ResetIfUnchanged(*row);
        line = kLineLockReset;
    } else if (reset && row->failures > 0) {
        r = ResetIfUnchanged(*row);
        line = kLineLockResetBelow;
    }
    if (r == 0 && line != 0) {
        row->failures = 0;
        row->failTime.clear();
    }
    // -110: the row changed since it was read; the caller reads it again.
    if (r != 0 && r != objcode::kNoRow) comErrLog("[%s][%d]ret[%d]", kUnit, line, r);
    return r == 0 ? limit : r;
}

int CQ5User::LockStateOfStoredRow(int limit, int minutes, bool reset, const HeldReset* replay, RowRead how) {
    int r = 0;
    for (int tries = kLockReadTries; tries > 0; --tries) {
        StoredLock row;
        r = ReadStoredLock(&row, how);
        if (r != 0) return r;
        // A reset held from a transaction that has ended went with it, and
        // so did one whose savepoint was rolled back.
        if (heldReset_.held && (heldReset_.replaced.transaction != row.transaction || !HeldResetStands()))
            heldReset_ = HeldReset{};
        if (replay && replay->held && replay->replaced.version == row.version &&
            replay->replaced.failures == row.failures && replay->replaced.failTime == row.failTime) {
            r = ResetIfUnchanged(row);
            if (r == 0) {
                row.failures = 0;
                row.failTime.clear();
            }
        }
        if (r == 0) r = DecideLockState(limit, minutes, reset, &row);
        // Under the row lock the row cannot change; it can where statements
        // run without a transaction.
        if (r != objcode::kNoRow) return r;
    }
    comErrLog("[%s][%d]ret[%d]", kUnit, kLineLockChanging, r);
    return r;
}

bool CQ5User::BeginOwnLockTransaction() {
    CdDBConnection* conn = comDBGetConnection();
    if (!conn || conn->IsTransactionControlOn()) return false;
    return comDBSetAutoCommit(true) == 0;
}

void CQ5User::LeaveOwnLockTransaction() {
    CdDBConnection* conn = comDBGetConnection();
    if (conn) conn->SetTransactionControlOff(true);
}

int CQ5User::DecideOnStoredRow(int limit, int minutes, bool reset, RowRead how) {
    // The end of the check's own transaction is not the end of the
    // caller's work: turns kept for other users' attempts on this
    // connection stay.
    CdDBConnection::SessionLocksStay stay(comDBGetConnection());
    const bool own = BeginOwnLockTransaction();
    int r = LockStateOfStoredRow(limit, minutes, reset, nullptr, how);
    if (own) {
        if (r >= 0) {
            int c = comDBCommit();
            if (c != 0) r = c;
        } else {
            comDBRollback(0);
        }
        LeaveOwnLockTransaction();
        // What the check reset is kept: nothing to make again.
        heldReset_ = HeldReset{};
    }
    return r;
}

void CQ5User::KeepOrReleaseLoginTurn(bool goesOn) {
    CdDBConnection* conn = comDBGetConnection();
    if (goesOn || (conn && conn->IsTransactionControlOn())) {
        KeepLoginTurn(goesOn);
    } else {
        ReleaseLoginTurn();
    }
}

void CQ5User::GiveWay() {
    CdDBConnection* conn = comDBGetConnection();
    if (conn && conn->IsTransactionControlOn()) EndCallersTransaction(false);
    heldReset_ = HeldReset{};
}

int CQ5User::GetLoginLockState(bool reset) {
    int limit = 0;
    int minutes = 0;
    if (!LockLimits(&limit, &minutes, kLineLockNoSettings)) return objcode::kMissing;
    if (limit == 0) return 0;
    int r = TakeLoginTurn();
    if (r == kWaitBroken) r = appcode::kLoginLockDeadlock;
    if (r == appcode::kLoginLockDeadlock) GiveWay();
    if (r != 0) return r;
    r = DecideOnStoredRow(limit, minutes, reset, RowRead::kDecide);
    if (r == appcode::kLoginLockDeadlock) {
        // The transaction the server broke is ended first.
        GiveWay();
        ReleaseLoginTurn();
        return r;
    }
    // The attempt goes on (its password is checked next): the user stays
    // held until it is decided.
    KeepOrReleaseLoginTurn(r > 0 && !reset);
    return r;
}

int CQ5User::CheckLoginLock() {
    // An attempt whose password was checked in its turn holds the turn
    // still: waiting for the row with it could close a circle with a
    // caller that holds the row and waits for the turn, so the row is read
    // here only where it is free, and else decided by the count.
    bool turn = TakeKeptLoginTurn();
    int state = 0;
    if (turn) {
        int limit = 0;
        int minutes = 0;
        state = LockLimits(&limit, &minutes, kLineLockNoSettings) ? 0 : objcode::kMissing;
        if (state == 0 && limit != 0) state = DecideOnStoredRow(limit, minutes, false, RowRead::kIfFree);
        if (state == kRowHeld) state = limit;
    } else {
        state = GetLoginLockState(false);
        turn = TakeKeptLoginTurn();
    }
    // The check gave way: the failed attempt is counted all the same, and
    // the caller told so.
    const bool deadlocked = state == appcode::kLoginLockDeadlock;
    if (state == 0 || (state < 0 && state != appcode::kLockedForNow && !deadlocked)) {
        if (turn) KeepOrReleaseLoginTurn(false);
        if (state != 0) comErrLog("[%s][%d]ret[%d]", kUnit, kLineLoginLockState, state);
        return state;
    }
    // The caller's work is undone; the failure is counted and kept at once.
    // The rollback lets the row go and undoes a reset held in that work (an
    // expired lock, the reset flag). The user's turn is kept across it, so
    // no other attempt decides before this failure is counted; the row is
    // read again, the held reset made again while the row is still the one
    // it replaced, and the failure decided on what is stored then.
    // The rollback and the count's commit end this user's attempt only:
    // turns that the connection keeps for other users' attempts stay.
    CdDBConnection::SessionLocksStay stay(comDBGetConnection());
    const HeldReset held = heldReset_;
    heldReset_ = HeldReset{};
    EndCallersTransaction(false);
    int r = CountInTurn(held, turn, &state);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineLoginLockCount, r);
        return r;
    }
    if (state == 0 || state == appcode::kLockedUntilReset) return state;
    const int count = q5text::ToInt(login_failures_.Get());
    if (deadlocked) {
        comErrLog("[%s][%d]ret[%d]fail count[%d]", kUnit, kLineLoginLockDeadlock, appcode::kLoginLockDeadlock,
                  count);
        return appcode::kLoginLockDeadlock;
    }
    if (state == appcode::kLockedForNow) {
        comErrLog("[%s][%d]ret[%d]fail count[%d]", kUnit, kLineLoginLockLocked, state, count);
        return state;
    }
    // Failures counted before by other processes may take the counter past
    // the limit: the user is locked, no attempt is left.
    return count < state ? state - count : 0;
}

namespace {

// What is left of the statement time-out since start (TickCount), in
// milliseconds: -1 without a time-out, 0 once it has passed.
int64_t TimeLeftMs(uint32_t start) {
    CdDBConnection* conn = comDBGetConnection();
    const int seconds = conn ? conn->GetStatementTimeout() : 0;
    if (seconds <= 0) return -1;
    const int64_t left = int64_t{seconds} * 1000 - static_cast<uint32_t>(platform::TickCount() - start);
    return left > 0 ? left : 0;
}

// A wait the server broke as a deadlock's victim is made again, within the
// statement time-out from start: each try is given what is left of it.
// The last try's result.
int UntilNotBroken(uint32_t start, int broken, const std::function<int()>& wait) {
    int r = wait();
    while (r == broken) {
        const int64_t left = TimeLeftMs(start);
        if (left == 0) break;
        CdDBConnection* conn = comDBGetConnection();
        if (left < 0 || !conn) {
            r = wait();
            continue;
        }
        const int timeout = conn->GetStatementTimeout();
        conn->SetStatementTimeout(static_cast<int>((left + 999) / 1000));
        r = wait();
        conn->SetStatementTimeout(timeout);
    }
    return r;
}

}  // namespace

int CQ5User::CountInTurn(const HeldReset& held, bool turn, int* state) {
    const uint32_t start = platform::TickCount();
    int r = 0;
    if (!turn) {
        // After the rollback this session holds no row: it waits for the
        // turn where it keeps no other turn, and else takes it only where
        // it is free (gives way otherwise: nothing is counted).
        r = UntilNotBroken(start, kWaitBroken, [this] { return TakeLoginTurn(); });
        if (r == kWaitBroken) r = appcode::kLoginLockDeadlock;
        if (r != 0) return r;
    }
    return CountFailure(held, state, start);
}

int CQ5User::CountFailure(const HeldReset& held, int* state, uint32_t start) {
    int limit = 0;
    int minutes = 0;
    int r = LockLimits(&limit, &minutes, kLineLockNoSettings) ? 0 : objcode::kMissing;
    const bool own = r == 0 && BeginOwnLockTransaction();
    bool turn = true;
    bool marked = false;
    if (r == 0 && limit != 0) {
        *state = LockStateOfStoredRow(limit, minutes, false, &held, RowRead::kIfFree);
        if (*state == kRowHeld) {
            // Another transaction holds the row: the count is marked and the
            // turn let go before the row is waited for, so that a caller
            // holding the row and waiting for the turn gives way instead.
            // The mark stays until the count is made, also while a wait
            // that the server broke is made again.
            comDBRollback(0);
            r = MarkCount();
            if (r == kWaitBroken) r = appcode::kLoginLockDeadlock;
            marked = r == 0;
            if (r == 0) {
                ReleaseLoginTurn();
                turn = false;
                *state = UntilNotBroken(start, kWaitBroken, [&] {
                    comDBRollback(0);
                    return LockStateOfStoredRow(limit, minutes, false, &held, RowRead::kCount);
                });
                if (*state == kWaitBroken) *state = appcode::kLoginLockDeadlock;
            }
        }
    } else if (r == 0) {
        *state = 0;
    }
    const bool locked = *state == appcode::kLockedForNow || *state == appcode::kLockedUntilReset;
    if (r == 0 && *state < 0 && !locked) r = *state;
    // Locked until reset meanwhile, or no rule any more: nothing counts.
    const bool counts = r == 0 && *state != 0 && *state != appcode::kLockedUntilReset;
    if (counts) r = IncrementLoginFailures();
    if (counts && r == 0) r = comDBCommit();
    if (!counts || r != 0) comDBRollback(0);
    if (marked) UnmarkCount();
    if (turn) ReleaseLoginTurn();
    if (own) LeaveOwnLockTransaction();
    // What this transaction reset is kept or gone: nothing to make again.
    heldReset_ = HeldReset{};
    return r;
}

bool CQ5User::IsLoginLocked() {
    int limit = 0;
    int minutes = 0;
    if (!LockLimits(&limit, &minutes, 0)) {
        comErrLog("[%s:%d]", kUnit, kLineLockedNoSettings);
        return false;
    }
    if (limit == 0 || !IsValid() || q5text::ToInt(login_failures_.Get()) < limit) return false;
    // Without a reset time the lock lasts until the counter is reset.
    if (minutes == 0) return true;
    char now[kComStampSize];
    comGetDateTime(now, false);
    return comDiffSeconds(login_fail_time_.Get(), now) < static_cast<int64_t>(minutes) * 60;
}

// ---- the stored password ----

int CQ5User::PasswordTooLong() { return appcode::kPasswordTooLong; }

int CQ5User::GetStoredPassword(CQ5String* out) {
    if (!out) return objcode::kMissing;
    int r;
    if (passwordSet_) {
        comPwdEx pwd(pass_.Get());
        if (!pass_.IsEmpty() && !*pwd.GetStored()) {
            // -1012 is the length alone; a cipher that cannot work says why.
            if (pwd.Result() != comPwd::kTooLong) {
                const bool noPass = !comStoredPwdPassUsable();
                const int code = noPass ? appcode::kStoredPwdPassUnusable : objcode::kNoMemory;
                comErrLog("[%s:%d]ret[%d]", kUnit, noPass ? kLineStoredNoPass : kLineStoredCipher, code);
                return code;
            }
            comErrLog("[%s:%d]errno[%d]len[%d]", kUnit, kLineStoredEmpty, errno,
                      static_cast<int>(strlen(pass_.Get())));
            return PasswordTooLong();
        }
        r = out->Set(pwd.GetStored());
    } else {
        r = out->Set(pass_.Get());
    }
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineStoredSet, r);
    return r;
}

int CQ5User::PlainOf(PlainPassword* out) const {
    if (passwordSet_) {
        out->text = pass_.Get();
        return 0;
    }
    out->text = nullptr;
    const int len = static_cast<int>(strlen(pass_.Get()));
    if (len >= kStoredReadLimit) {
        comErrLog("[%s:%d]ret[%d]errno[%d]len[%d]", kUnit, kLinePlainTooLong, -1, errno, len);
        return q5code::kTooLong;
    }
    if (len == 0) return 0;
    if (out->pwd.SetStored(pass_.Get()) != 0 || out->pwd.Decode() != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]len[%d]", kUnit, kLinePlainDecipher, -1, errno, len);
        return objcode::kNoMemory;
    }
    return 0;
}

int CQ5User::GetPlainPassword(CQ5String* out) {
    if (!out) return objcode::kMissing;
    PlainPassword plain;
    int r = PlainOf(&plain);
    if (r == 0) {
        r = out->Set(plain.Text());
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLinePlainSet, r);
    }
    return r;
}

bool CQ5User::CheckPassword(const char* plain) {
    const char* given = orEmpty(plain);
    // No password is none to match, not the empty one.
    if (pass_.IsEmpty()) return false;
    if (passwordSet_) return strcmp(pass_.Get(), given) == 0;
    // A record that did not read its password knows none to compare with.
    if (!passwordRead_) return false;
    PlainPassword stored;
    if (PlainOf(&stored) != 0) return false;
    return strcmp(stored.Text(), given) == 0;
}

bool CQ5User::ComparePassword(const char* stored) {
    const char* given = orEmpty(stored);
    if (!*given && pass_.IsEmpty()) return true;
    if (!passwordSet_) return strcmp(given, pass_.Get()) == 0;
    comPwdEx pwd(pass_.Get());
    if (!pass_.IsEmpty() && !*pwd.GetStored()) {
        comErrLog("[%s:%d]len[%d]", kUnit, kLineCompareNoForm, static_cast<int>(strlen(pass_.Get())));
        return false;
    }
    return strcmp(given, pwd.GetStored()) == 0;
}

// ---- the group list ----

int CQ5User::EnsureGroups() {
    if (!groupList_) {
        groupList_.reset(new (std::nothrow) CQ5GroupItems());
        if (!groupList_) return objcode::kNoMemory;
        groupList_->SetItemFullNameMode(false);
    }
    return 0;
}

void CQ5User::ReleaseGroups() { groupList_.reset(); }

bool CQ5User::HasGroups() const { return groupList_ && groupList_->GetCount() > 0; }

int CQ5User::AddGroup(const char* groupId) {
    int r = EnsureGroups();
    if (r == 0) r = groupList_->AddByKey(groupId, false);
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineAddGroup, r);
    return r;
}

int CQ5User::SetGroupsFull(bool full) {
    int r = EnsureGroups();
    if (r == 0) groupList_->SetFullRecord(full);
    return r;
}

void CQ5User::SetGroupsNameMode(bool fullPath) {
    if (EnsureGroups() == 0) groupList_->SetItemFullNameMode(fullPath);
}
