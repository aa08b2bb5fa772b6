#include "data/cddbconnection_pg.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <libpq-fe.h>

#include "data/cddbconnection_pgcache.h"
#include "data/q5appcontext.h"
#include "data/q5dbcodes.h"
#include "platform/pwait.h"
#include "util/comlog.h"
#include "util/comtext.h"
#include "util/comtime.h"

namespace {

CdDBConnection_PG* g_current = nullptr;

const int kDefaultRetries = 5;
const int kDefaultWaitSec = 10;
const int kPortSize = 32;
const int kTimeoutCommandSize = 128;
const int kSqlStateTextLimit = 2044;
const int kLongSqlLimit = 7000;        // "DB access" lines cut longer texts
const int kLongSqlCut = 6999;
const int kNumberTextSize = 16;

// How long a cancel request may take when the server has stopped answering:
// one that does not get through by then is left to itself.
const int kCancelWaitMs = 2000;
const int kCancelErrorSize = 256;
// Keep-alive probes of a session: the first after half the statement
// time-out of silence, then kKeepAliveCount more a sixth of it apart, so a
// peer that has gone is found about one time-out after it went quiet.
const int kKeepAliveCount = 3;
const int kKeepAliveIdleMaxSec = 60;
const int kKeepAliveIntervalMaxSec = 30;
// Unacknowledged data may wait this much longer than a round trip before
// the system gives the connection up: the connection's own deadline comes
// first and reports the time-out.
const int kUserTimeoutExtraMs = 5000;

// libpq result status values kept in `status_`.
const int kResultCommandOk = PGRES_COMMAND_OK;
const int kResultTuplesOk = PGRES_TUPLES_OK;

// Retryable connect failures, after which `status_` holds one of these.
const int kStatusTimeout = 11;
const int kStatusTooMany = -911;

// The server's refusals of a connection for want of a free slot: none at
// all, none for the role (the rest are reserved for superusers or for a
// role of reserved connections), or the role's own connection limit
// reached. Each is waited for as a connect that timed out.
const char* const kFullServerTexts[] = {
    "orry, too many clients already",
    "connection limit exceeded",
    "remaining connection slots are reserved",
    "too many connections for role",
};

// Error numbers of the SQLSTATEs the program tells apart.
const int kErrDuplicate = 2601;
const int kErrNull = 515;
const int kErrRange = 8115;
const int kErrTooLong = 8152;
const int kErrForeignKey = 547;
const int kErrSyntax = 170;
const int kErrUndefined = 7601;
const int kErrDeadlock = dbcode::kStatusDeadlock;
const int kErrRepertoire = 10000000;
const int kErrCancelled = 57014;
const int kErrAmbiguous = 264;
const int kErrXml = 9436;
const int kErrColumns = 54011;

// The SQLSTATE of a cancelled statement; a round trip past its deadline is
// reported with it.
const char kStateCancelled[] = "57014";

struct StateEntry {
    const char* sqlState;
    int number;
};

const StateEntry kStateTable[] = {
    {"23505", kErrDuplicate}, {"23502", kErrNull},       {"22004", kErrNull},
    {"22003", kErrRange},     {"22026", kErrTooLong},    {"22001", kErrTooLong},
    {"23503", kErrForeignKey}, {"42601", kErrSyntax},    {"42883", kErrUndefined},
    {"42704", kErrUndefined}, {"40P01", kErrDeadlock},   {"22021", kErrRepertoire},
    {kStateCancelled, kErrCancelled}, {"42701", kErrAmbiguous},  {"2200N", kErrXml},
    {"54011", kErrColumns},
};

const char kStars[] = "******************************\n";

using ResultPtr = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// Owns a result of PQexec until the end of the scope.
ResultPtr Hold(PGresult* r) { return ResultPtr(r, PQclear); }

// The com-log error block of a failed server call.
void LogErrorBlock(const char* error, const char* message) {
    comLog("%s", kStars);
    comLog("Error      [%s]\n", error);
    comLog("ErrorMsg   [%s]\n", message);
    comLog("%s", kStars);
}

bool StartsWith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The server's DETAIL field can quote the values of the row or key that a
// statement touched ("Failing row contains (...)", "Key (...)=(...)"), and
// those may be stored passwords, tokens or keys that the program only ever
// sends as statement parameters. The error text, the error block and every
// diagnostic line that quotes them keep the message without that field; its
// other fields (the primary text, position, HINT, CONTEXT, ...) stay.
std::string WithoutDetail(const char* message) {
    static const char* const kLabels[] = {"HINT:  ",     "QUERY:  ", "CONTEXT:  ", "LOCATION:  ",
                                          "STATEMENT:  ", "LINE ",    "ERROR:  ",   "FATAL:  ",
                                          "PANIC:  ",    "WARNING:  ", "NOTICE:  ", nullptr};
    std::string out;
    bool skipping = false;
    for (const char* line = message; *line;) {
        const char* end = strchr(line, '\n');
        size_t len = end ? static_cast<size_t>(end - line) + 1 : strlen(line);
        if (StartsWith(line, "DETAIL:  ")) {
            skipping = true;
        } else if (skipping) {
            for (const char* const* l = kLabels; *l; ++l)
                if (StartsWith(line, *l)) skipping = false;
        }
        if (!skipping) out.append(line, len);
        line += len;
    }
    return out;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

int ConfigInt(Q5AppContext* app, const char* key, int fallback) {
    if (!app) return fallback;
    const char* v = app->GetConfigText(key);
    if (!v || !*v) return fallback;
    return atoi(v);
}

// Seconds to the milliseconds of "SET statement_timeout", in 64 bits and
// clamped to the int range of the command's "%d".
int TimeoutMs(int seconds) {
    int64_t ms = static_cast<int64_t>(seconds) * 1000;
    if (ms > INT_MAX) return INT_MAX;
    if (ms < INT_MIN) return INT_MIN;
    return static_cast<int>(ms);
}

}  // namespace

void CdDBConnection_PG::ConnDeleter::operator()(pg_conn* conn) const { PQfinish(conn); }

void CdDBConnection_PG::ResultDeleter::operator()(pg_result* result) const { PQclear(result); }

CdDBConnection_PG* CdDBConnection_PG::Current() { return g_current; }

CdDBConnection_PG::CdDBConnection_PG() : cache_(std::make_unique<StatementCache>(kStatementCacheSize)) {
    Q5AppContext* app = q5App();
    connectRetries_ = ConfigInt(app, "retrycnt", kDefaultRetries);
    connectWaitSec_ = ConfigInt(app, "retrytim", kDefaultWaitSec);
    const char* errlog = app ? app->GetConfigText("errlogfname") : nullptr;
    slowWarning_ = errlog && *errlog && strstr(errlog, "longtime") != nullptr;
}

CdDBConnection_PG::~CdDBConnection_PG() {
    Close();
    if (g_current == this) g_current = nullptr;
}

void CdDBConnection_PG::MakeCurrent() { g_current = this; }

void CdDBConnection_PG::ReleaseResult() { pgResult_.reset(); }

int CdDBConnection_PG::ClearResult() {
    ReleaseResult();
    return 0;
}

int CdDBConnection_PG::ClearResultInline() { return ClearResult(); }

void CdDBConnection_PG::FollowServerTransaction() {
    if (!pgConn_) return;
    switch (PQtransactionStatus(pgConn_.get())) {
    case PQTRANS_IDLE:
        inTransaction_ = false;
        break;
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR:
    case PQTRANS_ACTIVE:
        inTransaction_ = true;
        break;
    default:
        break;  // unknown: the connection is gone, nothing to follow
    }
}

int CdDBConnection_PG::EnsureStandardStrings() {
    const char* value = PQparameterStatus(pgConn_.get(), "standard_conforming_strings");
    if (value && strcmp(value, "on") == 0) return 0;
    ResultPtr r = Hold(Exec("SET standard_conforming_strings TO on",
                            DeadlineAfter(int64_t{ConnectTimeoutSec()} * 1000)));
    if (pastDeadline_) return -1;
    status_ = PQresultStatus(r.get());
    if (status_ == kResultCommandOk) return 0;
    MapError(r.get());
    return -1;
}

int CdDBConnection_PG::ConnectTimeoutSec() const {
    return connectWaitSec_ > 0 ? connectWaitSec_ : kDefaultConnectTimeoutSec;
}

int64_t CdDBConnection_PG::WaitLimitMs(int timeoutSec) {
    if (timeoutSec <= 0) return 0;
    int64_t ms = int64_t{timeoutSec} * 1000;
    int64_t margin = ms / 2;
    const int64_t kMinMarginMs = 1000, kMaxMarginMs = 30000;
    return ms + (margin < kMinMarginMs ? kMinMarginMs : margin > kMaxMarginMs ? kMaxMarginMs : margin);
}

int CdDBConnection_PG::Open(const char* user, const char* password, const char* host,
                            const char* dbname, const char* port, int statementTimeoutSec) {
    if (!user || !password || !host || !dbname) return dbcode::kMissingArgument;
    if (pgConn_) EndSessionForOpen();
    closedByCaller_ = false;
    int64_t start = traceFile_[0] ? comNowMsec() : 0;

    // Each value is its own keyword's value: no configured text can add or
    // change another connection parameter.
    char portText[kPortSize] = "";
    if (port && *port && comIsInteger(port)) {
        snprintf(portText, sizeof portText, "%s", port);
        comTrimRight(portText);
    }
    // A connect time-out of 0 would be no limit: the pause between attempts
    // stays as configured, the wait of each attempt does not.
    char waitText[kNumberTextSize];
    snprintf(waitText, sizeof waitText, "%d", ConnectTimeoutSec());
    // Keep-alives and the user time-out follow the statement time-out; with
    // none, only the system's own keep-alive rules apply.
    char idleText[kNumberTextSize], intervalText[kNumberTextSize], countText[kNumberTextSize],
        userTimeoutText[kNumberTextSize];
    bool timed = statementTimeoutSec > 0;
    if (timed) {
        snprintf(idleText, sizeof idleText, "%d", Clamp(statementTimeoutSec / 2, 1, kKeepAliveIdleMaxSec));
        snprintf(intervalText, sizeof intervalText, "%d",
                 Clamp(statementTimeoutSec / 6, 1, kKeepAliveIntervalMaxSec));
        snprintf(countText, sizeof countText, "%d", kKeepAliveCount);
        int64_t userTimeout = WaitLimitMs(statementTimeoutSec) + kUserTimeoutExtraMs;
        snprintf(userTimeoutText, sizeof userTimeoutText, "%lld",
                 static_cast<long long>(userTimeout > INT_MAX ? INT_MAX : userTimeout));
    }
    const char* keys[] = {"host", "dbname", "password", "user", "connect_timeout", "keepalives",
                          "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                          "port", nullptr};
    const char* values[] = {host, dbname, password, user, waitText, "1",
                            timed ? idleText : nullptr, timed ? intervalText : nullptr,
                            timed ? countText : nullptr, timed ? userTimeoutText : nullptr,
                            portText[0] ? portText : nullptr, nullptr};
    // libpq ends the list at the first null key; a value left null drops
    // its key here.
    const char* usedKeys[sizeof keys / sizeof keys[0]];
    const char* usedValues[sizeof keys / sizeof keys[0]];
    size_t used = 0;
    for (size_t i = 0; keys[i]; ++i) {
        if (!values[i]) continue;
        usedKeys[used] = keys[i];
        usedValues[used] = values[i];
        ++used;
    }
    usedKeys[used] = nullptr;
    usedValues[used] = nullptr;

    statementTimeoutWanted_ = statementTimeoutSec;
    statementTimeoutDefault_ = statementTimeoutSec;
    statementTimeoutSet_ = -1;
    cache_->Clear();
    cacheOn_ = !SqlTraceSwitchOn(q5App());

    for (int attempt = 0; attempt < connectRetries_;) {
        Attempt a = Connect(usedKeys, usedValues);
        if (a == Attempt::kNoHandle) return dbcode::kConnectFailed;
        if (a == Attempt::kOpen) {
            Trace(this, "DB open", start, nullptr);
            return 0;
        }
        if (a == Attempt::kFailed) break;
        ++attempt;
        if (attempt < connectRetries_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(int64_t{connectWaitSec_} * 1000));
        }
    }
    Trace(this, "DB open error", start, nullptr);
    pgConn_.reset();
    return (status_ == kStatusTimeout || status_ == kStatusTooMany) ? dbcode::kConnectRetriesFailed
                                                                   : dbcode::kConnectFailed;
}

CdDBConnection_PG::Attempt CdDBConnection_PG::Connect(const char* const* keys,
                                                      const char* const* values) {
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    if (!conn) return Attempt::kNoHandle;
    pgConn_.reset(conn);
    MakeCurrent();
    status_ = PQstatus(conn);
    if (status_ != CONNECTION_BAD) return SetUpSession() == 0 ? Attempt::kOpen : Attempt::kFailed;

    // Refused: only a time-out or a full server is worth another attempt.
    // The handle goes without the caller's Close: a transaction lost with an
    // earlier session stays to be reported.
    MapError(nullptr);
    Disconnect(traceFile_[0] ? comNowMsec() : 0);
    bool timeout = strstr(errorText_, "timeout expired") != nullptr;
    bool tooMany = false;
    for (const char* text : kFullServerTexts) tooMany = tooMany || strstr(errorText_, text) != nullptr;
    if (!timeout && !tooMany) return Attempt::kFailed;
    status_ = timeout ? kStatusTimeout : kStatusTooMany;
    return Attempt::kRetry;
}

int CdDBConnection_PG::SetUpSession() {
    // Requests are sent without blocking, so that no wait escapes the
    // deadlines of the round trips.
    if (PQsetnonblocking(pgConn_.get(), 1) != 0) {
        MapError(nullptr);
        return -1;
    }
    pastDeadline_ = false;
    ResultPtr r = Hold(Exec("SET client_encoding TO UTF8", DeadlineAfter(int64_t{ConnectTimeoutSec()} * 1000)));
    if (pastDeadline_) return -1;
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        MapError(r.get());
        return -1;
    }
    r.reset();
    if (EnsureStandardStrings() != 0) return -1;
    PQsetNoticeProcessor(pgConn_.get(), &CdDBConnection_PG::NoticeProcessor, nullptr);
    return 0;
}

