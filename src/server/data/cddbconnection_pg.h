// CdDBConnection_PG: the database connection over libpq.
//
// Only the application object's connection factory and the tests create one;
// everything else reaches it as a CdDBConnection. libpq's own header stays in
// the .cpp files: the handles are held here by their incomplete types.
//
// The connection that last called libpq is the current one: the notice
// processor writes the server's notices into its error text.
//
// Every round trip to the server (statement, BEGIN, COMMIT, ROLLBACK, session
// command) waits for its answer at most the statement time-out plus a margin;
// past that the statement is cancelled, the connection is closed and the call
// fails as a statement time-out does. Keep-alive probes and a TCP user
// time-out derived from the same time-out find a peer that has gone away.
// A round trip that finds the session gone (the server ended its backend,
// the network broke) closes the connection in the same way; the call fails
// with the code of what it met, and the next open connects anew.
//
// A statement with parameters is prepared on the server once per session
// under a name of the connection's own and then run by that name; the
// statement cache holds at most kStatementCacheSize texts (the least
// recently used one is deallocated) and starts empty with every session.
// Callers see the same results, codes, trace and log lines either way, with
// one exception: inside a transaction that holds earlier work of the
// caller's, a cached statement that does not return rows and that the
// server refuses because a table under it has changed a column's type (or
// because the session's prepared statements were dropped behind the
// connection's back) fails that once, where a one-off statement could have
// run; the transaction is aborted and the next run prepares it anew.
//
// ExecuteEach sends the statements of one changing text inside a
// transaction in one batch (libpq's pipeline mode, PostgreSQL 14 and later)
// and reads their results in order; it runs them one at a time where the
// server or libpq lacks that mode, in the `sqltrace` mode and with the
// configured `dbpipeline` set to 0 or "false". Either way each statement
// gives the codes, trace lines, hooks and log lines that Execute gives it,
// and nothing is reported after the first statement that fails.
//
// A batched statement is bounded by the round trip it would have alone (the
// statement time-out in force plus its margin, WaitLimitMs) counted from the
// answer of the statement before it, never by the batch as a whole: the
// server sends each answer as it has it, so a batch whose statements each
// answer in time is never cut however long it takes, and a server that stops
// answering is given up one round trip after its last answer, at the
// statement whose answer did not come. While the batch is still being sent
// (the server takes in a big batch only as fast as it runs it), the wait
// counts in the same way from the last progress of the send: bytes written
// or answers read. The connection reads those answers in
// bursts, pausing between reads while more are due instead of waking for
// each; the bound counts from a moment no later than the answer came. A
// batch that loses its session fails with the code of the round trip that
// lost it, and the transaction lost with it cannot be committed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "data/cddbconnection.h"

struct pg_conn;
struct pg_result;

class CdDBConnection_PG : public CdDBConnection {
public:
    static constexpr int kMaxParams = 64;
    static constexpr int kSqlStateSize = 12;
    static constexpr int kColumnNameSize = 256;
    static constexpr int kSlowStatementMs = 100;
    // Texts whose prepared statements a session keeps at most.
    static constexpr int kStatementCacheSize = 32;
    // The connect time-out when the configured `retrytim` is not above 0
    // (libpq would read 0 as no limit).
    static constexpr int kDefaultConnectTimeoutSec = 10;

    // Retry count and interval from the configured `retrycnt` and `retrytim`
    // (5 and 10 without application object); the slow-statement warning is on
    // when the configured `errlogfname` contains "longtime".
    CdDBConnection_PG();
    ~CdDBConnection_PG() override;

    int Open(const char* user, const char* password, const char* host,
             const char* dbname, const char* port, int statementTimeoutSec) override;
    int Close() override;
    bool IsOpen() const override { return pgConn_ != nullptr; }
    bool HasResult() const override { return pgResult_ != nullptr; }
    int Execute(const char* sql, const char* firstParam, void* reserved,
                const char* const* params, int paramCount) override;
    int ExecuteEach(const char* sql, const char* const* params, int paramCount, int count,
                    int* failedAt) override;
    int GetFieldCount() const override;
    int GetFieldName(char* buffer, int bufferSize, int index) override;
    int GetValueByName(std::unique_ptr<char[]>& out, const char* name) override;
    int GetValueByIndex(std::unique_ptr<char[]>& out, int index, int* type) override;
    int NextRow() override;
    bool IsEnd() const override;
    int ClearResult() override;
    int Commit() override;
    // Without a session: 0 after Close (until the next Open), whose ROLLBACK
    // ended the transaction, so nothing is left to roll back; -1101 for a
    // connection never opened or one whose session was lost.
    int Rollback(int hookArgument) override;
    bool IsUndefinedTable() const override;
    bool IsDuplicateTable() const override;

