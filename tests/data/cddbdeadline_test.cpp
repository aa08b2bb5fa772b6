// A server that stops answering cannot hold the connection: the connect
// time-out when `retrytim` is not above 0, and the deadline of every round
// trip once connected (a stopped backend, a proxy that stops passing data).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/cddbconnection_pg.h"
#include "data/q5dbcodes.h"
#include "support/pgfixture.h"
#include "support/pgproxy.h"
#include "support/runprog.h"
#include "support/testappcontext.h"
#include "util/comlog.h"

namespace {

using Clock = std::chrono::steady_clock;

// The statement time-out of these tests and what a round trip may take with
// it; a failure must come within that, the cancel's own wait and a generous
// allowance for a busy machine.
const int kTimeoutSec = 1;
const auto kEndsWithin = std::chrono::milliseconds(CdDBConnection_PG::WaitLimitMs(kTimeoutSec)) +
                         std::chrono::seconds(10);

// A listening socket on 127.0.0.1 that never accepts: a connection is made
// (the system completes the handshake) and then nothing is ever said.
class SilentPort {
public:
    SilentPort() : fd_(qvtest::ListenLoopback(&port_)) {}
    ~SilentPort() { close(fd_); }
    const std::string& Port() const { return port_; }

private:
    std::string port_;  // before fd_, which ListenLoopback fills it with
    int fd_ = -1;
};

using qvtest::FreezingProxy;

// The server process that a test has stopped, for the watchdog.
volatile sig_atomic_t g_stoppedPid = 0;

// Ends the test program when a wait that must end does not: a connection
// without its deadline would wait for ever. The stopped server process is
// let go first, so the cluster can still be stopped.
class Watchdog {
public:
    explicit Watchdog(unsigned seconds) {
        struct sigaction sa {};
        sa.sa_handler = [](int) {
            if (g_stoppedPid > 0) kill(g_stoppedPid, SIGCONT);
            const char kMessage[] = "watchdog: a wait that must end did not\n";
            ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
            (void)ignored;
            _exit(1);
        };
        sigaction(SIGALRM, &sa, &previous_);
        alarm(seconds);
    }
    ~Watchdog() {
        alarm(0);
        sigaction(SIGALRM, &previous_, nullptr);
    }

private:
    struct sigaction previous_ {};
};

// Stops a server process (SIGSTOP) and lets it go on (SIGCONT) when the
// object ends, whatever the test did meanwhile: the backend stays, its
// socket stays open and its system acknowledges every byte, but nothing is
// answered.
class StoppedProcess {
public:
    explicit StoppedProcess(int pid) : pid_(pid) {
        g_stoppedPid = pid_;
        stopped_ = pid_ > 0 && kill(pid_, SIGSTOP) == 0;
    }
    ~StoppedProcess() {
        if (stopped_) kill(pid_, SIGCONT);
        g_stoppedPid = 0;
    }
    bool Stopped() const { return stopped_; }

private:
    int pid_;
    bool stopped_ = false;
};

// Stops a server process once it waits for an advisory lock (pg_locks,
// asked through query every 10 ms from a thread of its own), so that not
// even the server's own time-out can answer there. Join ends the watch and
// tells whether it was stopped; the process goes on at Resume, or when the
// object ends.
class StopWhenItWaits {
public:
    StopWhenItWaits(int pid, std::function<std::string(const std::string&)> query)
        : pid_(pid), thread_([this, query = std::move(query)] {
              const std::string waits =
                  "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND pid = " +
                  std::to_string(pid_);
              while (!stop_) {
                  if (query(waits) == "1") {
                      g_stoppedPid = pid_;
                      stopped_ = kill(pid_, SIGSTOP) == 0 ? pid_ : -1;
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~StopWhenItWaits() {
        Join();
        Resume();
    }
    StopWhenItWaits(const StopWhenItWaits&) = delete;
    StopWhenItWaits& operator=(const StopWhenItWaits&) = delete;
    bool Join() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return stopped_ > 0;
    }
    void Resume() {
        if (stopped_ > 0) kill(pid_, SIGCONT);
        stopped_ = 0;
        g_stoppedPid = 0;
    }

private:
    int pid_;
    std::atomic<bool> stop_{false};
    std::atomic<int> stopped_{0};
    std::thread thread_;  // last: it starts once the members above are made
};

const unsigned kWatchdogSec = 120;

using Step = std::function<int(CdDBConnection_PG&)>;

struct Case {
    const char* what;
    std::vector<Step> before;  // on the live server, each giving 0
    Step action;               // once the server is stopped
    int code;
};

Step Exec(const char* sql, const char* first = nullptr) {
    return [sql, first](CdDBConnection_PG& c) { return c.Execute(sql, first, nullptr, nullptr, 0); };
}

class DeadlineTest : public qvtest::PgConnectionTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Db().Exec("CREATE TABLE IF NOT EXISTS dl_t (k text PRIMARY KEY, v text)"), "");
        app_ = std::make_unique<qvtest::TestAppContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"retrytim", "5"}});
        comLogSetTarget(false, nullptr);
    }

    // The texts of ExecuteEach's lists: the keys b000 .. b<n-1>, one each.
    static std::vector<std::string> BatchKeys(int n) {
        std::vector<std::string> keys;
        for (int i = 0; i < n; ++i) {
            char k[16];
            snprintf(k, sizeof k, "b%03d", i);
            keys.push_back(k);
        }
        return keys;
    }
    int RunEach(const char* sql, const std::vector<std::string>& keys, int* failedAt) {
        std::vector<const char*> params;
        for (const std::string& k : keys) params.push_back(k.c_str());
        return conn_->ExecuteEach(sql, params.data(), 1, static_cast<int>(params.size()), failedAt);
    }

    // A new connection on the test server (or on port), tracing to trace.
    CdDBConnection_PG& Connect(const std::string& trace, const std::string& port = "") {
        conn_ = std::make_unique<CdDBConnection_PG>();
        conn_->SetTraceFile(trace.c_str());
        int rc = OpenOn(*conn_, kTimeoutSec, port);
        EXPECT_EQ(rc, 0) << conn_->GetErrorText();
        return *conn_;
    }

    // A new connection on the test server's unix socket, tracing to trace
    // ("" for none).
    void ConnectOnSocket(const std::string& trace = "") {
        conn_ = std::make_unique<CdDBConnection_PG>();
        conn_->SetTraceFile(trace.c_str());
        ASSERT_EQ(conn_->Open(P().user.c_str(), P().password.c_str(), P().socket.c_str(), P().dbname.c_str(),
                              P().port.c_str(), kTimeoutSec),
                  0)
            << conn_->GetErrorText();
    }

    int Run(const char* sql, const char* first = nullptr) {
        return conn_->Execute(sql, first, nullptr, nullptr, 0);
    }

    int BackendPid() {
        if (Run("SELECT pg_backend_pid()") != 0) return 0;
        std::unique_ptr<char[]> v;
        if (conn_->GetValueByIndex(v, 0, nullptr) != 0 || !v) return 0;
        return std::stoi(v.get());
    }

    // What every round trip past its deadline leaves: the time-out's
    // state, a closed connection outside any transaction that refuses the
    // next statement, and the error block and "DB close" in the trace.
    void ExpectGivenUp(const std::string& trace) {
        EXPECT_FALSE(conn_->IsOpen());
        EXPECT_FALSE(conn_->IsInTransaction());
        EXPECT_EQ(conn_->GetStatus(), 57014);
        EXPECT_STREQ(conn_->GetSqlState(), "57014");
        EXPECT_EQ(std::string(conn_->GetErrorText()).rfind("[57014]:", 0), 0u) << conn_->GetErrorText();
        EXPECT_EQ(Run("SELECT 1"), dbcode::kNotConnected);
        std::string text = qvtest::ReadFile(trace);
        EXPECT_NE(text.find("Error      [57014]"), std::string::npos) << text;
        EXPECT_NE(text.find("\"DB close\""), std::string::npos) << text;
        EXPECT_EQ(conn_->Close(), 0);
    }

    // One case on a connection of its own: its steps, then its action with
    // the backend stopped, which must end in time and give up the server.
    void RunStopped(const Case& k, const std::string& trace) {
        CdDBConnection_PG& c = Connect(trace);
        ASSERT_TRUE(c.IsOpen());
        int pid = BackendPid();
        ASSERT_GT(pid, 0);
        for (const Step& step : k.before) ASSERT_EQ(step(c), 0) << c.GetErrorText();
        StoppedProcess stopped(pid);
        ASSERT_TRUE(stopped.Stopped());
        auto t0 = Clock::now();
        EXPECT_EQ(k.action(c), k.code) << c.GetErrorText();
        EXPECT_LT(Clock::now() - t0, kEndsWithin);
        ExpectGivenUp(trace);
    }

    qvtest::TempDir dir_;
};

