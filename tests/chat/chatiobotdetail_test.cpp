// The bot settings record and the bot token against a real server: the
// row's defaults, reads and writes, the lookup by token, the tokens made
// under the token key, the proxy check, and no token or key in the
// statements' texts, the trace or the diagnostic lines.
#include "chat/chatiobotdetail.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "chat/chatcomfunc.h"
#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/q5comdb.h"
#include "support/bottoken.h"
#include "support/comlogguard.h"
#include "support/onerow.h"
#include "support/recorddbtest.h"
#include "support/recordingconnection.h"
#include "support/runprog.h"
#include "support/testappcontext.h"
#include "util/comcipher.h"

namespace {

// Distinctive texts, so that a search through statements, trace and log lines cannot match them by
// chance.
const char kApiKey[] = "sk-the-service-key-0123456789";
const char kHookToken[] = "the-webhook-token-given-by-hand";

// An application context whose token key a test can change while it runs. The pointer returned
// belongs to the member and holds only until the key is assigned again.
class BotContext : public qvtest::TestAppContext {
public:
    using TestAppContext::TestAppContext;
    const char* TokenHmacKeyText() override { return key.c_str(); }
    std::string key = qvtest::kBotTokenKey;
};

using qvtest::IsBotToken;

class BotDetailTest : public qvtest::RecordDbTest {
protected:
    // Empties both tables, so that row counts and lookups without an id see only what the test
    // itself inserted.
    std::string Rows() override { return "DELETE FROM TM_BOT_USER; DELETE FROM TM_PROXYSERVER"; }
    std::unique_ptr<qvtest::TestAppContext> MakeContext() override {
        // Connections come from the recording class, which keeps the statements sent; the tests
        // search them for texts that must not be there.
        auto app = std::make_unique<BotContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}},
            [] { return std::make_unique<qvtest::RecordingConnection>(); });
        // The raw pointer is taken before ownership passes to the caller. It only lends access to
        // the key and must not be deleted here.
        botApp_ = app.get();
        return app;
    }
    // Reopens the connection with a trace file; returns its path.
    std::string TraceTo(const qvtest::TempDir& dir) {
        std::string trace = dir / "trace.txt";
        // The old connection goes first, because the trace file name takes effect when a
        // connection is opened.
        app_->DeleteDBConnection();
        app_->SetConfig("tracefname", trace);
        EXPECT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        return trace;
    }
    // The columns are joined by "|" in this order: room and contact permission, room and contact
    // count, access token, webhook URL, webhook token, service URL, service key, model and proxy
    // flag.
    std::string RowOf(const std::string& id) { return Q(qvtest::BotRowSql(id, true)); }
    // Returns void because the ASSERT macros need it. A failure leaves only this function, and the
    // calling test goes on.
    static void Fill(ChatIoBotDetail* b) {
        ASSERT_EQ(b->SetField("webhook_url", "https://hook.example/in"), 0);
        ASSERT_EQ(b->SetField("webhook_access_token", kHookToken), 0);
        ASSERT_EQ(b->SetField("chatgpt_url", "https://api.example/v1"), 0);
        ASSERT_EQ(b->SetField("chatgpt_apikey", kApiKey), 0);
    }

    qvtest::ComLogGuard logTarget_;
    qvtest::BotTokenKey tokenKey_;
    BotContext* botApp_ = nullptr;
};

TEST_F(BotDetailTest, NewRecordWritesItsDefaults) {
    ChatIoBotDetail b;
    EXPECT_STREQ(b.AllowAddRoom().Get(), "1");
    EXPECT_STREQ(b.AllowAddContact().Get(), "i");
    EXPECT_STREQ(b.UseProxy().Get(), "0");
    EXPECT_STREQ(b.UseProxy().GetSavedDefault(), "0");
    EXPECT_STREQ(b.ChatgptModel().Get(), "gpt-3.5-turbo");
    ASSERT_EQ(b.SetId("bot000000001"), 0);
    ASSERT_EQ(qvtest::WriteRow(&b), 0);
    // The counts are written as 0, while the texts that were not set are stored as null and not as
    // empty strings.
    EXPECT_EQ(RowOf("bot000000001"), "1|i|0|0|null|null|null|null|null|gpt-3.5-turbo|0");
    // The creation time is filled in by the write; the test sets none.
    EXPECT_NE(Q("SELECT created_time FROM TM_BOT_USER"), "");
}

