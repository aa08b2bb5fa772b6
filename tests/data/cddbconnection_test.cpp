// The PostgreSQL connection against a real server: connect and its failures,
// the statement time-out, parameters, the automatic transaction and the
// mapping of server errors to driver codes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/cddbconnection_pg.h"
#include "data/q5dbcodes.h"
#include "support/pgfixture.h"
#include "support/runprog.h"
#include "support/testappcontext.h"
#include "util/comlog.h"

namespace {

using Clock = std::chrono::steady_clock;

// A TCP socket on 127.0.0.1 that listens (listening) or is closed again at
// once, so that nothing answers on its port (refused).
class LocalPort {
public:
    // Binding with sin_port left at 0 by the empty initialiser makes the system choose a free
    // port, so the tests need no fixed number. The object has to outlive the attempts made against
    // its port, since the destructor closes the listening socket.
    explicit LocalPort(bool listening) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        // Reads the chosen port back. This has to come after bind, which assigns it, and before
        // the close below. The port is in network byte order, hence ntohs.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = std::to_string(ntohs(a.sin_port));
        if (listening) {
            listen(fd_, 8);  // never accepts: the handshake completes, no answer comes
        } else {
            close(fd_);
            // With -1 the destructor skips its close. A second close on the old number could hit a
            // descriptor that was opened in the meantime.
            fd_ = -1;
        }
    }
    ~LocalPort() {
        if (fd_ >= 0) close(fd_);
    }
    const std::string& Port() const { return port_; }

private:
    int fd_ = -1;
    std::string port_;
};

// Each test starts with conn_ constructed but not opened. Db() is a second session on the same
// database: it prepares tables and roles, and it sees rows written through conn_ only once they
// are committed, which is how the tests tell a commit from a rollback.
class ConnectionTest : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so the failure has to be
        // asked for here before anything is built on a missing server.
        if (HasFatalFailure()) return;
        // The context is made before the connection so that its settings are in place when the
        // connection is built. The refused-connection test relies on them: it expects 3 retries
        // and a wait of 10 s without setting either.
        app_ = std::make_unique<qvtest::TestAppContext>(
            std::map<std::string, std::string>{{"retrycnt", "3"}, {"retrytim", "10"}});
        conn_ = std::make_unique<CdDBConnection_PG>();
    }
    // Tears down in the reverse order of SetUp, so the connection goes while its context still
    // exists. A test that has already reset conn_ is fine, as resetting an empty pointer does
    // nothing.
    void TearDown() override {
        conn_.reset();
        app_.reset();
    }

    const qvtest::PgParams& P() { return Db().Params(); }

    // Opens with the fixture's own login data. A time-out of -1 leaves the server's
    // statement_timeout as it is, 0 sends 0, which switches it off, and a positive value is a
    // limit in seconds.
    int Open(CdDBConnection_PG& c, int timeoutSec = -1) {
        return c.Open(P().user.c_str(), P().password.c_str(), P().host.c_str(), P().dbname.c_str(),
                      P().port.c_str(), timeoutSec);
    }

    // Runs a SELECT and gives its first value ("<null>" for SQL NULL,
    // "<rc N>" when it failed).
    std::string One(CdDBConnection_PG& c, const char* sql, const char* first = nullptr) {
        // The text given as first is bound as $1; null means that the statement has no such
        // parameter. A failure comes back as text, for example "<rc -5>" for a code of -5, so that
        // a failed comparison shows the code.
        int rc = c.Execute(sql, first, nullptr, nullptr, 0);
        if (rc != 0) return "<rc " + std::to_string(rc) + ">";
        std::unique_ptr<char[]> v;
        rc = c.GetValueByIndex(v, 0, nullptr);
        if (rc != 0) return "<rc " + std::to_string(rc) + ">";
        // A return code of 0 with an empty pointer is how the connection reports SQL NULL; an
        // empty string would come back as a pointer to "".
        return v ? v.get() : "<null>";
    }

    // A login role of this suite's own (roles are shared by the cluster).
    std::string Role(const char* tag) { return P().dbname + "_" + tag; }

    // Declared before conn_, so that implicit destruction, which runs in reverse order of
    // declaration, also takes the connection first.
    std::unique_ptr<qvtest::TestAppContext> app_;
    std::unique_ptr<CdDBConnection_PG> conn_;
};

// The two settings are asked of the server itself, so the test sees what the session really uses.
// The second Close checks that closing a closed connection is no error.
TEST_F(ConnectionTest, OpensInUtf8WithStandardStringsAndClosesCleanly) {
    ASSERT_EQ(Open(*conn_, 30), 0);
    EXPECT_TRUE(conn_->IsOpen());
    EXPECT_EQ(conn_->GetStatus(), 0);
    EXPECT_EQ(One(*conn_, "SELECT current_setting('client_encoding')"), "UTF8");
    EXPECT_EQ(One(*conn_, "SELECT current_setting('standard_conforming_strings')"), "on");
    EXPECT_EQ(conn_->Close(), 0);
    EXPECT_FALSE(conn_->IsOpen());
    EXPECT_FALSE(conn_->IsInTransaction());
    EXPECT_EQ(conn_->Close(), 0);
}

// The role's own default switches the setting off at login, so "on" can only come from something
// Open does after the login. Were it left off, the server would read the literal 'a\b' below as an
// escape and return a backspace instead of the two characters.
TEST_F(ConnectionTest, TurnsStandardStringsOnWhenTheServerHasThemOff) {
    std::string role = Role("scs");
    ASSERT_EQ(Db().Exec("CREATE ROLE " + role + " LOGIN PASSWORD 'x1'; ALTER ROLE " + role +
                        " SET standard_conforming_strings = off"),
              "");
    int rc = conn_->Open(role.c_str(), "x1", P().host.c_str(), P().dbname.c_str(), P().port.c_str(), -1);
    ASSERT_EQ(rc, 0) << conn_->GetErrorText();
    EXPECT_EQ(One(*conn_, "SELECT current_setting('standard_conforming_strings')"), "on");
    EXPECT_EQ(One(*conn_, "SELECT 'a\\b'"), "a\\b") << "a backslash is no escape in a literal";
    conn_.reset();
    Db().Exec("DROP ROLE " + role);
}