void CdDBConnection_PG::EndSessionForOpen() {
    // The session is ended as Close ends it; a transaction that went with an
    // earlier session (no work has begun on this one since) is the caller's
    // to hear of at the next Commit, whatever Open meets.
    const bool lost = lostTransaction_;
    Close();
    lostTransaction_ = lost;
}

int CdDBConnection_PG::Close() {
    if (!pgConn_) return 0;
    int64_t start = traceFile_[0] ? comNowMsec() : 0;
    MakeCurrent();
    ClearResult();
    sessionLocks_.clear();  // they end with the session
    Rollback(0);
    // A rollback past its deadline has closed the connection already.
    if (pgConn_) Disconnect(start);
    lostTransaction_ = false;  // the caller gave the transaction up
    closedByCaller_ = true;
    return 0;
}

void CdDBConnection_PG::Disconnect(int64_t start) {
    EndTransaction(TransactionEnd::kRolledBack);  // a transaction left open ends with its session
    sessionLocks_.clear();                        // and so does every lock of the session
    pgResult_.reset();
    pgConn_.reset();
    if (inTransaction_) lostTransaction_ = true;
    // A new session starts outside a transaction, with the server's time-out
    // and no prepared statement, whatever the last one left.
    inTransaction_ = false;
    statementTimeoutSet_ = -1;
    cache_->Clear();
    Trace(this, "DB close", start, nullptr);
}