TEST_F(DeadlineTest, StatementsOfAStoppedBackendFailAsTimeOuts) {
    const Case cases[] = {
        {"a plain SELECT", {}, Exec("SELECT 1"), dbcode::kTimeoutSelect},
        {"the first run of a text with parameters", {}, Exec("SELECT $1::text || 'p'", "x"),
         dbcode::kTimeoutSelect},
        {"a prepared SELECT run again", {Exec("SELECT $1::int + 1", "1")}, Exec("SELECT $1::int + 1", "2"),
         dbcode::kTimeoutSelect},
        {"a prepared UPDATE in its transaction",
         {Exec("INSERT INTO dl_t (k) VALUES ($1)", "u"), Exec("UPDATE dl_t SET v = 'a' WHERE k = $1", "u")},
         Exec("UPDATE dl_t SET v = 'a' WHERE k = $1", "u"), dbcode::kTimeoutChange},
        {"a SELECT ... FOR UPDATE in its transaction", {Exec("INSERT INTO dl_t (k) VALUES ($1)", "f")},
         Exec("SELECT k FROM dl_t FOR UPDATE"), dbcode::kTimeoutChange},
    };
    Watchdog watchdog(kWatchdogSec);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RunStopped(k, dir_ / (std::string("stmt_") + std::to_string(&k - cases) + ".txt"));
    }
    EXPECT_EQ(Db().Query("SELECT count(*) FROM dl_t"), "0") << "nothing of a given-up transaction stays";
}

