// CQ5User: the single-purpose UPDATE statements of TM_USER (the main group,
// the suspension, the login-failure counter and the last login). Their
// values are statement parameters; the first one, which the trace writes,
// is always the user's id.
#include "app/cq5user.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/appcodes.h"
#include "data/cddbconnection.h"
#include "data/cq5datadb.h"
#include "data/q5comdb.h"
#include "data/q5dbcodes.h"
#include "data/q5objcodes.h"
#include "data/q5valuetext.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5user_sql";

// Reporting places of this unit.
constexpr int kLineMainGroup = 61;
constexpr int kLineSuspendNoFlag = 92;
constexpr int kLineSuspendNoId = 98;
constexpr int kLineSuspend = 117;
constexpr int kLineIncrement = 151;
constexpr int kLineIncrementRead = 160;
constexpr int kLineResetNoSettings = 188;
constexpr int kLineResetSetId = 194;
constexpr int kLineReset = 212;
constexpr int kLineResetIfUnchanged = 226;
constexpr int kLineResetWriter = 227;
constexpr int kLineLockReadNoId = 228;
constexpr int kLineLockRead = 230;
constexpr int kLineTurnTake = 232;
constexpr int kLineTurnGiveWay = 233;
constexpr int kLineTurnRelease = 234;
constexpr int kLineHeldReset = 235;
constexpr int kLineCountMark = 236;
constexpr int kLineLastSetId = 241;
constexpr int kLineLastCommit = 251;
constexpr int kLineLastAutoCommit = 258;
constexpr int kLineLast = 272;

const char kSetMainGroup[] = "UPDATE TM_USER SET main_group=$2,updated_time=$3 WHERE id=$1";
const char kSuspend[] = "UPDATE TM_USER SET user_state='3',updated_time=$2 WHERE id=$1 AND user_state='0'";
const char kRestore[] = "UPDATE TM_USER SET user_state='0',updated_time=$2 WHERE id=$1 AND user_state='3'";
// The counter is raised by the server, so failures counted at the same
// time by other processes all count; it stops at 99.
const char kIncrement[] =
    "UPDATE TM_USER SET login_failures=LEAST(COALESCE(login_failures,0)+1,99),login_fail_time=$2,"
    "updated_time=$2 WHERE id=$1";
const char kReadCounter[] = "SELECT login_failures FROM TM_USER WHERE id=$1";
// The lock is decided on the row as stored, locked until the transaction
// ends. The user's turn is an advisory lock of the session on the user's
// id (class 5103, the login turns of TM_USER), waited for in line before
// the row, unless the session that holds it waits for this one already
// (for its row or any other lock it holds), or holds another user's turn
// too while this caller may hold rows (its transaction has an id): that
// session's count of the other user's failure may come to wait for a row
// of this caller's, closing a circle after the server's deadlock check of
// this wait has passed. Then no turn is got ("turn" is "held") and the
// caller gives way. Once the turn is got the same
// statement tells whether a counted failure is marked (class 5104, the
// counts of TM_USER that wait for the row without the turn) and whether
// the caller's transaction has an id, that is may hold rows. (The mark is
// read after the wait: it refers to the turn's column.)
#define QV_TURN_HEAD                                                                                          \
    "SELECT t.got AS turn,"                                                                                   \
    " EXISTS (SELECT 1 FROM pg_locks WHERE locktype='advisory' AND classid=5104"                              \
    " AND objid=hashtext($1)::oid AND objsubid=2 AND granted"                                                 \
    " AND database=(SELECT oid FROM pg_database WHERE datname=current_database()) AND t.got='turn') AS counting," \
    " pg_current_xact_id_if_assigned() IS NOT NULL AS holds"
const char kTakeTurn[] = QV_TURN_HEAD
    " FROM (SELECT CASE WHEN EXISTS (SELECT 1 FROM pg_locks a WHERE a.locktype='advisory' AND a.classid=5103"
    " AND a.objid=hashtext($1)::oid AND a.objsubid=2 AND a.granted"
    " AND a.database=(SELECT oid FROM pg_database WHERE datname=current_database())"
    " AND (pg_backend_pid()=ANY(pg_blocking_pids(a.pid))"
    " OR (pg_current_xact_id_if_assigned() IS NOT NULL AND EXISTS (SELECT 1 FROM pg_locks o"
    " WHERE o.locktype='advisory' AND o.classid=5103 AND o.objsubid=2 AND o.granted AND o.pid=a.pid"
    " AND o.database=a.database AND o.objid<>a.objid))))"
    " THEN 'held' ELSE pg_advisory_lock(5103,hashtext($1))::text||'turn' END AS got) t";