void CdDBConnection_PG::CloseIfSessionGone() {
    if (!pgConn_ || PQstatus(pgConn_.get()) != CONNECTION_BAD) return;
    // The error text still tells why: the failed call mapped it.
    Disconnect(traceFile_[0] ? comNowMsec() : 0);
}

void CdDBConnection_PG::GiveUpOnServer(int64_t waitedMs) {
    // The cancel comes from a connection of its own, which a server that is
    // gone may never answer: it gets a moment, then goes on alone.
    if (PGcancel* raw = PQgetCancel(pgConn_.get())) {
        std::shared_ptr<PGcancel> cancel(raw, PQfreeCancel);
        platform::RunBounded(
            [cancel] {
                char error[kCancelErrorSize];
                PQcancel(cancel.get(), error, sizeof error);
            },
            kCancelWaitMs);
    }
    char message[kErrorTextSize];
    snprintf(message, sizeof message,
             "no answer from the server for %lld ms: statement cancelled, connection closed\n",
             static_cast<long long>(waitedMs));
    snprintf(sqlState_, sizeof sqlState_, "%s", kStateCancelled);
    char text[kErrorTextSize];
    snprintf(text, sizeof text, "[%s]:%s", kStateCancelled, message);
    SetErrorText(text);
    status_ = kErrCancelled;
    LogErrorBlock(kStateCancelled, message);
    pastDeadline_ = true;
    Disconnect(traceFile_[0] ? comNowMsec() : 0);
}

