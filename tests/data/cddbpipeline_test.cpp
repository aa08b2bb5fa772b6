// ExecuteEach against a real server: the statements of one text for a list
// of parameter lists, sent in one batch, give what the same statements give
// one at a time (`dbpipeline` 0): codes, the index of the first failure, the
// connection's error, the hooks and the trace; nothing after the first
// failure is reported.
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

const int kRows = 100;

std::string Key(int i) {
    char k[16];
    snprintf(k, sizeof k, "k%03d", i);
    return k;
}

// Everything a caller of ExecuteEach can see of one call.
struct Outcome {
    int rc = 0;
    int failedAt = -1;
    int status = 0;
    std::string errorText;
    std::string sqlState;
    bool inTransaction = false;
    std::string rows;  // the rows the transaction changed, or "<none>"
    std::string hooks;
    std::string trace;
    bool operator==(const Outcome& o) const {
        return rc == o.rc && failedAt == o.failedAt && status == o.status && errorText == o.errorText &&
               sqlState == o.sqlState && inTransaction == o.inTransaction && hooks == o.hooks && trace == o.trace;
    }
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "rc " << o.rc << " at " << o.failedAt << " status " << o.status << " [" << o.sqlState << "] "
        << o.errorText << (o.inTransaction ? " in transaction" : "") << "\nrows " << o.rows << "\nhooks:\n"
        << o.hooks << "trace:\n"
        << o.trace;
}

class BatchTest : public qvtest::PgConnectionTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS pb_t;"
                            "CREATE TABLE pb_t (k text PRIMARY KEY, v int CHECK (v < 1000), w text NOT NULL);"
                            "INSERT INTO pb_t SELECT 'k' || lpad(g::text, 3, '0'), 0, 'w' FROM generate_series(0, " +
                            std::to_string(kRows - 1) + ") g"),
                  "");
        comLogSetTarget(false, nullptr);
    }

    // A connection as the application object makes it, with the batches
    // on ("") or off ("0"), tracing to trace, its step hook recorded.
    CdDBConnection_PG& Make(const std::string& pipeline, const std::string& trace) {
        conn_.reset();
        app_.reset();
        app_ = std::make_unique<qvtest::TestAppContext>(std::map<std::string, std::string>{
            {"retrycnt", "1"}, {"retrytim", "5"}, {"dbpipeline", pipeline}});
        conn_ = std::make_unique<CdDBConnection_PG>();
        conn_->SetTraceFile(trace.c_str());
        hooks_.clear();
        conn_->SetStepHook([this](const char* step, int code, int value, const char* error) {
            hooks_ += std::string(step).substr(0, 24) + " " + std::to_string(code) + " " + std::to_string(value) +
                      " " + (error ? error : "-") + "\n";
        });
        EXPECT_EQ(OpenOn(*conn_, 30), 0) << conn_->GetErrorText();
        return *conn_;
    }

    // One ExecuteEach of sql over lists on a new connection.
    Outcome RunEach(const std::string& pipeline, const char* sql, const std::vector<std::vector<std::string>>& lists,
                    const std::string& trace) {
        CdDBConnection_PG& c = Make(pipeline, trace);
        std::vector<const char*> params;
        size_t width = lists.empty() ? 1 : lists[0].size();
        for (const auto& l : lists)
            for (const std::string& p : l) params.push_back(p.c_str());
        Outcome o;
        o.rc = c.ExecuteEach(sql, params.data(), static_cast<int>(width), static_cast<int>(lists.size()), &o.failedAt);
        o.status = c.GetStatus();
        o.errorText = c.GetErrorText();
        o.sqlState = c.GetSqlState();
        o.inTransaction = c.IsInTransaction();
        // What the transaction holds: the rows the statements changed.
        if (c.IsOpen() && c.Execute("SELECT string_agg(k || '=' || v, ',' ORDER BY k) FROM pb_t WHERE v <> 0",
                                    nullptr, nullptr, nullptr, 0) == 0) {
            std::unique_ptr<char[]> v;
            c.GetValueByIndex(v, 0, nullptr);
            o.rows = v ? v.get() : "<none>";
        }
        o.hooks += hooks_;
        conn_.reset();
        o.trace = qvtest::WithoutTimeStamps(trace);
        return o;
    }

    qvtest::TempDir dir_;
    std::string hooks_;
};

// Lists (key, value) for the keys 0 .. n-1, value 1; then the changes.
std::vector<std::vector<std::string>> Lists(int n, const std::map<int, std::vector<std::string>>& changes = {}) {
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < n; ++i) out.push_back({Key(i), "1"});
    for (const auto& c : changes) out[static_cast<size_t>(c.first)] = c.second;
    return out;
}

