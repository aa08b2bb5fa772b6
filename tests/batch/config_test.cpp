// The application object's directories and its JSON configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/chatioobjapp.h"
#include "support/runprog.h"
#include "util/comerrlog.h"
#include "util/comlog.h"
#include "util/comtime.h"

namespace {

std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}
int CaptureLine(const char* line) {
    Lines().push_back(line);
    return 0;
}

// Captures the diagnostic lines in plain text while it lives.
class LineCapture {
public:
    LineCapture() : previous_(comGetErrLogSink()) {
        Lines().clear();
        comSetErrLogSink(CaptureLine);
    }
    ~LineCapture() { comSetErrLogSink(previous_); }
    bool Has(const std::string& line) const {
        for (const auto& l : Lines())
            if (l == line) return true;
        return false;
    }
    bool AnyContains(const std::string& text) const {
        for (const auto& l : Lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    ComErrLogSink previous_;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = new ChatIoObjApp();
        CMSioObjApp::SetGlobal(app_);
        app_->SetDefaults();
        ASSERT_EQ(app_->SetHomeDir(home_.path().c_str()), 0);
    }
    void TearDown() override {
        app_->DeleteGlobal();
        comLogSetTarget(false, nullptr);
    }

    int Load(const std::string& json) {
        qvtest::WriteFile(home_.path() + "/rserver/config/default.json", json);
        return app_->LoadConfig();
    }

    int ItemCount(const char* name) {
        int n = 0;
        const char *k, *v, *s;
        for (int i = 0; app_->GetItem(i, &k, &v, &s) == 0; ++i)
            if (k && std::string(k) == name) ++n;
        return n;
    }

    qvtest::TempDir home_;
    ChatIoObjApp* app_ = nullptr;
};

TEST(AppHome, SeparatorRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\suite", "D:\\suite/"}, {"/", "//"},          {"C:", "C:/"},
        {"/srv/suite", "/srv/suite/"}, {"/srv/suite/", "/srv/suite/"}, {"C:\\suite\\", "C:\\suite\\"},
    };
    for (const auto& c : cases) {
        ChatIoObjApp app;
        CMSioObjApp::SetGlobal(&app);
        ASSERT_EQ(app.SetHomeDir(c.first), 0);
        EXPECT_STREQ(app.GetHomeDirText(), c.second);
        EXPECT_EQ(std::string(app.GetDBDirData()), std::string(c.second) + "data/");
        EXPECT_EQ(std::string(app.GetDBDirFile()), std::string(c.second) + "file/");
        EXPECT_EQ(std::string(app.GetPageDir()), std::string(c.second) + "page/");
        CMSioObjApp::SetGlobal(nullptr);
    }
    ChatIoObjApp app;
    EXPECT_EQ(app.SetHomeDir(nullptr), -99);
}

// Each frame key reaches its own member, and only "true" switches a switch.
TEST(AppKeys, EachKeyStoresItsOwnValue) {
    struct Case {
        const char* key;
        const char* value;
        const char* shownAs;  // the key GetConfigText answers for
        const char* want;
    };
    const Case cases[] = {
        {"dbs", "db.example", "dbs", "db.example"},
        {"dbname", "suite", "dbname", "suite"},
        {"dbport", "5433", "dbport", "5433"},
        {"dbuser", "operator", "dbuser", "operator"},
        {"dbdirdata", "/var/d", "dbdirdata", "/var/d/"},
        {"dbdirfile", "/var/f/", "dbdirfile", "/var/f/"},
        {"dbdirdata", "", "dbdirdata", ""},  // an empty directory keeps the one before
        {"locklog", "lock.log", "locklog", "lock.log"},
        {"timelog", "time.log", "timelog", "time.log.txt"},
        {"timelog", "time.txt.old", "timelog", "time.txt"},
        {"tracefname", "trace_19990101", "tracefname", ""},  // not today: not kept
        {"errlogfname", "err_19990101", "errlogfname", ""},
        {"retrycnt", "7 tries", "retrycnt", "7"},
        {"retrytim", "11", "retrytim", "11"},
        {"dbtimeout", "-3", "dbtimeout", "-3"},
        {"maxdir", "99999999999", "maxdir", "2147483647"},
        {"maxdispcount", "x", "maxdispcount", "0"},
        {"maxfetchcount", "12", "maxfetchcount", "12"},
        {"sqltrace", "true", "sqltrace", "1"},
        {"sqltrace", "TRUE", "sqltrace", "0"},
        {"dbpooled", "true", "dbpooled", "1"},
        {"dbpooled", "true", "sqltrace", "0"},
        {"errlogpass", "0123456789abcdef", "errlogpass", "0123456789abcdef"},
        {"storedpwdpass", "s", "storedpwdpass", "s"},
        {"proxypwdpass", "p", "proxypwdpass", "p"},
        {"tokenhmackey", "t", "tokenhmackey", "t"},
    };
    for (const Case& c : cases) {
        ChatIoObjApp app;
        EXPECT_EQ(app.SetValue(c.key, c.value, nullptr), 0) << c.key;
        EXPECT_STREQ(app.GetConfigText(c.shownAs), c.want) << c.key << "=" << c.value;
    }
    ChatIoObjApp app;
    EXPECT_EQ(app.SetValue("docroot", "/root/", nullptr), 0);
    EXPECT_STREQ(app.GetDocRoot(), "/root/");
    EXPECT_EQ(app.SetValue("dbpwd", "secret", nullptr), 0);
    EXPECT_STREQ(app.GetDBPassword(), "secret");
    EXPECT_EQ(app.SetValue(nullptr, "x", nullptr), -1);
}

