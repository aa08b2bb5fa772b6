// The statement cache of the connection against a real server: statements
// with parameters are prepared once per session and run by name, with the
// same rows, codes, log and trace lines as one-off statements; the cache is
// bounded, starts empty with every session and survives a table that
// changes its columns.
//
// The reference is a connection in the `sqltrace` mode, which sends every
// statement as a one-off, as the connection always did.
#include <map>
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

const int kBound = CdDBConnection_PG::kStatementCacheSize;

// What a statement left to read: every row, every column, "<null>" for SQL
// NULL; or the code of its failure.
std::string Rows(CdDBConnection_PG& c, int rc) {
    if (rc != 0) return "<rc " + std::to_string(rc) + ">";
    std::string out = std::to_string(c.GetAffectedRows()) + ":";
    for (; !c.IsEnd(); c.NextRow()) {
        for (int i = 0; i < c.GetFieldCount(); ++i) {
            std::unique_ptr<char[]> v;
            int r = c.GetValueByIndex(v, i, nullptr);
            out += r != 0 ? "<rc " + std::to_string(r) + ">" : v ? v.get() : "<null>";
            out += i + 1 < c.GetFieldCount() ? "," : ";";
        }
    }
    return out;
}

class StatementCacheTest : public qvtest::PgConnectionTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS sc_t, sc_alter; DROP SEQUENCE IF EXISTS sc_seq;"
                            "CREATE TABLE sc_t (k int PRIMARY KEY, v text);"
                            "INSERT INTO sc_t SELECT g, CASE WHEN g % 3 = 0 THEN NULL ELSE 'v' || g END "
                            "FROM generate_series(1, 20) g;"
                            "CREATE TABLE sc_alter (k text PRIMARY KEY, a text);"
                            "INSERT INTO sc_alter VALUES ('x', 'ax');"
                            "CREATE SEQUENCE sc_seq"),
                  "");
        comLogSetTarget(false, nullptr);
    }

    // A connection as the application object makes it; sqltrace "true"
    // makes the reference that sends one-off statements only.
    CdDBConnection_PG& Make(const std::string& sqltrace = "", const std::string& trace = "") {
        conn_.reset();
        app_.reset();
        app_ = std::make_unique<qvtest::TestAppContext>(std::map<std::string, std::string>{
            {"retrycnt", "1"}, {"retrytim", "5"}, {"sqltrace", sqltrace}});
        conn_ = std::make_unique<CdDBConnection_PG>();
        conn_->SetTraceFile(trace.c_str());
        EXPECT_EQ(Open(*conn_), 0) << conn_->GetErrorText();
        return *conn_;
    }
    int Open(CdDBConnection_PG& c) { return OpenOn(c, 30); }

    int Run(const char* sql, const char* first = nullptr, std::vector<const char*> params = {}) {
        return conn_->Execute(sql, first, nullptr, params.empty() ? nullptr : params.data(),
                              static_cast<int>(params.size()));
    }
    std::string Query(const char* sql, const char* first = nullptr) { return Rows(*conn_, Run(sql, first)); }
    // How many statements the connection's session has prepared.
    std::string Prepared(const std::string& where = "") {
        std::string sql = "SELECT count(*) FROM pg_prepared_statements" + (where.empty() ? "" : " WHERE " + where);
        return Query(sql.c_str());
    }

    qvtest::TempDir dir_;
};

struct Statement {
    const char* sql;
    const char* first;
    std::vector<const char*> params;
};

// Texts run with many parameters: SELECTs with rows, none, NULLs and
// numbers; changing statements with their affected rows and the -1110 of
// an UPDATE that touches nothing; a NULL among the later parameters.
std::vector<Statement> ManyRuns() {
    std::vector<Statement> out;
    static const char* const kKeys[] = {"1", "3", "7", "19", "20", "21", "0", "-4", "12"};
    for (const char* k : kKeys) {
        out.push_back({"SELECT k, v FROM sc_t WHERE k >= $1 ORDER BY k", k, {}});
        out.push_back({"SELECT v FROM sc_t WHERE k = $1", k, {}});
        out.push_back({"SELECT $1::int * 2, $2::text IS NULL", k, {""}});
        out.push_back({"UPDATE sc_t SET v = $2 WHERE k = $1", k, {"w"}});
        out.push_back({"SELECT count(*), max(v) FROM sc_t WHERE v = $1", "w", {}});
    }
    return out;
}

