// The recount as an operator runs it: a home directory, a configuration, a
// real database; then the status file and the rows.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/e2ehome.h"
#include "support/pgfixture.h"
#include "support/pgproxy.h"
#include "support/runprog.h"
#include "util/comcipher.h"
#include "util/comtime.h"

namespace {

using qvtest::RunProgram;

// "yyyy/mm/dd hh:mm:ss.mmm " in front of the first diagnostic of a log.
const size_t kStampLength = 24;

// The page's UPDATEs go to the server together, or, with `dbpipeline` 0,
// one at a time; what the run does and reports is the same either way.
struct Mode {
    const char* name;
    const char* config;
};
const Mode kModes[] = {{"pipelined", ""}, {"one at a time", "\"dbpipeline\": 0"}};

class Recount : public qvtest::PgTest {
protected:
    void SetUp() override {
        qvtest::PgTest::SetUp();
        ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT, TT_CHAT_MSG, TT_FILE, TT_TASK, TT_ATTACH_TASK, TT_SCHEDULE,"
                            " TT_ATTACH_SCHEDULE, TT_CHAT_INFO, TT_ATTACH_CHATINFO;"
                            "DROP TABLE IF EXISTS e2e_update_log;"
                            "DROP TRIGGER IF EXISTS e2e_log ON TM_CHAT;"
                            "DROP TRIGGER IF EXISTS e2e_fail ON TM_CHAT;"
                            "DROP TRIGGER IF EXISTS e2e_hold ON TM_CHAT;"),
                  "");
    }

    // Records, for every row the recount updates, its transaction and the
    // statement time-out in force, so the tests can see the commits.
    void LogUpdates() {
        ASSERT_EQ(Db().Exec("CREATE TABLE e2e_update_log (seq serial, txid bigint, id text, timeout text);"
                            "CREATE OR REPLACE FUNCTION e2e_log_fn() RETURNS trigger AS $$ BEGIN"
                            " INSERT INTO e2e_update_log (txid, id, timeout) VALUES"
                            " (txid_current(), NEW.id, current_setting('statement_timeout'));"
                            " RETURN NEW; END $$ LANGUAGE plpgsql;"
                            "CREATE TRIGGER e2e_log AFTER UPDATE ON TM_CHAT FOR EACH ROW EXECUTE FUNCTION e2e_log_fn();"),
                  "");
    }

    void AddRooms(int n, int64_t initialSize = 7) {
        ASSERT_EQ(Db().Exec("INSERT INTO TM_CHAT (id, total_size) SELECT 'r' || lpad(g::text, 5, '0'), " +
                            std::to_string(initialSize) + " FROM generate_series(1, " + std::to_string(n) + ") g"),
                  "");
    }

    qvtest::RunResult RunRecount(const std::string& extraConfig = "") {
        qvtest::MakeHome(home_->path(), Db().Params(), extraConfig);
        return RunProgram(QV_PROGRAM, {"-h", home_->path()});
    }

    std::string Status() { return qvtest::ReadFile(qvtest::StatusPath(home_->path())); }

    std::string Q(const std::string& sql) {
        std::string err;
        std::string v = Db().Query(sql, &err);
        EXPECT_EQ(err, "") << sql;
        return v;
    }

    // The diagnostics of the run's one error log, deciphered, one a line.
    std::string ErrorLog() {
        const std::string dir = home_->path() + "/data/tmp/log/error";
        std::vector<std::string> files = qvtest::ListFiles(dir);
        EXPECT_EQ(files.size(), 1u);
        if (files.size() != 1) return "";
        const std::string bytes = qvtest::ReadFile(dir + "/" + files[0]);
        std::string out;
        // Line 1 is the result, then an empty line; each later line is a
        // time stamp (on the first only) and one enciphered diagnostic.
        size_t p = 0;
        for (int n = 0; p < bytes.size(); ++n) {
            size_t e = bytes.find("\r\n", p);
            if (e == std::string::npos) e = bytes.size();
            std::string line = bytes.substr(p, e - p);
            p = e + 2;
            if (n < 2 || line.empty()) continue;
            if (n == 2 && line.size() > kStampLength) line = line.substr(kStampLength);
            std::string text;
            EXPECT_EQ(comAesDecryptPadded(qvtest::kTestErrLogPass, line.c_str(), &text), 0) << line;
            out += text + "\n";
        }
        return out;
    }

    // A new home: each mode of a test runs in one of its own.
    void NewHome() { home_ = std::make_unique<qvtest::TempDir>(); }

    // A run whose connection goes through proxy; the protocol stays in the
    // clear, so that the proxy can read it.
    qvtest::RunResult RunThrough(const qvtest::FreezingProxy& proxy, const std::string& extraConfig) {
        qvtest::PgParams p = Db().Params();
        p.host = "127.0.0.1";
        p.port = proxy.Port();
        qvtest::MakeHome(home_->path(), p, extraConfig);
        return RunProgram(QV_PROGRAM, {"-h", home_->path()}, {"PGSSLMODE=disable", "PGGSSENCMODE=disable"});
    }

    // A slow trigger of its own on TM_CHAT: each UPDATE of a room in
    // condition sleeps that long.
    void SlowUpdates(const std::string& condition, const std::string& seconds) {
        ASSERT_EQ(Db().Exec("CREATE OR REPLACE FUNCTION e2e_hold_fn() RETURNS trigger AS $$ BEGIN"
                            " IF " + condition + " THEN PERFORM pg_sleep(" + seconds + "); END IF;"
                            " RETURN NEW; END $$ LANGUAGE plpgsql;"
                            "CREATE TRIGGER e2e_hold BEFORE UPDATE ON TM_CHAT FOR EACH ROW"
                            " EXECUTE FUNCTION e2e_hold_fn();"),
                  "");
    }

    void LostLastPage(const Mode& m);
    void SlowPageOfQuickStatements(const Mode& m);

    std::unique_ptr<qvtest::TempDir> home_ = std::make_unique<qvtest::TempDir>();
};