    // SQLSTATE of the last failed statement ("" before any).
    const char* GetSqlState() const { return sqlState_; }

    // The longest a round trip may wait for the server with a statement
    // time-out of timeoutSec: the time-out plus half of it, the half kept
    // between 1 and 30 seconds. 0 (no limit) for a time-out that is not
    // above 0.
    static int64_t WaitLimitMs(int timeoutSec);

private:
    class StatementCache;
    struct ConnDeleter {
        void operator()(pg_conn* conn) const;
    };
    struct ResultDeleter {
        void operator()(pg_result* result) const;
    };
    // What the text of a statement makes of it.
    struct StatementKind {
        bool select = false;     // begins with "select " or "SELECT "
        bool forUpdate = false;  // a SELECT ending in "for update", any case
        bool BeginsTransaction() const { return !select || forUpdate; }
        bool PlainSelect() const { return select && !forUpdate; }
    };
    // Outcome of one connection attempt of Open.
    enum class Attempt { kOpen, kNoHandle, kFailed, kRetry };

    static StatementKind KindOf(const char* sql);

    // Open's steps: one attempt, and the set-up of a session that connected.
    Attempt Connect(const char* const* keys, const char* const* values);
    // Open on an open connection: the session ends as with Close, but a
    // transaction lost before it stays to be reported (HasLostTransaction).
    void EndSessionForOpen();
    int SetUpSession();
    // Makes sure the session has standard_conforming_strings on. 0 or -1.
    int EnsureStandardStrings();
    // The connect time-out sent to libpq: `connectWaitSec`, or the default
    // when that is not above 0.
    int ConnectTimeoutSec() const;

    // Round trips (cddbconnection_pgwait.cpp). Every one waits for the
    // server until a deadline (a steady-clock reading in ms; 0 = none).
    static int64_t DeadlineAfter(int64_t waitMs);
    // The deadline of a round trip that starts now under the statement
    // time-out in force, and its wait (0: no limit).
    int64_t StatementDeadline() const;
    int64_t StatementWaitLimitMs() const;
    // Waits for the answer to the request that a PQsend... call just queued
    // (sent: what that call returned) and gives its last result, as PQexec
    // does; the caller owns it. Null when nothing could be sent, or when the
    // deadline passed: then GiveUpOnServer has run.
    pg_result* Await(int sent, int64_t deadline);
    // PQexec of a simple command under a deadline.
    pg_result* Exec(const char* sql, int64_t deadline);
    // Await's steps, which a batch shares. FlushQueued sends what libpq
    // queued, reading any answer meanwhile; NextResult gives the next result
    // (null at the end of a statement's results). Past the deadline both
    // run GiveUpOnServer with the time since begun (a SteadyMs reading):
    // FlushQueued then returns false, NextResult null with *gaveUp set.
    bool FlushQueued(int64_t deadline, int64_t begun);
    // FlushQueued of a batch: its statements go out while the server runs
    // the first of them, so the send may take as long as the batch. The
    // wait is bounded by one round trip (WaitLimitMs) from the last
    // progress, bytes written or answers read, not from the start. False
    // when for that long the server took nothing in and answered nothing:
    // the connection is left as it is, with what it waited in *stalledMs,
    // so that the answers that came before can still be read.
    bool FlushBatch(int64_t* stalledMs);
    pg_result* NextResult(int64_t deadline, int64_t begun, bool* gaveUp);
    // Waits for the socket until the deadline (0: no limit); false past it.
    bool WaitUntil(bool forWrite, int64_t deadline);
    // The steady clock in ms, the clock of every deadline, and in µs.
    static int64_t SteadyMs();
    static int64_t SteadyUs();