TEST_F(AppTest, DefaultsWithoutConfiguration) {
    EXPECT_EQ(app_->LoadConfig(), 0);  // no file: the defaults stay
    EXPECT_STREQ(app_->GetDBUser(), "vykqjq");
    EXPECT_STREQ(app_->GetDBName(), "quorvkdb");
    EXPECT_EQ(app_->GetDBPassword(), nullptr);  // no built-in password
    EXPECT_EQ(app_->DBTimeout(), 30);
    EXPECT_EQ(app_->MinStatementTimeout(), 30);
    EXPECT_STREQ(app_->DownloadFile(), "deny");
    EXPECT_STREQ(app_->CloudMode(), "0");
    EXPECT_EQ(Load(""), 0);
}

TEST_F(AppTest, UnreadableOrInvalidFilesStopTheLoad) {
    const char* bad[] = {"/* only a comment */", "   \n\t ", "{", "[1, 2]", "\"text\"", "{\"a\": {}} trailing"};
    for (const char* b : bad) EXPECT_EQ(Load(b), -11008) << b;
}

// A file nested 200000 deep crashed the recursive parser; a file far larger
// than any configuration could exhaust the memory; a zero byte, raw or
// escaped, cut the text.
TEST_F(AppTest, HugeDeepOrZeroByteFilesAreParseFailures) {
    const size_t kCap = 1024 * 1024;
    const std::string deep(200000, '[');
    const std::string closed(200000, ']');
    auto padded = [](std::string json, size_t size) { return json + std::string(size - json.size(), ' '); };
    struct Case {
        const char* name;
        std::string json;
        int want;
        const char* dbname;  // after the load
    };
    const Case cases[] = {
        {"nested without end", "{\"a\":" + deep, -11008, "before"},
        {"nested and closed", "{\"s\": {\"deep\": " + deep + closed + ", \"dbname\": \"deep\"}}", 0, "deep"},
        {"one byte over the cap", padded("{\"s\": {\"dbname\": \"big\"}}", kCap + 1), -11008, "before"},
        {"at the cap", padded("{\"s\": {\"dbname\": \"max\"}}", kCap), 0, "max"},
        {"zero byte", std::string("{\"s\": {\"dbname\": \"cut\"}}\0{", 25), -11008, "before"},
        {"escaped zero in a value", R"({"s": {"dbname": "cut\u0000here"}})", -11008, "before"},
        {"escaped zero in a name", R"({"s": {"dbname": "kept", "dbuser\u0000x": "u"}})", -11008, "before"},
        {"escaped zero deep in an array", "{\"s\": {\"dbname\": \"x\", \"a\": " + deep + "\"\\u0000\"" + closed + "}}",
         -11008, "before"},
        {"escaped backslash before u0000", R"({"s": {"dbname": "a\\u0000b"}})", 0, "a\\u0000b"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(app_->SetValue("dbname", "before", nullptr), 0);
        LineCapture lines;
        EXPECT_EQ(Load(c.json), c.want) << c.name;
        EXPECT_STREQ(app_->GetDBName(), c.dbname) << c.name;
        if (c.want != 0) {
            EXPECT_TRUE(lines.Has("[AppIoObjAppNode:256] data[" + std::to_string(c.json.size()) + " bytes]"))
                << c.name;
        }
    }
}

TEST_F(AppTest, SectionsAndValues) {
    ASSERT_EQ(Load(R"({
        "loose": "ignored",            // not a section
        // the sections' names mean nothing
        "s1": {
            "dbtimeout": 12.7,
            "sqltrace": true,
            "dbpooled": "TRUE",
            "dbdirdata": "/var/suite/data",
            "dbdirfile": "/var/suite/file/",
            "download_file": "maybe",
            "upload_file": "allow_image",
            "terminal_auth": "2",
            "main_server_url": "ftp://x",
            "external_mobile_url": "https://m.example",
            "limitRoomMember": "12abc",
            "nodeMaxRetry": "abc",
            "timelog": "",
            "dbpwd": "",
            "unknownKey": "kept",
            "nothing": null,
            "list": [1]
        },
        "s2": { "first": "one" },
        "s2": { "first": "two", "second": "never" }
    })"),
              0);
    EXPECT_EQ(app_->DBTimeout(), 13);
    EXPECT_TRUE(app_->SqlTrace());
    EXPECT_STREQ(app_->GetConfigText("dbpooled"), "0");
    EXPECT_STREQ(app_->GetDBDirData(), "/var/suite/data/");
    EXPECT_STREQ(app_->GetDBDirFile(), "/var/suite/file/");
    EXPECT_STREQ(app_->DownloadFile(), "deny");
    EXPECT_STREQ(app_->UploadFile(), "allow_image");
    EXPECT_STREQ(app_->TerminalAuth(), "1");
    EXPECT_STREQ(app_->MainServerUrl(), "");
    EXPECT_STREQ(app_->ExternalMobileUrl(), "https://m.example");
    EXPECT_EQ(app_->LimitRoomMember(), 12);
    EXPECT_EQ(app_->NodeMaxRetry(), 0);
    EXPECT_TRUE(app_->TimeLogName()->IsEmpty());
    ASSERT_NE(app_->GetDBPassword(), nullptr);  // an empty password is still a configured one
    EXPECT_STREQ(app_->GetDBPassword(), "");
    // Frame keys and unknown keys stay in the item list; chat keys do not.
    EXPECT_EQ(ItemCount("unknownKey"), 1);
    EXPECT_EQ(ItemCount("download_file"), 0);
    EXPECT_EQ(ItemCount("nothing"), 0);
    // A repeated section name applies the first section again, never the later one.
    EXPECT_EQ(ItemCount("first"), 2);
    EXPECT_EQ(ItemCount("second"), 0);
    const char *k, *v, *s;
    for (int i = 0; app_->GetItem(i, &k, &v, &s) == 0; ++i) {
        if (std::string(k) == "first") {
            EXPECT_STREQ(v, "one");
        }
    }
}

