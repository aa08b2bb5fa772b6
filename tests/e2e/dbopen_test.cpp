// Opening the database as an operator configures it: the statement-tracing
// switch asks the server for a statement PostgreSQL does not know, so the run
// ends at the open without touching a room; a server that is full is waited
// for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <libpq-fe.h>

#include "support/countinglistener.h"
#include "support/e2ehome.h"
#include "support/owncluster.h"
#include "support/pgfixture.h"
#include "support/runprog.h"
#include "util/comcipher.h"

namespace {

// "startdate=...\r\nresult=N\r\n..." -> N
std::string ResultOf(const std::string& status) {
    size_t p = status.find("result=");
    if (p == std::string::npos) return "";
    size_t e = status.find("\r\n", p);
    return status.substr(p + 7, e - p - 7);
}

// The diagnostics of a home's error logs, deciphered, one a line.
std::string Diagnostics(const std::string& home) {
    const std::string dir = home + "/data/tmp/log/error";
    std::string out;
    for (const std::string& f : qvtest::ListFiles(dir)) {
        std::string log = qvtest::ReadFile(dir + "/" + f);
        for (size_t p = 0, e; (e = log.find("\r\n", p)) != std::string::npos; p = e + 2) {
            std::string line = log.substr(p, e - p);
            // The time stamp of a write, and the result line's own CR.
            const size_t kStampLength = 24;
            if (line.size() >= kStampLength && line[4] == '/' && line[23] == ' ')
                line = line.substr(kStampLength);
            if (line.empty() || line.rfind("ERROR[", 0) == 0 || line == "\r") continue;
            std::string text;
            out += comAesDecryptPadded(qvtest::kTestErrLogPass, line.c_str(), &text) == 0 ? text : "?" + line;
            out += "\n";
        }
    }
    return out;
}

class DbOpen : public qvtest::PgTest {};

// The refused trace statement had no line of its own: the server's text
// stood only on the end's rollback line, which reported -1101 although the
// connection's close had rolled back with success. The statement's line
// now gives its code and the server's text of it, and the end, whose
// transaction the close rolled back, reports no rollback of its own.
TEST_F(DbOpen, SqlTraceSwitchEndsTheRunAtTheOpen) {
    const std::string refused =
        "[Q5ComDB:207]ret[-1016]sql[ALTER SESSION SET sql_trace=true] dberr=[170]"
        " dbmsg=[[42601]:ERROR:  syntax error at or near \"SESSION\"\n"
        "LINE 1: ALTER SESSION SET sql_trace=true\n";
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
        const std::string diags = Diagnostics(home.path());
        if (std::string(c.result) == "0") {
            EXPECT_EQ(diags, "") << c.config;
        } else {
            SCOPED_TRACE(std::string(c.config) + "\n" + diags);
            EXPECT_NE(diags.find("\n[Q5ComDB:274] iret=[-1016]\n"), std::string::npos);
            EXPECT_EQ(diags.rfind(refused, 0), 0u);
            EXPECT_EQ(diags.find("[Q5ComDB:386]"), std::string::npos);
        }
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

// PGPORT of this process, taken away for a scope and given back after it.
class WithoutPgPort {
public:
    WithoutPgPort() {
        if (const char* v = getenv("PGPORT")) saved_ = v;
        unsetenv("PGPORT");
    }
    ~WithoutPgPort() {
        if (saved_) setenv("PGPORT", saved_->c_str(), 1);
    }

private:
    std::optional<std::string> saved_;
};

// A run connects where it was pointed, or nowhere. A dbport that is no port
// number 1-65535 (read as the other whole-number settings are: its leading
// number) and a dbs that names more than one host are refused with a line
// naming the key and the value, and the run fails as one whose connection
// cannot be opened; libpq's default port is never taken in their place, and
// no second host is tried. libpq's default is watched by listeners of the
// test's own: the one that PGPORT names in the program's environment, and one
// on 5432 itself when that port is free here. The dbport left empty goes to
// the default, which shows that the watch sees a run that goes there. Texts
// that a connection string would read as keywords stay plain values. A
// connection setting whose value is neither a text nor a number (a list, an
// object, null, true, false) is refused the same way, never taken for the
// empty default: its line shows the value's JSON text (the password's
// line shows none).
TEST_F(DbOpen, ARunConnectsOnlyWhereItWasPointed) {
    const qvtest::PgParams db = Db().Params();
    qvtest::CountingListener named;         // PGPORT
    qvtest::CountingListener standard(5432);  // libpq's default without PGPORT
    ASSERT_TRUE(named.Listening());
    const std::string L = std::to_string(named.Port());
    const std::string P = db.port;

    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> members;  // name, JSON value
        std::string result;
        std::string refusal;     // the refusal's line, "" for none
        bool toDefault = false;  // goes to libpq's default port
    };
    // The application object's line of a connection setting it refuses.
    auto refused = [](const char* line, const std::string& key, const std::string& value) {
        return std::string("[CMSioObjApp:") + line + "] ret=[-1000001] key[" + key + "] val[" + value + "]";
    };
    auto port = [&](const std::string& value) { return refused("722", "dbport", value); };
    std::vector<Case> cases = {
        {"the port as text", {{"dbport", "\"" + P + "\""}}, "0", ""},
        {"a JSON number", {{"dbport", P}}, "0", ""},
        {"a JSON number with a fraction", {{"dbport", P + ".4"}}, "0", ""},
        {"text after the number", {{"dbport", "\"" + P + "x\""}}, "0", ""},
        {"a blank before the number", {{"dbport", "\" " + P + "\""}}, "0", ""},
        {"a second port after a comma", {{"dbport", "\"" + P + ",5432\""}}, "0", ""},
        {"no number", {{"dbport", "\"abc\""}}, "-1000001", port("abc")},
        {"0", {{"dbport", "\"0\""}}, "-1000001", port("0")},
        {"65536", {{"dbport", "\"65536\""}}, "-1000001", port("65536")},
        {"-1", {{"dbport", "\"-1\""}}, "-1000001", port("-1")},
        {"past the whole numbers", {{"dbport", "\"99999999999\""}}, "-1000001", port("99999999999")},
        {"a JSON number past the ports", {{"dbport", "70000"}}, "-1000001", port("70000")},
        {"blanks only", {{"dbport", "\"  \""}}, "-1000001", port("  ")},
        {"empty: libpq's default", {{"dbport", "\"\""}}, "-1000001", "", true},
        {"a host list", {{"dbs", "\"127.0.0.2," + db.host + "\""}}, "-1000001",
         refused("714", "dbs", "127.0.0.2," + db.host)},
        {"a dbname that reads as keywords", {{"dbname", "\"host=127.0.0.1 port=" + L + " dbname=x\""}},
         "-1000001", ""},
        {"a dbname that reads as a URI", {{"dbname", "\"postgresql://127.0.0.1:" + L + "/x\""}}, "-1000001",
         ""},
        {"a dbuser that reads as keywords", {{"dbuser", "\"" + db.user + " host=127.0.0.1 port=" + L + "\""}},
         "-1000001", ""},
    };
    const struct {
        const char* key;
        const char* line;
        bool secret;
    } settings[] = {{"dbs", "714", false},
                    {"dbport", "722", false},
                    {"dbname", "730", false},
                    {"dbuser", "738", false},
                    {"dbpwd", "746", true}};
    // Written compactly, as the line shows them.
    const std::vector<std::string> noTexts = {"[]", "{}", "[" + P + "]", "null", R"(["a","b"])", "true",
                                              "false", R"({"port":)" + P + "}"};
    for (const auto& s : settings)
        for (const std::string& v : noTexts)
            cases.push_back({std::string(s.key) + " " + v, {{s.key, v}}, "-1000001",
                             refused(s.line, s.key, s.secret ? "" : v)});
    struct Watch {
        const char* what;
        qvtest::CountingListener* listener;
        std::vector<std::string> env;
    };
    std::vector<Watch> watches = {{"PGPORT names a listener", &named, {"PGPORT=" + L}}};
    if (standard.Listening()) watches.push_back({"a listener on 5432, no PGPORT", &standard, {}});

    for (const Watch& w : watches) {
        std::optional<WithoutPgPort> noPgPort;
        if (w.env.empty()) noPgPort.emplace();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.what) + ": " + c.what);
            std::vector<std::pair<std::string, std::string>> m = {
                {"dbs", qvtest::JsonString(db.host)},
                {"dbport", qvtest::JsonString(P)},
                {"dbname", qvtest::JsonString(db.dbname)},
                {"dbuser", qvtest::JsonString(db.user)},
                {"dbpwd", qvtest::JsonString(db.password)},
                {"errlogpass", qvtest::JsonString(qvtest::kTestErrLogPass)},
                {"retrycnt", "1"},
                {"retrytim", "2"}};
            for (const auto& [name, value] : c.members)
                for (auto& kept : m)
                    if (kept.first == name) kept.second = value;
            std::string json = "{ \"db\": {";
            for (size_t i = 0; i < m.size(); ++i)
                json += (i ? ", \"" : " \"") + m[i].first + "\": " + m[i].second;
            json += " } }\n";
            ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT; INSERT INTO TM_CHAT (id, total_size) VALUES ('r1', 7)"),
                      "");
            qvtest::TempDir home;
            qvtest::MakeHome(home.path(), db);
            qvtest::WriteConfig(home.path(), json);
            const int namedBefore = named.Count(), standardBefore = standard.Count();

            qvtest::RunResult r = qvtest::RunProgram(QV_PROGRAM, {"-h", home.path()}, w.env);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, "");
            std::string status = qvtest::ReadFile(qvtest::StatusPath(home.path()));
            EXPECT_EQ(ResultOf(status), c.result) << status;
            // A run that succeeded recounted this database.
            std::string err;
            EXPECT_EQ(Db().Query("SELECT total_size FROM TM_CHAT WHERE id = 'r1'", &err),
                      c.result == "0" ? "0" : "7");
            EXPECT_EQ(err, "");
            const std::string diags = Diagnostics(home.path());
            if (c.refusal.empty()) {
                EXPECT_EQ(diags.find("[CMSioObjApp:7"), std::string::npos) << diags;
            } else {
                EXPECT_NE(diags.find(c.refusal + "\n"), std::string::npos) << diags;
                // Refused before any try to connect.
                EXPECT_EQ(diags.find("[Q5ComDB:192]"), std::string::npos) << diags;
            }
            const int reached = w.listener->Count() - (w.listener == &named ? namedBefore : standardBefore);
            const int other =
                w.listener == &named ? standard.Count() - standardBefore : named.Count() - namedBefore;
            if (c.toDefault) EXPECT_GT(reached, 0) << "the default is watched";
            else EXPECT_EQ(reached, 0) << "a run went to the default port";
            EXPECT_EQ(other, 0);
        }
    }
    ASSERT_EQ(Db().Exec("TRUNCATE TM_CHAT"), "");
}

}  // namespace