TEST_F(DeadlineTest, TransactionCommandsOfAStoppedBackendFail) {
    const Case cases[] = {
        // The statement's BEGIN and the SET of a new time-out are its own
        // round trips; the statement then fails as if it had timed out.
        {"the BEGIN of a changing statement", {}, Exec("INSERT INTO dl_t (k) VALUES ('b')"),
         dbcode::kTimeoutChange},
        {"the SET of a new statement time-out", {},
         [](CdDBConnection_PG& c) {
             c.SetStatementTimeout(2);
             return c.Execute("SELECT 1", nullptr, nullptr, nullptr, 0);
         },
         dbcode::kTimeoutSelect},
        {"COMMIT", {Exec("INSERT INTO dl_t (k) VALUES ($1)", "c")},
         [](CdDBConnection_PG& c) { return c.Commit(); }, dbcode::kCommitFailed},
        {"ROLLBACK", {Exec("INSERT INTO dl_t (k) VALUES ($1)", "r")},
         [](CdDBConnection_PG& c) { return c.Rollback(0); }, dbcode::kRollbackFailed},
    };
    Watchdog watchdog(kWatchdogSec);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RunStopped(k, dir_ / (std::string("tran_") + std::to_string(&k - cases) + ".txt"));
    }
    // A COMMIT that got no answer may have been done by the server all the
    // same (no client can know); nothing else stays.
    EXPECT_EQ(Db().Query("SELECT count(*) FROM dl_t WHERE k <> 'c'"), "0");
}

TEST_F(DeadlineTest, ProxyThatStopsPassingDataCannotHoldTheStatement) {
    // The cancel cannot get through either: it is given up after its wait.
    Watchdog watchdog(kWatchdogSec);
    FreezingProxy proxy(std::stoi(P().port));
    std::string trace = dir_ / "proxy.txt";
    CdDBConnection_PG& c = Connect(trace, proxy.Port());
    ASSERT_TRUE(c.IsOpen());
    ASSERT_EQ(Run("SELECT $1::int", "1"), 0);
    proxy.Freeze();
    auto t0 = Clock::now();
    EXPECT_EQ(Run("SELECT $1::int", "2"), dbcode::kTimeoutSelect) << c.GetErrorText();
    EXPECT_LT(Clock::now() - t0, kEndsWithin);
    ExpectGivenUp(trace);
}

// "[b007]" for 7: the key of a batch's list as its trace line shows it.
std::string Bracketed(int i) {
    char k[16];
    snprintf(k, sizeof k, "[b%03d]", i);
    return k;
}

// The statements of a batch with the batches on (""), and one at a time ("0").
struct BatchMode {
    const char* name;
    const char* pipeline;
};
const BatchMode kBatchModes[] = {{"batched", ""}, {"one at a time", "0"}};
const int kBatchRows = 100;
const char kBatchUpdate[] = "UPDATE dl_b SET v = 'x' WHERE k = $1";