void CdDBConnection_PG::MapError(const pg_result* failed) {
    const char* state = nullptr;
    if (failed) {
        state = PQresultErrorField(failed, PG_DIAG_SQLSTATE);
        snprintf(sqlState_, sizeof sqlState_, "%s", state ? state : "");
    }
    const char* raw = pgConn_ ? PQerrorMessage(pgConn_.get()) : "";
    const std::string shown = AsOneOffText(WithoutDetail(raw ? raw : ""));
    const char* message = shown.c_str();
    if (state) {
        char text[kErrorTextSize];
        snprintf(text, sizeof text, "[%.*s]:%s", kSqlStateTextLimit, state, message);
        SetErrorText(text);
    } else {
        SetErrorText(message);
    }
    if (state) {
        for (const StateEntry& e : kStateTable) {
            if (strcmp(e.sqlState, state) == 0) {
                status_ = e.number;
                break;
            }
        }
    }
    if (status_ != kErrNull && status_ != kErrForeignKey && status_ != kErrDuplicate &&
        status_ != kErrRange && status_ != kErrTooLong) {
        LogErrorBlock(state ? state : "", message);
    }
}

int CdDBConnection_PG::RunSessionCommand(const char* sql) {
    Trace(this, sql, 0, nullptr);
    ResultPtr r = Hold(Exec(sql, StatementDeadline()));
    if (pastDeadline_) return dbcode::kSessionCommand;
    status_ = PQresultStatus(r.get());
    if (status_ == kResultCommandOk) return 0;
    MapError(r.get());
    return dbcode::kSessionCommand;
}