// Every member used to be looked up by its name again to find the first one
// of that name: a file of 100000 sections and one of 100000 settings took
// about a minute. The files are read up to 1 MB, which holds 25000 of each
// (a sixteenth of that time).
TEST_F(AppTest, LargeFilesLoadAndRepeatsStillTakeTheFirst) {
    const int kCount = 25000;
    std::string json = "{";
    for (int i = 0; i < kCount; ++i) json += "\"s" + std::to_string(i) + "\":{\"k" + std::to_string(i) + "\":\"v\"},";
    json += "\"big\":{\"d\":\"first\"";
    for (int i = 0; i < kCount; ++i) json += ",\"b" + std::to_string(i) + "\":1";
    json += ",\"d\":\"later\"},\"s0\":{\"k0\":\"later\"}}";
    ASSERT_LE(json.size(), 1024u * 1024u);
    ASSERT_EQ(Load(json), 0);
    EXPECT_EQ(ItemCount("k24999"), 1);
    EXPECT_EQ(ItemCount("b24999"), 1);
    EXPECT_EQ(ItemCount("k0"), 2);
    EXPECT_EQ(ItemCount("d"), 2);
    const char *k, *v, *s;
    for (int i = 0; app_->GetItem(i, &k, &v, &s) == 0; ++i) {
        if (std::string(k) == "k0" || std::string(k) == "d") {
            EXPECT_STRNE(v, "later") << k;
        }
    }
}

