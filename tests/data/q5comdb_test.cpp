// The statement helpers on the global connection, against a real server:
// opening through the application context, the code translation, reading
// rows into value objects, commit and rollback, and the diagnostics.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/cddbconnection.h"
#include "data/cq5string.h"
#include "data/q5comdb.h"
#include "data/q5dbcodes.h"
#include "data/q5objcodes.h"
#include "data/q5valuecodes.h"
#include "support/pgfixture.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"
#include "util/comerrlog.h"

namespace {

// A port of 127.0.0.1 on which nothing listens: bound, then closed again.
std::string UnusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the system to choose a free one at bind.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    // The chosen port can be read only while the socket is open, so this comes before close. The
    // length must hold the size of the structure on entry.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    // The port is stored in network byte order; without ntohs the number would have its two bytes
    // swapped on a little-endian machine.
    return std::to_string(ntohs(a.sin_port));
}

std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();
// This fixture holds no capture object, so it hands this function to the log itself in SetUp and
// takes it out again in TearDown.
constexpr auto KeepLine = &qvtest::DiagCapture::Keep;

bool AnyLineHas(const std::string& part) { return qvtest::DiagCapture::AnyLineHas(part); }

// Two connections are in play. Db() prepares rows and checks results directly, while the comDB
// helpers work on the connection of app_. Db() therefore sees what the helpers did only after a
// commit.
class ComDBTest : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        // A fatal failure inside the base SetUp returns from that function only. Without this
        // check the setup would go on without a usable server.
        if (HasFatalFailure()) return;
        g_lines.clear();
        // The sink is set before the application object is built, so lines written during its
        // construction are gathered as well.
        comSetErrLogSink(KeepLine);
        app_ = std::make_unique<qvtest::TestAppContext>(std::map<std::string, std::string>{
            {"retrycnt", "2"}, {"retrytim", "10"}, {"dbtimeout", "30"}, {"tracefname", ""}});
    }
    void TearDown() override {
        // The application object goes first: a transaction still open on its connection could hold
        // locks on TM_CHAT that the DELETE would have to wait for.
        app_.reset();
        comSetErrLogSink(nullptr);
        Db().Exec("DELETE FROM TM_CHAT");
    }

    // Without an argument the right password is used. Passing one lets a test fail the login while
    // host, database, port and user stay valid.
    int OpenDb(const char* password = nullptr) {
        const qvtest::PgParams& p = Db().Params();
        return comDBOpen(p.host.c_str(), p.dbname.c_str(), p.port.c_str(), p.user.c_str(),
                         password ? password : p.password.c_str());
    }
    CdDBConnection* Conn() { return app_->PeekDBConnection(); }

    std::unique_ptr<qvtest::TestAppContext> app_;
};