TEST_F(DeadlineTest, ABatchGoesToTheServerInAFewWrites) {
    ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS dl_b; CREATE TABLE dl_b (k text PRIMARY KEY, v text);"
                        "INSERT INTO dl_b SELECT 'b' || lpad(g::text, 3, '0') FROM generate_series(0, 99) g"),
              "");
    Watchdog watchdog(kWatchdogSec);
    FreezingProxy proxy(std::stoi(P().port));
    // The `sqltrace` mode sends every statement as it always did, one at a
    // time, whatever `dbpipeline` says.
    struct WriteCase {
        const char* name;
        const char* pipeline;
        const char* sqltrace;
        bool batched;
    };
    const WriteCase cases[] = {
        {"batched", "", "", true}, {"one at a time", "0", "", false}, {"sqltrace", "", "1", false}};
    for (const WriteCase& m : cases) {
        SCOPED_TRACE(m.name);
        app_->SetConfig("dbpipeline", m.pipeline);
        app_->SetConfig("sqltrace", m.sqltrace);
        Connect(dir_ / (std::string("writes_") + m.name + ".txt"), proxy.Port());
        ASSERT_TRUE(conn_->IsOpen());
        int before = proxy.ClientReads();
        int at = -1;
        EXPECT_EQ(RunEach(kBatchUpdate, BatchKeys(kBatchRows), &at), 0) << conn_->GetErrorText();
        EXPECT_EQ(at, kBatchRows);
        int writes = proxy.ClientReads() - before;
        // One at a time, each statement waits for the one before; a batch
        // follows its first statement in one go.
        if (m.batched) {
            EXPECT_LT(writes, 10) << writes;
        } else {
            EXPECT_GE(writes, kBatchRows) << writes;
        }
        EXPECT_EQ(conn_->Rollback(0), 0);
        conn_.reset();
    }
}

TEST_F(DeadlineTest, AServerThatFreezesInsideABatchCannotHoldIt) {
    // The 51st UPDATE waits for a lock that the test holds; once it waits
    // there its backend is stopped, so not even the server's own time-out
    // can answer.
    ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS dl_b; CREATE TABLE dl_b (k text PRIMARY KEY, v text);"
                        "INSERT INTO dl_b SELECT 'b' || lpad(g::text, 3, '0') FROM generate_series(0, 99) g;"
                        "CREATE OR REPLACE FUNCTION dl_hold_fn() RETURNS trigger AS $$ BEGIN"
                        " IF NEW.k = 'b050' THEN PERFORM pg_advisory_lock(7302); END IF; RETURN NEW; END $$"
                        " LANGUAGE plpgsql;"
                        "CREATE TRIGGER dl_hold BEFORE UPDATE ON dl_b FOR EACH ROW EXECUTE FUNCTION dl_hold_fn()"),
              "");
    Watchdog watchdog(kWatchdogSec);
    for (const BatchMode& m : kBatchModes) {
        SCOPED_TRACE(m.name);
        app_->SetConfig("dbpipeline", m.pipeline);
        const std::string trace = dir_ / (std::string("frozen_") + m.pipeline + ".txt");
        Connect(trace);
        int pid = BackendPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(Db().Exec("SELECT pg_advisory_lock(7302)"), "");
        StopWhenItWaits freezer(pid, [](const std::string& sql) { return Db().Query(sql); });
        auto t0 = Clock::now();
        int at = -1;
        EXPECT_EQ(RunEach(kBatchUpdate, BatchKeys(kBatchRows), &at), dbcode::kTimeoutChange) << conn_->GetErrorText();
        EXPECT_LT(Clock::now() - t0, kEndsWithin);
        EXPECT_TRUE(freezer.Join()) << "the backend never waited at b050";
        // The statement that got no answer is the 51st, in a batch as one
        // at a time: each answer of a batch comes as the server has it.
        const int noAnswer = 50;
        EXPECT_EQ(at, noAnswer);
        freezer.Resume();
        ExpectGivenUp(trace);
        // The trace ends the statements at the one that got no answer.
        std::string text = qvtest::ReadFile(trace);
        EXPECT_NE(text.find("param=" + Bracketed(noAnswer)), std::string::npos) << text;
        EXPECT_EQ(text.find("param=" + Bracketed(noAnswer + 1)), std::string::npos) << text;
        ASSERT_EQ(Db().Exec("SELECT pg_advisory_unlock(7302)"), "");
    }
    EXPECT_EQ(Db().Query("SELECT count(*) FROM dl_b WHERE v IS NOT NULL"), "0");
}

