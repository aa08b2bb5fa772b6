// ExecuteEach of CdDBConnection_PG (cddbconnection_pg.h): the statements of
// one prepared text sent in one batch through libpq's pipeline mode, their
// results read in order.
//
// Each statement of a batch waits for its server round trip no more: the
// time that counts is the server's. What the caller and the server see stays
// that of the statements run one at a time: the first runs alone (it sends a
// new statement time-out, begins the transaction and prepares the text); the
// rest follow in one batch inside that transaction, each result gives the
// code, trace line, hooks and log lines that Execute gives it, and nothing is
// reported after the first failure. A statement that the server refuses
// aborts the rest of the batch there: they are not run. After one that
// touched no row (-1110) the rest have run; the caller rolls the transaction
// back, as it would for any other failure.
//
// Every statement of a batch is bounded as it is alone: the server is asked
// to send each result as soon as it has it (a flush request after each
// statement but the last, whose answer leaves with the batch's end; all of
// them still leave in one write), and the wait for each answer has the
// deadline of one round trip from the answer before it; the send of the
// batch, which the server takes in only as fast as it runs the statements,
// waits one round trip from its last progress (bytes written or answers
// read), never from its start, and a send given up there still takes the
// answers that came during it. So a server that
// answers every statement within its time-out never fails the batch,
// however long the batch takes as a whole; one that stops answering is given
// up one round-trip deadline after its last answer, at the statement whose
// answer did not come. Only a flush request after each statement gives
// that: results that the server holds back wait in its buffer when it
// stops, and the last answer the connection saw would be an earlier
// statement's. The answers are read in bursts (NextBatchResult), so the
// program does not wake for each of them.
//
// A batch that loses its session (given up, or broken while it ends) never
// reports 0: the transaction went with the session, and the batch fails with
// the code of the round trip that lost it, at the last statement when all
// of them had answered.

#include "data/cddbconnection_pg.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <libpq-fe.h>

#include "data/cddbconnection_pgcache.h"
#include "data/q5appcontext.h"
#include "util/comtime.h"

namespace {

#ifdef LIBPQ_HAS_PIPELINING
// The first server version with the pipeline mode, as PQserverVersion says it.
const int kPipelineServerVersion = 140000;
// Results that the end of a batch may read past what it expects before the
// connection is taken to be broken.
const int kEndResultsSpare = 4;

// The configured `dbpipeline` switches the batches off with 0 or "false",
// for a proxy between program and server that cannot pass them.
bool BatchesSwitchedOff(Q5AppContext* app) {
    const char* v = app ? app->GetConfigText("dbpipeline") : nullptr;
    return v && (strcmp(v, "0") == 0 || strcmp(v, "false") == 0);
}
#endif

}  // namespace

int CdDBConnection_PG::ExecuteEach(const char* sql, const char* const* params, int paramCount, int count,
                                   int* failedAt) {
    int ignored = 0;
    if (!failedAt) failedAt = &ignored;
    if (count < 2 || !sql || !params || paramCount < 1 || paramCount > kMaxParams) {
        return CdDBConnection::ExecuteEach(sql, params, paramCount, count, failedAt);
    }
    int rc = Execute(sql, params[0], nullptr, params + 1, paramCount - 1);
    if (rc != 0) {
        *failedAt = 0;
        return rc;
    }
    std::string name;
    if (CanBatch(sql, &name)) return RunBatch(sql, name.c_str(), params, paramCount, 1, count, failedAt);
    int rest = 0;
    rc = CdDBConnection::ExecuteEach(sql, params + paramCount, paramCount, count - 1, &rest);
    *failedAt = rest + 1;
    return rc;
}

#ifdef LIBPQ_HAS_PIPELINING