TEST_F(BotDetailTest, RowIsReadWithDefaultsForEmptyPermissions) {
    // The first row has an empty and a null permission to bring out the defaults. The second has
    // its own permissions and nulls in the other columns, to show what a reused object carries
    // over.
    ASSERT_EQ(Db().Exec("INSERT INTO TM_BOT_USER (id, allow_add_room, allow_add_contact, assign_room_count,"
                        " assign_contact_count, access_token, webhook_url, webhook_access_token, chatgpt_url,"
                        " chatgpt_apikey, chatgpt_model, use_proxy) VALUES"
                        " ('bot000000001', '', NULL, 3, 7, 'tok', 'https://h/', 'wh', 'https://c/', 'key', 'gpt-4',"
                        " '1'), ('bot000000002', '0', 'n', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"),
              "");
    ChatIoBotDetail b;
    ASSERT_EQ(b.LoadById("bot000000001"), 0);
    EXPECT_STREQ(b.AllowAddRoom().Get(), "1");
    EXPECT_STREQ(b.AllowAddContact().Get(), "i");
    EXPECT_STREQ(b.AssignRoomCount().Get(), "3");
    EXPECT_STREQ(b.AssignContactCount().Get(), "7");
    EXPECT_STREQ(b.AccessToken().Get(), "tok");
    EXPECT_STREQ(b.WebhookUrl().Get(), "https://h/");
    EXPECT_STREQ(b.WebhookAccessToken().Get(), "wh");
    EXPECT_STREQ(b.ChatgptUrl().Get(), "https://c/");
    EXPECT_STREQ(b.ChatgptApiKey().Get(), "key");
    EXPECT_STREQ(b.ChatgptModel().Get(), "gpt-4");
    EXPECT_STREQ(b.UseProxy().Get(), "1");

    // The second row's nulls leave nothing of the first behind.
    ASSERT_EQ(b.LoadById("bot000000002"), 0);
    EXPECT_STREQ(b.AllowAddRoom().Get(), "0");
    EXPECT_STREQ(b.AllowAddContact().Get(), "n");
    EXPECT_STREQ(b.AssignContactCount().Get(), "");
    EXPECT_STREQ(b.AccessToken().Get(), "");
    EXPECT_STREQ(b.WebhookAccessToken().Get(), "");
    EXPECT_STREQ(b.ChatgptApiKey().Get(), "");
    // A null model reads as empty. The default "gpt-3.5-turbo" belongs to new records and is not
    // put in place of a stored null, unlike the defaults of the two permissions.
    EXPECT_STREQ(b.ChatgptModel().Get(), "");

    // -110 is the code for no matching row.
    EXPECT_EQ(b.LoadById("bot000000009"), -110);
}