// The turn only where it is free ("turn" is "busy" otherwise): for a
// session that keeps another user's turn, which never waits for one.
const char kTryTurn[] = QV_TURN_HEAD
    " FROM (SELECT CASE WHEN pg_try_advisory_lock(5103,hashtext($1)) THEN 'turn' ELSE 'busy' END AS got) t";
#undef QV_TURN_HEAD
// The turn's release, under two texts so that the connection keeps the two
// kinds of kept turns apart: one kept for the caller's transaction, and one
// kept for an attempt let in (its password checked next), which a give-way
// leaves.
const char kReleaseTurn[] = "SELECT pg_advisory_unlock(5103,hashtext($1))";
const char kReleaseAttemptTurn[] = "SELECT pg_advisory_unlock(5103,hashtext($1)) AS attempt";
const char kMarkCount[] = "SELECT pg_advisory_lock(5104,hashtext($1))";
const char kUnmarkCount[] = "SELECT pg_advisory_unlock(5104,hashtext($1))";
const char kAwaitCount[] =
    "SELECT pg_advisory_unlock_shared(5104,hashtext($1))"
    " FROM (SELECT pg_advisory_lock_shared(5104,hashtext($1))::text AS got) t WHERE t.got=''";
const char kReadRow[] =
    "SELECT login_failures,login_fail_time,xmin AS row_version,txid_current() AS xact"
    " FROM TM_USER WHERE id=$1 FOR UPDATE";
// The row only where no other transaction holds it (no row otherwise). The
// outer FOR UPDATE (SKIP LOCKED from the inner one) makes the connection
// begin the transaction that the lock is held in.
const char kReadRowIfFree[] =
    "SELECT u.* FROM (SELECT login_failures,login_fail_time,xmin AS row_version,txid_current() AS xact"
    " FROM TM_USER WHERE id=$1 FOR UPDATE SKIP LOCKED) u FOR UPDATE";
// The reset writes the empty text, not NULL, into login_fail_time.
const char kReset[] = "UPDATE TM_USER SET login_failures=0,login_fail_time='',updated_time=$2 WHERE id=$1";
// A reset decided on the row as read is made only while the row is still
// that one: a failure or a reset of another process meanwhile stands. The
// version tells a row apart from a later one with the same values (a
// reset and new failures within the same second).
const char kResetIfUnchanged[] =
    "UPDATE TM_USER SET login_failures=0,login_fail_time='',updated_time=$2 WHERE id=$1"
    " AND COALESCE(login_failures,0)=$3 AND COALESCE(login_fail_time,'')=COALESCE($4,'')"
    " AND xmin=$5::xid";
// The id of the (sub)transaction that wrote the visible version of the
// row, where that is this transaction's own: one of its ids, never older
// than its top-level id, is widened to 64 bits from that id.
const char kReadWriter[] =
    "SELECT m.t+(u.xmin::text::bigint-m.t%4294967296+4294967296)%4294967296 AS writer"
    " FROM TM_USER u CROSS JOIN (SELECT txid_current() AS t) m WHERE u.id=$1";
// Whether the work of that id still stands: "in progress" while it, and
// every savepoint around it, has neither been rolled back nor ended.
const char kWriterStatus[] = "SELECT pg_xact_status($1::xid8) AS status";
const char kLastLogin[] = "UPDATE TM_USER SET login_last_time=$2,updated_time=$2 WHERE id=$1";

}  // namespace

int CQ5User::TakeId(const char* idText, int line, std::string* id) {
    *id = idText ? idText : "";
    int r = SetId(idText ? id->c_str() : nullptr);
    if (r != 0) comErrLog("[%s:%d]ret[%d]id[%s]", kUnit, line, r, id->c_str());
    return r;
}