// "startdate=...\r\nresult=N\r\n..." -> N
std::string ResultOf(const std::string& status) {
    size_t p = status.find("result=");
    if (p == std::string::npos) return "";
    size_t e = status.find("\r\n", p);
    return status.substr(p + 7, e - p - 7);
}

TEST_F(Recount, SumsEveryKindOfStorage) {
    // Rooms whose storage lies in one source each, one with all, one with none,
    // and ids that a statement text would choke on.
    ASSERT_EQ(Db().Exec(R"SQL(
        INSERT INTO TM_CHAT (id, total_size) VALUES
          ('msg', 1), ('file', 1), ('task', 1), ('sched', 1), ('info', 1), ('all', 1), ('none', 99),
          ('o''q', 1), ('b\s', 1), ('x'' OR ''1', 5);
        INSERT INTO TT_CHAT_MSG (id, chat_id, message_size) VALUES
          ('m1', 'msg', 100), ('m2', 'msg', 23), ('m3', 'all', 1), ('m4', 'o''q', 40), ('m5', 'b\s', 2);
        INSERT INTO TT_FILE (id, chat_id, file_size) VALUES
          ('f1', 'file', 5000000000), ('f2', 'file', 1), ('f3', 'all', 10);
        INSERT INTO TT_TASK (id, chat_id) VALUES ('t1', 'task'), ('t2', 'task'), ('t3', 'all'), ('t4', 'other');
        INSERT INTO TT_ATTACH_TASK (id, attach_no, file_size) VALUES
          ('t1', 1, 300), ('t1', 2, 30), ('t2', 1, 3), ('t3', 1, 100), ('t4', 1, 77777);
        INSERT INTO TT_SCHEDULE (id, chat_id) VALUES ('s1', 'sched'), ('s2', 'all');
        INSERT INTO TT_ATTACH_SCHEDULE (id, attach_no, file_size) VALUES ('s1', 1, 4444), ('s2', 1, 1000);
        INSERT INTO TT_CHAT_INFO (id, chat_id) VALUES ('i1', 'info'), ('i2', 'all');
        INSERT INTO TT_ATTACH_CHATINFO (id, attach_no, file_size) VALUES ('i1', 1, 55), ('i1', 2, 5), ('i2', 1, 10000);
    )SQL"),
              "");
    qvtest::RunResult r = RunRecount();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ResultOf(Status()), "0") << Status();
    const std::pair<const char*, const char*> want[] = {
        {"msg", "123"},   {"file", "5000000001"}, {"task", "333"}, {"sched", "4444"}, {"info", "60"},
        {"all", "11111"}, {"none", "0"},          {"o'q", "40"},   {"b\\s", "2"},    {"x' OR '1", "0"},
    };
    for (const auto& w : want) {
        std::string id = w.first;
        std::string lit;
        for (char c : id) lit += (c == '\'') ? std::string("''") : std::string(1, c);
        EXPECT_EQ(Q("SELECT total_size FROM TM_CHAT WHERE id = '" + lit + "'"), w.second) << id;
    }
    // A successful run writes no error log.
    EXPECT_TRUE(qvtest::ListFiles(home_->path() + "/data/tmp").empty());
}

