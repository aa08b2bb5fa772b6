// The round trips of CdDBConnection_PG (cddbconnection_pg.h): each request
// is queued without blocking and its answer awaited on the connection's
// socket until a deadline, so that a server, host or proxy that stops
// answering cannot hold the program. A server that answers sees exactly what
// PQexec and PQexecParams would send.
#include "data/cddbconnection_pg.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <libpq-fe.h>

#include "platform/pwait.h"

int64_t CdDBConnection_PG::SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t CdDBConnection_PG::SteadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t CdDBConnection_PG::DeadlineAfter(int64_t waitMs) { return waitMs > 0 ? SteadyMs() + waitMs : 0; }

int64_t CdDBConnection_PG::StatementWaitLimitMs() const {
    int inForce = statementTimeoutWanted_ >= 0 ? statementTimeoutWanted_
                  : statementTimeoutDefault_ > 0 ? statementTimeoutDefault_
                                                 : -1;
    return WaitLimitMs(inForce);
}

int64_t CdDBConnection_PG::StatementDeadline() const { return DeadlineAfter(StatementWaitLimitMs()); }

PGresult* CdDBConnection_PG::Exec(const char* sql, int64_t deadline) {
    return Await(PQsendQuery(pgConn_.get(), sql), deadline);
}

PGresult* CdDBConnection_PG::Await(int sent, int64_t deadline) {
    pastDeadline_ = false;
    // As PQexec: nothing sent, no result.
    if (!sent) return nullptr;
    PGconn* conn = pgConn_.get();
    int64_t begun = SteadyMs();
    if (!FlushQueued(deadline, begun)) return nullptr;

    // The last result counts, as with PQexec; a broken connection ends the
    // wait with libpq's own error result.
    PGresult* last = nullptr;
    for (;;) {
        bool gaveUp = false;
        PGresult* r = NextResult(deadline, begun, &gaveUp);
        if (gaveUp) {
            PQclear(last);
            return nullptr;
        }
        if (!r) break;
        PQclear(last);
        last = r;
        ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH ||
            PQstatus(conn) == CONNECTION_BAD) {
            break;
        }
    }
    return last;
}

bool CdDBConnection_PG::FlushQueued(int64_t deadline, int64_t begun) {
    PGconn* conn = pgConn_.get();
    // What is queued goes out; an answer that arrives meanwhile is read so
    // that neither side waits for the other.
    while (PQflush(conn) == 1) {
        if (!WaitUntil(true, deadline)) {
            GiveUpOnServer(SteadyMs() - begun);
            return false;
        }
        if (!PQconsumeInput(conn)) break;
    }
    return true;
}

bool CdDBConnection_PG::FlushBatch(int64_t* stalledMs) {
    PGconn* conn = pgConn_.get();
    const int64_t limit = StatementWaitLimitMs();
    int64_t progress = SteadyMs();
    while (PQflush(conn) == 1) {
        // A socket that is ready has room for more of the batch or answers
        // to read: either is the server at work.
        if (!WaitUntil(true, limit > 0 ? progress + limit : 0)) {
            *stalledMs = SteadyMs() - progress;
            return false;
        }
        progress = SteadyMs();
        if (!PQconsumeInput(conn)) break;
    }
    return true;
}

PGresult* CdDBConnection_PG::NextResult(int64_t deadline, int64_t begun, bool* gaveUp) {
    PGconn* conn = pgConn_.get();
    while (PQisBusy(conn)) {
        if (!WaitUntil(false, deadline)) {
            *gaveUp = true;
            GiveUpOnServer(SteadyMs() - begun);
            return nullptr;
        }
        if (!PQconsumeInput(conn)) break;
    }
    return PQgetResult(conn);
}

int64_t CdDBConnection_PG::PauseUs(const BatchPace& pace, int64_t nowUs) {
    // The last answer, and with it the batch's end, is waited for on the
    // socket: nothing comes after it to share the wake.
    if (pace.outstanding <= 1) return 0;
    if (pace.answered == 0) return kMinPauseUs;
    int64_t perAnswer = (nowUs - pace.sentUs) / pace.answered;
    int64_t pause = perAnswer * pace.outstanding / 2;
    return pause < kMinPauseUs ? kMinPauseUs : pause > kMaxPauseUs ? kMaxPauseUs : pause;
}

PGresult* CdDBConnection_PG::NextBatchResult(BatchPace* pace, bool* gaveUp) {
    PGconn* conn = pgConn_.get();
    const int64_t limit = StatementWaitLimitMs();
    const int64_t deadline = limit > 0 ? pace->answerMs + limit : 0;
    int64_t pauseUs = -1;  // chosen once an answer is found missing
    while (PQisBusy(conn)) {
        if (pauseUs < 0) pauseUs = PauseUs(*pace, SteadyUs());
        int64_t nowMs = SteadyMs();
        if (pauseUs > 0 && (deadline == 0 || deadline - nowMs > pauseUs / 1000 + 1)) {
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
            pace->readMs = nowMs;
            // Should this pause bring no whole answer, the next one is twice
            // as long; past the longest, the statement takes its time and the
            // socket tells of its answer.
            pauseUs = pauseUs >= kMaxPauseUs ? 0 : std::min(2 * pauseUs, kMaxPauseUs);
        } else {
            if (!WaitUntil(false, deadline)) {
                *gaveUp = true;
                GiveUpOnServer(SteadyMs() - pace->answerMs);
                return nullptr;
            }
            pace->readMs = SteadyMs();
        }
        if (!PQconsumeInput(conn)) break;
    }
    return PQgetResult(conn);
}

bool CdDBConnection_PG::WaitUntil(bool forWrite, int64_t deadline) {
    int left = -1;
    if (deadline != 0) {
        int64_t ms = deadline - SteadyMs();
        if (ms <= 0) return false;
        left = ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
    }
    // A failed wait (the socket is gone) is left to libpq's next read, which
    // reports it.
    return platform::WaitSocket(PQsocket(pgConn_.get()), true, forWrite, left) != 0;
}