// The password is a b' c\" port=1 dbname=postgres. Pasted unescaped into a connection string it
// would end at the first blank, and port=1 and dbname=postgres would count as parameters of their
// own. The queries for current_user and current_database show that neither happened.
TEST_F(ConnectionTest, PasswordWithBlanksAndQuotesIsOneParameter) {
    std::string role = Role("pw");
    const char* password = "a b' c\\\" port=1 dbname=postgres";
    // The password text as a literal: quotes doubled (standard strings are on).
    ASSERT_EQ(Db().Exec("CREATE ROLE " + role + " LOGIN PASSWORD 'a b'' c\\\" port=1 dbname=postgres'"), "");
    int rc = conn_->Open(role.c_str(), password, P().host.c_str(), P().dbname.c_str(), P().port.c_str(), -1);
    ASSERT_EQ(rc, 0) << conn_->GetErrorText();
    EXPECT_EQ(One(*conn_, "SELECT current_user"), role);
    EXPECT_EQ(One(*conn_, "SELECT current_database()"), P().dbname);
    conn_->Close();

    // An empty password is passed as empty: the server refuses it, no retry.
    rc = conn_->Open(role.c_str(), "", P().host.c_str(), P().dbname.c_str(), P().port.c_str(), -1);
    EXPECT_EQ(rc, dbcode::kConnectFailed);
    // The error text must not carry the password that the earlier Open used either.
    EXPECT_EQ(strstr(conn_->GetErrorText(), password), nullptr);
    conn_.reset();
    Db().Exec("DROP ROLE " + role);
}

TEST_F(ConnectionTest, ConfiguredTextsCannotAddConnectionParameters) {
    // The database name carries a second keyword: it stays one (unknown) name.
    std::string dbname = "nosuchdb user=" + P().user + " dbname=" + P().dbname;
    // Were the text split at its blanks, the real user and database named in it could take effect
    // and the connection would succeed. The failure, together with an error text that still holds
    // "nosuchdb user=", shows that the whole text went to the server as one name.
    int rc = conn_->Open(P().user.c_str(), P().password.c_str(), P().host.c_str(), dbname.c_str(),
                         P().port.c_str(), -1);
    EXPECT_EQ(rc, dbcode::kConnectFailed);
    EXPECT_NE(strstr(conn_->GetErrorText(), "nosuchdb user="), nullptr) << conn_->GetErrorText();
    EXPECT_FALSE(conn_->IsOpen());
}

// A trailing blank is tolerated, any other trailing character is not. With port 6000, "6000 "
// connects, while "6000x" is dropped as a whole; if it were cut to its leading digits instead, the
// second Open would succeed.
TEST_F(ConnectionTest, PortIsUsedOnlyWhenItIsAnIntegerText) {
    std::string trailing = P().port + " ";
    EXPECT_EQ(conn_->Open(P().user.c_str(), P().password.c_str(), P().host.c_str(), P().dbname.c_str(),
                          trailing.c_str(), -1),
              0)
        << conn_->GetErrorText();
    conn_->Close();
    // Not an integer: no port is given, libpq's default port is not ours.
    std::string bad = P().port + "x";
    EXPECT_EQ(conn_->Open(P().user.c_str(), P().password.c_str(), P().host.c_str(), P().dbname.c_str(),
                          bad.c_str(), -1),
              dbcode::kConnectFailed);
}

// User, password, host and database name are each left out once. The listening port makes an
// attempt visible: it would get no answer and take seconds, so staying under one second for the
// four calls shows that the arguments are checked before the network is touched.
TEST_F(ConnectionTest, MissingArgumentFailsBeforeAnyAttempt) {
    LocalPort listening(true);  // an attempt would hang here until its time-out
    auto t0 = Clock::now();
    EXPECT_EQ(conn_->Open(P().user.c_str(), nullptr, "127.0.0.1", P().dbname.c_str(),
                          listening.Port().c_str(), -1),
              dbcode::kMissingArgument);
    EXPECT_EQ(conn_->Open(nullptr, "x", "127.0.0.1", "d", listening.Port().c_str(), -1),
              dbcode::kMissingArgument);
    EXPECT_EQ(conn_->Open("u", "x", nullptr, "d", listening.Port().c_str(), -1), dbcode::kMissingArgument);
    EXPECT_EQ(conn_->Open("u", "x", "127.0.0.1", nullptr, listening.Port().c_str(), -1),
              dbcode::kMissingArgument);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
}

TEST_F(ConnectionTest, RefusedConnectionFailsAtOnceWithoutRetry) {
    LocalPort closed(false);
    // These two checks give the time limit below its meaning: a single retry would already wait 10
    // s, well past the 3 s allowed.
    ASSERT_EQ(conn_->GetConnectRetries(), 3);
    ASSERT_EQ(conn_->GetConnectWaitSec(), 10);
    auto t0 = Clock::now();
    int rc = conn_->Open(P().user.c_str(), P().password.c_str(), "127.0.0.1", P().dbname.c_str(),
                         closed.Port().c_str(), -1);
    EXPECT_EQ(rc, dbcode::kConnectFailed);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3)) << "a refused connection is not retried";
    EXPECT_NE(strstr(conn_->GetErrorText(), "refused"), nullptr) << conn_->GetErrorText();
    EXPECT_FALSE(conn_->IsOpen());
}

// The listening socket completes the TCP handshake but sends nothing, so each attempt ends by
// time-out and not by refusal. Only this kind of failure is retried, and it has its own return
// code, different from that of a refused connection.
TEST_F(ConnectionTest, TimeoutIsRetriedAndEndsWithTheRetryCode) {
    LocalPort listening(true);
    conn_->SetConnectRetries(2, 1);  // libpq waits at least 2 s per attempt
    auto t0 = Clock::now();
    int rc = conn_->Open(P().user.c_str(), P().password.c_str(), "127.0.0.1", P().dbname.c_str(),
                         listening.Port().c_str(), -1);
    auto elapsed = Clock::now() - t0;
    EXPECT_EQ(rc, dbcode::kConnectRetriesFailed);
    EXPECT_EQ(conn_->GetStatus(), 11);
    EXPECT_NE(strstr(conn_->GetErrorText(), "timeout expired"), nullptr) << conn_->GetErrorText();
    // Two attempts of 2 s and one wait of 1 s between them.
    EXPECT_GE(elapsed, std::chrono::milliseconds(4500));
    EXPECT_LT(elapsed, std::chrono::seconds(9));
}

TEST_F(ConnectionTest, NoAttemptWithoutRetries) {
    // The number counts attempts in all, not repeats after a first one: 2 gave two attempts in the
    // time-out test, and 0 gives none, so even a server that would accept is not reached.
    conn_->SetConnectRetries(0, 1);
    EXPECT_EQ(Open(*conn_), dbcode::kConnectFailed);
    EXPECT_FALSE(conn_->IsOpen());
}