TEST_F(Recount, CommitsAfterEveryFullPage) {
    struct PageCase {
        int rooms;
        const char* perTransaction;  // rows updated in each transaction, in order
    };
    const PageCase cases[] = {
        {0, ""}, {99, "99"}, {100, "100"}, {101, "100,1"}, {250, "100,100,50"},
    };
    LogUpdates();
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        for (const PageCase& c : cases) {
            ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT, e2e_update_log"), "");
            AddRooms(c.rooms);
            qvtest::RunResult r = RunRecount(m.config);
            EXPECT_EQ(ResultOf(Status()), "0") << c.rooms;
            EXPECT_EQ(Q("SELECT count(*) FROM TM_CHAT WHERE total_size = 0"), std::to_string(c.rooms)) << c.rooms;
            EXPECT_EQ(Q("SELECT coalesce(string_agg(n::text, ',' ORDER BY first), '') FROM"
                        " (SELECT txid, count(*) n, min(seq) first FROM e2e_update_log GROUP BY txid) t"),
                      c.perTransaction)
                << c.rooms;
            // Each room once, in id order.
            EXPECT_EQ(Q("SELECT count(DISTINCT id) = count(*) FROM e2e_update_log"), "t");
        }
    }
}

TEST_F(Recount, FailingUpdateKeepsEarlierPagesAndRollsBackTheRest) {
    ASSERT_EQ(Db().Exec("CREATE OR REPLACE FUNCTION e2e_fail_fn() RETURNS trigger AS $$ BEGIN"
                        " IF NEW.id = 'r00150' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$"
                        " LANGUAGE plpgsql;"
                        "CREATE TRIGGER e2e_fail BEFORE UPDATE ON TM_CHAT FOR EACH ROW EXECUTE FUNCTION e2e_fail_fn();"),
              "");
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        NewHome();
        ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT"), "");
        AddRooms(250, 7);
        qvtest::RunResult r = RunRecount(m.config);
        EXPECT_EQ(r.exitCode, 0);
        std::string status = Status();
        EXPECT_EQ(ResultOf(status), "-1000006") << status;
        EXPECT_NE(status.find("message="), std::string::npos);
        EXPECT_NE(status.find("enddate="), std::string::npos);
        EXPECT_EQ(Q("SELECT count(*) FROM TM_CHAT WHERE total_size = 0"), "100");
        EXPECT_EQ(Q("SELECT max(id) FROM TM_CHAT WHERE total_size = 0"), "r00100");
        EXPECT_EQ(Q("SELECT count(*) FROM TM_CHAT WHERE total_size = 7"), "150");
        // The failed run wrote its error log: the lines of the failing
        // room, once each, and of no other room.
        std::string log = ErrorLog();
        for (const char* line : {"[Q5ComDB:1259]ret[-1006]sql[UPDATE TM_CHAT", "[cq5datadb:315]ret[-1000006]sql[UPDATE",
                                 "[ChatBatTallyroom_sql:105]ret[-1000006]",
                                 "[ChatBatTallyroom:75] ret[-1000006] id[r00150]"}) {
            size_t at = log.find(line);
            EXPECT_NE(at, std::string::npos) << line << "\n" << log;
            EXPECT_EQ(log.find(line, at + 1), std::string::npos) << line << "\n" << log;
        }
        EXPECT_NE(log.find("refused"), std::string::npos) << log;
        EXPECT_EQ(log.find("id[r0015"), log.find("id[r00150]")) << log;
        EXPECT_EQ(log.find("current transaction is aborted"), std::string::npos) << log;
    }
}

