// Opening the database as an operator configures it: the statement-tracing
// switch asks the server for a statement PostgreSQL does not know, so the run
// ends at the open without touching a room; a server that is full is waited
// for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <libpq-fe.h>

#include "support/e2ehome.h"
#include "support/owncluster.h"
#include "support/pgfixture.h"
#include "support/runprog.h"

namespace {

// "startdate=...\r\nresult=N\r\n..." -> N
std::string ResultOf(const std::string& status) {
    size_t p = status.find("result=");
    if (p == std::string::npos) return "";
    size_t e = status.find("\r\n", p);
    return status.substr(p + 7, e - p - 7);
}

class DbOpen : public qvtest::PgTest {};

TEST_F(DbOpen, SqlTraceSwitchEndsTheRunAtTheOpen) {
    struct Case {
        const char* config;
        const char* result;
        const char* totalSize;
    } cases[] = {
        {"\"sqltrace\": true", "-1016", "7"},
        {"\"sqltrace\": \"true\"", "-1016", "7"},
        {"\"sqltrace\": \"TRUE\"", "0", "0"},
        {"\"sqltrace\": false", "0", "0"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT; INSERT INTO TM_CHAT (id, total_size) VALUES ('r1', 7)"), "");
        qvtest::TempDir home;
        qvtest::MakeHome(home.path(), Db().Params(), c.config);
        qvtest::RunResult r = qvtest::RunProgram(QV_PROGRAM, {"-h", home.path()});
        EXPECT_EQ(r.exitCode, 0) << c.config;
        std::string status = qvtest::ReadFile(qvtest::StatusPath(home.path()));
        EXPECT_EQ(ResultOf(status), c.result) << c.config << "\n" << status;
        std::string err;
        EXPECT_EQ(Db().Query("SELECT total_size FROM TM_CHAT WHERE id = 'r1'", &err), c.totalSize) << c.config;
        EXPECT_EQ(err, "");
    }
    ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT"), "");
}

// How often text occurs in log.
size_t Occurrences(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + text.size())) ++n;
    return n;
}

// A server that is full for the program's role is waited for as one whose
// connect timed out: each of the `retrycnt` tries is refused, and the run
// reports -1000002 (run again later), not -1000001 (check the settings).
// Full in two ways, on a cluster of the test's own with four slots, two of
// them reserved for superusers: its ordinary slots taken, or the role at its
// own connection limit.
TEST_F(DbOpen, AFullServerIsWaitedFor) {
    qvtest::OwnCluster cluster("-c max_connections=4 -c superuser_reserved_connections=2");
    ASSERT_EQ(cluster.Error(), "");
    ASSERT_EQ(cluster.Exec("CREATE ROLE qv_plain LOGIN PASSWORD 'plainPw1';"
                           "CREATE ROLE qv_limited LOGIN PASSWORD 'limitedPw1' CONNECTION LIMIT 1"),
              "");
    const struct {
        const char* what;
        const char* role;
        const char* password;
        int held;  // connections of the role that stay open meanwhile
        const char* refusal;
    } cases[] = {
        {"the ordinary slots taken", "qv_plain", "plainPw1", 2, "remaining connection slots are reserved"},
        {"the role at its limit", "qv_limited", "limitedPw1", 1, "too many connections for role \"qv_limited\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::PgParams p = cluster.Params();
        p.user = c.role;
        p.password = c.password;
        std::vector<PGconn*> held;
        for (int i = 0; i < c.held; ++i) {
            const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
            const char* values[] = {p.host.c_str(), p.port.c_str(), p.user.c_str(), p.password.c_str(),
                                    p.dbname.c_str(), nullptr};
            held.push_back(PQconnectdbParams(keys, values, 0));
            EXPECT_EQ(PQstatus(held.back()), CONNECTION_OK) << PQerrorMessage(held.back());
        }
        const size_t before = Occurrences(cluster.ServerLog(), c.refusal);
        qvtest::TempDir home;
        qvtest::MakeHome(home.path(), p, "\"retrycnt\": 3, \"retrytim\": 1");
        qvtest::RunResult r = qvtest::RunProgram(QV_PROGRAM, {"-h", home.path()});
        EXPECT_EQ(r.exitCode, 0);
        std::string status = qvtest::ReadFile(qvtest::StatusPath(home.path()));
        EXPECT_EQ(ResultOf(status), "-1000002") << status;
        EXPECT_EQ(Occurrences(cluster.ServerLog(), c.refusal) - before, 3u) << "one refusal for each try";
        for (PGconn* conn : held) PQfinish(conn);
    }
}

}  // namespace