bool CdDBConnection_PG::CanBatch(const char* sql, std::string* name) {
    // A batch needs the transaction that the first statement began: without
    // one the server would make the batch a transaction of its own. Only a
    // prepared statement that returns no rows goes in a batch.
    if (!pgConn_ || !cacheOn_ || !inTransaction_ || transactionControlOff_) return false;
    if (KindOf(sql).select) return false;
    PGconn* conn = pgConn_.get();
    if (PQserverVersion(conn) < kPipelineServerVersion || PQpipelineStatus(conn) != PQ_PIPELINE_OFF) return false;
    if (PQtransactionStatus(conn) != PQTRANS_INTRANS) return false;
    if (BatchesSwitchedOff(q5App())) return false;
    StatementCache::Entry* entry = cache_->Find(sql);
    if (!entry || entry->mayReturnRows) return false;
    *name = entry->name;
    return true;
}

int CdDBConnection_PG::RunBatch(const char* sql, const char* name, const char* const* params, int paramCount,
                                int from, int count, int* failedAt) {
    PGconn* conn = pgConn_.get();
    MakeCurrent();
    sentName_ = name;
    currentRow_ = 0;
    ClearResult();
    pastDeadline_ = false;
    auto list = [&](int i) { return params + static_cast<ptrdiff_t>(i) * paramCount; };
    if (PQenterPipelineMode(conn) != 1) {
        int rest = 0;
        int rc = CdDBConnection::ExecuteEach(sql, list(from), paramCount, count - from, &rest);
        *failedAt = from + rest;
        return rc;
    }
    const bool timed = slowWarning_ || traceFile_[0];
    int sent = from;
    const char* values[kMaxParams];
    for (; sent < count; ++sent) {
        int n = BindValues(list(sent)[0], list(sent) + 1, paramCount - 1, values);
        if (!PQsendQueryPrepared(conn, name, n, values, nullptr, nullptr, 0)) break;
        // The last one's answer leaves with the batch's end, which follows
        // it at once. Without its flush request (memory ran out) a
        // statement's answer would wait for the batch's end: it is the last
        // one sent.
        if (sent + 1 < count && !PQsendFlushRequest(conn)) {
            ++sent;
            break;
        }
    }
    PQpipelineSync(conn);
    // Each statement is timed from the end of the one before.
    int64_t start = timed ? comNowMsec() : 0;
    affectedRows_ = 0;
    int64_t stalledMs = 0;
    if (!FlushBatch(&stalledMs))
        return StalledBatch(sql, params, paramCount, from, sent, start, stalledMs, failedAt);
    BatchPace pace;
    pace.sentUs = SteadyUs();
    pace.readMs = pace.answerMs = SteadyMs();
    pace.outstanding = sent - from;
    int rc = 0;
    int i = from;
    for (; i < sent; ++i) {
        affectedRows_ = 0;
        bool gaveUp = false;
        PGresult* r = NextBatchResult(&pace, &gaveUp);
        bool gotOne = r != nullptr;
        rc = FinishBatched(sql, r, start, list(i)[0]);
        if (gaveUp) {
            *failedAt = i;
            return rc;
        }
        if (gotOne) {
            pace.answerMs = pace.readMs;
            ++pace.answered;
            --pace.outstanding;
        }
        // The end of this statement's results, read only now: until then
        // the connection's error message is this statement's.
        if (gotOne) PQclear(NextBatchResult(&pace, &gaveUp));
        if (gaveUp) {
            // Given up between two statements: the next one is the one that
            // timed out; after the last one, the batch's end.
            if (rc != 0) {
                *failedAt = i;
                return rc;
            }
            if (i + 1 >= sent) return LostBatchEnd(sql, i, failedAt);
            *failedAt = i + 1;
            return FinishBatched(sql, nullptr, start, list(i + 1)[0]);
        }
        if (rc != 0) break;
        start = timed ? comNowMsec() : 0;
    }
    if (rc == 0 && sent < count) {
        // libpq could not queue this one: as Execute when nothing was sent.
        rc = FinishBatched(sql, nullptr, start, list(sent)[0]);
    }
    *failedAt = rc == 0 ? count : i;
    pace.outstanding = 0;
    bool ended = EndBatch(static_cast<int64_t>(sent - i) + kEndResultsSpare, &pace, rc != 0);
    // A statement that failed has told the caller already.
    if (!ended && rc == 0) return LostBatchEnd(sql, count - 1, failedAt);
    return rc;
}