TEST_F(BatchTest, ABatchGivesWhatOneAtATimeGives) {
    struct Case {
        const char* what;
        const char* sql;
        std::vector<std::vector<std::string>> lists;
        int rc;
        int failedAt;
    };
    const char kUpdate[] = "UPDATE pb_t SET v = $2 WHERE k = $1";
    const Case cases[] = {
        {"every statement succeeds", kUpdate, Lists(kRows), 0, kRows},
        {"two statements", kUpdate, Lists(2), 0, 2},
        {"one statement", kUpdate, Lists(1), 0, 1},
        {"the server refuses the 41st", kUpdate, Lists(kRows, {{40, {Key(40), "5000"}}}), dbcode::kOtherFailure, 40},
        {"the server refuses the first", kUpdate, Lists(kRows, {{0, {Key(0), "5000"}}}), dbcode::kOtherFailure, 0},
        {"the server refuses the last", kUpdate, Lists(kRows, {{kRows - 1, {Key(kRows - 1), "5000"}}}),
         dbcode::kOtherFailure, kRows - 1},
        {"the 11th touches no row", kUpdate, Lists(kRows, {{10, {"nothing", "1"}}}), dbcode::kNoRowTouched, 10},
        {"a NULL where none is allowed", "UPDATE pb_t SET v = 1, w = $2 WHERE k = $1",
         Lists(kRows, {{30, {Key(30), ""}}}), dbcode::kNullNotAllowed, 30},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string n = std::to_string(&k - cases);
        Outcome want = RunEach("0", k.sql, k.lists, dir_ / ("one_" + n + ".txt"));
        Outcome got = RunEach("", k.sql, k.lists, dir_ / ("batch_" + n + ".txt"));
        EXPECT_EQ(want.rc, k.rc);
        EXPECT_EQ(want.failedAt, k.failedAt);
        EXPECT_EQ(got, want);
        // After a statement that touched no row, those after it have run
        // in the transaction, which the caller rolls back; after any other
        // failure the server ran nothing more.
        if (k.rc != dbcode::kNoRowTouched) {
            EXPECT_EQ(got.rows, want.rows);
        }
    }
    EXPECT_EQ(Db().Query("SELECT count(*) FROM pb_t WHERE v <> 0"), "0") << "every run was rolled back";
}

TEST_F(BatchTest, OutsideATransactionEachStatementStandsAlone) {
    // Without automatic transactions there is no transaction for a batch:
    // the statements run one at a time, each committed by the server, and
    // those after a failure are not run.
    CdDBConnection_PG& c = Make("", dir_ / "auto.txt");
    c.SetTransactionControlOff(true);
    auto lists = Lists(20, {{5, {Key(5), "5000"}}});
    std::vector<const char*> params;
    for (const auto& l : lists)
        for (const std::string& p : l) params.push_back(p.c_str());
    int at = -1;
    EXPECT_EQ(c.ExecuteEach("UPDATE pb_t SET v = $2 WHERE k = $1", params.data(), 2, 20, &at),
              dbcode::kOtherFailure);
    EXPECT_EQ(at, 5);
    conn_.reset();
    EXPECT_EQ(Db().Query("SELECT string_agg(k, ',' ORDER BY k) FROM pb_t WHERE v <> 0"), "k000,k001,k002,k003,k004");
}

TEST_F(BatchTest, TheConnectionIsUsableAfterABatchThatFailed) {
    CdDBConnection_PG& c = Make("", dir_ / "after.txt");
    auto lists = Lists(kRows, {{50, {Key(50), "5000"}}});
    std::vector<const char*> params;
    for (const auto& l : lists)
        for (const std::string& p : l) params.push_back(p.c_str());
    int at = -1;
    EXPECT_EQ(c.ExecuteEach("UPDATE pb_t SET v = $2 WHERE k = $1", params.data(), 2, kRows, &at),
              dbcode::kOtherFailure);
    EXPECT_EQ(at, 50);
    EXPECT_EQ(c.Rollback(0), 0);
    EXPECT_FALSE(c.IsInTransaction());
    // The refused statement lost its entry, as it does when run alone: its
    // name is given up as soon as the session is idle.
    std::unique_ptr<char[]> v;
    ASSERT_EQ(c.Execute("SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE 'UPDATE pb_t%'", nullptr,
                        nullptr, nullptr, 0),
              0);
    ASSERT_EQ(c.GetValueByIndex(v, 0, nullptr), 0);
    EXPECT_STREQ(v.get(), "0");
    // A new transaction, a batch that succeeds, a SELECT with its rows.
    lists = Lists(kRows);
    params.clear();
    for (const auto& l : lists)
        for (const std::string& p : l) params.push_back(p.c_str());
    EXPECT_EQ(c.ExecuteEach("UPDATE pb_t SET v = $2 WHERE k = $1", params.data(), 2, kRows, &at), 0);
    EXPECT_EQ(at, kRows);
    EXPECT_EQ(c.Commit(), 0);
    ASSERT_EQ(c.Execute("SELECT count(*) FROM pb_t WHERE v = $1", "1", nullptr, nullptr, 0), 0);
    ASSERT_EQ(c.GetValueByIndex(v, 0, nullptr), 0);
    EXPECT_STREQ(v.get(), "100");
}

}  // namespace