TEST_F(Recount, FailedPageCommitEndsTheRun) {
    // A deferred check fails the first page's COMMIT itself.
    ASSERT_EQ(Db().Exec("CREATE OR REPLACE FUNCTION e2e_fail_fn() RETURNS trigger AS $$ BEGIN"
                        " IF NEW.id = 'r00050' THEN RAISE EXCEPTION 'refused at commit'; END IF; RETURN NEW; END $$"
                        " LANGUAGE plpgsql;"
                        "CREATE CONSTRAINT TRIGGER e2e_fail AFTER UPDATE ON TM_CHAT DEFERRABLE INITIALLY DEFERRED"
                        " FOR EACH ROW EXECUTE FUNCTION e2e_fail_fn();"),
              "");
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        NewHome();
        ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT"), "");
        AddRooms(150, 7);
        qvtest::RunResult r = RunRecount(m.config);
        EXPECT_EQ(r.exitCode, 0);
        std::string res = ResultOf(Status());
        // The run reports the lost page instead of success, and goes no further.
        EXPECT_EQ(res, "-1000004") << Status();
        EXPECT_EQ(Q("SELECT count(*) FROM TM_CHAT WHERE total_size = 7"), "150");
    }
}

// The server stops answering once the results of the last, partial page
// have come, before the end of the batch (or of the last statement): the
// page's work went with the session. The run must say so, not result=0;
// the page before stays committed. The wait is one round trip's: the
// floor of the statement time-out (30 s) and half of it.
void Recount::LostLastPage(const Mode& m) {
    AddRooms(149, 7);
    qvtest::FreezingProxy proxy(std::stoi(Db().Params().port));
    proxy.FreezeAtReadyAfter(149);
    qvtest::RunResult r = RunThrough(proxy, m.config);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(proxy.Triggered());
    std::string res = ResultOf(Status());
    EXPECT_TRUE(res == "-1000010" || res == "-1000004") << Status();
    EXPECT_EQ(Q("SELECT count(*) FROM TM_CHAT WHERE total_size = 0 AND id <= 'r00100'"), "100");
    EXPECT_EQ(Q("SELECT count(*) FROM TM_CHAT WHERE total_size = 7 AND id > 'r00100'"), "49");
    // The room named is the one whose answer ended the page.
    std::string log = ErrorLog();
    EXPECT_NE(log.find("[ChatBatTallyroom:75] ret[" + res + "] id[r00149]"), std::string::npos) << log;
}

TEST_F(Recount, LostLastPageIsReportedPipelined) { LostLastPage(kModes[0]); }
TEST_F(Recount, LostLastPageIsReportedOneAtATime) { LostLastPage(kModes[1]); }

