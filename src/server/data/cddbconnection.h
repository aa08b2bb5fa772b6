// The database connection: one object per process, created and owned by the
// application object, through which every database access runs.
//
// CdDBConnection hides the retrying connect, the statement time-out (sent only
// when it changes), the automatic transaction (BEGIN before the first changing
// statement; the caller commits or rolls back) and the translation of server
// errors into the driver codes of q5dbcodes.h. Its implementation over libpq
// is CdDBConnection_PG (cddbconnection_pg.h).
//
// Statements go one at a time as text with text parameters ($1, $2, ...); the
// result of the last SELECT stays in the connection until the next statement
// or a clear, and its rows are read through a current-row cursor. All int
// operations return 0 or a negative driver code.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Q5AppContext;

class CdDBConnection {
public:
    // Told the outcome of BEGIN, COMMIT, ROLLBACK and of each statement:
    // (step name or SQL text, code, status or hook value, error text or null).
    using StepHook = std::function<void(const char*, int, int, const char*)>;
    // Called with the text of every trace event.
    using StatementHook = std::function<void(const char*)>;
    // Called after the statement hook with the text and the elapsed ms.
    using TimingHook = std::function<void(const char*, int64_t)>;
    // How the caller's transaction ended: its COMMIT succeeded; it was rolled
    // back (ROLLBACK, a COMMIT that failed or was turned into a rollback, the
    // connection lost or closed before any COMMIT was sent); or a COMMIT was
    // sent and the connection was lost before its answer, so that only the
    // server knows.
    enum class TransactionEnd { kCommitted, kRolledBack, kUnknown };
    using TransactionEndHook = std::function<void(TransactionEnd)>;
    // The same with a result: 0, or the failure code of work that a COMMIT
    // which succeeded was to be followed by.
    using TransactionEndCheck = std::function<int(TransactionEnd)>;

    static constexpr int kErrorTextSize = 2048;
    static constexpr int kTraceFileSize = 512;

    CdDBConnection() = default;
    CdDBConnection(const CdDBConnection&) = delete;
    CdDBConnection& operator=(const CdDBConnection&) = delete;
    virtual ~CdDBConnection() = default;

    virtual int Open(const char* user, const char* password, const char* host,
                     const char* dbname, const char* port, int statementTimeoutSec) = 0;
    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool HasResult() const = 0;
    // firstParam (or null) is $1; the paramCount texts of params follow.
    // The third argument is ignored.
    virtual int Execute(const char* sql, const char* firstParam, void* reserved,
                        const char* const* params, int paramCount) = 0;
    // Runs sql once for each of count parameter lists, in order, as Execute
    // would with each: list i is the paramCount texts at params + i *
    // paramCount, its first text bound as firstParam, the others as params.
    // Stops at the first statement that does not give 0 and returns its
    // code, with its index in *failedAt; 0 and count when all gave 0.
    // paramCount is at least 1. This one runs them one at a time.
    virtual int ExecuteEach(const char* sql, const char* const* params, int paramCount, int count,
                            int* failedAt);
    virtual int GetFieldCount() const = 0;
    virtual int GetFieldName(char* buffer, int bufferSize, int index) = 0;
    // out receives a copy of the value, or null for SQL NULL.
    virtual int GetValueByName(std::unique_ptr<char[]>& out, const char* name) = 0;
    // type (when given): 2 text, 1 numeric, 0 any other column type.
    virtual int GetValueByIndex(std::unique_ptr<char[]>& out, int index, int* type) = 0;
    virtual int NextRow() = 0;
    virtual bool IsEnd() const = 0;
    virtual int ClearResult() = 0;
    virtual int Commit() = 0;
    virtual int Rollback(int hookArgument) = 0;
    virtual bool IsUndefinedTable() const = 0;
    virtual bool IsDuplicateTable() const = 0;
    virtual bool ReservedCheck() const { return false; }

    virtual int GetStatus() const { return status_; }
    virtual const char* GetErrorText() const { return errorText_; }
    virtual int GetStatementTimeout() const { return statementTimeoutWanted_; }
    virtual void SetStatementTimeout(int seconds) { statementTimeoutWanted_ = seconds; }
    virtual void ResetStatementTimeout() { statementTimeoutWanted_ = statementTimeoutDefault_; }
    virtual int GetAffectedRows() const { return affectedRows_; }
    virtual bool IsTransactionControlOn() const { return !transactionControlOff_; }