TEST_F(BotDetailTest, ConditionsOfReadsAndWrites) {
    struct Case {
        const char* id;
        const char* token;
        int kind;
        int code;
        const char* where;  // the eq list as name=value,...
    };
    // The token takes part in reads only. Writes go by id alone, so a token without an id is
    // refused with -99 for them. The token appears as the placeholder $1, the id as its value.
    const Case cases[] = {
        {"", "tok", kStmtSelect, 0, "access_token=$1"},
        {"bot000000001", "tok", kStmtSelect, 0, "access_token=$1,id=bot000000001"},
        {"bot000000001", "", kStmtSelect, 0, "id=bot000000001"},
        {"", "", kStmtSelect, -99, ""},
        {"bot000000001", "tok", kStmtUpdate, 0, "id=bot000000001"},
        {"bot000000001", "tok", kStmtDelete, 0, "id=bot000000001"},
        {"bot000000001", "tok", kStmtInsert, 0, "id=bot000000001"},
        {"", "tok", kStmtUpdate, -99, ""},
        {"", "", kStmtDelete, -99, ""},
        {"", "", kStmtInsert, -99, ""},
    };
    for (const Case& c : cases) {
        ChatIoBotDetail b;
        ASSERT_EQ(b.SetId(c.id), 0);
        ASSERT_EQ(b.SetLookupToken(c.token), 0);
        CQ5DataDB s;
        // The kind must be set before SetWhere, which chooses its conditions by it.
        s.kind = c.kind;
        EXPECT_EQ(b.SetWhere(&s), c.code) << c.id << "/" << c.token << "/" << c.kind;
        // The set sorts the conditions, so the comparison does not depend on the order in which
        // they were added.
        std::set<std::string> got;
        for (const DataItem* p = s.eqList.First(); p; p = p->Next()) got.insert(std::string(p->name) + "=" + p->value);
        std::string joined;
        for (const std::string& g : got) joined += (joined.empty() ? "" : ",") + g;
        EXPECT_EQ(joined, c.where) << c.id << "/" << c.token << "/" << c.kind;
    }
}

TEST_F(BotDetailTest, WritesWithoutIdReachNoRow) {
    // Both rows hold '1' while a new record holds "0", so an update without a condition would
    // lower the count checked below.
    ASSERT_EQ(Db().Exec("INSERT INTO TM_BOT_USER (id, use_proxy) VALUES ('bot000000001', '1'), ('bot000000002', '1')"),
              "");
    ChatIoBotDetail b;
    EXPECT_EQ(qvtest::WriteRow(&b), -99);
    CQ5DataIO io;
    EXPECT_EQ(io.DeleteWhere(&b), -99);
    // Commits, so that a stray change would be visible to the count and not stay hidden in an open
    // transaction.
    comDBCommit();
    EXPECT_EQ(Q("SELECT count(*) FROM TM_BOT_USER WHERE use_proxy = '1'"), "2");
    EXPECT_FALSE(qvtest::RecordingConnection::AnyStatementHas("TM_BOT_USER")) << "nothing sent";
}

TEST_F(BotDetailTest, LookupWithoutAUsableTokenReadsNoBot) {
    ASSERT_EQ(Db().Exec(std::string("INSERT INTO TM_BOT_USER (id, access_token, chatgpt_apikey) VALUES"
                                    " ('bot000000001', 'tok', '") +
                        kApiKey + "')"),
              "");
    // At 101 characters this token is over the limit and gets -62, the code for a value that is
    // too long.
    const std::string tooLong(101, 't');
    struct Case {
        const char* id;
        const char* token;
        int tokenCode;
    };
    // In the last case the id alone would find the bot. The refused token still blocks the read,
    // since ignoring it would quietly turn a lookup by id and token into one by id.
    const Case cases[] = {
        {"", "", 0},                              // neither id nor token
        {"", tooLong.c_str(), -62},               // the token refused: it stays empty
        {"bot000000001", tooLong.c_str(), -62},   // nor does the id alone find the bot
    };
    for (const Case& c : cases) {
        ChatIoBotDetail b;
        ASSERT_EQ(b.SetId(c.id), 0);
        EXPECT_EQ(b.SetLookupToken(c.token), c.tokenCode);
        EXPECT_STREQ(b.LookupToken().Get(), "");
        // Drops the statements of earlier cases, so the check sees only this Load().
        qvtest::RecordingConnection::Statements().clear();
        EXPECT_EQ(b.Load(), -99) << c.id << "/" << strlen(c.token);
        EXPECT_FALSE(qvtest::RecordingConnection::AnyStatementHas("TM_BOT_USER")) << "nothing sent";
        EXPECT_STREQ(b.ChatgptApiKey().Get(), "");
        EXPECT_STREQ(b.AccessToken().Get(), "");
    }
    // A token accepted again (also the empty one) lifts the refusal.
    ChatIoBotDetail b;
    ASSERT_EQ(b.SetLookupToken(tooLong.c_str()), -62);
    // The refusal belongs to the object, not to one call: LoadById fails as well until another
    // token is accepted.
    EXPECT_EQ(b.LoadById("bot000000001"), -99);
    ASSERT_EQ(b.SetLookupToken(""), 0);
    ASSERT_EQ(b.LoadById("bot000000001"), 0);
    EXPECT_STREQ(b.ChatgptApiKey().Get(), kApiKey);
    ASSERT_EQ(b.SetLookupToken("tok"), 0);
    // With the id emptied, the token alone selects the row, and the read fills the id back in.
    ASSERT_EQ(b.SetId(""), 0);
    ASSERT_EQ(b.Load(), 0);
    EXPECT_STREQ(b.GetId(), "bot000000001");
}