// The switch of the database batches is kept only as configured; the
// connection asks the application object for it as text.
TEST_F(AppTest, TheBatchSwitchIsAnsweredAsConfigured) {
    struct SwitchCase {
        const char* members;  // of one section; "" for none
        const char* want;     // nullptr: not configured
    };
    const SwitchCase cases[] = {
        {"", nullptr},
        {"\"dbpipeline\": 0", "0"},
        {"\"dbpipeline\": \"0\"", "0"},
        {"\"dbpipeline\": false", "false"},
        {"\"dbpipeline\": 1", "1"},
        {"\"dbpipeline\": 0}, \"later\": {\"dbpipeline\": 1", "1"},  // the last section's, as other keys
    };
    for (const SwitchCase& c : cases) {
        TearDown();
        SetUp();
        ASSERT_EQ(Load(std::string("{\"db\": {") + c.members + "}}"), 0) << c.members;
        const char* got = app_->GetConfigText("dbpipeline");
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.members;
        } else {
            EXPECT_STREQ(got, c.want) << c.members;
        }
    }
}

TEST_F(AppTest, RefusedFrameValueStopsTheLoad) {
    EXPECT_EQ(Load(R"({"s": {"dbname": "before", "saveTemporaryDay": "7d", "dbuser": "after"}})"), -10);
    EXPECT_STREQ(app_->GetDBName(), "before");
    EXPECT_STREQ(app_->GetDBUser(), "vykqjq");
}

TEST_F(AppTest, FailureLinesNameTheKeyButNoSecret) {
    LineCapture lines;
    // Invalid JSON that holds a password: the line gives the length only.
    const std::string broken = R"({"s": {"dbpwd": "pw-in-broken-file", )";
    EXPECT_EQ(Load(broken), -11008);
    EXPECT_TRUE(lines.Has("[AppIoObjAppNode:256] data[" + std::to_string(broken.size()) + " bytes]"));
    EXPECT_FALSE(lines.AnyContains("pw-in-broken-file"));

    Lines().clear();
    EXPECT_EQ(Load(R"({"s": {"dbpwd": "pw-before-refusal", "saveTemporaryDay": "7d"}})"), -10);
    EXPECT_TRUE(lines.Has("[AppIoObjAppNode:360] ret[-10] name[saveTemporaryDay] val[7d]"));
    EXPECT_TRUE(lines.Has("[AppIoObjAppNode:82] ret=[-10]"));
    EXPECT_TRUE(lines.Has("[ChatIoObjApp:208] ret=[-10]"));
    EXPECT_TRUE(lines.Has("[AppIoObjAppNode:281] ret[-10]"));
    EXPECT_TRUE(lines.Has("[AppIoObjAppNode:34] ret=[-10]"));
    EXPECT_FALSE(lines.AnyContains("pw-before-refusal"));
}

// A connection setting whose value is neither a text nor a number is kept
// as one to refuse when the connection is opened, until a later text of the
// key replaces it; its line shows the value's JSON text, cut when long (at
// the start of a character) and walked no deeper than it shows, and never
// the password.
TEST_F(AppTest, AConnectionSettingThatIsNoTextIsRefusedUntilATextReplacesIt) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::string umlauts;
    for (int i = 0; i < 40; ++i) umlauts += "\u00e4";
    const std::string cutUmlauts = "[\"x" + [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "\xc3\xa4";  // 3 + 30 * 2 bytes: the next one would cross 64
        return s;
    }() + "...";
    struct Case {
        const char* what;
        std::string sections;  // the root's members
        std::string line;      // the refusal's line, "" for none
        const char* port;      // the port given to the connection when none is refused
    } cases[] = {
        {"a later text replaces a list", R"("a": {"dbport": []}, "b": {"dbport": "5433"})", "", "5433"},
        {"a later null replaces a text", R"("a": {"dbport": "5433"}, "b": {"dbport": null})",
         "[CMSioObjApp:722] ret=[-1000001] key[dbport] val[null]", nullptr},
        {"an object", R"("a": {"dbs": "db1"}, "b": {"dbs": {"host": "x", "n": [1, 2.5]}})",
         R"([CMSioObjApp:714] ret=[-1000001] key[dbs] val[{"host":"x","n":[1,2.5]}])", nullptr},
        {"the first of the settings in their order", R"("s": {"dbuser": false, "dbname": true})",
         "[CMSioObjApp:730] ret=[-1000001] key[dbname] val[true]", nullptr},
        {"a long list", R"("s": {"dbname": [")" + std::string(100, 'n') + R"("]})",
         "[CMSioObjApp:730] ret=[-1000001] key[dbname] val[[\"" + std::string(62, 'n') + "...]", nullptr},
        {"a cut inside a character", R"("s": {"dbuser": ["x)" + umlauts + R"("]})",
         "[CMSioObjApp:738] ret=[-1000001] key[dbuser] val[" + cutUmlauts + "]", nullptr},
        {"a deep nesting", R"("s": {"dbs": )" + deep + "}",
         "[CMSioObjApp:714] ret=[-1000001] key[dbs] val[" + std::string(64, '[') + "...]", nullptr},
        {"the password", R"("s": {"dbpwd": ["pw-in-a-list"]})",
         "[CMSioObjApp:746] ret=[-1000001] key[dbpwd] val[]", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_EQ(Load("{" + c.sections + "}"), 0);
        LineCapture lines;
        WQString port;
        const int r = app_->CheckConnectionSettings(&port);
        if (c.line.empty()) {
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(port.Get(), c.port);
            EXPECT_TRUE(Lines().empty());
        } else {
            EXPECT_EQ(r, -1000001);
            ASSERT_EQ(Lines().size(), 1u);
            EXPECT_EQ(Lines()[0], c.line);
        }
        EXPECT_FALSE(lines.AnyContains("pw-in-a-list"));
        const char *k, *v, *sec;
        for (int i = 0; app_->GetItem(i, &k, &v, &sec) == 0; ++i)
            EXPECT_EQ(std::string(v).find("pw-in"), std::string::npos);
    }
}