TEST_F(StatementCacheTest, ManyRunsGiveWhatOneOffStatementsGive) {
    std::vector<std::string> want, got;
    CdDBConnection_PG& ref = Make("true");
    for (const Statement& s : ManyRuns()) want.push_back(Rows(ref, Run(s.sql, s.first, s.params)));
    EXPECT_EQ(ref.Rollback(0), 0);
    EXPECT_EQ(Prepared(), "0:0;") << "the reference prepares nothing";

    CdDBConnection_PG& c = Make();
    for (const Statement& s : ManyRuns()) got.push_back(Rows(c, Run(s.sql, s.first, s.params)));
    EXPECT_EQ(c.Rollback(0), 0);
    EXPECT_EQ(got, want);
    EXPECT_EQ(Prepared(), "0:5;") << "one prepared statement per text with parameters";
    EXPECT_EQ(Prepared("statement = 'UPDATE sc_t SET v = $2 WHERE k = $1'"), "0:1;");
    EXPECT_EQ(Db().Query("SELECT count(*) FROM sc_t WHERE v = 'w'"), "0") << "rolled back";
}

TEST_F(StatementCacheTest, OnlyStatementsWithParametersAndNotInTheSqltraceMode) {
    struct Case {
        const char* sqltrace;
        const char* sql;
        const char* first;
        const char* prepared;
    } cases[] = {
        {"", "SELECT 1", nullptr, "0:0;"},
        {"", "SELECT $1::text", "", "0:1;"},
        {"", "SELECT $1::text", "a", "0:1;"},
        {"true", "SELECT $1::text", "a", "0:0;"},
        {"1", "SELECT $1::text", "a", "0:0;"},
        {"0", "SELECT $1::text", "a", "0:1;"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.sqltrace) + " " + k.sql);
        Make(k.sqltrace);
        EXPECT_EQ(Run(k.sql, k.first), 0);
        EXPECT_EQ(Prepared(), k.prepared);
    }
}

TEST_F(StatementCacheTest, RunsAgainOnEveryNewSession) {
    CdDBConnection_PG& c = Make();
    const char* sql = "SELECT v FROM sc_t WHERE k = $1";
    ASSERT_EQ(Query(sql, "1"), "0:v1;");

    EXPECT_EQ(c.Close(), 0);
    ASSERT_EQ(Open(c), 0);
    EXPECT_EQ(Query(sql, "2"), "0:v2;") << c.GetErrorText();
    // Open on an open connection starts a new session too.
    ASSERT_EQ(Open(c), 0);
    EXPECT_EQ(Query(sql, "4"), "0:v4;") << c.GetErrorText();

    // The server ends the session; the next Open makes a new one.
    std::string pid = Query("SELECT pg_backend_pid()");
    pid = pid.substr(2, pid.size() - 3);
    ASSERT_EQ(Db().Query("SELECT pg_terminate_backend(" + pid + ")"), "t");
    EXPECT_NE(Run(sql, "5"), 0);
    ASSERT_EQ(Open(c), 0);
    EXPECT_EQ(Query(sql, "5"), "0:v5;") << c.GetErrorText();
    EXPECT_EQ(Prepared(), "0:1;");
}

