// The proxy-server record against a real server: the one row written and
// read back, the password enciphered in its stored form (the text cipher's
// Base64 without '='), the placeholder that keeps it, the refusals, and no
// password in the trace or the diagnostic lines.
#include "app/cxioproxyserver.h"

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "data/cq5datadb.h"
#include "data/q5comdb.h"
#include "support/onerow.h"
#include "support/recorddbtest.h"
#include "support/recordingconnection.h"
#include "support/runprog.h"
#include "support/testappcontext.h"
#include "util/comlog.h"

namespace {

// Sixteen characters, the length the cipher insists on. The stored texts in this test were made
// under this phrase, so changing it means making each of them anew.
const char kPass[] = "proxyPhrase12345";

// Supplies the pass phrase from a member that a test can change between two calls on a record,
// which is how the wrong-length and empty phrases are tried.
class ProxyContext : public qvtest::TestAppContext {
public:
    using TestAppContext::TestAppContext;
    // The pointer goes into pass and holds only until that string is next assigned.
    const char* ProxyPwdPassPhrase() override { return pass.c_str(); }
    std::string pass = kPass;
};

class ProxyTest : public qvtest::RecordDbTest {
protected:
    // The log target is process-wide state that one test points at a file in its own temporary
    // directory. It is saved before the base sets up and put back after the base has torn down, so
    // later tests don't inherit it.
    void SetUp() override {
        savedLogOn_ = comLogIsOn();
        savedLogPath_ = comLogGetPath();
        RecordDbTest::SetUp();
    }
    void TearDown() override {
        RecordDbTest::TearDown();
        comLogSetTarget(savedLogOn_, savedLogPath_.c_str());
    }
    // The tests count on an empty table: the first write has to insert, and the expected counts of
    // 1 and 0 leave no room for other rows.
    std::string Rows() override { return "DELETE FROM TM_PROXYSERVER"; }
    std::unique_ptr<qvtest::TestAppContext> MakeContext() override {
        auto app = std::make_unique<ProxyContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}},
            [] { return std::make_unique<qvtest::RecordingConnection>(); });
        // The pointer is taken before ownership passes to the caller. It is only borrowed, so use
        // it while the fixture still holds the context and never delete it.
        proxyApp_ = app.get();
        return app;
    }

    // A failed ASSERT here leaves Fill alone, not the test that called it. The test then goes on
    // with a partly filled record.
    static void Fill(CXioProxyServer* p, const char* pass) {
        ASSERT_EQ(p->SetField("use_proxy", "1"), 0);
        ASSERT_EQ(p->SetField("host", "proxy.example"), 0);
        ASSERT_EQ(p->SetField("port", "3128"), 0);
        ASSERT_EQ(p->SetField("proxy_user", "relay"), 0);
        ASSERT_EQ(p->SetField("proxy_pass", pass), 0);
    }

    ProxyContext* proxyApp_ = nullptr;
    bool savedLogOn_ = false;
    std::string savedLogPath_;
};

// Passwords and their stored form: the output of
//   openssl enc -aes-128-cbc -md md5 -nosalt -a -A -pass pass:proxyPhrase12345
// without its trailing '='.
struct Stored {
    const char* password;
    const char* column;
};
// The lengths sit around the 16-byte cipher block, as padding always adds at least one byte. Empty
// and 15 bytes give one block, 22 characters without "=="; 16 bytes give two, 43 characters
// without "="; 50 bytes give four, 86 characters.
const Stored kStored[] = {
    {"", "zwq0hmxjvJMRN3vRWUpN0Q"},
    {"secret", "wPsMNoA0wciayfqrWK/LUA"},
    {"fifteen-chars..", "5yN8WMv9XIDWmJiZOsPPNQ"},
    {"sixteen-chars...", "fE7ezEhKnqIOszNWwAhKsjqQREjmAzC4XIXT+CIIW3M"},
    {"p@ss w0rd with fifty bytes, quotes ' and more!!...",
     "khorsdc6n269O+CqtONq8zHyJzx2V/8qSc9uHBCylVitV81U7LKW4SMd/mOx8IJCLI8IpyZ1HfifN2NVM5LdYw"},
};

TEST_F(ProxyTest, PasswordsRoundTripInTheirStoredForm) {
    for (const Stored& s : kStored) {
        CXioProxyServer p;
        Fill(&p, s.password);
        ASSERT_EQ(qvtest::WriteRow(&p), 0) << s.password;
        // The table isn't emptied between passes, so a count still at 1 shows that later writes
        // replaced the row and didn't add another.
        EXPECT_EQ(Q("SELECT count(*) FROM TM_PROXYSERVER"), "1");
        EXPECT_EQ(Q("SELECT proxy_pass FROM TM_PROXYSERVER"), s.column) << s.password;

        // A fresh record, so the values compared can only have come from the table and not from
        // what Fill left in p.
        CXioProxyServer back;
        ASSERT_EQ(back.Load(), 0);
        EXPECT_STREQ(back.ProxyPass().Get(), s.password);
        EXPECT_STREQ(back.UseProxy().Get(), "1");
        EXPECT_STREQ(back.Host().Get(), "proxy.example");
        EXPECT_STREQ(back.Port().Get(), "3128");
        EXPECT_STREQ(back.ProxyUser().Get(), "relay");
    }
    // The first write inserted the row, the later ones updated it; the
    // password went as a parameter.
    EXPECT_TRUE(qvtest::RecordingConnection::AnyStatementHas(
        "INSERT INTO TM_PROXYSERVER (use_proxy,host_,port_,proxy_user,proxy_pass,created_time,updated_time)"
        " VALUES ('1','proxy.example','3128','relay',$1,"));
    EXPECT_TRUE(qvtest::RecordingConnection::AnyStatementHas(
        "UPDATE TM_PROXYSERVER SET use_proxy='1',host_='proxy.example',port_='3128',proxy_user='relay',"
        "proxy_pass=$1,updated_time="));
}