int CdDBConnection_PG::StalledBatch(const char* sql, const char* const* params, int paramCount, int from,
                                    int sent, int64_t start, int64_t stalledMs, int* failedAt) {
    PGconn* conn = pgConn_.get();
    const bool timed = slowWarning_ || traceFile_[0];
    auto first = [&](int i) { return params[static_cast<ptrdiff_t>(i) * paramCount]; };
    // Only answers that are whole already: nothing more is waited for.
    PQconsumeInput(conn);
    int i = from;
    for (; i < sent && !PQisBusy(conn); ++i) {
        PGresult* r = PQgetResult(conn);
        if (!r) break;
        affectedRows_ = 0;
        int rc = FinishBatched(sql, r, start, first(i));
        // The end of this statement's results, which came with it.
        if (!PQisBusy(conn)) PQclear(PQgetResult(conn));
        if (rc != 0) {
            *failedAt = i;
            Disconnect(traceFile_[0] ? comNowMsec() : 0);
            return rc;
        }
        start = timed ? comNowMsec() : 0;
    }
    GiveUpOnServer(stalledMs);
    // Every statement sent had answered: what did not come is the batch's end.
    if (i >= sent) return LostBatchEnd(sql, sent - 1, failedAt);
    *failedAt = i;
    return FinishBatched(sql, nullptr, start, first(i));
}

int CdDBConnection_PG::FinishBatched(const char* sql, PGresult* r, int64_t start, const char* firstParam) {
    // As one statement run alone: the refused statement is prepared anew
    // next time.
    if (r && PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) ForgetFailed(sql, r);
    return FinishStatement(sql, r, start, firstParam, KindOf(sql));
}

int CdDBConnection_PG::LostBatchEnd(const char* sql, int last, int* failedAt) {
    // Every statement had answered, but the session went before the batch
    // ended: its transaction with it. The code is the round trip's (a
    // time-out past the deadline, else the broken connection's).
    *failedAt = last;
    return FailedStatementCode(sql, false);
}

bool CdDBConnection_PG::EndBatch(int64_t maxResults, BatchPace* pace, bool told) {
    // What is left: the aborted statements after a failure, then the end of
    // the batch. A connection that broke, or that cannot leave the pipeline
    // mode, is of no further use: it is closed, with libpq's account of it
    // kept. The mode is left only once the batch's end has been read: asked
    // before, libpq would refuse and add its refusal to the connection's
    // message, ahead of what a loss of the session then tells.
    bool ended = false;
    for (int64_t n = 0; pgConn_; ++n) {
        PGconn* conn = pgConn_.get();
        bool broken = PQstatus(conn) == CONNECTION_BAD;
        if (!broken &&
            (PQpipelineStatus(conn) == PQ_PIPELINE_OFF || (ended && PQexitPipelineMode(conn) == 1))) {
            return true;
        }
        if (broken || n > 2 * maxResults) {
            // After a statement that failed (a session the server ended
            // tells so in that statement's error), what libpq adds of the
            // broken connection is only its consequence.
            if (!told) {
                status_ = PGRES_FATAL_ERROR;
                MapError(nullptr);
            }
            Disconnect(traceFile_[0] ? comNowMsec() : 0);
            return false;
        }
        bool gaveUp = false;
        PGresult* r = NextBatchResult(pace, &gaveUp);
        if (gaveUp) return false;
        if (r) pace->answerMs = pace->readMs;
        if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) ended = true;
        PQclear(r);
    }
    return false;
}

#else  // a libpq without the pipeline mode: one statement at a time

bool CdDBConnection_PG::CanBatch(const char*, std::string*) { return false; }

int CdDBConnection_PG::RunBatch(const char*, const char*, const char* const*, int, int, int, int*) { return 0; }

int CdDBConnection_PG::StalledBatch(const char*, const char* const*, int, int, int, int64_t, int64_t, int*) {
    return 0;
}

int CdDBConnection_PG::FinishBatched(const char*, PGresult*, int64_t, const char*) { return 0; }

int CdDBConnection_PG::LostBatchEnd(const char*, int, int*) { return 0; }

bool CdDBConnection_PG::EndBatch(int64_t, BatchPace*, bool) { return true; }

#endif