TEST_F(StatementCacheTest, FailureWhilePreparingIsReportedAsWhenRunAndKeepsNothing) {
    // Each failure inside and outside a transaction, on the reference and
    // through the cache: the same code, state, error text, hook calls, com
    // log and trace; nothing prepared; the session goes on after a rollback.
    const Statement failing[] = {
        {"SELECT * FROM sc_missing WHERE k = $1", "1", {}},
        {"SELECT no_column FROM sc_t WHERE k = $1", "1", {}},
        {"UPDATE sc_t SET no_column = $2 WHERE k = $1", "1", {"x"}},
        {"INSERT INTO sc_missing VALUES ($1)", "1", {}},
        {"SELECT k FROM sc_t WHERE k = $1 AND", "1", {}},
        {"SELECT $1 + $2 FROM sc_t", "1", {"2"}},
        {"SELECT k FROM sc_t WHERE k = $1 FOR UPDATE NOWAIT SKIP", "1", {}},
    };
    struct Outcome {
        std::string code, state, error, hooks, log;
        bool inTransaction;
    };
    auto runAll = [&](const std::string& sqltrace, bool inTransaction, const std::string& file) {
        std::vector<Outcome> out;
        CdDBConnection_PG& c = Make(sqltrace, file);
        std::string hooks;
        c.SetStepHook([&hooks](const char* step, int code, int value, const char* text) {
            hooks += std::string(step) + "|" + std::to_string(code) + "|" + std::to_string(value) + "|" +
                     (text ? text : "") + ";";
        });
        for (const Statement& s : failing) {
            SCOPED_TRACE(s.sql);
            if (inTransaction) {
                EXPECT_EQ(Run("INSERT INTO sc_t (k) VALUES (100)"), 0);
            }
            hooks.clear();
            comLogSetTarget(true, file.c_str());
            int rc = Run(s.sql, s.first, s.params);
            out.push_back({std::to_string(rc), c.GetSqlState(), c.GetErrorText(), hooks, "", c.IsInTransaction()});
            EXPECT_EQ(c.Rollback(0), 0);
            EXPECT_EQ(Query("SELECT $1::int + 1", "1"), "0:2;") << "the session goes on";
        }
        EXPECT_EQ(Prepared("statement <> 'SELECT $1::int + 1'"), "0:0;") << "nothing of a failure is kept";
        c.Close();
        comLogSetTarget(false, nullptr);
        out.back().log = qvtest::WithoutTimeStamps(file);
        return out;
    };
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
        std::string tag = inTransaction ? "in" : "out";
        std::vector<Outcome> want = runAll("true", inTransaction, dir_ / ("ref_" + tag + ".txt"));
        std::vector<Outcome> got = runAll("", inTransaction, dir_ / ("cache_" + tag + ".txt"));
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(failing[i].sql);
            EXPECT_NE(want[i].code, "0");
            EXPECT_EQ(got[i].code, want[i].code);
            EXPECT_EQ(got[i].state, want[i].state);
            EXPECT_EQ(got[i].error, want[i].error);
            EXPECT_EQ(got[i].hooks, want[i].hooks);
            EXPECT_EQ(got[i].inTransaction, want[i].inTransaction);
        }
        EXPECT_NE(want.back().log.find("Error      ["), std::string::npos) << want.back().log;
        EXPECT_EQ(got.back().log, want.back().log);
    }
}

TEST_F(StatementCacheTest, TableThatChangesItsColumnsStillGivesAResult) {
    CdDBConnection_PG& c = Make("", dir_ / "trace.txt");
    int statements = 0;
    c.SetStatementHook([&statements](const char* text) {
        if (std::string(text).find("sc_alter") != std::string::npos) ++statements;
    });
    // The sequence shows that a refused run did not run: each result takes
    // exactly one number.
    const char* select = "SELECT *, nextval('sc_seq') AS n FROM sc_alter WHERE k = $1";
    ASSERT_EQ(Query(select, "x"), "0:x,ax,1;");
    ASSERT_EQ(Query(select, "x"), "0:x,ax,2;");

    ASSERT_EQ(Db().Exec("ALTER TABLE sc_alter ADD COLUMN b text DEFAULT 'bx'"), "");
    EXPECT_EQ(Query(select, "x"), "0:x,ax,bx,3;") << c.GetErrorText();
    ASSERT_EQ(Db().Exec("ALTER TABLE sc_alter DROP COLUMN a"), "");
    EXPECT_EQ(Query(select, "x"), "0:x,bx,4;") << c.GetErrorText();

    // Inside a transaction (here begun by an INSERT of another table).
    ASSERT_EQ(Db().Exec("ALTER TABLE sc_alter ADD COLUMN c int DEFAULT 7"), "");
    ASSERT_EQ(Run("INSERT INTO sc_t (k) VALUES ($1)", "101"), 0);
    EXPECT_EQ(Query(select, "x"), "0:x,bx,7,5;") << c.GetErrorText();
    ASSERT_EQ(c.Commit(), 0);

    // A locking SELECT begins its own transaction.
    const char* lock = "SELECT * FROM sc_alter WHERE k = $1 FOR UPDATE";
    ASSERT_EQ(Query(lock, "x"), "0:x,bx,7;");
    ASSERT_EQ(c.Commit(), 0);
    ASSERT_EQ(Db().Exec("ALTER TABLE sc_alter ADD COLUMN d text DEFAULT 'dx'"), "");
    EXPECT_EQ(Query(lock, "x"), "0:x,bx,7,dx;") << c.GetErrorText();
    ASSERT_EQ(c.Commit(), 0);

    EXPECT_EQ(statements, 7) << "each statement is seen once by the trace and its hooks";
    c.Close();
    EXPECT_EQ(qvtest::ReadFile(dir_ / "trace.txt").find("Error "), std::string::npos) << "no error block";
}

