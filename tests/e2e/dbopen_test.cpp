// Opening the database as an operator configures it: the statement-tracing
// switch asks the server for a statement PostgreSQL does not know, so the run
// ends at the open without touching a room.
#include <gtest/gtest.h>

#include <string>

#include "support/e2ehome.h"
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

}  // namespace