// A page whose UPDATEs take 5 s each: together longer than one round trip
// may wait (45 s), each far under the statement time-out (30 s). A healthy
// server that answers every statement in time never fails the run.
void Recount::SlowPageOfQuickStatements(const Mode& m) {
    AddRooms(11, 7);
    SlowUpdates("NEW.id > 'r00001'", "5");
    qvtest::RunResult r = RunRecount(m.config);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ResultOf(Status()), "0") << Status();
    EXPECT_EQ(Q("SELECT count(*) FROM TM_CHAT WHERE total_size = 0"), "11");
}

TEST_F(Recount, SlowPageOfQuickStatementsPassesPipelined) { SlowPageOfQuickStatements(kModes[0]); }
TEST_F(Recount, SlowPageOfQuickStatementsPassesOneAtATime) { SlowPageOfQuickStatements(kModes[1]); }

TEST_F(Recount, TheBatchSwitchShowsOnTheWire) {
    // One at a time, every statement is a send of its own that waits for
    // its answer; in batches, a page's UPDATEs follow its first one in one
    // go. The proxy counts the program's sends.
    struct SwitchCase {
        const char* config;
        bool batched;
    };
    const SwitchCase cases[] = {{"", true},
                                {"\"dbpipeline\": 1", true},
                                {"\"dbpipeline\": 0", false},
                                {"\"dbpipeline\": \"0\"", false},
                                {"\"dbpipeline\": false", false}};
    const int kRooms = 250;
    AddRooms(kRooms, 7);
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.config);
        NewHome();
        ASSERT_EQ(Db().Exec("UPDATE TM_CHAT SET total_size = 7"), "");
        qvtest::FreezingProxy proxy(std::stoi(Db().Params().port));
        qvtest::RunResult r = RunThrough(proxy, c.config);
        EXPECT_EQ(ResultOf(Status()), "0") << Status();
        EXPECT_EQ(Q("SELECT count(*) FROM TM_CHAT WHERE total_size = 0"), std::to_string(kRooms));
        int sends = proxy.ClientReads();
        if (c.batched) {
            EXPECT_LT(sends, kRooms / 5) << sends;
        } else {
            EXPECT_GE(sends, kRooms) << sends;
        }
    }
}

TEST_F(Recount, StatementTimeoutHasAThirtySecondFloor) {
    LogUpdates();
    AddRooms(1);
    struct TimeoutCase {
        const char* config;
        const char* shown;
    };
    const TimeoutCase cases[] = {{"\"dbtimeout\": 5", "30s"}, {"\"dbtimeout\": 45", "45s"}, {"", "30s"}};
    for (const auto& c : cases) {
        ASSERT_EQ(Db().Exec("TRUNCATE e2e_update_log"), "");
        RunRecount(c.config);
        EXPECT_EQ(ResultOf(Status()), "0");
        EXPECT_EQ(Q("SELECT timeout FROM e2e_update_log"), c.shown) << c.config;
    }
}