int CdDBConnection_PG::BeginTransaction() {
    if (inTransaction_) return 0;
    // New work on this session (a lost transaction leaves none open): the
    // transaction that went with an earlier one is not what the next Commit
    // ends, whether this work begins a transaction or commits itself.
    if (transactionControlOff_) {
        lostTransaction_ = false;
        return 0;
    }
    if (!pgConn_) return dbcode::kNotConnected;
    MakeCurrent();
    Trace(this, "TranBegin", 0, nullptr);
    PGresult* r = Exec("BEGIN", StatementDeadline());
    if (PQresultStatus(r) == PGRES_COMMAND_OK) {
        if (stepHook_) stepHook_("BeginTransaction", 0, 0, nullptr);
        PQclear(r);
        inTransaction_ = true;
        lostTransaction_ = false;
        return 0;
    }
    return FailTransactionCommand(r, "BeginTransaction", dbcode::kBeginFailed);
}

int CdDBConnection_PG::FailTransactionCommand(pg_result* r, const char* step, int code) {
    // A SELECT result read across the command stays open. Past the deadline
    // the state of the time-out is already noted.
    ResultPtr failed = Hold(r);
    if (!pastDeadline_) {
        status_ = PQresultStatus(r);
        MapError(r);
    }
    if (stepHook_) stepHook_(step, code, status_, errorText_);
    return code;
}

int CdDBConnection_PG::Commit() {
    int rc = CommitTransaction();
    if (sessionLocksStay_ == 0) ReleaseSessionLocks();
    return rc;
}

int CdDBConnection_PG::CommitTransaction() {
    if (lostTransaction_) return FailLostCommit();
    if (!pgConn_) return dbcode::kNotConnected;
    if (!inTransaction_ || transactionControlOff_) return 0;
    MakeCurrent();
    Trace(this, "commit", 0, nullptr);
    commitInFlight_ = true;  // transaction-end hooks: a lost answer leaves the end unknown
    PGresult* r = Exec("COMMIT", StatementDeadline());
    commitInFlight_ = false;
    bool reached = r != nullptr;
    int rc = 0;
    if (PQresultStatus(r) == PGRES_COMMAND_OK && strcmp(PQcmdStatus(r), "ROLLBACK") != 0) {
        if (stepHook_) stepHook_("commit", 0, 0, nullptr);
        PQclear(r);
    } else if (PQresultStatus(r) == PGRES_COMMAND_OK) {
        char code[16];
        snprintf(code, sizeof code, "%d", dbcode::kCommitRolledBack);
        LogErrorBlock(code, "commit process is rollback");
        if (stepHook_) stepHook_("commit", dbcode::kCommitRolledBack, 0, nullptr);
        PQclear(r);
        rc = dbcode::kCommitRolledBack;
    } else {
        rc = FailTransactionCommand(r, "commit", dbcode::kCommitFailed);
    }
    // The server's state decides: a commit that failed or was turned into a
    // rollback has ended the transaction there, and the next changing
    // statement must begin a new one.
    if (reached) FollowServerTransaction();
    // Work that was to follow the COMMIT and failed is reported by it.
    int after = EndTransaction(CommitEnd(rc, reached));
    if (rc == 0) rc = after;
    // A COMMIT that lost the session (given up, or found it gone) has told
    // the caller: nothing is left for a later Commit to report.
    CloseIfSessionGone();
    lostTransaction_ = false;
    return rc;
}

CdDBConnection::TransactionEnd CdDBConnection_PG::CommitEnd(int rc, bool reached) const {
    if (rc == 0) return TransactionEnd::kCommitted;
    if (rc == dbcode::kCommitRolledBack) return TransactionEnd::kRolledBack;
    // A refused COMMIT on a sound connection has ended the transaction on
    // the server; without an answer only the server knows.
    bool answered = reached && pgConn_ && PQstatus(pgConn_.get()) == CONNECTION_OK && !inTransaction_;
    return answered ? TransactionEnd::kRolledBack : TransactionEnd::kUnknown;
}

