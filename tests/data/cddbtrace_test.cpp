// The database trace against a real server: the lines of statements and
// events in the trace file, the ".warn" file of slow statements, the com-log
// target left on the trace file, the hooks, and the notice processor.
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/cddbconnection.h"
#include "support/pgfixture.h"
#include "support/runprog.h"
#include "support/testappcontext.h"
#include "util/comlog.h"

namespace {

// The lines of a log file without their time stamps, and with the elapsed
// milliseconds of a timed line replaced by "N" (the number goes to *ms when
// asked). *stamped tells whether every line had a stamp and ended in CR LF.
std::vector<std::string> Lines(const std::string& path, bool* stamped = nullptr,
                               std::vector<long long>* ms = nullptr) {
    static const std::regex kStamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
    static const std::regex kTimed(R"(^(\[WARN\] )?(\d+) ")");
    std::string bytes = qvtest::FileExists(path) ? qvtest::ReadFile(path) : "";
    std::vector<std::string> out;
    bool all = true;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos) {
            all = false;
            end = bytes.size();
        }
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 2;
        std::smatch m;
        if (std::regex_search(line, m, kStamp)) {
            line = m.suffix();
        } else {
            all = false;
        }
        if (std::regex_search(line, m, kTimed)) {
            if (ms) ms->push_back(std::stoll(m[2]));
            line = std::string(m[1]) + "N \"" + std::string(m.suffix());
        }
        out.push_back(line);
    }
    if (stamped) *stamped = all;
    return out;
}

class TraceTest : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Db().Exec("CREATE TABLE IF NOT EXISTS trace_t (k text PRIMARY KEY, v text);"
                            "TRUNCATE trace_t"),
                  "");
        comLogSetTarget(false, nullptr);
        trace_ = dir_ / "trace_run.txt";
    }
    void TearDown() override {
        conn_.reset();
        app_.reset();
        comLogSetTarget(false, nullptr);
    }

    // The connection as the application object makes it; errlogfname decides
    // the slow-statement warning.
    CdDBConnection_PG& Make(const std::string& traceFile, const std::string& errlogfname = "") {
        conn_.reset();
        app_.reset();  // one context at a time: each installs itself as q5App()
        app_ = std::make_unique<qvtest::TestAppContext>(std::map<std::string, std::string>{
            {"retrycnt", "1"}, {"retrytim", "5"}, {"errlogfname", errlogfname}});
        conn_ = std::make_unique<CdDBConnection_PG>();
        conn_->SetTraceFile(traceFile.c_str());
        return *conn_;
    }

    int Open(CdDBConnection_PG& c, int timeoutSec = 30) {
        const qvtest::PgParams& p = Db().Params();
        return c.Open(p.user.c_str(), p.password.c_str(), p.host.c_str(), p.dbname.c_str(), p.port.c_str(),
                      timeoutSec);
    }

    int Run(CdDBConnection_PG& c, const char* sql, const char* first = nullptr,
            std::vector<const char*> params = {}) {
        return c.Execute(sql, first, nullptr, params.empty() ? nullptr : params.data(),
                         static_cast<int>(params.size()));
    }

    qvtest::TempDir dir_;
    std::string trace_;
    std::unique_ptr<qvtest::TestAppContext> app_;
    std::unique_ptr<CdDBConnection_PG> conn_;
};