TEST_F(DeadlineTest, ABatchOfQuickStatementsIsNotCutHoweverLongItTakes) {
    // Eleven statements of 0.3 s each take longer together than one round
    // trip may wait (2 s with the time-out of 1 s); each one's answer comes
    // well within it.
    ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS dl_b; CREATE TABLE dl_b (k text PRIMARY KEY, v text);"
                        "INSERT INTO dl_b SELECT 'b' || lpad(g::text, 3, '0') FROM generate_series(0, 99) g;"
                        "CREATE OR REPLACE FUNCTION dl_slow_fn() RETURNS trigger AS $$ BEGIN"
                        " IF NEW.k BETWEEN 'b001' AND 'b011' THEN PERFORM pg_sleep(0.3); END IF; RETURN NEW; END $$"
                        " LANGUAGE plpgsql;"
                        "CREATE TRIGGER dl_slow BEFORE UPDATE ON dl_b FOR EACH ROW EXECUTE FUNCTION dl_slow_fn()"),
              "");
    Watchdog watchdog(kWatchdogSec);
    for (const BatchMode& m : kBatchModes) {
        SCOPED_TRACE(m.name);
        app_->SetConfig("dbpipeline", m.pipeline);
        Connect(dir_ / (std::string("slow_") + m.pipeline + ".txt"));
        int at = -1;
        EXPECT_EQ(RunEach(kBatchUpdate, BatchKeys(12), &at), 0) << conn_->GetErrorText();
        EXPECT_EQ(at, 12);
        EXPECT_EQ(conn_->Commit(), 0);
        EXPECT_EQ(Db().Query("SELECT count(*) FROM dl_b WHERE v = 'x'"), "12");
        ASSERT_EQ(Db().Exec("UPDATE dl_b SET v = NULL"), "");
        conn_.reset();
    }
}

TEST_F(DeadlineTest, ABatchThatTurnsSlowAfterAQuickStartIsNotCut) {
    // Sixty quick answers set the pace at which the batch reads; then
    // eleven statements of 0.3 s each take longer together than one round
    // trip may wait, and the last ones are quick again. Each answer comes
    // well within the round trip from the one before it.
    ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS dl_b; CREATE TABLE dl_b (k text PRIMARY KEY, v text);"
                        "INSERT INTO dl_b SELECT 'b' || lpad(g::text, 3, '0') FROM generate_series(0, 99) g;"
                        "CREATE OR REPLACE FUNCTION dl_late_fn() RETURNS trigger AS $$ BEGIN"
                        " IF NEW.k BETWEEN 'b060' AND 'b070' THEN PERFORM pg_sleep(0.3); END IF; RETURN NEW; END $$"
                        " LANGUAGE plpgsql;"
                        "CREATE TRIGGER dl_late BEFORE UPDATE ON dl_b FOR EACH ROW EXECUTE FUNCTION dl_late_fn()"),
              "");
    Watchdog watchdog(kWatchdogSec);
    for (const BatchMode& m : kBatchModes) {
        SCOPED_TRACE(m.name);
        app_->SetConfig("dbpipeline", m.pipeline);
        Connect(dir_ / (std::string("late_") + m.pipeline + ".txt"));
        int at = -1;
        EXPECT_EQ(RunEach(kBatchUpdate, BatchKeys(kBatchRows), &at), 0) << conn_->GetErrorText();
        EXPECT_EQ(at, kBatchRows);
        EXPECT_EQ(conn_->Commit(), 0);
        EXPECT_EQ(Db().Query("SELECT count(*) FROM dl_b WHERE v = 'x'"), std::to_string(kBatchRows));
        ASSERT_EQ(Db().Exec("UPDATE dl_b SET v = NULL"), "");
        conn_.reset();
    }
}