TEST_F(StatementCacheTest, HoldsAtMostItsBoundAndDropsTheLeastRecentlyUsed) {
    Make();
    // Text 0 is used after every other text; text 1 only once, early.
    auto text = [](int i) { return "SELECT $1::int + " + std::to_string(i); };
    auto nameOf = [this](const std::string& sql) {
        return Query(("SELECT name FROM pg_prepared_statements WHERE statement = '" + sql + "'").c_str());
    };
    ASSERT_EQ(Query(text(0).c_str(), "1"), "0:1;");
    const std::string firstName = nameOf(text(0));
    for (int i = 1; i <= 2 * kBound + 5; ++i) {
        ASSERT_EQ(Query(text(i).c_str(), "1"), "0:" + std::to_string(i + 1) + ";");
        ASSERT_EQ(Query(text(0).c_str(), "2"), "0:2;");
    }
    EXPECT_EQ(Prepared(), "0:" + std::to_string(kBound) + ";");
    EXPECT_EQ(nameOf(text(0)), firstName) << "kept, never prepared again";
    EXPECT_EQ(Prepared("statement = '" + text(1) + "'"), "0:0;");
    EXPECT_EQ(Prepared("statement = '" + text(2 * kBound + 5) + "'"), "0:1;");
    // A dropped text is prepared again when it comes back.
    EXPECT_EQ(Query(text(1).c_str(), "5"), "0:6;");
    EXPECT_EQ(Prepared("statement = '" + text(1) + "'"), "0:1;");
    EXPECT_EQ(Prepared(), "0:" + std::to_string(kBound) + ";");
}


// A sequence of statements run on one connection, each after an optional
// change of the tables on the admin connection (made while the connection
// is idle). Inside a transaction, an INSERT of another table comes first, so
// that the caller's transaction holds work of its own; outside, a changing
// statement's transaction is committed after it.
struct Step {
    const char* ddl;
    const char* sql;
    const char* first;
    std::vector<const char*> params;
};

class StatementCacheStepsTest : public StatementCacheTest {
protected:
    // What each step gave: its rows, or its code, SQLSTATE and error text;
    // whether a transaction was open after it; a failed commit.
    std::vector<std::string> RunSteps(const std::string& sqltrace, bool inTransaction, const std::string& setup,
                                      const std::vector<Step>& steps, const std::string& log,
                                      bool controlOff = false) {
        EXPECT_EQ(Db().Exec(setup), "");
        CdDBConnection_PG& c = Make(sqltrace, log);
        c.SetTransactionControlOff(controlOff);
        comLogSetTarget(true, log.c_str());
        std::vector<std::string> out;
        for (const Step& s : steps) {
            if (s.ddl) {
                EXPECT_EQ(Db().Exec(s.ddl), "") << s.ddl;
            }
            if (inTransaction) {
                EXPECT_EQ(Run("INSERT INTO sc_t (k) VALUES (100)"), 0);
            }
            int rc = Run(s.sql, s.first, s.params);
            std::string r = Rows(c, rc);
            if (rc != 0) r += std::string(" [") + c.GetSqlState() + "] " + c.GetErrorText();
            if (c.IsInTransaction()) r += " (in a transaction)";
            int end = inTransaction ? c.Rollback(0) : c.Commit();
            if (end != 0) r += " end " + std::to_string(end);
            out.push_back(r);
        }
        c.Close();
        comLogSetTarget(false, nullptr);
        return out;
    }