    // How a batch reads its answers. The server sends each one as it has
    // it, but the connection need not wake for each, and a wake that the
    // server's send causes costs the server too. While two or more answers
    // are due, a wait pauses without watching the socket for half the time
    // that they would take at the pace of those read so far (kMinPauseUs
    // before the first answer and at least, kMaxPauseUs at most), then reads
    // all that arrived meanwhile; a pause that brought no whole answer is
    // followed by one twice as long, and past kMaxPauseUs the statement
    // takes its time and the wait is on the socket. The last answer, which
    // the batch's end follows, is waited for on the socket. Every wait ends
    // at the deadline, one round trip (WaitLimitMs) from the last answer
    // read: from the wake of the wait that read it, or from the start of the
    // pause after which it was read, since it came no earlier.
    static constexpr int64_t kMinPauseUs = 100;
    static constexpr int64_t kMaxPauseUs = 1000;
    struct BatchPace {
        int64_t sentUs = 0;    // the batch had gone out (SteadyUs)
        int answered = 0;      // statements whose answers were read
        int outstanding = 0;   // statements whose answers are still due
        int64_t readMs = 0;    // what the last read brought came no earlier (SteadyMs)
        int64_t answerMs = 0;  // the same for the last answer: its deadline counts from here
    };
    // The batch's next result as NextResult gives it, read at that pace.
    pg_result* NextBatchResult(BatchPace* pace, bool* gaveUp);
    // The pause before the next wait on the socket at nowUs; 0 for none.
    static int64_t PauseUs(const BatchPace& pace, int64_t nowUs);
    // In cddbconnection_pg.cpp: the server did not answer for waitedMs.
    // Cancel what runs there (waiting for the cancel only briefly), note a
    // statement time-out (status, SQLSTATE, error text and the error block),
    // set pastDeadline_ and close the connection.
    void GiveUpOnServer(int64_t waitedMs);
    // Ends the session without a word to the server: result, handle,
    // transaction, time-out and statement cache go; "DB close" is traced.
    // A transaction open with it is lost (HasLostTransaction).
    void Disconnect(int64_t start);
    // After a round trip: a session that libpq found gone (the server ended
    // the backend, the network broke) is closed as Disconnect does, as one
    // given up on.
    void CloseIfSessionGone();
    // How a COMMIT that gave rc ended the transaction (reached: an answer or
    // libpq's error result came back).
    TransactionEnd CommitEnd(int rc, bool reached) const;

    // The statement cache (cddbconnection_pgcache.cpp). Sends the statement
    // with its n values and gives its result (or null, as Await): prepared
    // and run by name when it has parameters and the cache is on, otherwise
    // as a one-off statement. ownTransaction: the transaction open on the
    // session holds nothing but the BEGIN sent for this very statement.
    // A one-off DEALLOCATE or DISCARD ALL makes the cache forget what the
    // session no longer has.
    pg_result* Send(const char* sql, int n, const char* const* values, bool ownTransaction = false);
    pg_result* SendOnce(const char* sql, int n, const char* const* values, int64_t deadline);
    // A cached statement that fails loses its entry. One that the server
    // refused for what it holds of the statement (its parameter or result
    // types, its name) before running anything is prepared anew and run
    // once more, where nothing of the caller's is at stake: outside a
    // transaction, or in ownTransaction, which is begun anew for it.
    pg_result* SendPrepared(const char* sql, int n, const char* const* values, int64_t deadline,
                            bool ownTransaction = false);
    // The entry of a cached statement that the server refused goes, its
    // name deallocated once the session is idle (all of them when the
    // server no longer knows the name).
    void ForgetFailed(const char* sql, const pg_result* r);
    // ROLLBACK and BEGIN of the transaction that ownTransaction describes,
    // unseen by the trace and the hooks; false when either failed.
    bool BeginAnew(int64_t deadline);
    // DEALLOCATE of a name that the cache gave up; nothing is reported.
    // Inside a transaction the name waits (a failure there would abort the
    // caller's transaction) until DeallocateDeferred finds the session idle.
    void Deallocate(const char* name, int64_t deadline);
    void DeallocateDeferred();
    // A server text as the one-off statement would have it: the name of the
    // cached statement last sent becomes "", the one-off's own name.
    std::string AsOneOffText(std::string text) const;

    // Execute's steps. The statement time-out is sent only when the one in
    // force (the wanted one, else Open's default, else the server's own)
    // differs from the one last sent; a failure is left to the next statement.
    void SendStatementTimeout();
    // The values of $1, $2, ...: firstParam as given, then params with null
    // and "" bound as SQL NULL. Returns their number.
    static int BindValues(const char* firstParam, const char* const* params, int paramCount,
                          const char** values);
    // What Execute makes of the result r of the statement sql (null when
    // the server stopped answering or nothing could be sent): the result
    // kept or the failure mapped, the trace and log lines, the hooks; the
    // code Execute returns.
    int FinishStatement(const char* sql, pg_result* r, int64_t start, const char* firstParam, StatementKind kind);
    // After a changing statement succeeded: affectedRows and the hook; the
    // result is released. -1110 for an UPDATE or DELETE that touched no row.
    int FinishChange(const char* sql, int64_t start);
    // The statement's trace line and, when slow, its "[WARN]" line.
    void TraceStatement(const char* sql, int64_t start, const char* firstParam);
    // The driver code of a failed statement, with the hook and, for an
    // unmapped failure, the "DB access" line.
    int FailedStatementCode(const char* sql, bool plainSelect);
    // The "DB access" com-log line (the statement cut to `sqlLimit` bytes),
    // the hook; -1006.
    int OtherFailure(const char* sql, int sqlLimit);
    int DriverCodeFor(bool plainSelect) const;