TEST_F(BotDetailTest, LookupByTokenPassesTheTokenAsAParameter) {
    const char kToken[] = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789+/abcd";
    // The doubled quotes store the third token as x' OR '1'='1, the same text that is looked up
    // further down.
    ASSERT_EQ(Db().Exec(std::string("INSERT INTO TM_BOT_USER (id, access_token, chatgpt_model) VALUES"
                                    " ('bot000000001', 'other', 'm1'), ('bot000000002', '") +
                        kToken + "', 'm2'), ('bot000000003', 'x'' OR ''1''=''1', 'm3')"),
              "");
    qvtest::TempDir dir;
    std::string trace = TraceTo(dir);

    ChatIoBotDetail b;
    ASSERT_EQ(b.SetLookupToken(kToken), 0);
    ASSERT_EQ(b.Load(), 0);
    EXPECT_STREQ(b.GetId(), "bot000000002");
    EXPECT_STREQ(b.ChatgptModel().Get(), "m2");
    EXPECT_STREQ(b.AccessToken().Get(), kToken);

    // By id and token: both must match.
    ChatIoBotDetail both;
    ASSERT_EQ(both.SetId("bot000000001"), 0);
    ASSERT_EQ(both.SetLookupToken(kToken), 0);
    // The id exists and so does the token, but on different rows, so no row satisfies both.
    EXPECT_EQ(both.Load(), -110);

    // A token that looks like SQL is only a value.
    ChatIoBotDetail odd;
    ASSERT_EQ(odd.SetLookupToken("x' OR '1'='1"), 0);
    ASSERT_EQ(odd.Load(), 0);
    EXPECT_STREQ(odd.GetId(), "bot000000003");

    // The statement carries the placeholder and not the token. The trace shows the statement too,
    // but neither the token nor a line with parameter values.
    EXPECT_TRUE(qvtest::RecordingConnection::AnyStatementHas("access_token=$1"));
    EXPECT_FALSE(qvtest::RecordingConnection::AnyStatementHas(kToken));
    std::string text = qvtest::ReadFile(trace);
    EXPECT_NE(text.find("FROM TM_BOT_USER"), std::string::npos) << text;
    EXPECT_EQ(text.find(kToken), std::string::npos) << text;
    EXPECT_EQ(text.find("param="), std::string::npos) << text;
}