    // The steps on the reference and through the cache, outside and inside
    // a transaction. Outside, the cache gives what the reference gives, step
    // by step and line by line in the log. Inside, so do all steps but those
    // in failInTransaction: a statement that the cache can not run again
    // there fails with failState, and the step after it runs as on the
    // reference.
    void Compare(const std::string& setup, const std::vector<Step>& steps,
                 const std::vector<size_t>& failInTransaction = {}, const char* failState = "") {
        for (bool inTransaction : {false, true}) {
            SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
            std::string tag = inTransaction ? "in" : "out";
            std::vector<std::string> want = RunSteps("true", inTransaction, setup, steps, dir_ / ("ref_" + tag));
            std::vector<std::string> got = RunSteps("", inTransaction, setup, steps, dir_ / ("cache_" + tag));
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                SCOPED_TRACE("step " + std::to_string(i) + ": " + steps[i].sql);
                EXPECT_EQ(got[i].find("qv_stmt"), std::string::npos) << "no name of the cache: " << got[i];
                bool fails = false;
                for (size_t f : failInTransaction) fails = fails || (inTransaction && f == i);
                if (fails) {
                    const std::string code = std::string("<rc -1006> [") + failState + "]";
                    EXPECT_EQ(got[i].substr(0, code.size()), code) << got[i];
                } else {
                    EXPECT_EQ(got[i], want[i]);
                }
            }
            if (!inTransaction) {
                std::string log = qvtest::WithoutTimeStamps(dir_ / ("cache_" + tag));
                EXPECT_EQ(log, qvtest::WithoutTimeStamps(dir_ / ("ref_" + tag)));
                EXPECT_EQ(log.find("qv_stmt"), std::string::npos) << log;
            }
        }
    }
};

TEST_F(StatementCacheStepsTest, ColumnTypeChangedUnderCachedStatements) {
    // The UPDATE is prepared while v is text, then v becomes an integer
    // (42804 for the text parameter); the SELECT is prepared while v is an
    // integer, then v becomes text again (22P02 for the parameter 'x', and
    // the UPDATE's integer parameter refuses 'y'). The sequence counts the
    // runs of the UPDATE: a refused run must not have run.
    const std::string setup =
        "DROP TABLE IF EXISTS sc_ty; DROP SEQUENCE IF EXISTS sc_tyseq; CREATE SEQUENCE sc_tyseq;"
        "CREATE TABLE sc_ty (k int PRIMARY KEY, v text, n bigint); INSERT INTO sc_ty VALUES (1, 'a', 0), (2, 'b', 0)";
    const char* update = "UPDATE sc_ty SET v = $2, n = nextval('sc_tyseq') WHERE k = $1";
    const char* select = "SELECT k FROM sc_ty WHERE v = $1 ORDER BY k";
    const char* all = "SELECT k, v, n FROM sc_ty WHERE k > $1 ORDER BY k";
    const std::vector<Step> steps = {
        {nullptr, update, "1", {"c"}},
        {"ALTER TABLE sc_ty ALTER COLUMN v TYPE int USING length(v)", update, "1", {"5"}},
        {nullptr, select, "5", {}},
        {nullptr, select, "1", {}},
        {"ALTER TABLE sc_ty ALTER COLUMN v TYPE text", select, "x", {}},
        {nullptr, select, "5", {}},
        {nullptr, update, "2", {"y"}},
        {nullptr, update, "2", {"z"}},
        {nullptr, all, "0", {}},
    };
    // Inside the caller's transaction the UPDATE's first run after the
    // change can not be run again: the transaction is already aborted.
    Compare(setup, steps, {1}, "42804");
}

TEST_F(StatementCacheStepsTest, FailureWhileRunningIsNotRunAgain) {
    // The same SQLSTATEs raised by a function while the statement ran, after
    // it took a number of the sequence: the failure stands, once.
    const std::string setup =
        "DROP SEQUENCE IF EXISTS sc_bumpseq; CREATE SEQUENCE sc_bumpseq;"
        "CREATE OR REPLACE FUNCTION sc_bump(t text) RETURNS int LANGUAGE plpgsql AS "
        "$$BEGIN PERFORM nextval('sc_bumpseq'); RETURN t::int; END$$;"
        "CREATE OR REPLACE FUNCTION sc_rows(t text) RETURNS SETOF int LANGUAGE plpgsql AS "
        "$$BEGIN PERFORM nextval('sc_bumpseq'); RETURN QUERY SELECT length(t)::bigint; END$$";
    const char* taken = "SELECT last_value FROM sc_bumpseq";
    const std::vector<Step> steps = {
        {nullptr, "SELECT sc_bump($1)", "4", {}},   {nullptr, "SELECT sc_bump($1)", "x", {}},
        {nullptr, taken, nullptr, {}},              {nullptr, "SELECT sc_rows($1)", "abc", {}},
        {nullptr, "SELECT sc_rows($1)", "abc", {}}, {nullptr, taken, nullptr, {}},
        {nullptr, "UPDATE sc_t SET v = $2 WHERE k = sc_bump($1)", "x", {"b"}},
        {nullptr, taken, nullptr, {}},
    };
    Compare(setup, steps);
}