TEST_F(Recount, RoomsAddedAndRemovedMeanwhileShiftNoPage) {
    // Another program removes two rooms that the run has passed and adds one
    // ahead of it while the run is inside its second page: the UPDATE of
    // r00150 waits for a lock that the test holds until then.
    LogUpdates();
    const std::string lockKey = "7301";
    ASSERT_EQ(Db().Exec("CREATE OR REPLACE FUNCTION e2e_hold_fn() RETURNS trigger AS $$ BEGIN"
                        " IF NEW.id = 'r00150' THEN PERFORM pg_advisory_lock(" + lockKey +
                        "); PERFORM pg_advisory_unlock(" + lockKey +
                        "); END IF; RETURN NEW; END $$ LANGUAGE plpgsql;"
                        "CREATE TRIGGER e2e_hold BEFORE UPDATE ON TM_CHAT FOR EACH ROW"
                        " EXECUTE FUNCTION e2e_hold_fn();"),
              "");
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        NewHome();
        ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT, e2e_update_log"), "");
        AddRooms(250, 7);
        ASSERT_EQ(Db().Exec("SELECT pg_advisory_lock(" + lockKey + ")"), "");
        qvtest::MakeHome(home_->path(), Db().Params(), m.config);
        qvtest::RunResult r;
        std::thread run([&] { r = RunProgram(QV_PROGRAM, {"-h", home_->path()}); });
        bool held = false;
        for (int i = 0; i < 600 && !held; ++i) {
            // Only this database's waiter on this key counts: the cluster
            // serves other tests at the same time.
            held = Q("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND objid = " +
                     lockKey + " AND database = (SELECT oid FROM pg_database WHERE datname = current_database())") ==
                   "1";
            if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(held) << "the run never reached r00150";
        EXPECT_EQ(Db().Exec("DELETE FROM TM_CHAT WHERE id IN ('r00010', 'r00020');"
                            "INSERT INTO TM_CHAT (id, total_size) VALUES ('r00300', 7)"),
                  "");
        EXPECT_EQ(Db().Exec("SELECT pg_advisory_unlock(" + lockKey + ")"), "");
        run.join();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(ResultOf(Status()), "0") << Status();
        // Every room that is there now was recounted, the one added ahead
        // too; each room once.
        EXPECT_EQ(Q("SELECT count(*) FROM TM_CHAT WHERE total_size <> 0"), "0");
        EXPECT_EQ(Q("SELECT coalesce(string_agg(id, ',' ORDER BY id), '') FROM TM_CHAT t WHERE NOT EXISTS"
                    " (SELECT 1 FROM e2e_update_log l WHERE l.id = t.id)"),
                  "");
        EXPECT_EQ(Q("SELECT count(*) FROM e2e_update_log"), "251");
        EXPECT_EQ(Q("SELECT count(DISTINCT id) FROM e2e_update_log"), "251");
    }
}

TEST_F(Recount, RefusedConnectionFailsAtOnce) {
    AddRooms(3);
    qvtest::PgParams p = Db().Params();
    p.port = "1";  // nothing listens there
    char today[kComStampSize] = {0};
    comGetLocalDateTime(today);
    const std::string trace = home_->path() + "/trace_" + std::string(today, 8) + ".txt";
    qvtest::MakeHome(home_->path(), p, "\"retrycnt\": 5, \"retrytim\": 10, \"tracefname\": " + qvtest::JsonString(trace));
    qvtest::RunResult r = RunProgram(QV_PROGRAM, {"-h", home_->path()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ResultOf(Status()), "-1000001") << Status();
    EXPECT_EQ(Q("SELECT count(*) FROM TM_CHAT WHERE total_size = 7"), "3");
    // One attempt, no retries: the trace holds one failed open.
    std::string traced;
    for (const std::string& f : qvtest::ListFiles(home_->path()))
        if (f.rfind("trace_", 0) == 0) traced += qvtest::ReadFile(home_->path() + "/" + f);
    size_t opens = 0;
    for (size_t at = traced.find("\"DB open error\""); at != std::string::npos; at = traced.find("\"DB open error\"", at + 1))
        ++opens;
    EXPECT_EQ(opens, 1u) << traced;
}

TEST_F(Recount, WrongPasswordFailsAndChangesNothing) {
    AddRooms(3);
    qvtest::PgParams p = Db().Params();
    p.password = "not the password";
    qvtest::MakeHome(home_->path(), p);
    qvtest::RunResult r = RunProgram(QV_PROGRAM, {"-h", home_->path()});
    EXPECT_EQ(r.exitCode, 0);
    std::string res = ResultOf(Status());
    EXPECT_TRUE(res == "-1000001" || res == "-1000002") << Status();
    EXPECT_EQ(Q("SELECT count(*) FROM TM_CHAT WHERE total_size = 7"), "3");
}

}  // namespace
