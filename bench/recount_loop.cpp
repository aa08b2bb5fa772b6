// The least a client can do to recount the rooms one statement at a time:
// the same page SELECT, the same parameterised UPDATE per room, BEGIN before
// a page's first UPDATE and COMMIT after every full page, straight on libpq.
// It is the yardstick the batch program is measured against.
//
//   recount_loop               the UPDATE through PQexecParams, planned anew
//                              for every room
//   recount_loop --prepared    the UPDATE prepared once (PQprepare) and run
//                              by name (PQexecPrepared)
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

}  // namespace

int main(int argc, char** argv) {
    bool prepared = argc == 2 && strcmp(argv[1], "--prepared") == 0;
    if (argc > 2 || (argc == 2 && !prepared)) {
        fprintf(stderr, "usage: recount_loop [--prepared]\n");
        return 1;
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
    for (int offset = 0;; offset += kPageSize) {
        char sql[128];
        snprintf(sql, sizeof sql, "SELECT id FROM TM_CHAT ORDER BY id LIMIT %d OFFSET %d", kPageSize, offset);
        PGresult* r = Run(conn, select, sql, nullptr, PGRES_TUPLES_OK);
        ids.clear();
        for (int i = 0; i < PQntuples(r); ++i) ids.emplace_back(PQgetvalue(r, i, 0));
        PQclear(r);
        for (const std::string& id : ids) {
            if (!inTransaction) {
                PQclear(Run(conn, begin, "BEGIN", nullptr, PGRES_COMMAND_OK));
                inTransaction = true;
            }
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