TEST_F(StatementCacheStepsTest, ChangedParameterCountFailsAsTheOneOffDoes) {
    const std::vector<Step> steps = {
        {nullptr, "SELECT $1::int + 1", "1", {}},
        {nullptr, "SELECT $1::int + 1", "1", {"2"}},
        {nullptr, "SELECT $1::int + 1", "2", {}},
        {nullptr, "UPDATE sc_t SET v = $2 WHERE k = $1", "1", {"p"}},
        {nullptr, "UPDATE sc_t SET v = $2 WHERE k = $1", "1", {}},
        {nullptr, "UPDATE sc_t SET v = $2 WHERE k = $1", "1", {"q", "r"}},
        {nullptr, "UPDATE sc_t SET v = $2 WHERE k = $1", "2", {"s"}},
        {nullptr, "SELECT k, v FROM sc_t WHERE k <= $1 ORDER BY k", "2", {}},
    };
    Compare("UPDATE sc_t SET v = 'v' || k WHERE k <= 2", steps);
}

TEST_F(StatementCacheStepsTest, PreparedStatementsDroppedByTheSession) {
    // Through the connection (it forgets its cache) and behind its back, in
    // a DO block (its names answer 26000; inside the caller's transaction
    // the UPDATE that meets this fails once).
    const char* select = "SELECT v FROM sc_t WHERE k = $1";
    const char* update = "UPDATE sc_t SET v = $2 WHERE k = $1";
    const std::vector<Step> steps = {
        {nullptr, select, "1", {}},
        {nullptr, update, "1", {"d1"}},
        {nullptr, "DEALLOCATE ALL", nullptr, {}},
        {nullptr, select, "1", {}},
        {nullptr, update, "2", {"d2"}},
        {nullptr, "deallocate prepare all", nullptr, {}},
        {nullptr, update, "4", {"d4"}},
        {nullptr, select, "4", {}},
        {nullptr, "DO $$BEGIN EXECUTE 'DEALLOCATE ALL'; END$$", nullptr, {}},
        {nullptr, select, "2", {}},
        {nullptr, update, "5", {"d5"}},
        {nullptr, update, "7", {"d7"}},
        {nullptr, "SELECT k, v FROM sc_t WHERE k < $1 ORDER BY k", "9", {}},
    };
    Compare("UPDATE sc_t SET v = 'v' || k WHERE k < 9", steps, {10}, "26000");
}

TEST_F(StatementCacheStepsTest, DiscardAllWithoutTransactionControl) {
    // DISCARD ALL can not run inside a transaction block: only a caller that
    // controls its transactions itself can send it.
    const char* select = "SELECT v FROM sc_t WHERE k = $1";
    const char* update = "UPDATE sc_t SET v = $2 WHERE k = $1";
    const std::vector<Step> steps = {
        {nullptr, select, "1", {}}, {nullptr, update, "1", {"e1"}}, {nullptr, "DISCARD ALL", nullptr, {}},
        {nullptr, select, "1", {}}, {nullptr, update, "2", {"e2"}}, {nullptr, select, "2", {}},
    };
    const std::string setup = "UPDATE sc_t SET v = 'v' || k WHERE k < 9";
    std::vector<std::string> want = RunSteps("true", false, setup, steps, dir_ / "ref", true);
    std::vector<std::string> got = RunSteps("", false, setup, steps, dir_ / "cache", true);
    EXPECT_EQ(got, want);
    EXPECT_EQ(want[2], "0:");
    EXPECT_EQ(qvtest::WithoutTimeStamps(dir_ / "cache"), qvtest::WithoutTimeStamps(dir_ / "ref"));
}

