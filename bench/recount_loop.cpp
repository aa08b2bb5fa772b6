// The least a client can do to recount the rooms one statement per room:
// the same page SELECT, the same parameterised UPDATE per room, BEGIN before
// a page's first UPDATE and COMMIT after every full page, straight on libpq.
// It is the yardstick the batch program is measured against.
//
//   recount_loop [--keyset] [--prepared] [--pipelined]
//
//   (none)        pages by OFFSET, the UPDATE through PQexecParams, planned
//                 anew for every room, one round trip per room
//   --keyset      each page after the first by key: the ids above the last
//                 id of the page before
//   --prepared    the UPDATE prepared once (PQprepare) and run by name
//   --pipelined   a page's UPDATEs (prepared) sent in one batch through the
//                 pipeline mode, their results read in order: one round trip
//                 per page
//
// Connection from the libpq environment (PGHOST, PGPORT, PGDATABASE, PGUSER,
// PGPASSFILE or PGPASSWORD). Prints the rooms updated on stdout and the time
// spent per kind of statement on stderr. Exits 1 on any failure.
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kPageSize = 100;
const char kUpdateName[] = "recount_update";

const char kUpdateTotalSize[] =
    "UPDATE TM_CHAT SET total_size = ("
    "COALESCE((SELECT SUM(message_size) FROM TT_CHAT_MSG WHERE chat_id = $1), 0)"
    " + COALESCE((SELECT SUM(file_size) FROM TT_FILE WHERE chat_id = $1), 0)"
    " + COALESCE((SELECT SUM(file_size) FROM TT_TASK a JOIN TT_ATTACH_TASK b ON a.id = b.id"
    " WHERE chat_id = $1), 0)"
    " + COALESCE((SELECT SUM(file_size) FROM TT_SCHEDULE a JOIN TT_ATTACH_SCHEDULE b ON a.id = b.id"
    " WHERE chat_id = $1), 0)"
    " + COALESCE((SELECT SUM(file_size) FROM TT_CHAT_INFO a JOIN TT_ATTACH_CHATINFO b ON a.id = b.id"
    " WHERE chat_id = $1), 0)"
    ") WHERE id = $1";

using Clock = std::chrono::steady_clock;

struct Tally {
    const char* name;
    long count = 0;
    double seconds = 0;
};

[[noreturn]] void Fail(PGconn* conn, const char* what, PGresult* r) {
    fprintf(stderr, "recount_loop: %s failed: %s", what, r ? PQresultErrorMessage(r) : PQerrorMessage(conn));
    if (r) PQclear(r);
    PQfinish(conn);
    exit(1);
}

// Runs one statement, timed into t; returns the result for the caller to read.
// With prepared, sql is the name of a prepared statement.
PGresult* Run(PGconn* conn, Tally& t, const char* sql, const char* param, ExecStatusType want,
              bool prepared = false) {
    Clock::time_point start = Clock::now();
    PGresult* r = prepared ? PQexecPrepared(conn, sql, 1, &param, nullptr, nullptr, 0)
                  : param  ? PQexecParams(conn, sql, 1, nullptr, &param, nullptr, nullptr, 0)
                           : PQexec(conn, sql);
    t.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++t.count;
    if (PQresultStatus(r) != want) Fail(conn, t.name, r);
    return r;
}

// The page's UPDATEs in one batch: sent together with a sync, then each
// result in order; the time goes to t as one statement per room.
void RunPipelined(PGconn* conn, Tally& t, const std::vector<std::string>& ids) {
    Clock::time_point start = Clock::now();
    if (PQenterPipelineMode(conn) != 1) Fail(conn, "pipeline mode", nullptr);
    for (const std::string& id : ids) {
        const char* param = id.c_str();
        if (!PQsendQueryPrepared(conn, kUpdateName, 1, &param, nullptr, nullptr, 0)) Fail(conn, t.name, nullptr);
    }
    if (PQpipelineSync(conn) != 1) Fail(conn, "pipeline sync", nullptr);
    for (size_t i = 0; i < ids.size(); ++i) {
        PGresult* r = PQgetResult(conn);
        if (PQresultStatus(r) != PGRES_COMMAND_OK || std::atol(PQcmdTuples(r)) != 1) Fail(conn, t.name, r);
        PQclear(r);
        r = PQgetResult(conn);  // the end of this statement's results
        if (r) Fail(conn, t.name, r);
    }
    PGresult* r = PQgetResult(conn);
    if (PQresultStatus(r) != PGRES_PIPELINE_SYNC) Fail(conn, "pipeline sync", r);
    PQclear(r);
    if (PQexitPipelineMode(conn) != 1) Fail(conn, "pipeline mode", nullptr);
    t.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    t.count += static_cast<long>(ids.size());
}

}  // namespace