TEST_F(ProxyTest, StoredTextWithItsPaddingReadsAsWell) {
    // Written past the record, since the record's own write would store the text without its
    // padding. This value ends in "==" and the later one in a single "=", so both padding lengths
    // are read.
    ASSERT_EQ(Db().Exec("INSERT INTO TM_PROXYSERVER (use_proxy, host_, port_, proxy_pass)"
                        " VALUES ('1', 'h', 80, 'wPsMNoA0wciayfqrWK/LUA==')"),
              "");
    CXioProxyServer p;
    ASSERT_EQ(p.Load(), 0);
    EXPECT_STREQ(p.ProxyPass().Get(), "secret");
    ASSERT_EQ(Db().Exec("UPDATE TM_PROXYSERVER SET proxy_pass = 'fE7ezEhKnqIOszNWwAhKsjqQREjmAzC4XIXT+CIIW3M='"), "");
    ASSERT_EQ(p.Load(), 0);
    EXPECT_STREQ(p.ProxyPass().Get(), "sixteen-chars...");
}

TEST_F(ProxyTest, PlaceholderKeepsTheStoredPassword) {
    const char kKept[] = "PZHzy8AqI09SPLzrIPfYKb";  // "kept-password"
    ASSERT_EQ(Db().Exec(std::string("INSERT INTO TM_PROXYSERVER (use_proxy, proxy_pass) VALUES ('0', '") + kKept +
                        "')"),
              "");
    // One to fifteen asterisks stand for an unchanged password; 1 and 15 are the two ends of that
    // range.
    for (int n : {1, 3, 15}) {
        CXioProxyServer p;
        Fill(&p, std::string(static_cast<size_t>(n), '*').c_str());
        ASSERT_EQ(qvtest::WriteRow(&p), 0) << n;
        EXPECT_EQ(Q("SELECT proxy_pass FROM TM_PROXYSERVER"), kKept) << n;
        EXPECT_EQ(Q("SELECT host_ FROM TM_PROXYSERVER"), "proxy.example") << "the other columns are written";
    }
    CXioProxyServer back;
    ASSERT_EQ(back.Load(), 0);
    EXPECT_STREQ(back.ProxyPass().Get(), "kept-password");

    // Sixteen are a password.
    CXioProxyServer p;
    // One asterisk past the placeholder range, so the text is enciphered like any other password
    // and replaces the kept one.
    Fill(&p, "****************");
    ASSERT_EQ(qvtest::WriteRow(&p), 0);
    EXPECT_EQ(Q("SELECT proxy_pass FROM TM_PROXYSERVER"), "r2onCPsRfy09M7dpVHk6udOY3SFNpfTbf+n5brxuRug");
}

TEST_F(ProxyTest, SwitchedOnWithoutHostOrPortIsRefusedBeforeBinding) {
    struct Case {
        const char* host;
        const char* port;
    };
    for (const Case& c : {Case{"", "3128"}, Case{"proxy.example", ""}}) {
        CXioProxyServer p;
        ASSERT_EQ(p.SetField("use_proxy", "on"), 0);
        ASSERT_EQ(p.SetField("host", c.host), 0);
        ASSERT_EQ(p.SetField("port", c.port), 0);
        // BindColumns is called directly on an empty statement, so the refusal shows without the
        // server taking part and the statement can be checked for leftovers.
        CQ5DataDB s;
        EXPECT_EQ(p.BindColumns(&s), -5308) << c.host << "/" << c.port;
        EXPECT_EQ(s.GetRowCount(), 0) << "nothing bound";
    }
    EXPECT_TRUE(diag_.LoggedBy("cxioproxyserver"));

    // Switched off, empty host and port are written (as NULL).
    CXioProxyServer off;
    // Port has to be emptied by hand because its default is 8080; host is empty and the proxy
    // switched off from the start.
    ASSERT_EQ(off.SetField("port", ""), 0);
    ASSERT_EQ(qvtest::WriteRow(&off), 0);
    // concat_ws skips NULL arguments, so without coalesce the result would be a bare "0" and would
    // not show which columns were NULL.
    EXPECT_EQ(Q("SELECT concat_ws('|', use_proxy, coalesce(host_, 'null'), coalesce(port_::text, 'null'))"
                " FROM TM_PROXYSERVER"),
              "0|null|null");
}