TEST_F(ConnectionTest, StatementTimeoutIsSentBeforeTheFirstStatementAndOnlyWhenItChanges) {
    // A database default that an unsent time-out would show.
    ASSERT_EQ(Db().Exec("ALTER DATABASE " + P().dbname + " SET statement_timeout = '45s'"), "");
    {
        // Both connections are opened after the ALTER DATABASE, because such a default applies
        // only to sessions that start later. With -1 the database's 45 s stay; with 0 the limit is
        // sent and replaces them.
        CdDBConnection_PG none;
        ASSERT_EQ(Open(none, -1), 0);
        EXPECT_EQ(One(none, "SELECT current_setting('statement_timeout')"), "45s");
        CdDBConnection_PG zero;
        ASSERT_EQ(Open(zero, 0), 0);
        EXPECT_EQ(One(zero, "SELECT current_setting('statement_timeout')"), "0");
    }
    ASSERT_EQ(Open(*conn_, 7), 0);
    EXPECT_EQ(One(*conn_, "SELECT current_setting('statement_timeout')"), "7s");
    EXPECT_EQ(conn_->GetStatementTimeout(), 7);

    // Unchanged: nothing is sent again, so a value set by hand stays.
    ASSERT_EQ(conn_->Execute("SET statement_timeout TO 1234", nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(One(*conn_, "SELECT current_setting('statement_timeout')"), "1234ms");
    // A SET made inside a transaction is undone by its ROLLBACK, so the value set by hand does not
    // reach the next steps.
    conn_->Rollback(0);

    // The new value is only noted here and goes to the server before the next statement. The reset
    // goes back to the 7 s given to Open, not to the database's default of 45 s.
    conn_->SetStatementTimeout(5);
    EXPECT_EQ(One(*conn_, "SELECT current_setting('statement_timeout')"), "5s");
    conn_->ResetStatementTimeout();
    EXPECT_EQ(One(*conn_, "SELECT current_setting('statement_timeout')"), "7s");

    // Milliseconds in 64 bits, clamped to the largest int.
    conn_->SetStatementTimeout(INT_MAX / 1000 + 1);
    EXPECT_EQ(One(*conn_, "SELECT current_setting('statement_timeout')"), "2147483647ms");
    conn_->SetStatementTimeout(INT_MAX);
    EXPECT_EQ(One(*conn_, "SELECT current_setting('statement_timeout')"), "2147483647ms");
    conn_.reset();
    // The default belongs to the database, not to a session. Left in place it would apply to the
    // connections that later tests open on it.
    Db().Exec("ALTER DATABASE " + P().dbname + " RESET statement_timeout");
}

// With a first parameter given, it is $1 and the list goes on from $2, so id is $1, name is $2,
// the empty text is $3 and the null is $4. An empty text means different things in the two places:
// as first parameter it stays an empty text, in the list it becomes NULL.
TEST_F(ConnectionTest, ParametersAreBoundAsGivenNeverIntoTheText) {
    ASSERT_EQ(Open(*conn_), 0);
    const char* id = "q'1\\x";
    const char* name = "O'Reilly \\' \"--; DROP TABLE TM_CHAT";
    const char* rest[] = {name, "", nullptr};
    ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id, name_, memo_, created_by) VALUES ($1, $2, $3, $4)", id,
                             nullptr, rest, 3),
              0)
        << conn_->GetErrorText();
    EXPECT_EQ(conn_->GetAffectedRows(), 1);
    ASSERT_EQ(conn_->Commit(), 0);
    // Read through the other session, which needs the commit above. The literal doubles the quote
    // of the id; the name has to come back character for character, quotes, backslash and comment
    // signs included.
    EXPECT_EQ(Db().Query("SELECT name_ FROM TM_CHAT WHERE id = 'q''1\\x'"), name);
    EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_CHAT WHERE memo_ IS NULL AND created_by IS NULL"), "1")
        << "an empty or null text in the list is bound as SQL NULL";

    // An empty first parameter is an empty text, not NULL.
    EXPECT_EQ(One(*conn_, "SELECT $1::text IS NULL", ""), "f");
    EXPECT_EQ(One(*conn_, "SELECT name_ FROM TM_CHAT WHERE id = $1", id), name);

    // The limit holds for the first parameter and the list together: "x" plus 64 entries makes 65,
    // one too many. The list alone would still fit.
    const char* many[CdDBConnection_PG::kMaxParams] = {};
    EXPECT_EQ(conn_->Execute("SELECT 1", "x", nullptr, many, CdDBConnection_PG::kMaxParams),
              dbcode::kMissingArgument)
        << "more than 64 parameters in all";
    Db().Exec("DELETE FROM TM_CHAT");
}

// The decision is made from the statement's text. "SELECT " or "select " at the very start counts
// as a read, while a leading blank, mixed case or WITH begins a transaction although nothing is
// changed. FOR UPDATE in upper or mixed case begins one too, since its row locks last only until
// the transaction ends.
TEST_F(ConnectionTest, WhichTextsBeginATransaction) {
    ASSERT_EQ(Open(*conn_), 0);
    struct Case {
        const char* sql;
        bool begins;
    } cases[] = {
        {"SELECT 1", false},
        {"select 1", false},
        {"SELECT  1", false},
        {" SELECT 1", true},
        {"Select 1", true},
        {"WITH x AS (SELECT 1) SELECT * FROM x", true},
        {"SELECT id FROM TM_CHAT FOR UPDATE", true},
        {"SELECT id FROM TM_CHAT for Update", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conn_->Execute(c.sql, nullptr, nullptr, nullptr, 0), 0) << c.sql;
        EXPECT_EQ(conn_->IsInTransaction(), c.begins) << c.sql;
        // Puts the connection back outside a transaction, so that the next case is judged by its
        // own text. Where no transaction was begun this does nothing.
        conn_->Rollback(0);
    }
}