    // Accessors of the state that the statement helpers and the frame set.
    bool IsInTransaction() const { return inTransaction_; }
    // The caller's transaction went with a session that closed while it was
    // open (a server given up, a session the server or the network ended,
    // found by the statement or batch that met it): none of its work can be
    // committed any more. The session is closed then, so the next open
    // connects anew; the flag survives that open, whatever its attempts meet
    // (refusals retried or not, an open that failed before one that got in,
    // an open of a connection already reopened). The next Commit fails and
    // forgets it; Rollback, Close and new work on the new session (a
    // statement that begins a transaction there, or one that commits itself
    // without transaction control) forget it. A COMMIT that loses its session
    // reports that itself and leaves no flag.
    bool HasLostTransaction() const { return lostTransaction_; }
    void SetTransactionControlOff(bool off) { transactionControlOff_ = off; }
    // Copied cut to 511 bytes; null is "".
    // False (and no trace) for a name that does not fit the 512-byte field.
    bool SetTraceFile(const char* path);
    const char* GetTraceFile() const { return traceFile_; }
    int GetConnectRetries() const { return connectRetries_; }
    int GetConnectWaitSec() const { return connectWaitSec_; }
    void SetConnectRetries(int retries, int waitSec) { connectRetries_ = retries; connectWaitSec_ = waitSec; }
    bool IsSlowWarningOn() const { return slowWarning_; }
    // The `sqltrace` switch of app's configuration. The application object
    // keeps it as a flag and reports it as a number ("1" on, "0" off); the
    // configuration text "true" that sets the flag counts as on too. Off
    // without application object.
    static bool SqlTraceSwitchOn(Q5AppContext* app);
    void SetStepHook(StepHook hook) { stepHook_ = std::move(hook); }
    void SetStatementHook(StatementHook hook) { statementHook_ = std::move(hook); }
    void SetTimingHook(TimingHook hook) { timingHook_ = std::move(hook); }
    // Work outside the database that follows the open transaction (files of
    // a record's save): hook is called once, when that transaction ends, with
    // how it ended; hooks of a commit in the order given, of any other end in
    // the reverse order. Given outside a transaction it is called at once
    // with kCommitted (each statement committed itself). Savepoints set
    // with SAVEPOINT through Execute are followed: a ROLLBACK TO [SAVEPOINT]
    // that succeeds ends the hooks given since that savepoint was set, as
    // kRolledBack and in the reverse order, at once; after a RELEASE
    // [SAVEPOINT] they belong to the enclosing savepoint, or to the
    // transaction. Names are compared as the server compares them (folded
    // to lower case unless quoted). A savepoint set in any other way (inside
    // a function, say) is not seen.
    void OnTransactionEnd(TransactionEndHook hook);
    // As OnTransactionEnd, for work whose failure after a COMMIT that
    // succeeded its caller must hear of: Commit then returns the first
    // non-zero result of these hooks, though the transaction has committed
    // (the hook leaves its work to be finished later). Called at once
    // outside a transaction, its result is returned; otherwise 0.
    int OnTransactionEndChecked(TransactionEndCheck hook);
    // A lock of the session that a caller keeps for the rest of its unit of
    // work where no transaction of its own holds it (an advisory lock at
    // session level, taken by a statement of the caller's): releaseSql, run
    // with param as its one parameter, gives it up. The connection gives
    // every one up when the caller ends that work, at Commit and at
    // Rollback (also where they send nothing to the server; not inside a
    // SessionLocksStay scope) and at Close; a session that is lost takes
    // them with it. One of the same statement and parameter is kept once.
    void KeepSessionLock(const char* releaseSql, const char* param);
    // Hands a kept lock back to the caller, who gives it up himself: true
    // when it was kept.
    bool TakeSessionLock(const char* releaseSql, const char* param);
    // Whether a lock given up by releaseSql is kept, of any parameter.
    bool KeepsSessionLock(const char* releaseSql) const;
    // Hands every lock given up by releaseSql back to the caller: their
    // parameters, in the order they were kept.
    std::vector<std::string> TakeSessionLocks(const char* releaseSql);
    // While one lives, Commit and Rollback end the transaction alone and
    // the session locks kept for the caller stay: a record that ends a
    // transaction of its own on the caller's connection (a lock check of
    // one user that decides in a short transaction, a counted failure)
    // does not end the caller's unit of work, nor a lock kept for another
    // of its parts. Close and a lost session still take them. Scopes nest;
    // a null connection is none.
    class SessionLocksStay {
    public:
        explicit SessionLocksStay(CdDBConnection* conn) : conn_(conn) {
            if (conn_) ++conn_->sessionLocksStay_;
        }
        ~SessionLocksStay() {
            if (conn_) --conn_->sessionLocksStay_;
        }
        SessionLocksStay(const SessionLocksStay&) = delete;
        SessionLocksStay& operator=(const SessionLocksStay&) = delete;

    private:
        CdDBConnection* conn_;
    };

protected:
    // Calls and forgets the hooks given since the transaction began; while
    // commitInFlight_ a rollback is reported as kUnknown. The first non-zero
    // result of a hook of a commit, else 0.
    int EndTransaction(TransactionEnd how);
    // After a statement sql that succeeded: a SAVEPOINT, ROLLBACK TO or
    // RELEASE moves the savepoint marks of the hooks (see OnTransactionEnd).
    void FollowSavepoint(const char* sql);
    // Sets errorText_ from text, cut to `limit` bytes (at most 2047).
    void SetErrorText(const char* text, int limit = kErrorTextSize - 1);

    int status_ = 0;
    char errorText_[kErrorTextSize] = {};
    int connectRetries_ = 5;
    int connectWaitSec_ = 10;
    char traceFile_[kTraceFileSize] = {};
    int statementTimeoutWanted_ = -1;
    int affectedRows_ = 0;
    bool inTransaction_ = false;
    bool lostTransaction_ = false;
    bool transactionControlOff_ = false;
    bool slowWarning_ = false;
    StepHook stepHook_;
    StatementHook statementHook_;
    TimingHook timingHook_;
    int statementTimeoutDefault_ = -1;
    std::vector<TransactionEndCheck> transactionEndHooks_;
    // The savepoints of the open transaction, oldest first: each name with
    // the number of hooks given before it was set.
    struct SavepointMark {
        std::string name;
        size_t hooks;
    };
    std::vector<SavepointMark> savepoints_;
    // The session locks kept for the caller (KeepSessionLock).
    struct SessionLock {
        std::string releaseSql;
        std::string param;
    };
    std::vector<SessionLock> sessionLocks_;
    int sessionLocksStay_ = 0;  // SessionLocksStay scopes alive
    bool commitInFlight_ = false;  // a COMMIT is sent, its answer not yet read
};