TEST_F(ComDBTest, OpensOnceWithTheConfiguredTimeout) {
    ASSERT_EQ(OpenDb(), 0);
    // The pointer is kept to show that the second open neither replaces nor reopens the
    // connection.
    CdDBConnection* first = Conn();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsOpen());
    EXPECT_EQ(first->GetStatementTimeout(), 30);
    // The wrong password is deliberate: an attempt to log in would fail, so a result of 0 proves
    // that none was made.
    EXPECT_EQ(OpenDb("wrong"), 0) << "already open: nothing is done";
    EXPECT_EQ(Conn(), first);

    // The setting is read back from the server session, which shows that the configured 30 went
    // beyond the client object. PostgreSQL prints it with its unit, as "30s".
    ASSERT_EQ(comDBExecute("SELECT current_setting('statement_timeout')", nullptr, nullptr, 0), 0);
    CQ5String v;
    // The first argument receives the column name and may be null when the caller does not need
    // it.
    ASSERT_EQ(comDBGetNextColumn(nullptr, &v), 0);
    EXPECT_STREQ(v.Get(), "30s");
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(ComDBTest, OpenFailuresAndTheirLinesCarryNoPassword) {
    const qvtest::PgParams& p = Db().Params();
    EXPECT_EQ(comDBOpen(p.host.c_str(), p.dbname.c_str(), p.port.c_str(), "", "x"), objcode::kMissing);
    EXPECT_EQ(comDBOpen(p.host.c_str(), p.dbname.c_str(), p.port.c_str(), nullptr, "x"), objcode::kMissing);

    // An absent password fails before any attempt.
    EXPECT_EQ(comDBOpen(p.host.c_str(), p.dbname.c_str(), p.port.c_str(), p.user.c_str(), nullptr),
              dbcode::kDbOpenFailed);
    // The two calls with a missing user wrote nothing, so the one line here belongs to the absent
    // password.
    ASSERT_EQ(g_lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix. The prefix names user, host, database and port, but no password.
    EXPECT_EQ(g_lines[0].rfind("[Q5ComDB:192] iret=[-1099] open=[" + p.user + ":" + p.host + ":" + p.dbname +
                                   ":" + p.port + "]",
                               0),
              0u)
        << g_lines[0];

    g_lines.clear();
    // An unusual text, so that finding it in a line or an error text could not be chance.
    const char* secret = "Wr0ng-S3cret-Text";
    EXPECT_EQ(OpenDb(secret), dbcode::kDbOpenFailed);
    EXPECT_FALSE(Conn()->IsOpen());
    ASSERT_FALSE(g_lines.empty());
    EXPECT_TRUE(AnyLineHas("iret=[-1001]"));
    EXPECT_FALSE(AnyLineHas(secret));
    // The connection's own error text can reach a user or a log by another way, so it is searched
    // as well.
    EXPECT_EQ(strstr(Conn()->GetErrorText(), secret), nullptr);
}

TEST_F(ComDBTest, RefusedConnectionGivesOpenFailedAtOnce) {
    const qvtest::PgParams& p = Db().Params();
    // Nothing listens on this loopback port, so the system refuses at once and the open does not
    // wait for a timeout.
    std::string port = UnusedPort();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(comDBOpen("127.0.0.1", p.dbname.c_str(), port.c_str(), p.user.c_str(), p.password.c_str()),
              dbcode::kDbOpenFailed);
    // Five seconds leaves room for a slow machine but stays well below the configured 30. The
    // steady clock is not moved by changes of the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST_F(ComDBTest, SqlTraceSwitchFailsTheOpenAndClosesAgain) {
    // The application object reports its switch as a number.
    struct Case {
        // The comparison is case sensitive: "true" turns the switch on, while "TRUE" counts as
        // off.
        const char* text;
        bool on;
    } cases[] = {{"0", false}, {"", false}, {"TRUE", false}, {"1", true}, {"true", true}};
    for (const Case& c : cases) {
        app_->SetConfig("sqltrace", c.text);
        if (c.on) {
            // A failed open has to leave no open connection and no transaction behind, so the next
            // pass starts from a closed state.
            EXPECT_EQ(OpenDb(), dbcode::kSyntax) << c.text;
            EXPECT_FALSE(Conn()->IsOpen()) << c.text;
            EXPECT_FALSE(Conn()->IsInTransaction()) << c.text;
        } else {
            EXPECT_EQ(OpenDb(), 0) << c.text;
            EXPECT_TRUE(Conn()->IsOpen()) << c.text;
            // An open connection would turn the next OpenDb into a call that does nothing and
            // returns 0, and the next switch value would not be tested.
            Conn()->Close();
        }
    }
}

TEST_F(ComDBTest, ExecuteTranslatesDriverCodes) {
    // The row is committed over the other connection. The duplicate case needs it, and so does the
    // slow UPDATE, whose subquery names it.
    ASSERT_EQ(Db().Exec("INSERT INTO TM_CHAT (id) VALUES ('dup')"), "");
    // The timeout is taken over when the connection opens, so it must be set before OpenDb. One
    // second is less than the pg_sleep(3) of the two timeout cases.
    app_->SetConfig("dbtimeout", "1");
    ASSERT_EQ(OpenDb(), 0);
    // The cases that write no line are results of a changing statement that a caller may expect,
    // such as a missing or duplicate row. A timeout has two codes, one for a change and one for a
    // query, and only the query is logged. The byte \xfe cannot occur in UTF-8.
    struct Case {
        const char* sql;
        const char* param;
        int code;
        bool logged;
    } cases[] = {
        {"UPDATE TM_CHAT SET total_size = 1 WHERE id = $1", "none", objcode::kNoRow, false},
        {"INSERT INTO TM_CHAT (id) VALUES ($1)", "dup", objcode::kDuplicate, false},
        {"INSERT INTO TM_CHAT (id) VALUES ($1)", "1234567890123", q5code::kTooLong, false},
        {"INSERT INTO TT_CHAT_MSG (id) VALUES ($1)", "m1", q5code::kRequired, false},
        {"UPDATE TM_CHAT SET total_size = 1 WHERE id IN (SELECT 'dup' FROM pg_sleep(3))", nullptr,
         dbcode::kDbTimeoutChange, false},
        {"SELECT pg_sleep(3)", nullptr, dbcode::kDbTimeoutSelect, true},
        {"UPDATE TM_CHAT SET total_member = 99999999999", nullptr, q5code::kTooManyDigits, true},
        {"SELECT $1::text", "\xfe", q5code::kBrokenUtf8, true},
        {"SELECT xmlparse(content '<a')", nullptr, dbcode::kDbBadXml, true},
        {"SELEC 1", nullptr, dbcode::kDbFailure, true},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        EXPECT_EQ(comDBExecute(c.sql, c.param, nullptr, 0), c.code) << c.sql;
        if (c.logged) {
            ASSERT_EQ(g_lines.size(), 1u) << c.sql;
            // The line has to carry the failed statement itself, followed by the server's error
            // code and message.
            EXPECT_NE(g_lines[0].find(std::string("sql[") + c.sql + "] dberr=["), std::string::npos) << g_lines[0];
            EXPECT_NE(g_lines[0].find("dbmsg=[["), std::string::npos) << g_lines[0];
        } else {
            EXPECT_TRUE(g_lines.empty()) << c.sql << " " << (g_lines.empty() ? "" : g_lines[0]);
        }
        // PostgreSQL refuses further statements in a failed transaction until it ends. Without the
        // rollback the next case would get that error instead of its own.
        comDBRollback();
    }
}

TEST_F(ComDBTest, ExecuteEachTranslatesTheFirstFailureOnly) {
    // Three rooms, then one that is not there, then one whose value is too
    // long: the code of the missing room, its index, and no line.
    ASSERT_EQ(Db().Exec("INSERT INTO TM_CHAT (id) VALUES ('e1'), ('e2'), ('e3'), ('e5')"), "");
    ASSERT_EQ(OpenDb(), 0);
    // The size is passed as text and cast by the server, so 99999999999999999999 fails there: it
    // has 20 digits and the largest bigint has 19.
    const char kUpdate[] = "UPDATE TM_CHAT SET total_size = $2::bigint WHERE id = $1";
    // The values stand flat, two per run. In the second case e4 is missing at index 3, so the bad
    // number of e5 at index 4 must not be reported. In the third, e2 at index 1 fails before the
    // missing e4 is reached. On success the index equals the number of runs.
    struct Case {
        std::vector<const char*> params;  // (id, size) lists
        int code;
        int failedAt;
        bool logged;
    } cases[] = {
        {{"e1", "1", "e2", "2", "e3", "3"}, 0, 3, false},
        {{"e1", "1", "e2", "2", "e3", "3", "e4", "4", "e5", "99999999999999999999"}, objcode::kNoRow, 3, false},
        {{"e1", "1", "e2", "99999999999999999999", "e4", "4"}, q5code::kTooManyDigits, 1, true},
        {{}, 0, 0, false},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        // Starting at -1 shows that the helper writes the index itself, even for an empty list,
        // where it is 0.
        int at = -1;
        EXPECT_EQ(comDBExecuteEach(kUpdate, c.params.data(), 2, static_cast<int>(c.params.size() / 2), &at), c.code);
        EXPECT_EQ(at, c.failedAt);
        if (c.logged) {
            ASSERT_EQ(g_lines.size(), 1u);
            EXPECT_NE(g_lines[0].find(std::string("[Q5ComDB:1238]ret[-1044]sql[") + kUpdate + "] dberr=["),
                      std::string::npos)
                << g_lines[0];
        } else {
            EXPECT_TRUE(g_lines.empty()) << g_lines[0];
        }
        // This also undoes the updates that did succeed, so each case starts from the same rows.
        comDBRollback();
    }
}

TEST_F(ComDBTest, ReadsRowsIntoValues) {
    ASSERT_EQ(Db().Exec("INSERT INTO TM_CHAT (id, name_) VALUES ('a1', 'first'), ('a2', NULL)"), "");
    ASSERT_EQ(OpenDb(), 0);
    CQ5String id, name;
    EXPECT_EQ(comDBCheckResult(), objcode::kNoRow) << "no result yet";
    ASSERT_EQ(comDBExecute("SELECT id, name_ FROM TM_CHAT ORDER BY id", nullptr, nullptr, 0), 0);
    EXPECT_EQ(comDBCheckResult(), 0);
    // The result stands on its first row right after the execute, without a comDBNext. "ID" finds
    // the column id, so case does not matter in a column name.
    ASSERT_EQ(comDBGetItem("ID", &id), 0);
    EXPECT_STREQ(id.Get(), "a1");
    ASSERT_EQ(comDBGetItem("name_", &name), 0);
    EXPECT_STREQ(name.Get(), "first");
    // An unknown column leaves the value as it was, so a caller that ignores the code would go on
    // with the previous text.
    EXPECT_EQ(comDBGetItem("nmae_", &name), objcode::kNoColumn);
    EXPECT_STREQ(name.Get(), "first");
    EXPECT_EQ(comDBGetItem(nullptr, &name), objcode::kMissing);

    EXPECT_EQ(comDBNext(), 0);
    ASSERT_EQ(comDBGetItem("name_", &name), 0);
    EXPECT_STREQ(name.Get(), "") << "SQL NULL reads as empty";
    char column[128];
    // The name_ column was just read by name, yet this call still gives the first column. Reading
    // by name does not move the position for reading in order.
    ASSERT_EQ(comDBGetNextColumn(column, &id), 0);
    EXPECT_STREQ(column, "id");
    EXPECT_STREQ(id.Get(), "a2");

    // Stepping off the last row still returns 0; only the call after it reports kNoRow. A loop
    // must therefore check the result before it reads, not rely on the code of comDBNext.
    EXPECT_EQ(comDBNext(), 0) << "off the last row";
    EXPECT_EQ(comDBNext(), objcode::kNoRow);
    EXPECT_EQ(comDBGetItem("id", &id), objcode::kNoRow);
    EXPECT_EQ(comDBGetNextColumn(nullptr, &id), objcode::kNoRow);
    EXPECT_EQ(comDBCheckResult(), objcode::kNoRow);
    EXPECT_STREQ(id.Get(), "a2");

    // A value that refuses the text keeps its content and returns its code.
    ASSERT_EQ(comDBExecute("SELECT repeat('x', 300) AS t", nullptr, nullptr, 0), 0);
    CQ5String small;
    // A limit of 5 holds four bytes and the zero, so "keep" just fits and the 300 bytes do not.
    small.SetByteLimit(5);
    small.Set("keep");
    g_lines.clear();
    EXPECT_EQ(comDBGetItem("t", &small), q5code::kTooLong);
    EXPECT_STREQ(small.Get(), "keep");
    EXPECT_TRUE(AnyLineHas("[Q5ComDB:925]ret[-62]"));

    // By name only the length is checked; the first column goes through the
    // value's full check.
    ASSERT_EQ(comDBExecute("SELECT '0010'::text AS c", nullptr, nullptr, 0), 0);
    // "0010" has four digits, which is no whole number of three-digit groups. The same text
    // therefore passes one way of reading and is refused by the other.
    CQ5ConstIDStr code;
    EXPECT_EQ(comDBGetItem("c", &code), 0);
    EXPECT_STREQ(code.Get(), "0010");
    g_lines.clear();
    EXPECT_EQ(comDBGetNextColumn(nullptr, &code), q5code::kCodeLength);
    EXPECT_TRUE(AnyLineHas("[Q5ComDB:1033]ret[-66]errno["));

    comDBFreeResult();
    g_lines.clear();
    // A freed result gives a code of its own, different from the kNoRow of a result that has been
    // read to its end.
    EXPECT_EQ(comDBGetItem("t", &small), dbcode::kDbNoResult);
    EXPECT_TRUE(AnyLineHas("[Q5ComDB:883][t]"));
    EXPECT_EQ(comDBGetNextColumn(nullptr, &small), dbcode::kDbNoResult);
}

TEST_F(ComDBTest, CommitAndRollback) {
    ASSERT_EQ(OpenDb(), 0);
    EXPECT_EQ(comDBCommit(), 0) << "nothing to commit";
    ASSERT_EQ(comDBExecute("INSERT INTO TM_CHAT (id) VALUES ($1)", "k1", nullptr, 0), 0);
    EXPECT_EQ(comDBCommit(), 0);
    // Db() is a separate session and sees committed rows only, so the count of 1 proves the
    // commit. After the rollback of k2 it must still be 1.
    EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_CHAT"), "1");

    ASSERT_EQ(comDBExecute("INSERT INTO TM_CHAT (id) VALUES ($1)", "k2", nullptr, 0), 0);
    comDBRollback();
    EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_CHAT"), "1");

    // The server rolled the failed transaction back.
    ASSERT_EQ(comDBExecute("INSERT INTO TM_CHAT (id) VALUES ($1)", "k3", nullptr, 0), 0);
    EXPECT_EQ(comDBExecute("INSERT INTO TM_CHAT (id) VALUES ($1)", "k1", nullptr, 0), objcode::kDuplicate);
    g_lines.clear();
    // After a failed statement PostgreSQL answers COMMIT with a rollback and reports no error. The
    // helper has to turn that into a failure, or the caller would believe that k3 was stored.
    EXPECT_EQ(comDBCommit(), dbcode::kDbCommitRolledBack);
    EXPECT_TRUE(AnyLineHas("[Q5ComDB:433]ret[-1041]"));
    EXPECT_FALSE(Conn()->IsInTransaction());
    // The failed commit has ended the transaction, so a new statement works without a rollback in
    // between.
    ASSERT_EQ(comDBExecute("INSERT INTO TM_CHAT (id) VALUES ($1)", "k4", nullptr, 0), 0);
    comDBRollback();
    EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_CHAT"), "1");
}

TEST_F(ComDBTest, AutoCommitSwitchAndTableLock) {
    EXPECT_EQ(comDBSetAutoCommit(false), objcode::kMissing) << "no connection yet";
    ASSERT_EQ(OpenDb(), 0);
    // PostgreSQL allows LOCK TABLE only inside a transaction, so the helper has to begin one
    // first.
    ASSERT_EQ(comDBLockTable("TM_CHAT"), 0);
    EXPECT_TRUE(Conn()->IsInTransaction()) << "the lock begins the transaction";
    g_lines.clear();
    // The switch is refused while a transaction is open and leaves the control as it was. The
    // rollback below ends the transaction so that the second try can succeed.
    EXPECT_EQ(comDBSetAutoCommit(false), dbcode::kDbInTransaction);
    EXPECT_TRUE(AnyLineHas("[CMSioObjApp_DB:329]ret[-1034]"));
    EXPECT_TRUE(Conn()->IsTransactionControlOn());
    comDBRollback();

    // The argument says whether transactions are controlled by the program: false turns that
    // control off, and each statement then commits by itself. That is why the row "auto" survives
    // the rollback.
    EXPECT_EQ(comDBSetAutoCommit(false), 0);
    EXPECT_FALSE(Conn()->IsTransactionControlOn());
    ASSERT_EQ(comDBExecute("INSERT INTO TM_CHAT (id) VALUES ($1)", "auto", nullptr, 0), 0);
    comDBRollback();
    EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_CHAT"), "1");
    EXPECT_EQ(comDBSetAutoCommit(true), 0);

    EXPECT_EQ(comDBLockTable(nullptr), objcode::kMissing);
    EXPECT_EQ(comDBLockTable("no_such_table"), dbcode::kDbFailure);
    comDBRollback();
}

TEST_F(ComDBTest, QuoteListOfAnOrganisationCode) {
    // The old text shows that out is overwritten in both outcomes.
    std::string out = "old";
    // The list holds the code and all its ancestors, longest first, by cutting three digits at a
    // time. It is quoted ready for an IN condition.
    EXPECT_EQ(comDBQuoteList("001002003", &out), 0);
    EXPECT_EQ(out, "'001002003','001002','001'");
    EXPECT_EQ(comDBQuoteList("001", &out), 0);
    EXPECT_EQ(out, "'001'");
    EXPECT_EQ(comDBQuoteList("", &out), 0);
    EXPECT_EQ(out, "");
    out = "old";
    EXPECT_EQ(comDBQuoteList("0010", &out), q5code::kCodeLength);
    // A refused code empties the list, so a caller cannot go on with the one from an earlier call.
    EXPECT_EQ(out, "");
}

TEST(ComDBWithoutApplication, EveryHelperReportsNoConnection) {
    // This test uses no fixture and needs a process without an application object. One left over
    // from another test would make the checks below meaningless.
    ASSERT_EQ(q5App(), nullptr);
    CQ5String v;
    EXPECT_EQ(comDBOpen("h", "d", "1", "u", "p"), dbcode::kNoConnection);
    EXPECT_EQ(comDBExecute("SELECT 1", nullptr, nullptr, 0), dbcode::kNoConnection);
    const char* const one[] = {"x"};
    int at = -1;
    EXPECT_EQ(comDBExecuteEach("UPDATE t SET v = 1 WHERE k = $1", one, 1, 1, &at), dbcode::kNoConnection);
    // The index is written even when there is no connection, and 0 says that no run was done.
    EXPECT_EQ(at, 0);
    EXPECT_EQ(comDBNext(), dbcode::kNoConnection);
    EXPECT_EQ(comDBCheckResult(), dbcode::kNoConnection);
    EXPECT_EQ(comDBGetItem("id", &v), dbcode::kNoConnection);
    EXPECT_EQ(comDBGetNextColumn(nullptr, &v), dbcode::kNoConnection);
    EXPECT_EQ(comDBCommit(), dbcode::kNoConnection);
    EXPECT_EQ(comDBLockTable("TM_CHAT"), dbcode::kNoConnection);
    EXPECT_EQ(comDBSetAutoCommit(true), objcode::kMissing);
    // These two return nothing; the test is that they come back without an application object.
    comDBRollback();
    comDBFreeResult();
}

}  // namespace