    // The batch of ExecuteEach (cddbconnection_pgpipeline.cpp). Whether the
    // statements of sql may go in one batch now; if so, the name of its
    // prepared statement goes to *name.
    bool CanBatch(const char* sql, std::string* name);
    // Sends the lists [from, count) of ExecuteEach under the prepared name
    // in one batch and reads their results in order, each as Execute does.
    // The code of the first that failed (its index in *failedAt) or 0.
    int RunBatch(const char* sql, const char* name, const char* const* params, int paramCount, int from,
                 int count, int* failedAt);
    // The send of the statements [from, sent) stalled for stalledMs (start:
    // the time the one after the last answered counts from). The answers
    // that had come are taken each as Execute takes it, as those of a batch
    // frozen after its send; then the server is given up at the first
    // statement without its answer, whose code is returned and whose index
    // goes to *failedAt. One that failed is reported instead, and the
    // session, which cannot end the batch, goes with its text kept.
    int StalledBatch(const char* sql, const char* const* params, int paramCount, int from, int sent,
                     int64_t start, int64_t stalledMs, int* failedAt);
    // One statement's result of the batch: what Execute makes of r (null
    // when the server stopped answering or nothing could be read).
    int FinishBatched(const char* sql, pg_result* r, int64_t start, const char* firstParam);
    // Reads what is left of the batch up to its end (about maxResults
    // results) at its pace and leaves the pipeline mode; past the deadline
    // the connection is given up, and one that cannot leave the mode is
    // closed. False when the session went on the way. told: a statement of
    // the batch failed and its error text tells why; a connection found
    // broken after it keeps that text.
    bool EndBatch(int64_t maxResults, BatchPace* pace, bool told);
    // The batch lost its session after its statements up to last had
    // answered: last goes to *failedAt, the round trip's code is returned.
    int LostBatchEnd(const char* sql, int last, int* failedAt);

    int BeginTransaction();
    // Commit and Rollback: the transaction's end (CommitTransaction,
    // RollbackTransaction), then the session locks kept for the caller are
    // given up, unless a SessionLocksStay scope lives.
    int CommitTransaction();
    int RollbackTransaction(int hookArgument);
    // Runs the release statement of every kept session lock, unseen by the
    // caller's result, status, error text and SQLSTATE, also where a release
    // is given up past its deadline; a session gone forgets them.
    void ReleaseSessionLocks();
    // Commit of a transaction that went with its session: -1004.
    int FailLostCommit();
    // A BEGIN, COMMIT or ROLLBACK that failed with result r: its error is
    // mapped and reported to the step hook, r is released; returns code.
    int FailTransactionCommand(pg_result* r, const char* step, int code);
    // inTransaction follows the server's transaction status after a COMMIT or
    // ROLLBACK that reached the server.
    void FollowServerTransaction();
    int RunSessionCommand(const char* sql);

    // Reads the SQLSTATE of `failed` (when there is one) and the connection's
    // error message into sqlState, errorText and status (a mapped error
    // number when the SQLSTATE is known); logs the error block unless the
    // error is one the callers expect.
    void MapError(const pg_result* failed);

    int ClearResultInline();
    void ReleaseResult();
    int GetValue(std::unique_ptr<char[]>& out, int index);

    void MakeCurrent();
    // The connection that last called libpq; null when none.
    static CdDBConnection_PG* Current();

    // Database trace (cddbtrace.cpp): one line per statement and event, and
    // the hooks. startMs 0 = untimed; param = the statement's first parameter
    // or null.
    static void Trace(CdDBConnection_PG* conn, const char* text, int64_t startMs, const char* param);
    // The libpq notice processor, installed by Open with a null argument.
    static void NoticeProcessor(void* arg, const char* message);

    std::unique_ptr<pg_conn, ConnDeleter> pgConn_;
    std::unique_ptr<pg_result, ResultDeleter> pgResult_;
    int currentRow_ = 0;
    int statementTimeoutSet_ = -1;
    char sqlState_[kSqlStateSize] = {};
    // The last round trip ran past its deadline and closed the connection.
    bool pastDeadline_ = false;
    // Close ended the last session; Open clears it.
    bool closedByCaller_ = false;
    // Statements with parameters go through the cache (off in the `sqltrace`
    // mode, decided at Open).
    bool cacheOn_ = true;
    std::unique_ptr<StatementCache> cache_;
    // The name under which the statement last sent was prepared or run; ""
    // for a one-off statement.
    std::string sentName_;
};