TEST_F(TraceTest, TracesEveryStatementAndEventInOrder) {
    CdDBConnection_PG& c = Make(trace_);
    ASSERT_EQ(Open(c), 0) << c.GetErrorText();
    ASSERT_EQ(Run(c, "SELECT $1::text", "abc"), 0);
    // An empty first parameter and the later parameters get no line.
    ASSERT_EQ(Run(c, "INSERT INTO trace_t (k, v) VALUES ($1 || 'k', $2)", "", {"secondparam"}), 0);
    ASSERT_EQ(Run(c, "SELECT count(*) FROM trace_t", nullptr, {}), 0);
    // A changing statement that touches nothing is traced without its parameter.
    EXPECT_EQ(Run(c, "UPDATE trace_t SET v = 'x' WHERE k = $1", "none"), -1110);
    ASSERT_EQ(c.Commit(), 0);
    ASSERT_EQ(Run(c, "DELETE FROM trace_t WHERE k = $1", "k"), 0);
    ASSERT_EQ(c.Rollback(0), 0);
    ASSERT_EQ(c.Close(), 0);

    bool stamped = false;
    const std::vector<std::string> want = {
        "N \"DB open\"",
        "SET statement_timeout TO 30000",
        "N \"SELECT $1::text\"",
        "param=[abc]",
        "TranBegin",
        "N \"INSERT INTO trace_t (k, v) VALUES ($1 || 'k', $2)\"",
        "N \"SELECT count(*) FROM trace_t\"",
        "N \"UPDATE trace_t SET v = 'x' WHERE k = $1\"",
        "commit",
        "TranBegin",
        "N \"DELETE FROM trace_t WHERE k = $1\"",
        "param=[k]",
        "rollback",
        "N \"DB close\"",
    };
    EXPECT_EQ(Lines(trace_, &stamped), want);
    EXPECT_TRUE(stamped) << "every line has its time stamp and ends in CR LF";
    // Nothing took 100 ms: no ".warn" file.
    EXPECT_FALSE(qvtest::FileExists(trace_ + ".warn"));
    // The connection's password is never traced.
    const std::string& password = Db().Params().password;
    if (!password.empty()) {
        EXPECT_EQ(qvtest::ReadFile(trace_).find(password), std::string::npos);
    }
}

TEST_F(TraceTest, SlowStatementGoesToTheWarnFileAndTheTrace) {
    struct Case {
        const char* errlogfname;
        bool warnLine;  // the slow-statement warning of the connection is on
    };
    const Case cases[] = {{"", false}, {"err_longtime.txt", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.errlogfname);
        std::string trace = dir_ / (std::string("slow_") + (k.warnLine ? "on" : "off") + ".txt");
        CdDBConnection_PG& c = Make(trace, k.errlogfname);
        ASSERT_EQ(c.IsSlowWarningOn(), k.warnLine);
        ASSERT_EQ(Open(c), 0) << c.GetErrorText();
        ASSERT_EQ(Run(c, "SELECT 1"), 0);
        ASSERT_EQ(Run(c, "SELECT pg_sleep(0.15), $1::text", "slowparam"), 0);
        ASSERT_EQ(Run(c, "SELECT 2"), 0);
        conn_.reset();

        std::vector<long long> warnMs;
        bool stamped = false;
        EXPECT_EQ(Lines(trace + ".warn", &stamped, &warnMs),
                  std::vector<std::string>{"N \"SELECT pg_sleep(0.15), $1::text\""});
        EXPECT_TRUE(stamped);
        ASSERT_EQ(warnMs.size(), 1u);
        EXPECT_GE(warnMs[0], 100);

        std::vector<long long> ms;
        std::vector<std::string> lines = Lines(trace, nullptr, &ms);
        std::vector<std::string> want = {"N \"DB open\"", "SET statement_timeout TO 30000", "N \"SELECT 1\"",
                                         "N \"SELECT pg_sleep(0.15), $1::text\"", "param=[slowparam]"};
        // The connection's own warning is a com-log line: it follows the
        // trace into the trace file.
        if (k.warnLine) want.push_back("[WARN] N \"SELECT pg_sleep(0.15), $1::text\"");
        want.push_back("N \"SELECT 2\"");
        want.push_back("N \"DB close\"");
        EXPECT_EQ(lines, want);
        // The trace line carries the same elapsed time as the ".warn" line.
        ASSERT_GE(ms.size(), 4u);
        EXPECT_EQ(ms[2], warnMs[0]);
    }
}

