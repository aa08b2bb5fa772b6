// The database trace against a real server: the lines of statements and
// events in the trace file, the ".warn" file of slow statements, the com-log
// target left on the trace file, the hooks, and the notice processor.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/cddbconnection_pg.h"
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

// A server on 127.0.0.1 that answers every connection's start-up with the
// refusal of a full server ("sorry, too many clients already"), and counts
// the connections.
class FullServer {
public:
    FullServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = std::to_string(ntohs(a.sin_port));
        listen(fd_, 8);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FullServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    const std::string& Port() const { return port_; }
    int Connections() const { return connections_; }

private:
    static bool ReadN(int fd, char* buf, size_t n) {
        while (n > 0) {
            ssize_t got = read(fd, buf, n);
            if (got <= 0) return false;
            buf += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
    static uint32_t Be32(const char* p) {
        uint32_t v;
        memcpy(&v, p, 4);
        return ntohl(v);
    }
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            ++connections_;
            char head[8];
            // SSL and GSS encryption requests are declined; the start-up
            // packet is read and answered with the refusal.
            while (ReadN(c, head, 8)) {
                uint32_t len = Be32(head), code = Be32(head + 4);
                if (len == 8 && (code == 80877103 || code == 80877104)) {
                    if (write(c, "N", 1) != 1) break;
                    continue;
                }
                std::string rest(len > 8 ? len - 8 : 0, '\0');
                if (!rest.empty() && !ReadN(c, rest.data(), rest.size())) break;
                const std::string fields = std::string("SFATAL") + '\0' + "VFATAL" + '\0' + "C53300" + '\0' +
                                           "Msorry, too many clients already" + '\0' + '\0';
                uint32_t n = htonl(static_cast<uint32_t>(fields.size() + 4));
                std::string msg = "E" + std::string(reinterpret_cast<const char*>(&n), 4) + fields;
                if (write(c, msg.data(), msg.size()) < 0) break;
                break;
            }
            close(c);
        }
    }

    int fd_ = -1;
    std::string port_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
};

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
    // Only a statement that took 100 ms or more reaches the ".warn" file; on
    // a loaded machine one of these may, so each line there must be slow.
    std::vector<long long> warnMs;
    const std::vector<std::string> warned = Lines(trace_ + ".warn", nullptr, &warnMs);
    ASSERT_EQ(warnMs.size(), warned.size());
    for (long long ms : warnMs) EXPECT_GE(ms, 100);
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
        // The slow statement is there; on a loaded machine a quick one may
        // cross the threshold too, but every line there took 100 ms or more.
        const std::vector<std::string> warned = Lines(trace + ".warn", &stamped, &warnMs);
        EXPECT_NE(std::find(warned.begin(), warned.end(), "N \"SELECT pg_sleep(0.15), $1::text\""),
                  warned.end());
        EXPECT_TRUE(stamped);
        ASSERT_EQ(warnMs.size(), warned.size());
        for (long long ms : warnMs) EXPECT_GE(ms, 100);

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

TEST_F(TraceTest, FailedOpenTracesEachCloseAndOneOpenError) {
    FullServer full;
    int closedPort = 0;
    {
        // A port where nothing listens any more: the connection is refused.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        closedPort = ntohs(a.sin_port);
        close(fd);
    }
    struct Case {
        const char* what;
        std::string port;
        int rc;
        int closes;  // one "DB close" per failed attempt
    };
    const Case cases[] = {
        {"refused: no retry", std::to_string(closedPort), -1001, 1},
        {"server full: every attempt", full.Port(), -1002, 3},
    };
    const char* password = "trace-secret-pw";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string trace = dir_ / (std::string("open_") + k.port + ".txt");
        CdDBConnection_PG& c = Make(trace);
        c.SetConnectRetries(3, 1);
        EXPECT_EQ(c.Open("someone", password, "127.0.0.1", "somedb", k.port.c_str(), 30), k.rc)
            << c.GetErrorText();
        std::vector<std::string> want(static_cast<size_t>(k.closes), "N \"DB close\"");
        want.push_back("N \"DB open error\"");
        // The error blocks of the later attempts follow the trace into its
        // file; only the trace's own (timed) lines are compared.
        std::vector<std::string> events;
        for (const std::string& line : Lines(trace)) {
            if (line.rfind("N \"", 0) == 0) events.push_back(line);
        }
        EXPECT_EQ(events, want);
        EXPECT_EQ(qvtest::ReadFile(trace).find(password), std::string::npos);
    }
    EXPECT_EQ(full.Connections(), 3);
}

TEST_F(TraceTest, TimeOutCommandsAreUntimedLines) {
    CdDBConnection_PG& c = Make(trace_);
    ASSERT_EQ(Open(c, -1), 0) << c.GetErrorText();
    ASSERT_EQ(Run(c, "SELECT 1"), 0);  // no time-out wanted: none sent
    c.SetStatementTimeout(5);
    ASSERT_EQ(Run(c, "SELECT 2"), 0);
    c.SetStatementTimeout(-1);  // back to the server's own
    ASSERT_EQ(Run(c, "SELECT 3"), 0);
    ASSERT_EQ(c.Close(), 0);
    const std::vector<std::string> want = {
        "N \"DB open\"", "N \"SELECT 1\"", "SET statement_timeout TO 5000", "N \"SELECT 2\"",
        "RESET statement_timeout", "N \"SELECT 3\"", "N \"DB close\"",
    };
    EXPECT_EQ(Lines(trace_), want);
}

}  // namespace