int CdDBConnection_PG::FailLostCommit() {
    // The work went with its session: the error text still tells why.
    lostTransaction_ = false;
    if (stepHook_) stepHook_("commit", dbcode::kCommitFailed, status_, errorText_);
    return dbcode::kCommitFailed;
}

int CdDBConnection_PG::Rollback(int hookArgument) {
    int rc = RollbackTransaction(hookArgument);
    if (sessionLocksStay_ == 0) ReleaseSessionLocks();
    return rc;
}

void CdDBConnection_PG::ReleaseSessionLocks() {
    // Taken first: a session given up on the way forgets the rest.
    std::vector<SessionLock> locks = std::move(sessionLocks_);
    sessionLocks_.clear();
    // What the caller's last failure left in the error text, status and
    // SQLSTATE stays: a release is none of the caller's statements, also
    // one given up past its deadline (which closed the connection).
    const int status = status_;
    const std::string error = errorText_;
    const std::string state = sqlState_;
    for (const SessionLock& lock : locks) {
        if (!pgConn_ || PQstatus(pgConn_.get()) != CONNECTION_OK) break;
        MakeCurrent();
        Trace(this, lock.releaseSql.c_str(), 0, nullptr);
        const char* values[] = {lock.param.c_str()};
        PQclear(Await(PQsendQueryParams(pgConn_.get(), lock.releaseSql.c_str(), 1, nullptr, values, nullptr,
                                        nullptr, 0),
                      StatementDeadline()));
        if (pastDeadline_) break;
        CloseIfSessionGone();
    }
    status_ = status;
    SetErrorText(error.c_str());
    snprintf(sqlState_, sizeof sqlState_, "%s", state.c_str());
}

int CdDBConnection_PG::RollbackTransaction(int hookArgument) {
    lostTransaction_ = false;  // what went with its session is rolled back there
    if (!pgConn_) return closedByCaller_ ? 0 : dbcode::kNotConnected;
    if (!inTransaction_ || transactionControlOff_) return 0;
    MakeCurrent();
    Trace(this, "rollback", 0, nullptr);
    PGresult* r = Exec("ROLLBACK", StatementDeadline());
    lostTransaction_ = false;  // nor one given up on the way
    bool reached = r != nullptr;
    int rc = 0;
    if (PQresultStatus(r) == PGRES_COMMAND_OK) {
        if (stepHook_) stepHook_("rollback", 0, hookArgument, nullptr);
        PQclear(r);
    } else {
        rc = FailTransactionCommand(r, "rollback", dbcode::kRollbackFailed);
    }
    if (reached) FollowServerTransaction();
    EndTransaction(TransactionEnd::kRolledBack);  // no COMMIT was sent: nothing of it stays
    CloseIfSessionGone();
    lostTransaction_ = false;  // a session gone on the way took the work with it
    return rc;
}

int CdDBConnection_PG::DriverCodeFor(bool plainSelect) const {
    switch (status_) {
    case kErrSyntax: return dbcode::kSyntax;
    case kErrNull: return dbcode::kNullNotAllowed;
    case kErrForeignKey: return dbcode::kForeignKey;
    case kErrDeadlock: return dbcode::kDeadlock;
    case kErrDuplicate: return dbcode::kDuplicateKey;
    case kErrUndefined: return dbcode::kUndefinedObject;
    case kErrRange: return dbcode::kNumericRange;
    case kErrTooLong: return dbcode::kStringTooLong;
    case kErrXml: return dbcode::kBadXml;
    case kErrColumns: return dbcode::kTooManyColumns;
    case kErrCancelled: return plainSelect ? dbcode::kTimeoutSelect : dbcode::kTimeoutChange;
    case kErrRepertoire: return dbcode::kBadCharacter;
    default: return 0;  // not a mapped number
    }
}

CdDBConnection_PG::StatementKind CdDBConnection_PG::KindOf(const char* sql) {
    StatementKind kind;
    size_t len = strlen(sql);
    kind.select = StartsWith(sql, "select ") || StartsWith(sql, "SELECT ");
    kind.forUpdate = kind.select && len > 10 && strcasecmp(sql + len - 10, "for update") == 0;
    return kind;
}