TEST_F(TraceTest, ComLogStaysOnTheTraceFile) {
    std::string before = dir_ / "comlog.txt";
    comLogSetTarget(true, before.c_str());
    comLog("%s\n", "before the trace");
    CdDBConnection_PG& c = Make(trace_);
    ASSERT_EQ(Open(c), 0) << c.GetErrorText();
    EXPECT_TRUE(comLogIsOn());
    EXPECT_EQ(std::string(comLogGetPath()), trace_);
    // A failed statement's error block and any later com-log line of the
    // program land in the trace file, not where the com log pointed before.
    EXPECT_EQ(Run(c, "INSERT INTO no_such_table VALUES ($1)", "p"), -1006);
    comLog("%s\n", "a later line");

    EXPECT_EQ(Lines(before), std::vector<std::string>{"before the trace"});
    std::string text = qvtest::ReadFile(trace_);
    size_t begin = text.find("TranBegin");
    size_t block = text.find("Error      [42P01]");
    size_t stmt = text.find("\"INSERT INTO no_such_table VALUES ($1)\"");
    size_t later = text.find("a later line");
    ASSERT_NE(begin, std::string::npos) << text;
    ASSERT_NE(block, std::string::npos) << text;
    ASSERT_NE(stmt, std::string::npos) << text;
    ASSERT_NE(later, std::string::npos) << text;
    EXPECT_LT(begin, block);
    EXPECT_LT(block, stmt);
    EXPECT_LT(stmt, later);
}

TEST_F(TraceTest, WithoutTraceFileOnlyTheHooksRunAndTheComLogStaysPut) {
    std::string comlog = dir_ / "comlog.txt";
    comLogSetTarget(true, comlog.c_str());
    // The slow-statement warning takes the time, so the timing hook sees it.
    CdDBConnection_PG& c = Make("", "x_longtime.txt");
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, long long>> timings;
    c.SetStatementHook([&](const char* t) { texts.push_back(t); });
    c.SetTimingHook([&](const char* t, int64_t ms) {
        ASSERT_EQ(texts.empty() ? "" : texts.back(), std::string(t)) << "statement hook first";
        timings.emplace_back(t, ms);
    });
    ASSERT_EQ(Open(c), 0) << c.GetErrorText();
    ASSERT_EQ(Run(c, "SELECT pg_sleep(0.15)"), 0);
    ASSERT_EQ(Run(c, "INSERT INTO trace_t (k) VALUES ($1)", "h"), 0);
    ASSERT_EQ(c.Commit(), 0);
    ASSERT_EQ(c.Close(), 0);

    const std::vector<std::string> want = {"DB open", "SET statement_timeout TO 30000", "SELECT pg_sleep(0.15)",
                                           "TranBegin", "INSERT INTO trace_t (k) VALUES ($1)", "commit",
                                           "DB close"};
    EXPECT_EQ(texts, want);
    ASSERT_EQ(timings.size(), want.size());
    for (const auto& t : timings) {
        if (t.first == "SELECT pg_sleep(0.15)") {
            EXPECT_GE(t.second, 100);
        } else if (t.first != "INSERT INTO trace_t (k) VALUES ($1)") {
            // Untimed events, and Open and Close, which take the time only for a trace file.
            EXPECT_EQ(t.second, 0) << t.first;
        }
    }
    // No trace file: the com log keeps its target; only the connection's own
    // warning line went there.
    EXPECT_EQ(std::string(comLogGetPath()), comlog);
    EXPECT_EQ(Lines(comlog), std::vector<std::string>{"[WARN] N \"SELECT pg_sleep(0.15)\""});
    EXPECT_TRUE(qvtest::ListFiles(dir_.path()) == std::vector<std::string>{"comlog.txt"});
}

TEST_F(TraceTest, NoticeIsLoggedByAddressAndKeptInTheErrorText) {
    CdDBConnection_PG& c = Make(trace_);
    ASSERT_EQ(Open(c), 0) << c.GetErrorText();
    ASSERT_EQ(Run(c, "DO $$ BEGIN RAISE NOTICE 'notice-%', repeat('x', 3000); END $$"), 0);
    std::string err = c.GetErrorText();
    EXPECT_EQ(err.size(), 2046u);
    EXPECT_EQ(err.rfind("NOTICE:  notice-xxx", 0), 0u) << err.substr(0, 40);

    std::vector<std::string> lines = Lines(trace_);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], "TranBegin");
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(PQ Handler\[0x[0-9a-f]+\])"))) << lines[3];
    EXPECT_EQ(lines[4].rfind("N \"DO $$", 0), 0u) << lines[4];
    // Only that a notice came is traced, not its text.
    EXPECT_EQ(qvtest::ReadFile(trace_).find("notice-x"), std::string::npos);
}

}  // namespace