TEST_F(BotDetailTest, IssuedTokensAndKeyReachTheRowOnlyAsParameters) {
    qvtest::TempDir dir;
    std::string trace = TraceTo(dir);
    ChatIoBotDetail b;
    ASSERT_EQ(b.SetId("bot000000001"), 0);
    Fill(&b);
    ASSERT_EQ(b.MakeAccessToken(), 0);
    std::string first = b.AccessToken().Get();
    // Both tokens are made for the same id, so their difference has to come from more than the id.
    ASSERT_EQ(b.MakeWebhookToken(), 0);
    std::string hook = b.WebhookAccessToken().Get();
    EXPECT_TRUE(IsBotToken(first)) << first;
    EXPECT_TRUE(IsBotToken(hook)) << hook;
    EXPECT_NE(first, hook);
    ASSERT_EQ(qvtest::WriteRow(&b), 0);  // an insert
    // The object already has its row, so the next write becomes an update that replaces the first
    // token.
    ASSERT_EQ(b.MakeAccessToken(), 0);
    std::string second = b.AccessToken().Get();
    EXPECT_NE(second, first) << "a new token each time";
    ASSERT_EQ(qvtest::WriteRow(&b), 0);  // an update

    EXPECT_EQ(RowOf("bot000000001"), "1|i|0|0|" + second + "|https://hook.example/in|" + hook +
                                         "|https://api.example/v1|" + kApiKey + "|gpt-3.5-turbo|0");
    EXPECT_TRUE(qvtest::RecordingConnection::AnyStatementHas("access_token=$1"));
    std::string text = qvtest::ReadFile(trace);
    // The ".warn" file may not exist at all, and then there is nothing to search.
    std::string warn = qvtest::FileExists(trace + ".warn") ? qvtest::ReadFile(trace + ".warn") : "";
    EXPECT_NE(text.find("INSERT INTO TM_BOT_USER"), std::string::npos) << text;
    EXPECT_NE(text.find("UPDATE TM_BOT_USER"), std::string::npos) << text;
    // The replaced token is searched for as well, as it travelled in the insert. Statements,
    // trace, warnings and diagnostic lines must all be without it.
    for (const std::string& secret : {first, second, hook, std::string(kApiKey)}) {
        EXPECT_FALSE(qvtest::RecordingConnection::AnyStatementHas(secret)) << secret;
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        EXPECT_EQ(warn.find(secret), std::string::npos) << secret;
        EXPECT_FALSE(qvtest::DiagCapture::AnyLineHas(secret)) << secret;
    }
}

TEST_F(BotDetailTest, ClearedObjectWritesNothingOfTheBotItHeld) {
    ChatIoBotDetail b;
    ASSERT_EQ(b.SetId("bot00000000a"), 0);
    Fill(&b);
    ASSERT_EQ(b.MakeAccessToken(), 0);
    ASSERT_EQ(qvtest::WriteRow(&b), 0);
    // Reading the row back also fills whatever the object remembers about a loaded record, which
    // is the state that clearing has to undo.
    ASSERT_EQ(b.LoadById("bot00000000a"), 0);
    ASSERT_STRNE(b.AccessToken().Get(), "");

    // Puts the defaults back. If anything were left over, the write for the second bot would store
    // the first bot's tokens and key in its row.
    b.ClearFields();
    ASSERT_EQ(b.SetId("bot00000000b"), 0);
    ASSERT_EQ(qvtest::WriteRow(&b), 0);
    EXPECT_EQ(RowOf("bot00000000b"), "1|i|0|0|null|null|null|null|null|gpt-3.5-turbo|0");
}