void CdDBConnection_PG::SendStatementTimeout() {
    int wanted = statementTimeoutWanted_ >= 0 ? statementTimeoutWanted_
                 : statementTimeoutDefault_ > 0 ? statementTimeoutDefault_
                                                : -1;
    if (wanted == statementTimeoutSet_) return;
    if (wanted >= 0) {
        char command[kTimeoutCommandSize];
        snprintf(command, sizeof command, "SET statement_timeout TO %d", TimeoutMs(wanted));
        if (RunSessionCommand(command) == 0) statementTimeoutSet_ = wanted;
    } else if (statementTimeoutSet_ > 0) {
        if (RunSessionCommand("RESET statement_timeout") == 0) statementTimeoutSet_ = -1;
    }
}

int CdDBConnection_PG::BindValues(const char* firstParam, const char* const* params,
                                  int paramCount, const char** values) {
    int n = 0;
    if (firstParam) values[n++] = firstParam;
    for (int i = 0; i < paramCount; ++i) {
        const char* p = params[i];
        values[n++] = (p && *p) ? p : nullptr;
    }
    return n;
}

int CdDBConnection_PG::Execute(const char* sql, const char* firstParam, void* /*reserved*/,
                               const char* const* params, int paramCount) {
    affectedRows_ = 0;
    if (!pgConn_) return dbcode::kNotConnected;
    if (!sql) return dbcode::kMissingArgument;
    if (paramCount < 0 || (paramCount > 0 && !params)) return dbcode::kMissingArgument;
    if ((firstParam ? 1 : 0) + paramCount > kMaxParams) return dbcode::kMissingArgument;
    MakeCurrent();
    int64_t start = (slowWarning_ || traceFile_[0]) ? comNowMsec() : 0;

    currentRow_ = 0;
    ClearResult();
    pastDeadline_ = false;
    SendStatementTimeout();
    if (!pastDeadline_) DeallocateDeferred();

    StatementKind kind = KindOf(sql);
    bool ownTransaction = false;
    if (!pastDeadline_ && kind.BeginsTransaction()) {
        bool before = inTransaction_;
        int rc = BeginTransaction();
        if (rc != 0 && !pastDeadline_) {
            CloseIfSessionGone();
            return rc;
        }
        ownTransaction = !before && inTransaction_;
    }
    // The server stopped answering before the statement could be sent.
    if (pastDeadline_) return FailedStatementCode(sql, kind.PlainSelect());

    const char* values[kMaxParams];
    int n = BindValues(firstParam, params, paramCount, values);
    int rc = FinishStatement(sql, Send(sql, n, values, ownTransaction), start, firstParam, kind);
    if (rc == 0) FollowSavepoint(sql);
    // A session that the server or the network ended is closed here, as one
    // given up on: the next comDBOpen connects anew.
    CloseIfSessionGone();
    return rc;
}

int CdDBConnection_PG::FinishStatement(const char* sql, PGresult* r, int64_t start, const char* firstParam,
                                       StatementKind kind) {
    if (!r) {
        if (pastDeadline_) {
            TraceStatement(sql, start, firstParam);
            return FailedStatementCode(sql, kind.PlainSelect());
        }
        Trace(this, sql, start, firstParam);
        MapError(nullptr);
        return OtherFailure(sql, INT_MAX);
    }
    pgResult_.reset(r);
    status_ = PQresultStatus(r);
    bool ok = status_ == kResultCommandOk || status_ == kResultTuplesOk;
    if (ok && !kind.select) {
        int rc = FinishChange(sql, start);
        if (rc != 0) return rc;
    } else if (!ok) {
        MapError(r);
        ReleaseResult();
    }

    TraceStatement(sql, start, firstParam);
    return ok ? 0 : FailedStatementCode(sql, kind.PlainSelect());
}

int CdDBConnection_PG::FinishChange(const char* sql, int64_t start) {
    affectedRows_ = atoi(PQcmdTuples(pgResult_.get()));
    if (StartsWith(sql, "update ") || StartsWith(sql, "UPDATE ") || StartsWith(sql, "delete ") ||
        StartsWith(sql, "DELETE ")) {
        if (stepHook_) stepHook_(sql, 0, affectedRows_, nullptr);
        if (affectedRows_ == 0) {
            Trace(this, sql, start, nullptr);
            ReleaseResult();
            return dbcode::kNoRowTouched;
        }
    } else if (stepHook_) {
        stepHook_(sql, 0, 0, nullptr);
    }
    ReleaseResult();
    return 0;
}

void CdDBConnection_PG::TraceStatement(const char* sql, int64_t start, const char* firstParam) {
    Trace(this, sql, start, firstParam);
    if (slowWarning_ && start != 0) {
        long long elapsed = static_cast<long long>(comNowMsec() - start);
        if (elapsed >= kSlowStatementMs) comLog("[WARN] %lld \"%s\"\n", elapsed, sql);
    }
}