int main(int argc, char** argv) {
    bool keyset = false, prepared = false, pipelined = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--keyset") == 0) {
            keyset = true;
        } else if (strcmp(argv[i], "--prepared") == 0) {
            prepared = true;
        } else if (strcmp(argv[i], "--pipelined") == 0) {
            pipelined = prepared = true;
        } else {
            fprintf(stderr, "usage: recount_loop [--keyset] [--prepared] [--pipelined]\n");
            return 1;
        }
    }
    Tally connect{"connect"}, prepare{"PREPARE"}, select{"page SELECT"}, begin{"BEGIN"}, update{"UPDATE"},
        commit{"COMMIT"};
    Clock::time_point start = Clock::now();
    PGconn* conn = PQconnectdb("");
    connect.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    connect.count = 1;
    if (PQstatus(conn) != CONNECTION_OK) Fail(conn, "connect", nullptr);
    if (prepared) {
        Clock::time_point t0 = Clock::now();
        PGresult* r = PQprepare(conn, kUpdateName, kUpdateTotalSize, 1, nullptr);
        prepare.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        prepare.count = 1;
        if (PQresultStatus(r) != PGRES_COMMAND_OK) Fail(conn, "PREPARE", r);
        PQclear(r);
    }

    long rooms = 0;
    bool inTransaction = false;
    std::vector<std::string> ids;
    std::string last;
    for (int offset = 0;; offset += kPageSize) {
        char sql[128];
        PGresult* r;
        if (keyset && offset > 0) {
            snprintf(sql, sizeof sql, "SELECT id FROM TM_CHAT WHERE id > $1 ORDER BY id LIMIT %d", kPageSize);
            r = Run(conn, select, sql, last.c_str(), PGRES_TUPLES_OK);
        } else if (keyset) {
            snprintf(sql, sizeof sql, "SELECT id FROM TM_CHAT ORDER BY id LIMIT %d", kPageSize);
            r = Run(conn, select, sql, nullptr, PGRES_TUPLES_OK);
        } else {
            snprintf(sql, sizeof sql, "SELECT id FROM TM_CHAT ORDER BY id LIMIT %d OFFSET %d", kPageSize, offset);
            r = Run(conn, select, sql, nullptr, PGRES_TUPLES_OK);
        }
        ids.clear();
        for (int i = 0; i < PQntuples(r); ++i) ids.emplace_back(PQgetvalue(r, i, 0));
        PQclear(r);
        if (!ids.empty()) last = ids.back();
        if (!ids.empty() && !inTransaction) {
            PQclear(Run(conn, begin, "BEGIN", nullptr, PGRES_COMMAND_OK));
            inTransaction = true;
        }
        if (pipelined && !ids.empty()) {
            RunPipelined(conn, update, ids);
            rooms += static_cast<long>(ids.size());
        }
        for (const std::string& id : ids) {
            if (pipelined) break;
            r = Run(conn, update, prepared ? kUpdateName : kUpdateTotalSize, id.c_str(), PGRES_COMMAND_OK, prepared);
            if (std::atol(PQcmdTuples(r)) != 1) Fail(conn, "UPDATE of one room", r);
            PQclear(r);
            ++rooms;
        }
        if (ids.size() < static_cast<size_t>(kPageSize)) break;
        PQclear(Run(conn, commit, "COMMIT", nullptr, PGRES_COMMAND_OK));
        inTransaction = false;
    }
    // The last, short page is committed at the end, as the batch's End does.
    if (inTransaction) PQclear(Run(conn, commit, "COMMIT", nullptr, PGRES_COMMAND_OK));
    PQfinish(conn);

    double total = std::chrono::duration<double>(Clock::now() - start).count();
    printf("%ld\n", rooms);
    for (const Tally* t : {&connect, &prepare, &select, &begin, &update, &commit}) {
        if (t == &prepare && !prepared) continue;
        fprintf(stderr, "  %-12s %7ld statements %9.3f s  %8.1f us each\n", t->name, t->count, t->seconds,
                t->count ? t->seconds * 1e6 / t->count : 0.0);
    }
    fprintf(stderr, "  %-12s %27.3f s\n", "total", total);
    return 0;
}