TEST_F(BotDetailTest, FormFields) {
    const std::string longKey(101, 'k');
    struct Case {
        const char* name;
        const char* value;
        int code;
        const char* line;  // the failure line, or null for none
    };
    // Names match in any case, and words become stored codes: "allow" gives "a", "off" gives "0"
    // and "on" gives "1". A refused URL is shown in the failure line, while keys and tokens leave
    // val empty. The access token and the counts are not open to forms and give -70.
    const Case cases[] = {
        {"ALLOW_ADD_CONTACT", "allow", 0, nullptr},
        {"allow_add_room", "off", 0, nullptr},
        {"Chatgpt_Model", "gpt-4o", 0, nullptr},
        {"use_proxy", "on", 0, nullptr},
        {"webhook_url", "hook.example/in", -6100405,
         "[ChatIoBotDetail:163] ret:[-6100405] name:[webhook_url] val:[hook.example/in]"},
        {"chatgpt_apikey", longKey.c_str(), -62, "[ChatIoBotDetail:163] ret:[-62] name:[chatgpt_apikey] val:[]"},
        {"webhook_access_token", longKey.c_str(), -62,
         "[ChatIoBotDetail:163] ret:[-62] name:[webhook_access_token] val:[]"},
        {"allow_add_contact", "maybe", -10007, nullptr},
        {"access_token", "set-by-hand", -70, "[ChatIoBotDetail:163] ret:[-70] name:[access_token] val:[]"},
        {"assign_room_count", "5", -70, nullptr},
        {nullptr, "x", -70, "[ChatIoBotDetail:121]"},
    };
    ChatIoBotDetail b;
    for (const Case& c : cases) {
        // Clears the lines of the previous case, because several cases expect the same prefix.
        diag_.Clear();
        EXPECT_EQ(b.SetField(c.name, c.value), c.code) << (c.name ? c.name : "null");
        if (c.line) {
            EXPECT_TRUE(diag_.Logged(c.line)) << c.line;
        }
    }
    // The later value "maybe" was refused with -10007 and left the earlier "a" in place.
    EXPECT_STREQ(b.AllowAddContact().Get(), "a");
    EXPECT_STREQ(b.AllowAddRoom().Get(), "0");
    EXPECT_STREQ(b.ChatgptModel().Get(), "gpt-4o");
    EXPECT_STREQ(b.UseProxy().Get(), "1");
    EXPECT_STREQ(b.WebhookUrl().Get(), "") << "refused";
    EXPECT_STREQ(b.AccessToken().Get(), "");
    EXPECT_FALSE(qvtest::DiagCapture::AnyLineHas(longKey));
}

TEST_F(BotDetailTest, ProxyCheck) {
    struct Case {
        const char* useProxy;
        const char* proxyRow;  // INSERT values of TM_PROXYSERVER (use_proxy, host_, port_), or null
        int code;
    };
    // With the bot's flag off, the proxy table does not matter, not even a row without host and
    // port. With it on, both must be present. The table's own use_proxy is not considered: a '0'
    // row with host and port passes.
    const Case cases[] = {
        {"0", nullptr, 0},
        {"1", nullptr, -90000112},
        {"1", "('1', 'proxy.example', 3128)", 0},
        {"1", "('0', 'proxy.example', 3128)", 0},
        {"1", "('0', NULL, 3128)", -90000112},
        {"1", "('0', 'proxy.example', NULL)", -90000112},
        {"0", "('0', NULL, NULL)", 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Db().Exec("DELETE FROM TM_PROXYSERVER"), "");
        if (c.proxyRow) {
            ASSERT_EQ(Db().Exec(std::string("INSERT INTO TM_PROXYSERVER (use_proxy, host_, port_) VALUES ") +
                                c.proxyRow),
                      "");
        }
        ChatIoBotDetail b;
        ASSERT_EQ(b.SetField("use_proxy", c.useProxy), 0);
        diag_.Clear();
        EXPECT_EQ(b.CheckProxy(), c.code) << c.useProxy << " " << (c.proxyRow ? c.proxyRow : "empty");
        // Ends this case's transaction on the application's connection before the next case
        // changes the table through Db().
        comDBRollback(0);
    }
    // The empty table: the proxy record keeps its default port, but has no
    // host.
    ASSERT_EQ(Db().Exec("DELETE FROM TM_PROXYSERVER"), "");
    ChatIoBotDetail b;
    ASSERT_EQ(b.SetField("use_proxy", "1"), 0);
    diag_.Clear();
    EXPECT_EQ(b.CheckProxy(), -90000112);
    // The port 8080 is there although the table is empty, so the missing host alone must be enough
    // to fail the check.
    EXPECT_TRUE(diag_.Logged("[ChatIoBotDetail:405] host:[] port:[8080]"));
}