TEST_F(StatementCacheTest, DroppingAnEntryNeverFailsTheCallersTransaction) {
    // The session's prepared statements go behind the connection's back;
    // then, inside one transaction, more new texts than the cache holds push
    // the old entries out. Their names no longer exist: a DEALLOCATE sent
    // there would abort the transaction. They are sent once the session is
    // idle, where a failure harms nothing.
    CdDBConnection_PG& c = Make();
    auto text = [](int i) { return "SELECT $1::int + " + std::to_string(i); };
    for (int i = 0; i < kBound; ++i) ASSERT_EQ(Query(text(i).c_str(), "1"), "0:" + std::to_string(i + 1) + ";");
    ASSERT_EQ(Run("DO $$BEGIN EXECUTE 'DEALLOCATE ALL'; END$$"), 0);
    ASSERT_EQ(c.Commit(), 0);

    ASSERT_EQ(Run("INSERT INTO sc_t (k, v) VALUES ($1, 'kept')", "200"), 0);
    for (int i = kBound; i < 2 * kBound + 3; ++i) {
        ASSERT_EQ(Query(text(i).c_str(), "1"), "0:" + std::to_string(i + 1) + ";") << c.GetErrorText();
    }
    EXPECT_EQ(Run("UPDATE sc_t SET v = $2 WHERE k = $1", "200", {"still"}), 0) << c.GetErrorText();
    EXPECT_EQ(c.Commit(), 0);
    EXPECT_EQ(Db().Query("SELECT v FROM sc_t WHERE k = 200"), "still");
    // The names pushed out are gone from the session; the cache's bound
    // holds on the server.
    EXPECT_EQ(Prepared(), "0:" + std::to_string(kBound) + ";");
}

TEST_F(StatementCacheTest, FailingCachedStatementIsPreparedAgain) {
    // A cached text that fails at run time, for a reason of its own, loses
    // its server-side statement; its next run prepares it afresh.
    Make();
    const char* insert = "INSERT INTO sc_t (k, v) VALUES ($1, $2)";
    auto nameOf = [this](const char* sql) {
        return Query(("SELECT name FROM pg_prepared_statements WHERE statement = '" + std::string(sql) + "'").c_str());
    };
    ASSERT_EQ(Run(insert, "300", {"a"}), 0);
    ASSERT_EQ(conn_->Commit(), 0);
    std::string first = nameOf(insert);
    EXPECT_EQ(Run(insert, "300", {"b"}), dbcode::kDuplicateKey);
    EXPECT_EQ(conn_->Rollback(0), 0);
    EXPECT_EQ(Prepared(), "0:0;") << "its statement is deallocated once the session is idle";
    ASSERT_EQ(Run(insert, "301", {"c"}), 0) << conn_->GetErrorText();
    EXPECT_EQ(conn_->Commit(), 0);
    EXPECT_NE(nameOf(insert), first);
    EXPECT_EQ(Prepared(), "0:1;");
}

TEST_F(StatementCacheTest, DeallocateOfOneOfItsNamesThroughTheConnection) {
    // The caller drops one of the cache's statements by its name: the cache
    // forgets that one and keeps the others, and the statement's next run,
    // inside the caller's transaction too, prepares it again.
    const char* update = "UPDATE sc_t SET v = $2 WHERE k = $1";
    const char* select = "SELECT v FROM sc_t WHERE k = $1";
    struct Case {
        const char* form;  // %s: the name
        bool inTransaction;
    } cases[] = {
        {"DEALLOCATE %s", false},
        {"DEALLOCATE %s", true},
        {"deallocate prepare \"%s\"", true},
        {"/* by hand */ DeAllocate  %s", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.form) + (k.inTransaction ? " in a transaction" : ""));
        CdDBConnection_PG& c = Make();
        ASSERT_EQ(Run(update, "1", {"f1"}), 0);
        ASSERT_EQ(Query(select, "1"), "0:f1;");
        ASSERT_EQ(c.Commit(), 0);
        std::string row = Query(("SELECT name FROM pg_prepared_statements WHERE statement = '" + std::string(update) +
                                 "'").c_str());
        std::string name = row.substr(2, row.size() - 3);
        char sql[128];
        snprintf(sql, sizeof sql, k.form, name.c_str());
        if (k.inTransaction) {
            ASSERT_EQ(Run("INSERT INTO sc_t (k) SELECT max(k) + 1 FROM sc_t"), 0);
        }
        ASSERT_EQ(Run(sql), 0) << c.GetErrorText();
        EXPECT_EQ(Run(update, "2", {"f2"}), 0) << c.GetErrorText();
        EXPECT_EQ(c.Commit(), 0);
        EXPECT_EQ(Prepared(), "0:2;");
        EXPECT_EQ(Prepared("statement = '" + std::string(select) + "' AND name <> '" + name + "'"), "0:1;")
            << "the other statement kept";
    }
}

}  // namespace