int CQ5User::SetMainGroup() {
    SetTimes(created_time_, updated_time_);
    const std::string id = GetId();
    const char* params[] = {main_group_.Get(), updated_time_};
    int r = comExecSql(kSetMainGroup, id.c_str(), params, 2);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineMainGroup, r);
    return r;
}

int CQ5User::SetSuspended(const char* idText, const char* suspend) {
    if (!suspend || !*suspend) {
        comErrLog("[%s:%d]", kUnit, kLineSuspendNoFlag);
        return objcode::kMissing;
    }
    if (SetId(idText) != 0 || id_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineSuspendNoId);
        return appcode::kBadUserId;
    }
    SetTimes(created_time_, updated_time_);
    const char* sql = strcmp(suspend, "1") == 0 ? kSuspend : kRestore;
    const std::string id = GetId();
    const char* params[] = {updated_time_};
    int r = comDBExecute(sql, id.c_str(), params, 1);
    // A user not in the expected state: nothing to change.
    if (r == objcode::kNoRow) return 0;
    if (r != 0) comErrLog("[%s:%d][%d]sql[%s]", kUnit, kLineSuspend, r, sql);
    return r;
}

int CQ5User::IncrementLoginFailures() {
    // The time of this failure.
    ClearUpdated();
    SetTimes(created_time_, updated_time_);
    const std::string id = GetId();
    const char* params[] = {updated_time_};
    int r = comExecSql(kIncrement, id.c_str(), params, 1);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineIncrement, r);
        return r;
    }
    // The member takes the stored counter.
    r = comExecSql(kReadCounter, id.c_str(), nullptr, 0);
    if (r == 0) r = comDBGetItem("login_failures", &login_failures_);
    if (r == 0)
        r = login_fail_time_.CQ5String::SetLen(updated_time_, static_cast<int>(strlen(updated_time_)));
    comDBFreeResult();
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineIncrementRead, r);
    return r;
}

int CQ5User::ReadStoredLock(StoredLock* row, RowRead how) {
    const std::string id = GetId();
    if (id.empty()) {
        comErrLog("[%s:%d]", kUnit, kLineLockReadNoId);
        return objcode::kMissing;
    }
    CQ5String failures, failTime, version, transaction;
    int r = comExecSql(how == RowRead::kIfFree ? kReadRowIfFree : kReadRow, id.c_str(), nullptr, 0);
    if (r == 0) r = comDBGetItem("login_failures", &failures);
    // Held by another transaction (or no such user: the wait for the row
    // tells which).
    if (r == objcode::kNoRow && how == RowRead::kIfFree) {
        comDBFreeResult();
        return kRowHeld;
    }
    if (r == 0) r = comDBGetItem("login_fail_time", &failTime);
    if (r == 0) r = comDBGetItem("row_version", &version);
    if (r == 0) r = comDBGetItem("xact", &transaction);
    // The server broke a deadlock this read was part of: a decision gives
    // way, a count is made again.
    if (r != 0 && comDBIsDeadlock()) r = how == RowRead::kCount ? kWaitBroken : appcode::kLoginLockDeadlock;
    comDBFreeResult();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineLockRead, r);
        return r;
    }
    row->failures = q5text::ToInt(failures.Get());
    row->failTime = failTime.Get();
    row->version = version.Get();
    row->transaction = transaction.Get();
    // The record follows the row: what it loaded may be long out of date.
    login_failures_.CQ5String::SetLen(failures.Get(), static_cast<int>(strlen(failures.Get())));
    login_fail_time_.CQ5String::SetLen(failTime.Get(), static_cast<int>(strlen(failTime.Get())));
    return 0;
}