TEST_F(BotDetailTest, TokensNeedAnIdAndTheTokenKey) {
    ChatIoBotDetail b;
    // The key is valid at this point, so -99 comes from the missing id alone.
    EXPECT_EQ(b.MakeAccessToken(), -99);
    EXPECT_EQ(b.MakeWebhookToken(), -99);
    ASSERT_EQ(b.SetId("bot000000001"), 0);
    // Keys of 15, 0 and 17 characters: one too short, one empty and one too long are all refused
    // with -10. The key is read anew for each token, so changing it here takes effect at once.
    for (const char* key : {"tokenKey15chars", "", "tokenKey17chars!!"}) {
        botApp_->key = key;
        diag_.Clear();
        EXPECT_EQ(b.MakeAccessToken(), -10) << key;
        EXPECT_EQ(b.MakeWebhookToken(), -10) << key;
        // A failed attempt leaves the token empty and puts no partial value into the record.
        EXPECT_STREQ(b.AccessToken().Get(), "");
        EXPECT_TRUE(diag_.Logged("[ChatComFunc:425] errno:[")) << key;
    }
}

TEST(ChatMakeToken, KeyAndSuffixLengths) {
    // This test runs without the fixture and its context, so it supplies the key source itself and
    // takes it away again at the end.
    comSetTokenHmacKeySource([] { return qvtest::kBotTokenKey; });
    qvtest::DiagCapture diag;
    const std::string k100(100, 'a'), k103(103, 'a'), k104(104, 'a'), k110(110, 'a'), k111(111, 'a');
    struct Case {
        const char* key;
        const char* suffix;
        int code;
    };
    // Key and suffix together may have 110 bytes. "webhook" has 7, so a key of 103 just fits and
    // one of 104 does not; without a suffix the key may use all 110. An empty or null key is
    // refused even when a suffix is given.
    const Case cases[] = {
        {"bot000000001", nullptr, 0},
        {"bot000000001", "webhook", 0},
        {k100.c_str(), "webhook", 0},   // 107 bytes
        {k103.c_str(), "webhook", 0},   // 110
        {k104.c_str(), "webhook", -99}, // 111
        {k110.c_str(), nullptr, 0},
        {k111.c_str(), nullptr, -99},
        {"", "webhook", -99},
        {nullptr, nullptr, -99},
    };
    for (const Case& c : cases) {
        CQ5MiddleStr out;
        EXPECT_EQ(chatMakeToken(c.key, &out, c.suffix), c.code) << (c.key ? strlen(c.key) : 0);
        if (c.code == 0) {
            EXPECT_TRUE(IsBotToken(out.Get())) << out.Get();
        } else {
            EXPECT_STREQ(out.Get(), "");
        }
    }
    // The line shows the key without the suffix, but the length counts both: 104 + 7 = 111.
    EXPECT_TRUE(diag.Logged("[ChatComFunc:412]key[" + k104 + "]len[111]"));

    // Many tokens for one key within one second all differ.
    std::set<std::string> seen;
    // Key and suffix stay the same throughout, so a token built from them and the current second
    // alone would repeat and make the set smaller than 50.
    for (int i = 0; i < 50; ++i) {
        CQ5MiddleStr out;
        ASSERT_EQ(chatMakeToken("bot000000001", &out, "webhook"), 0);
        seen.insert(out.Get());
    }
    EXPECT_EQ(seen.size(), 50u);

    // A value that refuses the token: its code, and the line without it.
    CQ5String tooSmall;
    // Ten bytes cannot hold a token, so the target value refuses it and its code -62 is passed on.
    tooSmall.SetByteLimit(10);
    diag.Clear();
    EXPECT_EQ(chatMakeToken("bot000000001", &tooSmall), -62);
    EXPECT_TRUE(diag.Logged("[ChatComFunc:433] ret:[-62] encode:[]"));
    // Removes the key source, so that it does not stay in force for tests that run later in the
    // same process.
    comSetTokenHmacKeySource(nullptr);
}

}  // namespace