TEST_F(DeadlineTest, ABatchOfBigStatementsIsNotCutWhileItIsSent) {
    // Big statements of 20 ms each: the batch goes out only as fast as the
    // server reads it, one statement at a time, so sending it takes longer
    // than one round trip may wait (2 s with the time-out of 1 s) while
    // every answer comes in time. Over the unix socket little of it fits in
    // the system's buffers, so the send takes most of the batch's time.
    const int kCount = 130;
    const size_t kSize = 64 * 1024;
    ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS dl_big; CREATE TABLE dl_big (k text PRIMARY KEY, n int)"), "");
    const char kInsert[] = "INSERT INTO dl_big (k, n) SELECT $1, length($2) FROM pg_sleep(0.02)";
    std::vector<std::string> texts;
    for (int i = 0; i < kCount; ++i) {
        texts.push_back("b" + std::to_string(i));
        texts.push_back(std::string(kSize, static_cast<char>('a' + i % 26)));
    }
    std::vector<const char*> params;
    for (const std::string& t : texts) params.push_back(t.c_str());
    Watchdog watchdog(kWatchdogSec);
    for (const BatchMode& m : kBatchModes) {
        SCOPED_TRACE(m.name);
        app_->SetConfig("dbpipeline", m.pipeline);
        ASSERT_NO_FATAL_FAILURE(ConnectOnSocket());
        int at = -1;
        EXPECT_EQ(conn_->ExecuteEach(kInsert, params.data(), 2, kCount, &at), 0) << conn_->GetErrorText();
        EXPECT_EQ(at, kCount);
        EXPECT_EQ(conn_->Commit(), 0);
        EXPECT_EQ(Db().Query("SELECT count(*) FROM dl_big WHERE n = " + std::to_string(kSize)),
                  std::to_string(kCount));
        ASSERT_EQ(Db().Exec("TRUNCATE dl_big"), "");
        conn_.reset();
    }
}

TEST_F(DeadlineTest, AServerThatFreezesWhileABatchIsSentNamesTheStatementNotAnswered) {
    // Big statements that the server answers at once, until the 41st waits
    // for a lock the test holds and its backend is stopped there: the rest
    // of the batch (some 20 MB) cannot be sent, and the send is given up
    // while the answers of the statements before have come. Those count as
    // they would one at a time (trace line and step hook each), and the one
    // named is the first without an answer.
    const int kCount = 400;
    const int kNoAnswer = 40;
    const size_t kSize = 64 * 1024;
    ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS dl_big; CREATE TABLE dl_big (k text PRIMARY KEY, n int);"
                        "CREATE OR REPLACE FUNCTION dl_wait_at(k text) RETURNS int AS $$ BEGIN"
                        " IF k = 'b040' THEN PERFORM pg_advisory_lock(7304); END IF; RETURN 1; END $$"
                        " LANGUAGE plpgsql"),
              "");
    const char kInsert[] = "INSERT INTO dl_big (k, n) SELECT $1, length($2) FROM dl_wait_at($1)";
    std::vector<std::string> texts;
    for (const std::string& k : BatchKeys(kCount)) {
        texts.push_back(k);
        texts.push_back(std::string(kSize, 'a'));
    }
    std::vector<const char*> params;
    for (const std::string& t : texts) params.push_back(t.c_str());
    Watchdog watchdog(kWatchdogSec);
    for (const BatchMode& m : kBatchModes) {
        SCOPED_TRACE(m.name);
        app_->SetConfig("dbpipeline", m.pipeline);
        const std::string trace = dir_ / (std::string("sending_") + m.pipeline + ".txt");
        ASSERT_NO_FATAL_FAILURE(ConnectOnSocket(trace));
        int inserted = 0;
        conn_->SetStepHook([&inserted](const char* sql, int code, int, const char*) {
            if (code == 0 && strncmp(sql, "INSERT", 6) == 0) ++inserted;
        });
        int pid = BackendPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(Db().Exec("SELECT pg_advisory_lock(7304)"), "");
        StopWhenItWaits freezer(pid, [](const std::string& sql) { return Db().Query(sql); });
        auto t0 = Clock::now();
        int at = -1;
        EXPECT_EQ(conn_->ExecuteEach(kInsert, params.data(), 2, kCount, &at), dbcode::kTimeoutChange)
            << conn_->GetErrorText();
        EXPECT_LT(Clock::now() - t0, kEndsWithin);
        EXPECT_TRUE(freezer.Join()) << "the backend never waited at b040";
        EXPECT_EQ(at, kNoAnswer);
        EXPECT_EQ(inserted, kNoAnswer) << "the answers that came";
        freezer.Resume();
        ExpectGivenUp(trace);
        std::string text = qvtest::ReadFile(trace);
        EXPECT_NE(text.find("param=" + Bracketed(kNoAnswer - 1)), std::string::npos) << text.substr(0, 2000);
        EXPECT_NE(text.find("param=" + Bracketed(kNoAnswer)), std::string::npos) << text.substr(0, 2000);
        EXPECT_EQ(text.find("param=" + Bracketed(kNoAnswer + 1)), std::string::npos) << text.substr(0, 2000);
        ASSERT_EQ(Db().Exec("SELECT pg_advisory_unlock(7304)"), "");
        conn_.reset();
    }
    EXPECT_EQ(Db().Query("SELECT count(*) FROM dl_big"), "0");
}