TEST_F(ConnectionTest, CommitAndRollbackFollowTheServer) {
    ASSERT_EQ(Open(*conn_), 0);
    EXPECT_EQ(conn_->Commit(), 0) << "nothing to commit";
    EXPECT_EQ(conn_->Rollback(0), 0);

    // The row c1 is committed and stays in the table, because the duplicate key further down
    // depends on it.
    ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ($1)", "c1", nullptr, nullptr, 0), 0);
    EXPECT_TRUE(conn_->IsInTransaction());
    EXPECT_EQ(conn_->Commit(), 0);
    EXPECT_FALSE(conn_->IsInTransaction());
    EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_CHAT WHERE id = 'c1'"), "1");

    ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ($1)", "r1", nullptr, nullptr, 0), 0);
    EXPECT_EQ(conn_->Rollback(0), 0);
    EXPECT_FALSE(conn_->IsInTransaction());
    EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_CHAT WHERE id = 'r1'"), "0");

    // A failed statement aborts the transaction: COMMIT is answered with
    // ROLLBACK, and the next changing statement begins a new transaction.
    ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ($1)", "a1", nullptr, nullptr, 0), 0);
    EXPECT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ($1)", "c1", nullptr, nullptr, 0),
              dbcode::kDuplicateKey);
    EXPECT_EQ(conn_->Commit(), dbcode::kCommitRolledBack);
    EXPECT_FALSE(conn_->IsInTransaction());
    ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ($1)", "a2", nullptr, nullptr, 0), 0);
    EXPECT_TRUE(conn_->IsInTransaction());
    EXPECT_EQ(conn_->Rollback(0), 0);
    // a1 went with the aborted transaction although its own INSERT had succeeded, and a2 with the
    // explicit rollback. A caller that gets kCommitRolledBack has to treat the whole transaction
    // as not stored.
    EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_CHAT WHERE id IN ('a1', 'a2')"), "0");

    // A COMMIT that fails (a deferred check) has ended the transaction too.
    ASSERT_EQ(Db().Exec("CREATE TABLE t_deferred (k int, CONSTRAINT t_deferred_k UNIQUE (k) "
                        "DEFERRABLE INITIALLY DEFERRED)"),
              "");
    ASSERT_EQ(conn_->Execute("INSERT INTO t_deferred VALUES (1), (1)", nullptr, nullptr, nullptr, 0), 0);
    // The INSERT of two equal keys returns 0, since a deferred constraint is checked only at
    // COMMIT. The unique violation, 23505, therefore appears here, and success of the single
    // statements does not yet mean that the work is stored.
    EXPECT_EQ(conn_->Commit(), dbcode::kCommitFailed);
    EXPECT_FALSE(conn_->IsInTransaction());
    EXPECT_STREQ(conn_->GetSqlState(), "23505");
    ASSERT_EQ(conn_->Execute("INSERT INTO t_deferred VALUES (2)", nullptr, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(conn_->IsInTransaction());
    EXPECT_EQ(conn_->Rollback(0), 0);
    EXPECT_EQ(Db().Query("SELECT count(*) FROM t_deferred"), "0");

    // Without transaction control every statement commits on its own.
    conn_->SetTransactionControlOff(true);
    ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ($1)", "o1", nullptr, nullptr, 0), 0);
    EXPECT_FALSE(conn_->IsInTransaction());
    // There is no transaction to undo, so the rollback succeeds without effect and the row o1
    // remains.
    EXPECT_EQ(conn_->Rollback(0), 0);
    EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_CHAT WHERE id = 'o1'"), "1");
    conn_->SetTransactionControlOff(false);

    // Close rolls back an open transaction: a later rollback finds nothing
    // left to do, a later commit nothing to commit.
    ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ($1)", "z1", nullptr, nullptr, 0), 0);
    conn_->Close();
    EXPECT_FALSE(conn_->IsInTransaction());
    EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_CHAT WHERE id = 'z1'"), "0");
    EXPECT_EQ(conn_->Rollback(0), 0);
    // On an open connection with nothing to commit, Commit returns 0. On a closed one it has to
    // fail, because the caller's work may have been lost with the session, as z1 was here.
    // Rollback may still report success, since the work is gone either way.
    EXPECT_EQ(conn_->Commit(), dbcode::kNotConnected);
    Db().Exec("DROP TABLE t_deferred; DELETE FROM TM_CHAT");
}

// Work outside the database that follows a transaction is told once how it
// ended: a commit in the order the hooks were given, any other end in the
// reverse order; a COMMIT whose answer never came is unknown, a session lost
// or closed before any COMMIT a rollback; outside a transaction at once.
TEST_F(ConnectionTest, TransactionEndHooksHearHowTheTransactionEnded) {
    using End = CdDBConnection::TransactionEnd;
    ASSERT_EQ(Db().Exec("CREATE TABLE t_late (k int, CONSTRAINT t_late_k UNIQUE (k) DEFERRABLE INITIALLY DEFERRED)"),
              "");
    // Each hook adds its name, a letter for the end it was told (c, r or u for unknown) and a
    // blank. "2r 1r " thus shows the outcome and the order in one comparison, and a hook told
    // twice would show as well.
    std::string heard;
    auto hook = [&heard](const char* name) {
        // The string is held by reference and belongs to the test, while the connection is a
        // fixture member that outlives it. A hook must therefore not be left waiting when the test
        // returns.
        return [&heard, name](End how) {
            heard += std::string(name) + (how == End::kCommitted ? "c" : how == End::kRolledBack ? "r" : "u") + " ";
        };
    };
    const struct {
        const char* what;
        std::function<void()> end;
        const char* heard;
    } cases[] = {
        {"commit", [&] { EXPECT_EQ(conn_->Commit(), 0); }, "1c 2c "},
        {"rollback", [&] { EXPECT_EQ(conn_->Rollback(0), 0); }, "2r 1r "},
        {"a commit answered with ROLLBACK",
         [&] {
             // The unknown table aborts the transaction, so the COMMIT is answered but undoes the
             // work. That is a known end, hence "r" and not "u".
             EXPECT_NE(conn_->Execute("INSERT INTO t_nowhere VALUES (1)", nullptr, nullptr, nullptr, 0), 0);
             EXPECT_EQ(conn_->Commit(), dbcode::kCommitRolledBack);
         },
         "2r 1r "},
        {"a commit refused by a deferred check",
         [&] {
             ASSERT_EQ(conn_->Execute("INSERT INTO t_late VALUES (1), (1)", nullptr, nullptr, nullptr, 0), 0);
             EXPECT_EQ(conn_->Commit(), dbcode::kCommitFailed);
         },
         "2r 1r "},
        {"the session ended before the commit",
         [&] {
             std::string pid = One(*conn_, "SELECT pg_backend_pid()::text");
             // The second argument makes the server wait up to 10 s until the backend is really
             // gone. Without it the COMMIT could still reach a living session and the case would
             // depend on timing.
             ASSERT_EQ(Db().Query("SELECT pg_terminate_backend(" + pid + ", 10000)"), "t");
             EXPECT_NE(conn_->Commit(), 0);
             conn_->Close();  // nothing more to tell
         },
         "2u 1u "},
        {"closed with the transaction open", [&] { conn_->Close(); }, "2r 1r "},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "h" + std::to_string(++n);
        // The last two cases leave the connection closed, so each round opens it again if needed.
        if (!conn_->IsOpen()) {
            ASSERT_EQ(Open(*conn_), 0);
        }
        // This changing statement opens the transaction. It has to come before the hooks, because
        // a hook given outside a transaction is told at once as committed.
        ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ($1)", id.c_str(), nullptr, nullptr, 0), 0);
        heard.clear();
        conn_->OnTransactionEnd(hook("1"));
        conn_->OnTransactionEnd(hook("2"));
        EXPECT_EQ(heard, "") << "told only at the end";
        c.end();
        EXPECT_EQ(heard, c.heard);
        // Told once: the next transaction's end tells nothing more.
        heard.clear();
        if (!conn_->IsOpen()) {
            ASSERT_EQ(Open(*conn_), 0);
        }
        // A new transaction is needed here: a rollback with none open does nothing and could not
        // show a hook that was left behind. The id, h1b after h1 for example, keeps clear of a row
        // the case has committed.
        ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ($1)", (id + "b").c_str(), nullptr, nullptr, 0), 0);
        EXPECT_EQ(conn_->Rollback(0), 0);
        EXPECT_EQ(heard, "");
    }
    if (!conn_->IsOpen()) {
        ASSERT_EQ(Open(*conn_), 0);
    }
    heard.clear();
    conn_->OnTransactionEnd(hook("none"));
    EXPECT_EQ(heard, "nonec ") << "no transaction open";
    conn_->SetTransactionControlOff(true);
    ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ($1)", "o1", nullptr, nullptr, 0), 0);
    heard.clear();
    conn_->OnTransactionEnd(hook("off"));
    EXPECT_EQ(heard, "offc ") << "each statement committed itself";
    conn_->SetTransactionControlOff(false);
    // conn_ has no transaction open at this point. Locks on t_late still held by one would make
    // the DROP TABLE of the other session wait.
    Db().Exec("DROP TABLE t_late; DELETE FROM TM_CHAT");
}

// Savepoints move the hooks: a ROLLBACK TO ends at once, as rolled back,
// what was given since its savepoint; after a RELEASE that work belongs to
// the savepoint around it. Steps: "+x" gives hook x, "!sql" is a statement
// the server refuses, "commit" and "rollback" end the transaction, any
// other text is a statement that succeeds.
TEST_F(ConnectionTest, SavepointsEndTheHooksGivenSinceThem) {
    using End = CdDBConnection::TransactionEnd;
    // Traced for the first case: a is given before the savepoint, b and c after it. ROLLBACK TO
    // tells c and b, the latest first, which gives "cr br ", while a stays with the transaction
    // and hears the commit as "ac ".
    const struct {
        const char* what;
        // A name may be used twice, and the latest one counts. In that case ROLLBACK TO s ends b
        // but keeps the inner s; RELEASE s then removes it, so the next ROLLBACK TO s reaches the
        // outer one and ends a. The commit has nothing left to tell, and the result is "br ar ".
        std::vector<std::string> steps;
        // After RELEASE i the hook a belongs to o, so ROLLBACK TO o still ends it although its own
        // savepoint is gone: "ar ". b is given after that and follows the commit: "bc ".
        const char* heard;
    } cases[] = {
        {"rolled back to",
         {"+a", "SAVEPOINT s", "+b", "+c", "ROLLBACK TO SAVEPOINT s", "commit"},
         "cr br ac "},
        {"released", {"SAVEPOINT s", "+a", "RELEASE SAVEPOINT s", "commit"}, "ac "},
        {"released into one rolled back to",
         {"SAVEPOINT o", "SAVEPOINT i", "+a", "RELEASE i", "ROLLBACK TO o", "+b", "commit"},
         "ar bc "},
        {"a savepoint rolled back to stays",
         {"SAVEPOINT s", "+a", "ROLLBACK TO s", "+b", "ROLLBACK TO s", "commit"},
         "ar br "},
        {"the latest of a name, then the one before",
         {"SAVEPOINT s", "+a", "SAVEPOINT s", "+b", "ROLLBACK TO s", "RELEASE s", "ROLLBACK TO s", "commit"},
         "br ar "},
        {"quoted names keep their case",
         {"SAVEPOINT \"S\"", "+a", "SAVEPOINT s", "+b", "rollback to \"S\"", "commit"},
         "br ar "},
        {"plain names fold to lower case",
         {"savepoint Mixed", "+a", "ROLLBACK WORK TO SAVEPOINT MIXED ;", "commit"},
         "ar "},
        {"after a refused statement",
         {"SAVEPOINT s", "+a", "!INSERT INTO t_nowhere VALUES (1)", "ROLLBACK TO s", "+b", "commit"},
         "ar bc "},
        {"a refused ROLLBACK TO ends nothing",
         {"SAVEPOINT s", "+a", "!ROLLBACK TO nowhere", "rollback"},
         "ar "},
        {"the whole transaction rolled back", {"SAVEPOINT s", "+a", "RELEASE s", "+b", "rollback"}, "br ar "},
    };
    ASSERT_EQ(Open(*conn_), 0);
    std::string heard;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        const std::string id = "sp" + std::to_string(++n);
        // Opens the transaction that the steps need: PostgreSQL refuses SAVEPOINT outside a
        // transaction block, and a "+" step without one would be told at once.
        ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ($1)", id.c_str(), nullptr, nullptr, 0), 0);
        for (const std::string& step : c.steps) {
            if (step[0] == '+') {
                const std::string name = step.substr(1);
                // The name is captured by value because the hook runs in a later step, when this
                // step's local string no longer exists.
                conn_->OnTransactionEnd([&heard, name](End how) {
                    const char* end = how == End::kCommitted ? "c" : how == End::kRolledBack ? "r" : "u";
                    heard += name + end + " ";
                });
            } else if (step == "commit") {
                EXPECT_EQ(conn_->Commit(), 0);
            } else if (step == "rollback") {
                // Only the exact text "rollback" ends the transaction here. A step such as
                // rollback to "S" does not match and goes to Execute below, where the connection
                // has to recognise it from its text.
                EXPECT_EQ(conn_->Rollback(0), 0);
            } else if (step[0] == '!') {
                EXPECT_NE(conn_->Execute(step.c_str() + 1, nullptr, nullptr, nullptr, 0), 0) << step;
            } else {
                EXPECT_EQ(conn_->Execute(step.c_str(), nullptr, nullptr, nullptr, 0), 0) << step;
            }
        }
        EXPECT_EQ(heard, c.heard);
        // A transaction left open would carry its savepoints and hooks into the next case, so the
        // test stops here instead of reporting follow-up errors.
        ASSERT_FALSE(conn_->IsInTransaction());
    }
    Db().Exec("DELETE FROM TM_CHAT");
}