// The whole-number settings of the connection (the statement time-out and
// the tries to connect) took a list, an object or null for no value and
// kept their defaults, and true or false for a text that reads as 0, all
// without a word. They are refused as a connection setting is, each type for
// each of them; a later number replaces the value, and the connection
// settings are checked first.
TEST_F(AppTest, AWholeNumberSettingThatIsNoTextOrNumberIsRefused) {
    const struct {
        const char* key;
        const char* line;
    } settings[] = {{"dbtimeout", "754"}, {"retrycnt", "762"}, {"retrytim", "770"}};
    // Written compactly, as the line shows them.
    const char* const noNumbers[] = {"[60]", "[]", R"({"a":1})", "{}", "null", "true", "false"};
    struct Case {
        std::string what;
        std::string sections;        // the root's members
        std::string line;            // the refusal's line, "" for none
        const char* key = nullptr;   // a setting kept, and
        const char* kept = nullptr;  // its value
    };
    std::vector<Case> cases;
    for (const auto& s : settings) {
        for (const char* v : noNumbers)
            cases.push_back({std::string(s.key) + " " + v,
                             std::string(R"("s": {")") + s.key + "\": " + v + "}",
                             std::string("[CMSioObjApp:") + s.line + "] ret=[-1000001] key[" + s.key +
                                 "] val[" + v + "]"});
        cases.push_back({std::string(s.key) + ": a later number replaces a list",
                         std::string(R"("a": {")") + s.key + R"(": [60]}, "b": {")" + s.key + R"(": 45})", "",
                         s.key, "45"});
    }
    cases.push_back({"a connection setting first", R"("s": {"retrycnt": null, "dbport": true})",
                     "[CMSioObjApp:722] ret=[-1000001] key[dbport] val[true]"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_EQ(Load("{" + c.sections + "}"), 0);
        LineCapture lines;
        WQString port;
        const int r = app_->CheckConnectionSettings(&port);
        if (c.line.empty()) {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(Lines().empty());
        } else {
            EXPECT_EQ(r, -1000001);
            EXPECT_EQ(Lines(), std::vector<std::string>{c.line});
        }
        if (c.key) {
            EXPECT_STREQ(app_->GetConfigText(c.key), c.kept);
        }
    }
}

// The frame's own loader reads "app" in the data directory as key=value
// items; the JSON loader replaces it in this program.
TEST_F(AppTest, FrameKeyValueLoader) {
    const std::string file = std::string(app_->GetDBDirData()) + "app";
    EXPECT_EQ(app_->CMSioObjApp::LoadConfig(), 0);  // no file: the defaults stay
    EXPECT_STREQ(app_->GetDBName(), "quorvkdb");

    qvtest::WriteFile(file, "dbname=fromfile\r\ndownload_file=allow\r\nmaxdir=7\r\n");
    EXPECT_EQ(app_->CMSioObjApp::LoadConfig(), 0);  // read under its lock file: none yet, nothing read
    EXPECT_STREQ(app_->GetDBName(), "quorvkdb");
    qvtest::WriteFile(file + ".lk", "");
    EXPECT_EQ(app_->CMSioObjApp::LoadConfig(), 0);
    EXPECT_STREQ(app_->GetDBName(), "fromfile");
    EXPECT_STREQ(app_->DownloadFile(), "allow");  // items reach the most derived handler
    EXPECT_STREQ(app_->GetConfigText("maxdir"), "7");

    LineCapture lines;
    qvtest::WriteFile(file, "dbuser=first\r\nsaveTemporaryDay=7d\r\ndbport=never\r\n");
    EXPECT_EQ(app_->CMSioObjApp::LoadConfig(), -11008);
    EXPECT_STREQ(app_->GetDBUser(), "first");
    EXPECT_STREQ(app_->GetDBPort(), "");
    EXPECT_TRUE(lines.AnyContains("[CMSioObjApp:1545] [" + std::string(app_->GetHomeDirText()) + "] iret=[-10]"));
}

TEST_F(AppTest, LogNamesFollowTheirDateRules) {
    char appDay[kComStampSize] = {0};
    comGetDateTime(appDay, true);
    appDay[8] = 0;
    char localDay[kComStampSize] = {0};
    comGetLocalDateTime(localDay);
    localDay[8] = 0;
    const std::string dir = home_.path();
    const std::string errlog = dir + "/app_" + appDay + ".txt";
    const std::string trace = dir + "/trace_" + localDay;
    ASSERT_EQ(Load("{\"s\": {\"errlogfname\": \"" + errlog + "\", \"tracefname\": \"" + trace +
                   "\", \"timelog\": \"" + dir + "/time.txt.old\"}}"),
              0);
    EXPECT_EQ(std::string(app_->ErrLogFileName()->Get()), errlog);
    EXPECT_TRUE(comLogIsOn());
    EXPECT_EQ(std::string(app_->TraceFileName()->Get()), trace + ".txt");
    EXPECT_EQ(std::string(app_->TimeLogName()->Get()), dir + "/time.txt");

    // Names from another day are dropped (errlogfname) or not taken (tracefname).
    ChatIoObjApp other;
    other.SetValue("errlogfname", (dir + "/app_19990101.txt").c_str(), nullptr);
    other.SetValue("tracefname", (dir + "/t_19990101.txt").c_str(), nullptr);
    EXPECT_TRUE(other.ErrLogFileName()->IsEmpty());
    EXPECT_TRUE(other.TraceFileName()->IsEmpty());

    app_->SetProgramName("C:\\bin\\prog.exe");
    const std::string prog = app_->GetProgramName();
    EXPECT_EQ(prog.rfind("prog_", 0), 0u) << prog;
    app_->AppendProgramName(app_->TimeLogName());
    EXPECT_EQ(std::string(app_->TimeLogName()->Get()), dir + "/time_" + prog + ".txt");
}

TEST_F(AppTest, PathBuilders) {
    app_->SetValue("dbdirfile", "/srv/suite/file/", nullptr);
    WQString out;
    struct BucketCase {
        const char* maxdir;
        const char* number;
        const char* subDir;
        bool addSep;
        const char* want;
    };
    const BucketCase buckets[] = {
        {"1000", "1234", "chat", false, "/srv/suite/file/chat/2/1234"},
        {"1000", "999", "", false, "/srv/suite/file/1/999"},
        {"0", "1234", "chat/", true, "/srv/suite/file/chat/1234/"},
        // The smallest int over -1 does not fit an int: no overflow.
        {"-1", "-99999999999", "chat", false, "/srv/suite/file/chat/2147483649/-99999999999"},
    };
    for (const auto& b : buckets) {
        app_->SetValue("maxdir", b.maxdir, nullptr);
        ASSERT_EQ(app_->GetBucketDir(b.number, b.subDir, &out, b.addSep), 0) << b.number;
        EXPECT_STREQ(out.Get(), b.want);
    }
    EXPECT_EQ(app_->GetBucketDir(nullptr, "chat", &out, false), -99);
    ASSERT_EQ(app_->GetUserDataDir("1tq518vgqmmh", &out, true), 0);
    EXPECT_EQ(std::string(out.Get()), std::string(app_->GetDBDirData()) + "user/2403/05/0607/1/1tq518vgqmmh/");
    ASSERT_EQ(app_->GetUserFileDir("1tq518vgqmmh", &out, false), 0);
    EXPECT_STREQ(out.Get(), "/srv/suite/file/user/2403/05/0607/1/1tq518vgqmmh");
    EXPECT_EQ(app_->GetUserFileDir(nullptr, &out, false), -99);
    EXPECT_EQ(app_->GetUserFileDir("not'a key", &out, false), -1099);
    char small[8];
    EXPECT_EQ(app_->GetDataPath("status/tallyroom", small, sizeof small, false), -11);
}

}  // namespace