TEST_F(DeadlineTest, ABatchThatLosesItsSessionAtItsEndFailsAndSoDoesItsCommit) {
    // Every statement has answered; the end of the batch does not come, or
    // the connection breaks there. The transaction is gone with the session:
    // the batch must not report 0, and the commit of it fails.
    ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS dl_b; CREATE TABLE dl_b (k text PRIMARY KEY, v text);"
                        "INSERT INTO dl_b SELECT 'b' || lpad(g::text, 3, '0') FROM generate_series(0, 99) g"),
              "");
    struct LostCase {
        const char* name;
        bool close;
        int code;  // as Execute gives for that round trip
    };
    const LostCase cases[] = {{"no answer", false, dbcode::kTimeoutChange},
                              {"broken connection", true, dbcode::kOtherFailure}};
    Watchdog watchdog(kWatchdogSec);
    for (const LostCase& k : cases) {
        SCOPED_TRACE(k.name);
        FreezingProxy proxy(std::stoi(P().port));
        Connect(dir_ / (std::string("lost_") + (k.close ? "close" : "stall") + ".txt"), proxy.Port());
        ASSERT_TRUE(conn_->IsOpen());
        if (k.close) {
            proxy.CloseAtReadyAfter(kBatchRows);
        } else {
            proxy.FreezeAtReadyAfter(kBatchRows);
        }
        auto t0 = Clock::now();
        int at = -1;
        EXPECT_EQ(RunEach(kBatchUpdate, BatchKeys(kBatchRows), &at), k.code) << conn_->GetErrorText();
        EXPECT_LT(Clock::now() - t0, kEndsWithin);
        EXPECT_TRUE(proxy.Triggered());
        EXPECT_EQ(at, kBatchRows - 1);
        EXPECT_FALSE(conn_->IsOpen());
        EXPECT_TRUE(conn_->HasLostTransaction());
        EXPECT_EQ(conn_->Commit(), dbcode::kCommitFailed);
        // Told once: what comes after is the closed connection's.
        EXPECT_FALSE(conn_->HasLostTransaction());
        EXPECT_EQ(conn_->Commit(), dbcode::kNotConnected);
        conn_.reset();
    }
    EXPECT_EQ(Db().Query("SELECT count(*) FROM dl_b WHERE v IS NOT NULL"), "0");
}