int CQ5User::TakeLoginTurn() {
    if (TakeKeptLoginTurn()) return 0;
    const std::string id = GetId();
    const bool keeps = KeepsLoginTurns();
    for (;;) {
        CQ5String turn, counting, holds;
        int r = comExecSql(keeps ? kTryTurn : kTakeTurn, id.c_str(), nullptr, 0);
        if (r == 0) r = comDBGetItem("turn", &turn);
        if (r == 0) r = comDBGetItem("counting", &counting);
        if (r == 0) r = comDBGetItem("holds", &holds);
        // A wait that closed a circle: the server broke it here.
        if (r != 0 && comDBIsDeadlock()) r = kWaitBroken;
        comDBFreeResult();
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineTurnTake, r);
            return r;
        }
        // The turn's holder waits for this session, or this session keeps
        // a turn and the user's is not free: waiting would close a circle.
        if (strcmp(turn.Get(), "turn") != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineTurnGiveWay, appcode::kLoginLockDeadlock);
            return appcode::kLoginLockDeadlock;
        }
        if (strcmp(counting.Get(), "t") != 0) return 0;
        // A counted failure waits for the row: nobody decides before it.
        ReleaseLoginTurn();
        if (keeps || strcmp(holds.Get(), "t") == 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineTurnGiveWay, appcode::kLoginLockDeadlock);
            return appcode::kLoginLockDeadlock;
        }
        r = AwaitCount();
        if (r != 0) return r;
    }
}

namespace {

// One statement of the turn or of the count's mark on the user's id, its
// failure logged at line; a wait the server broke as a deadlock's victim
// gives broken.
int TurnStatement(const char* sql, const std::string& id, int line, int broken = 0) {
    int r = comExecSql(sql, id.c_str(), nullptr, 0);
    if (r != 0 && broken != 0 && comDBIsDeadlock()) r = broken;
    comDBFreeResult();
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, line, r);
    return r;
}

}  // namespace

int CQ5User::MarkCount() { return TurnStatement(kMarkCount, GetId(), kLineCountMark, kWaitBroken); }

// Without these the mark and the turn end with the session.
void CQ5User::UnmarkCount() { TurnStatement(kUnmarkCount, GetId(), kLineCountMark); }

void CQ5User::ReleaseLoginTurn() { TurnStatement(kReleaseTurn, GetId(), kLineTurnRelease); }

int CQ5User::AwaitCount() { return TurnStatement(kAwaitCount, GetId(), kLineCountMark, kWaitBroken); }

void CQ5User::KeepLoginTurn(bool attempt) {
    CdDBConnection* conn = comDBGetConnection();
    if (conn) {
        conn->KeepSessionLock(attempt ? kReleaseAttemptTurn : kReleaseTurn, GetId());
    } else {
        ReleaseLoginTurn();
    }
}

bool CQ5User::TakeKeptLoginTurn() {
    CdDBConnection* conn = comDBGetConnection();
    if (!conn) return false;
    return conn->TakeSessionLock(kReleaseAttemptTurn, GetId()) || conn->TakeSessionLock(kReleaseTurn, GetId());
}

bool CQ5User::KeepsLoginTurns() {
    CdDBConnection* conn = comDBGetConnection();
    return conn && (conn->KeepsSessionLock(kReleaseAttemptTurn) || conn->KeepsSessionLock(kReleaseTurn));
}

int CQ5User::EndCallersTransaction(bool commit) {
    CdDBConnection* conn = comDBGetConnection();
    int r = 0;
    {
        CdDBConnection::SessionLocksStay stay(conn);
        if (commit) {
            r = comDBCommit();
        } else {
            comDBRollback(0);
        }
    }
    if (conn) {
        for (const std::string& id : conn->TakeSessionLocks(kReleaseTurn))
            TurnStatement(kReleaseTurn, id, kLineTurnRelease);
    }
    return r;
}

namespace {

// The id of the (sub)transaction whose change of the user's row is the
// version now seen: the caller's own, just after it changed the row. ""
// when it cannot be read.
std::string ResetWriter(const std::string& id) {
    // A reset that committed itself holds nothing.
    CdDBConnection* conn = comDBGetConnection();
    if (!conn || !conn->IsInTransaction()) return "";
    CQ5String writer;
    int r = comExecSql(kReadWriter, id.c_str(), nullptr, 0);
    if (r == 0) r = comDBGetItem("writer", &writer);
    comDBFreeResult();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineResetWriter, r);
        return "";
    }
    return writer.Get();
}

}  // namespace