TEST_F(ConnectionTest, ServerErrorsMapToDriverCodes) {
    // The row dup does more than provoke the duplicate key. In the FOR UPDATE case pg_sleep is
    // evaluated for each row of TM_CHAT, so an empty table would not sleep and the time-out would
    // not come.
    ASSERT_EQ(Db().Exec("CREATE TABLE t_parent (k int PRIMARY KEY);"
                        "CREATE TABLE t_child (k int REFERENCES t_parent (k));"
                        "INSERT INTO TM_CHAT (id) VALUES ('dup')"),
              "");
    // The limit of 1 s is what cuts off the pg_sleep(3) cases. The same SQLSTATE 57014 gives two
    // codes, depending on whether the text counts as a read or as a change; a SELECT with FOR
    // UPDATE counts as a change.
    ASSERT_EQ(Open(*conn_, 1), 0);
    struct Case {
        const char* sql;
        const char* param;
        // kNoRowTouched also depends on the text: UPDATE and DELETE in capitals and update in
        // small letters report it when no row matched, while the mixed "Update" returns 0. A
        // caller that relies on the code has to write the keyword accordingly.
        int code;
        const char* sqlState;
    } cases[] = {
        {"INSERT INTO TM_CHAT (id) VALUES ($1)", "dup", dbcode::kDuplicateKey, "23505"},
        {"INSERT INTO TT_CHAT_MSG (id) VALUES ($1)", "m1", dbcode::kNullNotAllowed, "23502"},
        {"INSERT INTO TM_CHAT (id) VALUES ($1)", "1234567890123", dbcode::kStringTooLong, "22001"},
        {"INSERT INTO t_child VALUES (7)", nullptr, dbcode::kForeignKey, "23503"},
        {"UPDATE TM_CHAT SET total_member = 99999999999", nullptr, dbcode::kNumericRange, "22003"},
        {"SELEC 1", nullptr, dbcode::kSyntax, "42601"},
        {"SELECT no_such_function(1)", nullptr, dbcode::kUndefinedObject, "42883"},
        {"SELECT $1::text", "\xff", dbcode::kBadCharacter, "22021"},
        {"SELECT xmlparse(content '<a')", nullptr, dbcode::kBadXml, "2200N"},
        {"SELECT pg_sleep(3)", nullptr, dbcode::kTimeoutSelect, "57014"},
        {"SELECT pg_sleep(3) FROM TM_CHAT FOR UPDATE", nullptr, dbcode::kTimeoutChange, "57014"},
        {"UPDATE TM_CHAT SET total_size = 1 WHERE id IN (SELECT 'dup' FROM pg_sleep(3))", nullptr, dbcode::kTimeoutChange,
         "57014"},
        {"SELECT * FROM no_such_table", nullptr, dbcode::kOtherFailure, "42P01"},
        {"CREATE TABLE t_dupcol (a int, a int)", nullptr, dbcode::kOtherFailure, "42701"},
        {"update TM_CHAT SET total_size = 1 WHERE id = 'none'", nullptr, dbcode::kNoRowTouched, ""},
        {"UPDATE TM_CHAT SET total_size = 1 WHERE id = 'none'", nullptr, dbcode::kNoRowTouched, ""},
        {"DELETE FROM TM_CHAT WHERE id = 'none'", nullptr, dbcode::kNoRowTouched, ""},
        {"Update TM_CHAT SET total_size = 1 WHERE id = 'none'", nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        int rc = conn_->Execute(c.sql, c.param, nullptr, nullptr, 0);
        EXPECT_EQ(rc, c.code) << c.sql << " " << conn_->GetErrorText();
        // An empty state marks cases without a server error, in which neither the SQLSTATE nor the
        // error text is checked. Otherwise the text starts with the state in brackets, as in
        // "[42P01]:".
        if (*c.sqlState) {
            EXPECT_STREQ(conn_->GetSqlState(), c.sqlState) << c.sql;
            EXPECT_EQ(strncmp(conn_->GetErrorText(), "[", 1), 0) << c.sql;
        }
        EXPECT_FALSE(conn_->HasResult()) << c.sql;
        // Ends the transaction that the failed statement aborted. Otherwise the server would
        // refuse the following statements for that reason and hide the error each case is about.
        conn_->Rollback(0);
    }
    // An unknown table and an existing one both return kOtherFailure in general, so the two
    // queries on the last error are what tells them apart. No rollback is needed between them, as
    // the SELECT begins no transaction.
    conn_->Execute("SELECT * FROM no_such_table", nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(conn_->IsUndefinedTable());
    conn_->Execute("CREATE TABLE t_parent (k int)", nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(conn_->IsDuplicateTable());
    conn_->Rollback(0);
    conn_.reset();
    Db().Exec("DROP TABLE t_child; DROP TABLE t_parent; DELETE FROM TM_CHAT");
}

TEST_F(ConnectionTest, ComLogRecordsUnexpectedFailuresOnly) {
    qvtest::TempDir dir;
    const std::string log = dir.path() + "/com.txt";
    ASSERT_EQ(Db().Exec("INSERT INTO TM_CHAT (id) VALUES ('dup')"), "");
    ASSERT_EQ(Open(*conn_), 0);
    struct Case {
        const char* sql;
        const char* param;
        const char* block;  // the SQLSTATE of the error block, or null for none
        const char* dbAccess;  // the "DB access" line's start, or null for none
    } cases[] = {
        // Failures that callers expect and handle: no block, no line.
        {"INSERT INTO TM_CHAT (id) VALUES ($1)", "dup", nullptr, nullptr},
        {"INSERT INTO TT_CHAT_MSG (id) VALUES ($1)", "m1", nullptr, nullptr},
        {"INSERT INTO TM_CHAT (id) VALUES ($1)", "1234567890123", nullptr, nullptr},
        {"UPDATE TM_CHAT SET total_member = 99999999999", nullptr, nullptr, nullptr},
        {"UPDATE TM_CHAT SET total_size = 1 WHERE id = 'none'", nullptr, nullptr, nullptr},
        // A mapped failure writes the block only.
        {"SELEC 1", nullptr, "42601", nullptr},
        // An unmapped one writes the block and the "DB access" line.
        {"SELECT * FROM no_such_table", nullptr, "42P01", "DB access:sql[SELECT * FROM no_such_table]sts[7]err[[42P01]:"},
        {"CREATE TABLE t_dupcol (a int, a int)", nullptr, "42701",
         "DB access:sql[CREATE TABLE t_dupcol (a int, a int)]sts[264]err[[42701]:"},
    };
    for (const Case& c : cases) {
        // Starts each case with no log file, so that a block found in it can only come from this
        // statement.
        remove(log.c_str());
        comLogSetTarget(true, log.c_str());
        conn_->Execute(c.sql, c.param, nullptr, nullptr, 0);
        // Logging is switched off again before the rollback and before the file is read, so the
        // text holds what Execute alone has written.
        comLogSetTarget(false, "");
        conn_->Rollback(0);
        std::string text = qvtest::ReadFile(log);
        if (c.block) {
            EXPECT_NE(text.find(std::string("Error      [") + c.block + "]"), std::string::npos) << c.sql << "\n" << text;
            EXPECT_NE(text.find("ErrorMsg   [ERROR:"), std::string::npos) << c.sql << "\n" << text;
        } else {
            EXPECT_EQ(text.find("Error      ["), std::string::npos) << c.sql << "\n" << text;
        }
        if (c.dbAccess) {
            EXPECT_NE(text.find(c.dbAccess), std::string::npos) << c.sql << "\n" << text;
        } else {
            EXPECT_EQ(text.find("DB access"), std::string::npos) << c.sql << "\n" << text;
        }
    }

    // A COMMIT that the server answers with ROLLBACK has its own block.
    ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ($1)", "dup", nullptr, nullptr, 0),
              dbcode::kDuplicateKey);
    remove(log.c_str());
    comLogSetTarget(true, log.c_str());
    // The refused INSERT aborted the transaction, and the server answers the COMMIT with ROLLBACK,
    // which is not an error and has no SQLSTATE. The block therefore carries a number of the
    // program's own, -1041, where the other blocks show five characters.
    EXPECT_EQ(conn_->Commit(), dbcode::kCommitRolledBack);
    comLogSetTarget(false, "");
    std::string text = qvtest::ReadFile(log);
    EXPECT_NE(text.find("Error      [-1041]"), std::string::npos) << text;
    EXPECT_NE(text.find("ErrorMsg   [commit process is rollback]"), std::string::npos) << text;
    conn_.reset();
    Db().Exec("DELETE FROM TM_CHAT");
}

// The server's DETAIL quotes the failing row or key, which may hold a value
// the program sends only as a parameter (a stored password, a token): the
// error text and the com log's error block keep the message without it.
TEST_F(ConnectionTest, ErrorTextsNeverQuoteTheRowsValues) {
    ASSERT_EQ(Db().Exec("CREATE TABLE t_secret (k text PRIMARY KEY, pass text, must text NOT NULL,"
                        " CHECK (length(pass) < 40))"),
              "");
    // The text has 22 characters. Doubled it has 44 and breaks the check for fewer than 40, while
    // a single one passes it, so the first case fails on the missing column alone. The row
    // inserted next makes it an existing key for the duplicate case.
    const char kSecret[] = "H0c0PLEtDx3v4eXEGTWt5L";
    ASSERT_EQ(Db().Exec(std::string("INSERT INTO t_secret VALUES ('") + kSecret + "', 'x', 'y')"), "");
    qvtest::TempDir dir;
    const std::string log = dir.path() + "/com.txt";
    ASSERT_EQ(Open(*conn_), 0);
    const std::string longSecret = std::string(kSecret) + kSecret;
    struct Case {
        const char* sql;
        std::vector<const char*> params;
        const char* sqlState;
        const char* primary;  // the primary text stays
    } cases[] = {
        {"INSERT INTO t_secret (k, pass) VALUES ($1, $2)", {"a", kSecret}, "23502", "null value in column"},
        {"INSERT INTO t_secret VALUES ($1, $2, 'm')", {kSecret, "p"}, "23505", "duplicate key value"},
        {"INSERT INTO t_secret VALUES ('b', $1, 'm')", {longSecret.c_str()}, "23514", "violates check constraint"},
        // An error that the connection also logs in its block.
        {"SELECT no_such_function($1)", {kSecret}, "42883", "does not exist"},
    };
    for (const Case& c : cases) {
        remove(log.c_str());
        comLogSetTarget(true, log.c_str());
        // With no first parameter the list starts at $1, unlike in calls that give one, where it
        // starts at $2.
        conn_->Execute(c.sql, nullptr, nullptr, c.params.data(), static_cast<int>(c.params.size()));
        comLogSetTarget(false, "");
        conn_->Rollback(0);
        // Read after the rollback on purpose of nothing but order: a successful Rollback leaves
        // the text and SQLSTATE of the failed statement in place.
        const std::string text = conn_->GetErrorText();
        EXPECT_STREQ(conn_->GetSqlState(), c.sqlState) << c.sql;
        EXPECT_NE(text.find(c.primary), std::string::npos) << text;
        EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
        EXPECT_EQ(text.find("DETAIL"), std::string::npos) << text;
        // The file was removed above and is missing if the statement logged nothing, as with the
        // failures that callers are expected to handle. An empty text then stands for it.
        const std::string com = qvtest::FileExists(log) ? qvtest::ReadFile(log) : "";
        EXPECT_EQ(com.find(kSecret), std::string::npos) << com;
    }
    // The HINT of an unknown function survives the cut.
    conn_->Execute("SELECT no_such_function(1)", nullptr, nullptr, nullptr, 0);
    EXPECT_NE(std::string(conn_->GetErrorText()).find("HINT:"), std::string::npos) << conn_->GetErrorText();
    conn_->Rollback(0);
    conn_.reset();
    Db().Exec("DROP TABLE t_secret");
}

TEST_F(ConnectionTest, ReadsRowsByNameAndByNumber) {
    ASSERT_EQ(Open(*conn_), 0);
    // Reporting the end without a result lets a loop over the rows run zero times instead of
    // reading from nothing.
    EXPECT_TRUE(conn_->IsEnd()) << "no result";
    std::unique_ptr<char[]> v;
    // The connection is open here; the same code also stands for having no result to read from.
    EXPECT_EQ(conn_->GetValueByName(v, "a"), dbcode::kNotConnected);
    ASSERT_EQ(conn_->Execute("SELECT 'x'::text AS name_, NULL::text AS memo, 1.5::numeric AS n, 3 AS i, "
                             "'\\x01'::bytea AS b UNION ALL SELECT 'y', 'm', 2, 4, NULL",
                             nullptr, nullptr, nullptr, 0),
              0);
    EXPECT_EQ(conn_->GetFieldCount(), 5);
    // Room for three characters and the terminating zero: the five characters of name_ are cut to
    // "nam", and the call still returns 0. The caller gets no sign of the cut.
    char name[4];
    EXPECT_EQ(conn_->GetFieldName(name, sizeof name, 0), 0);
    EXPECT_STREQ(name, "nam") << "cut to the buffer";
    EXPECT_EQ(conn_->GetFieldName(name, sizeof name, 5), dbcode::kBadFieldNumber);

    ASSERT_EQ(conn_->GetValueByName(v, "NAME_"), 0);
    EXPECT_STREQ(v.get(), "x");
    // NULL is a success with an empty pointer, whereas an unknown column is a failure code.
    // Callers have to test the pointer as well as the code before they use the value.
    EXPECT_EQ(conn_->GetValueByName(v, "memo"), 0);
    EXPECT_EQ(v, nullptr) << "SQL NULL";
    EXPECT_EQ(conn_->GetValueByName(v, "nosuch"), dbcode::kNoRowOrColumn);
    EXPECT_EQ(conn_->GetValueByName(v, nullptr), dbcode::kMissingArgument);

    int type = -1;
    // The kinds reported in this test are 2 for text, 1 for numeric and 0 for integer. A bytea
    // column has none and is refused, though the column exists.
    EXPECT_EQ(conn_->GetValueByIndex(v, 0, &type), 0);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(conn_->GetValueByIndex(v, 2, &type), 0);
    EXPECT_EQ(type, 1);
    EXPECT_STREQ(v.get(), "1.5");
    EXPECT_EQ(conn_->GetValueByIndex(v, 3, &type), 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(conn_->GetValueByIndex(v, 4, &type), dbcode::kBadColumn) << "bytea";
    EXPECT_EQ(conn_->GetValueByIndex(v, 5, nullptr), dbcode::kBadColumn);

    EXPECT_FALSE(conn_->IsEnd());
    conn_->NextRow();
    EXPECT_EQ(conn_->GetValueByName(v, "memo"), 0);
    EXPECT_STREQ(v.get(), "m");
    conn_->NextRow();
    EXPECT_TRUE(conn_->IsEnd());
    // Past the last row the code is the same as for an unknown column, so IsEnd is what tells the
    // two apart.
    EXPECT_EQ(conn_->GetValueByName(v, "name_"), dbcode::kNoRowOrColumn);
    EXPECT_EQ(conn_->GetValueByIndex(v, 0, nullptr), dbcode::kNoRowOrColumn);

    // A changing statement releases the result at once.
    ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ('rr')", nullptr, nullptr, nullptr, 0), 0);
    EXPECT_FALSE(conn_->HasResult());
    conn_->Rollback(0);
}

TEST_F(ConnectionTest, StepHookSeesTransactionsAndStatements) {
    std::string seen;
    // Only the first three arguments are recorded. The expected text starts with BeginTransaction
    // although the hook is set before Open, so opening tells the hook nothing; the 9 handed to
    // Rollback comes back as the value of its step.
    conn_->SetStepHook([&seen](const char* step, int code, int value, const char*) {
        seen += std::string(step) + "|" + std::to_string(code) + "|" + std::to_string(value) + ";";
    });
    ASSERT_EQ(Open(*conn_), 0);
    conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ('h1')", nullptr, nullptr, nullptr, 0);
    conn_->Execute("UPDATE TM_CHAT SET total_size = 2", nullptr, nullptr, nullptr, 0);
    conn_->Rollback(9);
    EXPECT_EQ(seen,
              "BeginTransaction|0|0;INSERT INTO TM_CHAT (id) VALUES ('h1')|0|0;"
              "UPDATE TM_CHAT SET total_size = 2|0|1;rollback|0|9;");
}

// A session lock kept for the caller is given up at its Commit or Rollback
// unseen by the caller: also a release that waits past its deadline for a
// lock held elsewhere (the server's own time-out is off behind the
// connection's back, so only the round trip's deadline ends the wait)
// leaves the status, error text and SQLSTATE of the caller's last
// statements; the connection is closed then, and the end itself succeeded.
TEST_F(ConnectionTest, AReleaseGivenUpPastItsDeadlineLeavesTheCallersStatusAndErrorText) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        ASSERT_EQ(Open(*conn_, 1), 0);
        // Session locks belong to the session that took them and are not bound to a transaction.
        // Db() holds this one until the unlock below, so conn_ cannot get it in between.
        ASSERT_EQ(Db().Query("SELECT pg_advisory_lock(51, 1)"), "");
        // The caller's last failure, then work of its own.
        EXPECT_EQ(conn_->Execute("SELECT no_such_column FROM TM_CHAT", nullptr, nullptr, nullptr, 0),
                  dbcode::kOtherFailure);
        // With transaction control off the SET takes effect on its own. Made inside the caller's
        // transaction it would be undone in the rollback round, and the server's time-out could
        // end the wait after all.
        conn_->SetTransactionControlOff(true);
        ASSERT_EQ(conn_->Execute("SET statement_timeout TO 0", nullptr, nullptr, nullptr, 0), 0);
        conn_->SetTransactionControlOff(false);
        ASSERT_EQ(conn_->Execute("INSERT INTO TM_CHAT (id) VALUES ('kept')", nullptr, nullptr, nullptr, 0), 0);
        // The statement given here is run when the transaction ends and normally releases a lock.
        // This one asks for the lock that Db() holds, so it blocks and forces the deadline to act.
        conn_->KeepSessionLock("SELECT pg_advisory_lock(51, $1::int)", "1");
        const int status = conn_->GetStatus();
        const std::string error = conn_->GetErrorText();
        const std::string state = conn_->GetSqlState();
        // The INSERT in between succeeded, yet the text is still that of the failed SELECT: a
        // success does not clear it. That makes it a usable mark for whether the release overwrote
        // anything.
        ASSERT_NE(error.find("no_such_column"), std::string::npos) << error;

        EXPECT_EQ(commit ? conn_->Commit() : conn_->Rollback(0), 0);
        EXPECT_FALSE(conn_->IsOpen()) << "the release was given up";
        EXPECT_EQ(conn_->GetStatus(), status);
        EXPECT_EQ(conn_->GetErrorText(), error);
        EXPECT_EQ(conn_->GetSqlState(), state);
        // Needed in each round: session locks are counted, so a lock taken again without an unlock
        // would stay held by Db() after the test.
        ASSERT_EQ(Db().Query("SELECT pg_advisory_unlock(51, 1)"), "t");
        // The row shows that the transaction had really ended as asked before the release was
        // tried; closing the connection afterwards did not change the outcome.
        EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_CHAT WHERE id = 'kept'"), commit ? "1" : "0");
        ASSERT_EQ(Db().Exec("DELETE FROM TM_CHAT"), "");
    }
}

}  // namespace

namespace {

// Needs no server, so it does without the fixture. The longest name has kTraceFileSize - 1
// characters, because the terminating zero takes the last place. One character more is refused,
// and the name set before is cleared, so neither a cut name nor the old one stays in use.
TEST(ConnectionTraceName, ANameThatDoesNotFitIsRefusedNotCut) {
    CdDBConnection_PG conn;
    const std::string fits(CdDBConnection::kTraceFileSize - 1, 't');
    EXPECT_TRUE(conn.SetTraceFile(fits.c_str()));
    EXPECT_EQ(std::string(conn.GetTraceFile()), fits);
    const std::string tooLong(CdDBConnection::kTraceFileSize, 't');
    EXPECT_FALSE(conn.SetTraceFile(tooLong.c_str()));
    EXPECT_STREQ(conn.GetTraceFile(), "");
}

}  // namespace