TEST_F(ProxyTest, PassPhraseOfWrongLengthRefusesTheWrite) {
    qvtest::TempDir dir;
    std::string log = dir / "com.txt";
    comLogSetTarget(true, log.c_str());
    proxyApp_->pass = "proxyPhrase1234";  // 15 characters
    CXioProxyServer p;
    Fill(&p, "secret");
    EXPECT_EQ(qvtest::WriteRow(&p), -6100050);
    EXPECT_EQ(Q("SELECT count(*) FROM TM_PROXYSERVER"), "0");
    EXPECT_NE(qvtest::ReadFile(log).find("key length must be 16"), std::string::npos);
    EXPECT_TRUE(diag_.Logged("[cxioproxyserver][171]ret=[-1]"));
    // Without a pass phrase at all the same.
    proxyApp_->pass = "";
    // The same record is written again: the refused write left its fields usable, and the phrase
    // is asked for anew at each write.
    EXPECT_EQ(qvtest::WriteRow(&p), -6100050);
}

// Eight Base64 characters carry six bytes, less than one cipher block, so no password can come out
// of them.
TEST_F(ProxyTest, UndecipherableStoredPasswordFailsTheRead) {
    ASSERT_EQ(Db().Exec("INSERT INTO TM_PROXYSERVER (use_proxy, host_, port_, proxy_pass)"
                        " VALUES ('1', 'proxy.example', 3128, 'QUJDREVG')"),
              "");
    CXioProxyServer p;
    // Set beforehand so that the empty value after Load proves the old password was cleared and
    // not merely left unset.
    ASSERT_EQ(p.SetField("proxy_pass", "before"), 0);
    EXPECT_EQ(p.Load(), -6100051);
    EXPECT_STREQ(p.ProxyPass().Get(), "");
    EXPECT_STREQ(p.Host().Get(), "proxy.example") << "the other columns are read";
    EXPECT_TRUE(diag_.LoggedBy("cxioproxyserver"));
}

TEST_F(ProxyTest, EmptyTableLeavesTheDefaults) {
    CXioProxyServer p;
    // Every field gets a value other than its default first; otherwise the checks below would pass
    // even if Load left the record untouched.
    Fill(&p, "secret");
    EXPECT_EQ(p.Load(), -110);
    EXPECT_STREQ(p.UseProxy().Get(), "0");
    EXPECT_STREQ(p.UseProxy().GetSavedDefault(), "0");
    EXPECT_STREQ(p.Port().Get(), "8080");
    EXPECT_STREQ(p.Host().Get(), "");
    EXPECT_STREQ(p.ProxyUser().Get(), "");
    EXPECT_STREQ(p.ProxyPass().Get(), "");
}

TEST_F(ProxyTest, FormFields) {
    CXioProxyServer p;
    // One character more than the longest password in the round-trip test, which is accepted at
    // fifty.
    const std::string tooLong(51, 'x');
    struct Case {
        const char* name;
        const char* value;
        int code;
    };
    // Names match in any case. An unknown name and a null one both give -70, while a known name
    // with a bad value gives a code for the kind of fault: too long, negative or not a switch
    // value.
    const Case cases[] = {
        {"USE_PROXY", "on", 0}, {"Host", "h", 0},          {"port", "1234567", -63},
        {"port", "-1", -64},    {"use_proxy", "yes", -10007}, {"password", "x", -70},
        {nullptr, "x", -70},    {"proxy_pass", tooLong.c_str(), -62},
    };
    for (const Case& c : cases) EXPECT_EQ(p.SetField(c.name, c.value), c.code) << (c.name ? c.name : "null");
    // The refused calls after it leave the host as it was set.
    EXPECT_STREQ(p.Host().Get(), "h");
}

TEST_F(ProxyTest, NoPasswordInTheTraceOrTheLines) {
    qvtest::TempDir dir;
    std::string trace = dir / "trace.txt";
    // The open connection is dropped and the trace file named before a new one is opened, so the
    // statements below run on a connection made with tracing configured.
    app_->DeleteDBConnection();
    app_->SetConfig("tracefname", trace);
    ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
    CXioProxyServer p;
    Fill(&p, "secret");
    ASSERT_EQ(qvtest::WriteRow(&p), 0);
    // The second write finds the row and updates it, so both the INSERT and the UPDATE pass
    // through the trace.
    ASSERT_EQ(qvtest::WriteRow(&p), 0);
    CXioProxyServer back;
    ASSERT_EQ(back.Load(), 0);
    ASSERT_STREQ(back.ProxyPass().Get(), "secret");

    std::string text = qvtest::ReadFile(trace);
    // Shows that the trace did record the statements; with an empty file the searches below would
    // find nothing and prove nothing.
    EXPECT_NE(text.find("UPDATE TM_PROXYSERVER"), std::string::npos) << text;
    // Neither the plain password nor its stored form may appear.
    for (const char* secret : {"secret", "wPsMNoA0wciayfqrWK/LUA"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        EXPECT_FALSE(qvtest::DiagCapture::AnyLineHas(secret)) << secret;
    }
}

}  // namespace