int CQ5User::ResetIfUnchanged(const StoredLock& row) {
    SetTimes(created_time_, updated_time_);
    const std::string id = GetId();
    const std::string failures = std::to_string(row.failures);
    const char* params[] = {updated_time_, failures.c_str(), row.failTime.c_str(), row.version.c_str()};
    int r = comDBExecute(kResetIfUnchanged, id.c_str(), params, 4);
    if (r == objcode::kNoRow) return r;
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineResetIfUnchanged, r);
        return r;
    }
    heldReset_ = HeldReset{true, row, ResetWriter(id)};
    login_failures_.SetInt(0);
    login_fail_time_.Clear();
    return 0;
}

bool CQ5User::HeldResetStands() {
    if (heldReset_.writer.empty()) return false;
    CQ5String status;
    int r = comExecSql(kWriterStatus, heldReset_.writer.c_str(), nullptr, 0);
    if (r == 0) r = comDBGetItem("status", &status);
    comDBFreeResult();
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineHeldReset, r);
    return r == 0 && strcmp(status.Get(), "in progress") == 0;
}

int CQ5User::ResetLoginFailures(const char* idText, bool unconditional) {
    int limit = 0;
    int minutes = 0;
    if (!LockLimits(&limit, &minutes, 0)) {
        comErrLog("[%s:%d]", kUnit, kLineResetNoSettings);
        return dbcode::kNoConnection;
    }
    std::string id;
    int r = TakeId(idText, kLineResetSetId, &id);
    if (r != 0) return r;
    if (unconditional) {
        SetTimes(created_time_, updated_time_);
        const char* params[] = {updated_time_};
        r = comDBExecute(kReset, id.c_str(), params, 1);
        if (r == 0) {
            login_failures_.SetInt(0);
            login_fail_time_.Clear();
        }
    } else {
        // Only a lock that has expired on the row as stored now, not the
        // one this record loaded.
        StoredLock row;
        r = ReadStoredLock(&row, RowRead::kDecide);
        if (r == appcode::kLoginLockDeadlock) GiveWay();
        if (r == 0) r = LockExpired(row, limit, minutes) ? ResetIfUnchanged(row) : objcode::kNoRow;
    }
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineReset, r);
    return r;
}

int CQ5User::UpdateLoginLastTime(const char* idText, bool inTransaction) {
    std::string id;
    int r = TakeId(idText, kLineLastSetId, &id);
    if (r != 0) return r;
    // The login is decided: the turn kept for this user's attempt goes (the
    // caller's commit, rollback or close would end it too), before the
    // stamp, which may wait for the row of a caller waiting for the turn;
    // turns kept for other users' attempts stay.
    if (TakeKeptLoginTurn()) ReleaseLoginTurn();
    SetTimes(created_time_, updated_time_);
    const char* params[] = {updated_time_};
    bool reported = false;
    r = inTransaction ? comExecSql(kLastLogin, id.c_str(), params, 1) : StampLastLoginAlone(id, params, &reported);
    if (reported) return r;
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineLast, r);
    if (r == 0) login_last_time_.CQ5String::SetLen(updated_time_, static_cast<int>(strlen(updated_time_)));
    return r;
}

int CQ5User::StampLastLoginAlone(const std::string& id, const char* const* params, bool* reported) {
    // The stamp is kept at once, whatever the caller does afterwards. The
    // commit of the caller's open work is not the end of the caller's unit
    // of work: turns kept for other users' attempts stay.
    int r = EndCallersTransaction(true);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineLastCommit, r);
        *reported = true;
        return r;
    }
    // The caller's mode is restored afterwards: without transaction
    // control its statements go on committing themselves.
    CdDBConnection* conn = comDBGetConnection();
    const bool controlOn = !conn || conn->IsTransactionControlOn();
    r = comDBSetAutoCommit(false);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]errno[%d]", kUnit, kLineLastAutoCommit, r, errno);
        *reported = true;
        return objcode::kMissing;
    }
    r = comExecSql(kLastLogin, id.c_str(), params, 1);
    int a = comDBSetAutoCommit(controlOn);
    if (a != 0) {
        comErrLog("[%s][%d]ret[%d]errno[%d]", kUnit, kLineLastAutoCommit, a, errno);
        if (r == 0) r = objcode::kMissing;
    }
    return r;
}