int CdDBConnection_PG::FailedStatementCode(const char* sql, bool plainSelect) {
    int code = DriverCodeFor(plainSelect);
    if (code != 0) {
        if (stepHook_) stepHook_(sql, code, status_, errorText_);
        return code;
    }
    return OtherFailure(sql, strlen(sql) > static_cast<size_t>(kLongSqlLimit) ? kLongSqlCut : INT_MAX);
}

int CdDBConnection_PG::OtherFailure(const char* sql, int sqlLimit) {
    comLog("DB access:sql[%.*s]sts[%d]err[%s]\n", sqlLimit, sql, status_, errorText_);
    if (stepHook_) stepHook_(sql, dbcode::kOtherFailure, status_, errorText_);
    return dbcode::kOtherFailure;
}

int CdDBConnection_PG::GetFieldCount() const { return pgResult_ ? PQnfields(pgResult_.get()) : 0; }

int CdDBConnection_PG::GetFieldName(char* buffer, int bufferSize, int index) {
    if (!pgResult_) return dbcode::kNotConnected;
    if (!buffer || bufferSize < 1) return dbcode::kMissingArgument;
    if (index < 0 || index >= PQnfields(pgResult_.get())) return dbcode::kBadFieldNumber;
    const char* name = PQfname(pgResult_.get(), index);
    if (!name) return dbcode::kBadFieldNumber;
    snprintf(buffer, static_cast<size_t>(bufferSize), "%s", name);
    return 0;
}

int CdDBConnection_PG::GetValue(std::unique_ptr<char[]>& out, int index) {
    out.reset();
    if (!pgResult_) return dbcode::kNotConnected;
    if (currentRow_ < 0 || currentRow_ >= PQntuples(pgResult_.get()) || index < 0 ||
        index >= PQnfields(pgResult_.get())) {
        return dbcode::kBadColumn;
    }
    if (PQgetisnull(pgResult_.get(), currentRow_, index)) return 0;
    const char* v = PQgetvalue(pgResult_.get(), currentRow_, index);
    if (!v) return dbcode::kBadColumn;
    size_t len = static_cast<size_t>(PQgetlength(pgResult_.get(), currentRow_, index));
    char* copy = new (std::nothrow) char[len + 1];
    if (!copy) return dbcode::kNoMemory;
    memcpy(copy, v, len);
    copy[len] = '\0';
    out.reset(copy);
    return 0;
}

int CdDBConnection_PG::GetValueByName(std::unique_ptr<char[]>& out, const char* name) {
    out.reset();
    if (!pgResult_) return dbcode::kNotConnected;
    if (!name) return dbcode::kMissingArgument;
    if (currentRow_ >= PQntuples(pgResult_.get())) return dbcode::kNoRowOrColumn;
    char lower[kColumnNameSize];
    size_t n = strnlen(name, sizeof lower - 1);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    lower[n] = '\0';
    int fields = PQnfields(pgResult_.get());
    for (int i = 0; i < fields; ++i) {
        const char* column = PQfname(pgResult_.get(), i);
        if (strcmp(column ? column : "", lower) == 0) return GetValue(out, i);
    }
    return dbcode::kNoRowOrColumn;
}

int CdDBConnection_PG::GetValueByIndex(std::unique_ptr<char[]>& out, int index, int* type) {
    out.reset();
    if (!pgResult_) return dbcode::kNotConnected;
    if (currentRow_ >= PQntuples(pgResult_.get())) return dbcode::kNoRowOrColumn;
    if (index < 0 || index >= PQnfields(pgResult_.get())) return dbcode::kBadColumn;
    const Oid kByteaOid = 17, kTextOid = 25, kNumericOid = 1700;
    Oid oid = PQftype(pgResult_.get(), index);
    if (oid == kByteaOid) return dbcode::kBadColumn;
    if (type) *type = oid == kTextOid ? 2 : oid == kNumericOid ? 1 : 0;
    return GetValue(out, index);
}

int CdDBConnection_PG::NextRow() {
    ++currentRow_;
    return 0;
}

bool CdDBConnection_PG::IsEnd() const {
    return !pgResult_ || currentRow_ >= PQntuples(pgResult_.get());
}

bool CdDBConnection_PG::IsUndefinedTable() const { return strcmp(sqlState_, "42P01") == 0; }

bool CdDBConnection_PG::IsDuplicateTable() const { return strcmp(sqlState_, "42P07") == 0; }