// A batch that loses its session tells why in the connection's error text,
// and so in every line that quotes it: the loss comes first, and no text of
// the client's own ending of the batch is put before it.
TEST_F(DeadlineTest, ABatchThatLosesItsSessionLogsTheLossFirst) {
    ASSERT_EQ(
        Db().Exec("DROP TABLE IF EXISTS dl_b; CREATE TABLE dl_b (k text PRIMARY KEY, v text);"
                  "INSERT INTO dl_b SELECT 'b' || lpad(g::text, 3, '0') FROM generate_series(0, 99) g;"
                  "CREATE OR REPLACE FUNCTION dl_wait_fn() RETURNS trigger AS $$ BEGIN"
                  " IF NEW.k = 'b050' THEN PERFORM pg_advisory_lock(7303); END IF; RETURN NEW; END $$"
                  " LANGUAGE plpgsql;"
                  "CREATE TRIGGER dl_wait BEFORE UPDATE ON dl_b FOR EACH ROW EXECUTE FUNCTION dl_wait_fn()"),
        "");
    struct LossCase {
        const char* name;
        bool terminate;     // the backend is ended while the 51st statement runs
        const char* first;  // what the error text tells first, after its SQLSTATE
        int code;
        int at;
    };
    const LossCase cases[] = {
        {"the connection breaks at the batch's end", false, "server closed the connection unexpectedly",
         dbcode::kOtherFailure, kBatchRows - 1},
        {"the backend is ended inside the batch", true,
         "FATAL:  terminating connection due to administrator command", dbcode::kOtherFailure, 50},
    };
    Watchdog watchdog(kWatchdogSec);
    for (const LossCase& k : cases) {
        SCOPED_TRACE(k.name);
        FreezingProxy proxy(std::stoi(P().port));
        const std::string trace = dir_ / (std::string("told_") + (k.terminate ? "ended" : "broken") + ".txt");
        Connect(trace, k.terminate ? "" : proxy.Port());
        ASSERT_TRUE(conn_->IsOpen());
        const int pid = BackendPid();
        std::thread ender;
        if (k.terminate) {
            ASSERT_EQ(Db().Exec("SELECT pg_advisory_lock(7303)"), "");
            ender = std::thread([this, pid] {
                const std::string waits =
                    "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"
                    " AND pid = " +
                    std::to_string(pid);
                for (int polls = 0; polls < 6000 && Db().Query(waits) != "1"; ++polls) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                Db().Query("SELECT pg_terminate_backend(" + std::to_string(pid) + ", 10000)");
            });
        } else {
            proxy.CloseAtReadyAfter(kBatchRows);
        }
        int at = -1;
        EXPECT_EQ(RunEach(kBatchUpdate, BatchKeys(kBatchRows), &at), k.code) << conn_->GetErrorText();
        if (ender.joinable()) ender.join();
        if (k.terminate) {
            ASSERT_EQ(Db().Exec("SELECT pg_advisory_unlock(7303)"), "");
        }
        EXPECT_EQ(at, k.at);
        EXPECT_FALSE(conn_->IsOpen());
        std::string told = conn_->GetErrorText();
        if (told.rfind("[", 0) == 0) told = told.substr(told.find("]:") + 2);
        EXPECT_EQ(told.rfind(k.first, 0), 0u) << conn_->GetErrorText();
        // The error blocks of the com log, which the trace file holds.
        const std::string text = qvtest::ReadFile(trace);
        std::string blocks;
        for (size_t p = text.find("ErrorMsg   ["); p != std::string::npos;
             p = text.find("ErrorMsg   [", p + 1)) {
            blocks += text.substr(p, text.find("******", p) - p);
        }
        EXPECT_EQ(blocks.find("cannot exit pipeline mode"), std::string::npos) << blocks;
        EXPECT_NE(blocks.find(std::string("ErrorMsg   [") + k.first), std::string::npos) << blocks;
        conn_.reset();
    }
    EXPECT_EQ(Db().Query("SELECT count(*) FROM dl_b WHERE v IS NOT NULL"), "0");
}

TEST_F(DeadlineTest, AServerThatAnswersIsNotCut) {
    // Slower than the margin alone, within the server's own time-out: the
    // statement ends as usual; past the server's time-out the server's own
    // cancel decides and the connection stays.
    std::string trace = dir_ / "answers.txt";
    CdDBConnection_PG& c = Connect(trace);
    c.SetStatementTimeout(2);
    EXPECT_EQ(Run("SELECT pg_sleep(1.2)"), 0) << c.GetErrorText();
    c.SetStatementTimeout(kTimeoutSec);
    EXPECT_EQ(Run("SELECT pg_sleep(3)"), dbcode::kTimeoutSelect);
    EXPECT_TRUE(c.IsOpen());
    EXPECT_EQ(Run("SELECT $1::int", "7"), 0);
}

TEST_F(DeadlineTest, ConnectWaitsTenSecondsWhenRetrytimIsNotAboveZero) {
    // libpq reads a connect_timeout of 0 as no limit: a server that takes
    // the connection and never answers would hold the run for ever. A
    // watchdog ends this test's process should the wait not end.
    SilentPort silent;
    app_->SetConfig("retrytim", "0");
    CdDBConnection_PG c;
    ASSERT_EQ(c.GetConnectWaitSec(), 0);
    Watchdog watchdog(kWatchdogSec);
    auto t0 = Clock::now();
    int rc = c.Open(P().user.c_str(), P().password.c_str(), "127.0.0.1", P().dbname.c_str(), silent.Port().c_str(),
                    kTimeoutSec);
    auto elapsed = Clock::now() - t0;
    EXPECT_EQ(rc, dbcode::kConnectRetriesFailed);
    EXPECT_EQ(c.GetStatus(), 11);
    EXPECT_NE(strstr(c.GetErrorText(), "timeout expired"), nullptr) << c.GetErrorText();
    EXPECT_LT(elapsed, std::chrono::seconds(CdDBConnection_PG::kDefaultConnectTimeoutSec + 15));
}

}  // namespace
