// The chat user record against a real server: inserts of the four kinds of
// user with their checks and the bot row, the bot join, the load by e-mail,
// and the chat tables kept in step by updates, deletes and suspensions; no
// password, token or key in the statements, the trace or the lines.
#include "chat/chatiouser.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/appcontext.h"
#include "chat/chatiobotdetail.h"
#include "chat/chatiomyuser.h"
#include "yubcom/cq5attach.h"
#include "yubcom/cq5attachs.h"
#include "yubcom/cxioattachimagehelper.h"
#include "data/cq5datadb.h"
#include "data/q5comdb.h"
#include "data/q5valuecodes.h"
#include "support/bottoken.h"
#include "support/comlogguard.h"
#include "support/recordingconnection.h"
#include "support/runprog.h"
#include "support/userfixture.h"
#include "util/wqstring.h"

namespace {

// Distinctive texts, so that a search for them in the statements, the trace and the log lines
// doesn't hit something else by chance. The webhook token given here is not the one stored when a
// new token is asked for as well.
const char kApiKey[] = "sk-the-service-key-0123456789";
const char kHookToken[] = "the-webhook-token-given-by-hand";
const char kPassword[] = "Plain-Secret-77";

// Code that asks the context for a user gets a ChatIoUser, the key text for bot tokens comes from
// a member that a test can change, and the document root is fixed so that icon addresses can be
// compared.
class ChatUserContext : public qvtest::UserContext {
public:
    using UserContext::UserContext;
    CQ5User* NewUser() override {
        ++made;
        return new ChatIoUser();
    }
    // The pointer leads into tokenKey, so a value set by a test is in force at the next call, and
    // a pointer fetched earlier may no longer be valid once the string has been changed.
    const char* TokenHmacKeyText() override { return tokenKey.c_str(); }
    const char* GetDocRoot() override { return "/srv/www/"; }
    std::string tokenKey = qvtest::kBotTokenKey;
};

using qvtest::IsBotToken;

// Two connections are in play. The records work on the comDB one, inside a transaction that Finish
// ends, and Query reads there too, so it sees what is not yet committed. Q() and Column() read
// from outside, which is why the tests use them after a commit or a rollback.
class ChatUserTest : public qvtest::UserDbTest {
protected:
    void SetUp() override {
        UserDbTest::SetUp();
        // A failed ASSERT in the base's SetUp merely returns from that function; without this
        // check the deletes would run on a fixture that is half set up.
        if (HasFatalFailure()) return;
        // ChatStates and Marks read the whole room table without naming a user, so a room left by
        // an earlier test would show up in their texts.
        ASSERT_EQ(Db().Exec("DELETE FROM TM_BOT_USER; DELETE FROM TM_CHAT_MEMBER; DELETE FROM TM_CHAT;"
                            " DELETE FROM TM_PROXYSERVER"),
                  "");
    }
    std::unique_ptr<qvtest::UserContext> MakeContext() override {
        // The factory hands out RecordingConnection objects, which is what lets Sent(), WasSent()
        // and AnyStatementHas() see the SQL that the records send.
        auto app = std::make_unique<ChatUserContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}},
            [] { return std::make_unique<qvtest::RecordingConnection>(); });
        chatApp_ = app.get();
        return app;
    }

    // A chat user with these fields, inserted and committed; its id, or ""
    // when the insert failed with *code and was rolled back.
    static std::string Insert(const std::map<std::string, std::string>& fields, int* code = nullptr) {
        ChatIoUser u;
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A field
        // refused here fails the test, but the insert still runs.
        for (const auto& f : fields) EXPECT_EQ(u.SetField(f.first.c_str(), f.second.c_str()), 0) << f.first;
        int r = u.InsertUser(nullptr, nullptr);
        if (code) {
            *code = r;
        } else {
            EXPECT_EQ(r, 0);
        }
        return Finish(r) == 0 ? u.GetId() : "";
    }
    // Commits after success, rolls back otherwise; the code.
    static int Finish(int code) {
        // The code comes back unchanged, so a write can be wrapped, as in
        // Finish(u.UpdateUser(...)), and its result still be compared with the expected one.
        if (code == 0) {
            EXPECT_EQ(comDBCommit(), 0);
        } else {
            comDBRollback(0);
        }
        return code;
    }
    // A user row of that state and type, written directly.
    void RawUser(const std::string& id, const std::string& state, const std::string& type,
                 const std::string& email = "", int sequence = 0) {
        // InsertUser doesn't run, so such a user has no chat of his own and adds nothing to
        // OwnChatStates. email_check gets '*' plus the id even when a mail is given, so a search
        // by mail can find these rows through email_ alone.
        ASSERT_EQ(Db().Exec("INSERT INTO TM_USER (id, name_, login_id_check, email_, email_check, user_state,"
                            " user_type, sequence_) VALUES ('" + id + "', 'name of " + id + "', '*" + id + "', " +
                            (email.empty() ? "NULL" : "'" + email + "'") + ", '*" + id + "', '" + state + "', '" +
                            type + "', " + std::to_string(sequence) + ")"),
                  "");
    }
    // A room of that type and state, with its members (user id, member
    // state).
    void Room(const std::string& id, const std::string& type, const std::string& state,
              const std::map<std::string, std::string>& members) {
        // exist_invited_user is not named, so it starts as null, and Marks prints "-" for the room
        // until something writes the column.
        ASSERT_EQ(Db().Exec("INSERT INTO TM_CHAT (id, chat_type, chat_state) VALUES ('" + id + "', '" + type +
                            "', '" + state + "')"),
                  "");
        for (const auto& m : members)
            ASSERT_EQ(Db().Exec("INSERT INTO TM_CHAT_MEMBER (id, sid_assign, state_) VALUES ('" + id + "', '" +
                                m.first + "', '" + m.second + "')"),
                      "");
    }
    // "room=state ..." of the rooms, in id order, as the test's connection
    // sees them; the own chats of the inserted users are left out (their
    // states are OwnChatStates).
    std::string ChatStates() {
        return Query("SELECT string_agg(id || '=' || chat_state, ' ' ORDER BY id) FROM TM_CHAT WHERE chat_type <> 's'");
    }
    // The states of the own chats, "0" each.
    std::string OwnChatStates() {
        return Query("SELECT string_agg(chat_state, ' ' ORDER BY id) FROM TM_CHAT WHERE chat_type = 's'");
    }
    // "-" stands for a mark that was not written and "0" for one that was cleared, so a test can
    // tell a room left alone from one that was worked on.
    std::string Marks() {
        return Query("SELECT string_agg(id || '=' || coalesce(exist_invited_user, '-'), ' ' ORDER BY id)"
                     " FROM TM_CHAT WHERE chat_type = 'g'");
    }
    // The first column of the first row, read on the record's connection
    // (inside its transaction).
    static std::string Query(const std::string& sql) {
        // "(failed)" equals no expected text, so a bad statement fails the comparison in the test.
        // Further down, the value is copied into out before the result is freed.
        if (comDBExecute(sql.c_str(), nullptr, nullptr, 0) != 0) return "(failed)";
        CQ5String v;
        comDBGetNextColumn(nullptr, &v);
        std::string out = v.Get();
        comDBFreeResult();
        return out;
    }
    // The bot's row without its tokens, which are new each time.
    std::string BotRow(const std::string& id) { return Q(qvtest::BotRowSql(id, false)); }
    // Reopens the connection with a trace file; returns its path.
    std::string TraceTo() {
        std::string trace = home_ / "trace.txt";
        // The trace name is taken up when a connection is opened, so the old connection goes
        // first, then the name is set, then a new one is opened. Work not committed on the old
        // connection would be lost, so this is called before a test's first insert.
        app_->DeleteDBConnection();
        app_->SetConfig("tracefname", trace);
        EXPECT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        return trace;
    }

    // Both guards are held for what they do when they are made and destroyed; no test calls them.
    // The key text that a test changes is chatApp_->tokenKey, not tokenKey_.
    qvtest::ComLogGuard logTarget_;
    qvtest::BotTokenKey tokenKey_;
    ChatUserContext* chatApp_ = nullptr;
};

// level, login_id, email and pass are here to be dropped: a bot's row keeps none of them. Being a
// map, the fields reach SetField in name order, level before user_type, so a check that depends on
// the type can't be made while the fields are set and has to wait for the insert.
const std::map<std::string, std::string> kBotFields = {
    {"name", "Helper bot"},          {"user_type", "bot"},          {"level", "1"},
    {"login_id", "helper"},          {"email", "Helper@Example.com"}, {"pass", kPassword},
    {"issue_access_token", "1"},     {"issue_webhook_token", "1"},  {"chatgpt_apikey", kApiKey},
    {"webhook_access_token", kHookToken}, {"chatgpt_url", "https://api.example/v1"},
};

TEST_F(ChatUserTest, InsertOfAnInnerUser) {
    std::string id = Insert({{"name", "Ann"}, {"email", "Ann@Example.COM"}, {"company_name", "Ann's firm"}});
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Column(id, "user_type"), "i");
    EXPECT_EQ(Column(id, "hidden_item"), "email,phone_number,birth_year");
    EXPECT_EQ(Column(id, "email_check"), "ann@example.com");
    EXPECT_EQ(Column(id, "company_name"), "null") << "kept only for guests";
    EXPECT_EQ(Column(id, "connect_state"), "null");
    EXPECT_EQ(Q("SELECT count(*) FROM TM_BOT_USER"), "0");
}

TEST_F(ChatUserTest, InsertOfAGuest) {
    std::string id = Insert({{"name", "Gus"}, {"user_type", "guest"}, {"company_name", "Gus & Co"},
                             {"invitation_by", "inviter00001"}});
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Column(id, "user_type"), "g");
    EXPECT_EQ(Column(id, "company_name"), "Gus & Co");
    EXPECT_EQ(Column(id, "invitation_by"), "inviter00001");
    // The login user's read (the group join, not a full record) takes the
    // type and the connection state too.
    ChatIoUser login;
    login.SetJoinGroup(true);
    login.SetFullRecord(false);
    ASSERT_EQ(login.LoadById(id.c_str()), 0);
    EXPECT_STREQ(login.UserType().Get(), "g");
    EXPECT_STREQ(login.PreviousUserType().Get(), "g");

    // Only inner users may be administrators.
    int code = 0;
    // A guest with level 1 is refused outright, whereas a bot with level 1 is inserted and gets
    // level 0.
    EXPECT_EQ(Insert({{"name", "Gil"}, {"user_type", "g"}, {"level", "1"}}, &code), "");
    EXPECT_EQ(code, -90000104);
    std::string admin = Insert({{"name", "Ina"}, {"level", "1"}});
    EXPECT_EQ(Column(admin, "level_"), "1") << "an inner administrator";
}

TEST_F(ChatUserTest, InsertMakesTheUsersOwnChat) {
    // A guest may manage no other room, but his own chat is his.
    for (const char* type : {"i", "g"}) {
        SCOPED_TRACE(type);
        std::string id = Insert({{"name", std::string("Owner ") + type}, {"user_type", type}});
        ASSERT_FALSE(id.empty());
        const std::string room = Q("SELECT id FROM TM_CHAT WHERE created_by = '" + id + "'");
        EXPECT_EQ(room.size(), 12u);
        // Eight one-character columns are joined, then the name. "s0102220" reads as chat_type s,
        // public_ 0, manager_permit 1, chat_state 0, the three download permissions 2, 2 and 2,
        // and release_to_specified_group 0. A null in one of them would turn the whole text into
        // null.
        EXPECT_EQ(Q("SELECT chat_type || public_ || manager_permit || chat_state || allow_download ||"
                    " allow_download_external || allow_download_mobile || release_to_specified_group || ':' ||"
                    " name_ FROM TM_CHAT WHERE id = '" + room + "'"),
                  std::string("s0102220:Owner ") + type);
        EXPECT_EQ(Q("SELECT string_agg(sid_assign || ':' || state_ || permission_ || ':' ||"
                    " coalesce(message_, '-'), ' ') FROM TM_CHAT_MEMBER WHERE id = '" + room + "'"),
                  id + ":am:-");

        // The member record of the own chat finds it by the user.
        ChatIoMyUser self;
        ASSERT_EQ(self.LoadById(id.c_str()), 0);
        EXPECT_STREQ(self.ChatId().Get(), room.c_str());
        EXPECT_STREQ(self.Permission().Get(), "m");
    }
    ChatIoMyUser nobody;
    EXPECT_EQ(nobody.LoadById("user00000099"), -110);
    // Without a signed-in user nothing is read.
    Sent().clear();
    // The list of statements was emptied just before, so finding it still empty shows that the
    // call gave up before it sent anything.
    EXPECT_EQ(nobody.Load(), -11002);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ChatUserTest, OwnChatOfAMemberRecord) {
    RawUser("user00000001", "0", "g");
    ChatIoMyUser member;
    // A name is required: null gives -99. RawUser made no chat for this user, so the room checked
    // below comes from the second call.
    EXPECT_EQ(chatCreateSelfChat(&member, "user00000001", nullptr), -99);
    ASSERT_EQ(chatCreateSelfChat(&member, "user00000001", "Mine"), 0);
    ASSERT_EQ(Finish(0), 0);
    // The record passed in holds the new room; the member row is another
    // record's.
    const std::string room = member.ChatId().Get();
    EXPECT_EQ(Q("SELECT chat_type || ':' || name_ || ':' || created_by FROM TM_CHAT WHERE id = '" + room + "'"),
              "s:Mine:user00000001");
    EXPECT_EQ(Q("SELECT count(*) FROM TM_CHAT_MEMBER WHERE id = '" + room + "' AND sid_assign = 'user00000001'"
                " AND state_ = 'a' AND permission_ = 'm'"),
              "1");
    EXPECT_STREQ(member.GetId(), "");

    // The record's read is the user's membership in a chat of type "s".
    ChatIoMyUser self;
    Sent().clear();
    ASSERT_EQ(self.LoadById("user00000001"), 0);
    ASSERT_FALSE(Sent().empty());
    EXPECT_NE(Sent().front().find("id IN(select c.id from TM_CHAT c inner join TM_CHAT_MEMBER m on c.id=m.id and"
                                 " m.sid_assign='user00000001' where chat_type='s')"),
              std::string::npos)
        << Sent().front();
}

TEST_F(ChatUserTest, InsertOfABot) {
    std::string id = Insert(kBotFields);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Column(id, "user_type"), "b");
    EXPECT_EQ(Column(id, "level_"), "0");
    EXPECT_EQ(Column(id, "login_id"), "null");
    EXPECT_EQ(Column(id, "login_id_check"), "*" + id);
    EXPECT_EQ(Column(id, "email_"), "null");
    EXPECT_EQ(Column(id, "email_check"), "*" + id);
    EXPECT_EQ(Column(id, "pass_"), "null");
    // kBotFields names no model, so the default fills that place. The two zeros after "i" are the
    // counts of assigned rooms and contacts, which a later test sets to 3 and 5.
    EXPECT_EQ(BotRow(id), "1|i|0|0|null|https://api.example/v1|" + std::string(kApiKey) + "|gpt-3.5-turbo|0");
    std::string access = Q("SELECT access_token FROM TM_BOT_USER");
    std::string hook = Q("SELECT webhook_access_token FROM TM_BOT_USER");
    EXPECT_TRUE(IsBotToken(access)) << access;
    EXPECT_TRUE(IsBotToken(hook)) << hook;
    EXPECT_NE(access, hook);
}

// A bot has neither e-mail nor password: the e-mail key "*" + its id finds
// it not, and no text, the empty one included, is its password.
TEST_F(ChatUserTest, ABotIsFoundByNoEmailAndHasNoPassword) {
    const std::string id = Insert(kBotFields);
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(Column(id, "email_check"), "*" + id);
    ChatIoUser byMail;
    EXPECT_EQ(byMail.LoadByEmail(("*" + id).c_str()), q5code::kBadValue);
    EXPECT_FALSE(byMail.IsValid());
    ChatIoUser bot;
    bot.SetFullRecord(true);
    ASSERT_EQ(bot.LoadById(id.c_str()), 0);
    // pass_ is null in the row. If null were read as an empty text, "" would match it, so an empty
    // and a missing password must both be refused.
    EXPECT_FALSE(bot.CheckPassword(""));
    EXPECT_FALSE(bot.CheckPassword(nullptr));
}

TEST_F(ChatUserTest, ShortTokenKeyFailsTheBotInsert) {
    // Fifteen characters are too few for the key. The context is asked for it when the token is
    // made, so a change after SetUp is still in time.
    chatApp_->tokenKey = "tokenKey15chars";
    int code = 0;
    EXPECT_EQ(Insert(kBotFields, &code), "");
    EXPECT_EQ(code, -10);
    // The user row was written before the token failed: the rollback takes
    // it away with the rest.
    EXPECT_TRUE(WasSent("INSERT INTO TM_USER"));
    EXPECT_EQ(Q("SELECT count(*) FROM TM_USER"), "0");
    EXPECT_EQ(Q("SELECT count(*) FROM TM_BOT_USER"), "0");
}

TEST_F(ChatUserTest, BotsUsingTheProxyNeedItsHostAndPort) {
    // The same fields are inserted three times in different surroundings: as a bot without a proxy
    // row, as a bot with one, and as an inner user without one. Only the first insert is refused.
    std::map<std::string, std::string> fields = {{"name", "Proxy bot"}, {"user_type", "b"}, {"use_proxy", "1"}};
    int code = 0;
    EXPECT_EQ(Insert(fields, &code), "");
    EXPECT_EQ(code, -90000112);
    ASSERT_EQ(Db().Exec("INSERT INTO TM_PROXYSERVER (use_proxy, host_, port_) VALUES ('1', 'proxy.example', 3128)"),
              "");
    EXPECT_NE(Insert(fields, &code), "");
    EXPECT_EQ(code, 0);
    // An inner user's proxy switch is no bot setting.
    fields["user_type"] = "i";
    ASSERT_EQ(Db().Exec("DELETE FROM TM_PROXYSERVER"), "");
    EXPECT_NE(Insert(fields, &code), "");
}

TEST_F(ChatUserTest, NoSecretInTheStatementsTheTraceOrTheLines) {
    // Has to come before the inserts, or their statements would be missing from the trace that is
    // searched below.
    std::string trace = TraceTo();
    std::string inner = Insert({{"name", "Ann"}, {"pass", kPassword}});
    std::string bot = Insert(kBotFields);
    ASSERT_FALSE(inner.empty());
    ASSERT_FALSE(bot.empty());
    // A read of the bot with its settings, and refused form values.
    ChatIoUser read;
    read.SetBotJoin(true);
    ASSERT_EQ(read.LoadById(bot.c_str()), 0);
    // 301 characters are more than these four fields take. The refusals belong to the search: what
    // is logged about a refused value must not quote it.
    const std::string longSecret(301, 's');
    for (const char* field : {"pass", "chatgpt_apikey", "webhook_access_token", "access_token"})
        EXPECT_NE(read.SetField(field, longSecret.c_str()), 0) << field;

    std::string stored = Column(inner, "pass_");
    std::string access = Q("SELECT access_token FROM TM_BOT_USER");
    std::string hook = Q("SELECT webhook_access_token FROM TM_BOT_USER");
    // A password that was not stored would read as "null" here, and a search for that word would
    // prove nothing about secrets.
    ASSERT_NE(stored, "null");
    std::string text = qvtest::ReadFile(trace);
    std::string warn = qvtest::FileExists(trace + ".warn") ? qvtest::ReadFile(trace + ".warn") : "";
    // Makes sure that the trace was really written: in an empty file the searches below would find
    // no secret and pass.
    EXPECT_NE(text.find("INSERT INTO TM_BOT_USER"), std::string::npos) << text;
    for (const std::string& secret :
         {std::string(kPassword), stored, access, hook, std::string(kApiKey), std::string(kHookToken), longSecret}) {
        EXPECT_FALSE(qvtest::RecordingConnection::AnyStatementHas(secret)) << secret;
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        EXPECT_EQ(warn.find(secret), std::string::npos) << secret;
        EXPECT_FALSE(qvtest::DiagCapture::AnyLineHas(secret)) << secret;
    }
}

TEST_F(ChatUserTest, TypeChangesToOrFromBotOrAssistantAreRefused) {
    struct Case {
        const char* from;
        const char* to;
        int code;
    };
    const Case cases[] = {
        {"i", "b", -90000111}, {"b", "i", -90000111}, {"a", "g", -90000111},
        {"g", "a", -90000111}, {"b", "a", -90000111}, {"g", "i", 0},
        {"b", "b", 0},
    };
    for (const Case& c : cases) {
        std::string id = Insert({{"name", std::string("was ") + c.from}, {"user_type", c.from}});
        ASSERT_FALSE(id.empty());
        // Drops the statements of the insert, so that WasSent speaks for the update alone: a
        // refused change must stop before UPDATE TM_USER is sent.
        Sent().clear();
        ChatIoUser u;
        ASSERT_EQ(u.SetField("name", "renamed"), 0);
        ASSERT_EQ(u.SetField("user_type", c.to), 0);
        EXPECT_EQ(Finish(u.UpdateUser(id.c_str(), nullptr, nullptr, false)), c.code) << c.from << "->" << c.to;
        EXPECT_EQ(WasSent("UPDATE TM_USER"), c.code == 0) << c.from << "->" << c.to;
        EXPECT_EQ(Column(id, "user_type"), c.code == 0 ? c.to : c.from);
    }
}

TEST_F(ChatUserTest, GuestsSetAndClearTheInvitedUserMark) {
    std::string user = Insert({{"name", "Ann"}});
    RawUser("guest0000001", "0", "g");
    Room("g1", "g", "0", {{user, "a"}, {"guest0000001", "a"}});  // another active guest
    Room("g2", "g", "0", {{user, "a"}});
    Room("g3", "g", "0", {{user, "u"}});                         // not accepted
    Room("g4", "g", "0", {{"guest0000001", "a"}});               // not his
    Room("u1", "u", "0", {{user, "a"}});                         // no group chat
    EXPECT_EQ(Marks(), "g1=- g2=- g3=- g4=-");

    ChatIoUser u;
    ASSERT_EQ(u.LoadById(user.c_str()), 0);
    ASSERT_EQ(u.SetField("user_type", "guest"), 0);
    ASSERT_EQ(u.UpdateUser(user.c_str(), nullptr, nullptr, false), 0);
    // g1 and g2 are marked because he is an active member there. g3, where his member state is
    // "u", and g4, where he is no member, stay unwritten.
    EXPECT_EQ(Marks(), "g1=1 g2=1 g3=- g4=-");
    EXPECT_EQ(Query("SELECT coalesce(exist_invited_user, '-') FROM TM_CHAT WHERE id = 'u1'"), "-");

    // Back to inner: cleared where no other active guest remains.
    ASSERT_EQ(u.SetField("user_type", "inner"), 0);
    ASSERT_EQ(u.UpdateUser(user.c_str(), nullptr, nullptr, false), 0);
    // The mark says that a room has an active guest, so the change of one user can't simply clear
    // it: g1 keeps it for guest0000001, while g2 has no other guest and drops to 0.
    EXPECT_EQ(Marks(), "g1=1 g2=0 g3=- g4=-");

    // Once more a guest; the other guest is suspended, and the user deleted:
    // no active guest is left in either room.
    ASSERT_EQ(u.SetField("user_type", "g"), 0);
    ASSERT_EQ(u.UpdateUser(user.c_str(), nullptr, nullptr, false), 0);
    EXPECT_EQ(Marks(), "g1=1 g2=1 g3=- g4=-");
    // Goes through the test's own connection while the record's transaction is still open. It
    // touches a different user's row from the one changed there, so it doesn't have to wait. The
    // delete below then finds guest0000001 no longer active, and g1 falls to 0 as well.
    ASSERT_EQ(Db().Exec("UPDATE TM_USER SET user_state = '3' WHERE id = 'guest0000001'"), "");
    ChatIoUser d;
    ASSERT_EQ(d.DeleteUser(user.c_str(), nullptr), 0);
    EXPECT_EQ(Marks(), "g1=0 g2=0 g3=- g4=-");
}

TEST_F(ChatUserTest, UpdateOfARecordNotReadTakesTheStoredType) {
    // A guest turned inner by an object that never read him: the type he
    // had comes from his row, so the mark is cleared.
    std::string guest = Insert({{"name", "Gus"}, {"user_type", "g"}});
    Room("g1", "g", "0", {{guest, "a"}});
    ASSERT_EQ(Db().Exec("UPDATE TM_CHAT SET exist_invited_user = '1' WHERE id = 'g1'"), "");
    ChatIoUser u;
    ASSERT_EQ(u.SetField("name", "Gus"), 0);
    ASSERT_EQ(u.SetField("user_type", "i"), 0);
    ASSERT_EQ(Finish(u.UpdateUser(guest.c_str(), nullptr, nullptr, false)), 0);
    EXPECT_EQ(Column(guest, "user_type"), "i");
    EXPECT_EQ(Marks(), "g1=0");
}

TEST_F(ChatUserTest, SaveOfAUserWhoIsNoBotRemovesABotRowLeftOver) {
    std::string id = Insert({{"name", "Ann"}});
    std::string other = Insert({{"name", "Bea"}});
    // Neither row belongs to a bot. The update of one user must remove his row and leave the
    // other's, so the delete has to be limited to his id.
    ASSERT_EQ(Db().Exec("INSERT INTO TM_BOT_USER (id, chatgpt_apikey) VALUES ('" + id + "', 'left-over'), ('" +
                        other + "', 'kept')"),
              "");
    ChatIoUser u;
    ASSERT_EQ(u.SetField("name", "Ann"), 0);
    ASSERT_EQ(Finish(u.UpdateUser(id.c_str(), nullptr, nullptr, false)), 0);
    EXPECT_EQ(Q("SELECT string_agg(chatgpt_apikey, ',') FROM TM_BOT_USER"), "kept");
}

TEST_F(ChatUserTest, BotsAndAssistantsKeepTheirPasswordDateOnUpdate) {
    for (const char* type : {"b", "a"}) {
        SCOPED_TRACE(type);
        std::string id = Insert({{"name", std::string("No password ") + type}, {"user_type", type}});
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET pwdmoddate = '20200102030405' WHERE id = '" + id + "'"), "");
        // Not read first, and a password given: neither changes the date.
        ChatIoUser u;
        ASSERT_EQ(u.SetField("name", "renamed"), 0);
        ASSERT_EQ(u.SetField("user_type", type), 0);
        ASSERT_EQ(u.SetField("pass", kPassword), 0);
        ASSERT_EQ(Finish(u.UpdateUser(id.c_str(), nullptr, nullptr, false)), 0);
        EXPECT_EQ(Column(id, "name_"), "renamed");
        EXPECT_EQ(Column(id, "pwdmoddate"), "20200102030405");
        EXPECT_EQ(Column(id, "pass_"), "null");
    }
}

TEST_F(ChatUserTest, DeleteSuspendsOneToOneAndAssistantChatsAndRemovesTheBotRow) {
    std::string bot = Insert(kBotFields);
    RawUser("partner00001", "0", "i");
    Room("t1", "t", "0", {{bot, "a"}, {"partner00001", "a"}});
    Room("u1", "u", "0", {{bot, "a"}, {"partner00001", "a"}});
    Room("u2", "u", "1", {{bot, "a"}});                           // not in use: stays
    Room("g1", "g", "0", {{bot, "a"}});                           // a group chat: stays
    Room("u3", "u", "0", {{"partner00001", "a"}});                // not his
    ASSERT_EQ(Query("SELECT count(*) FROM TM_BOT_USER"), "1");

    ChatIoUser u;
    // DeleteUser keeps the user's row and sets its state to 1, while the bot row is really
    // removed. Nothing is committed here; Query reads inside the open transaction.
    ASSERT_EQ(u.DeleteUser(bot.c_str(), nullptr), 0);
    EXPECT_EQ(ChatStates(), "g1=0 t1=3 u1=3 u2=1 u3=0");
    EXPECT_EQ(OwnChatStates(), "0") << "the own chat is no one-to-one chat";
    EXPECT_EQ(Query("SELECT count(*) FROM TM_BOT_USER"), "0");
    EXPECT_EQ(Query("SELECT user_state FROM TM_USER WHERE id = '" + bot + "'"), "1");
}

TEST_F(ChatUserTest, SuspensionAndRestoreFollowThePartners) {
    std::string user = Insert({{"name", "Ann"}});
    RawUser("active000001", "0", "i");
    RawUser("suspended001", "3", "i");
    Room("u1", "u", "0", {{user, "a"}, {"active000001", "a"}});
    Room("u2", "u", "0", {{user, "a"}, {"suspended001", "a"}});
    Room("t1", "t", "0", {{user, "a"}, {"active000001", "a"}});
    Room("g1", "g", "0", {{user, "a"}, {"active000001", "a"}});
    Room("u3", "u", "0", {{"active000001", "a"}, {"suspended001", "a"}});

    ChatIoUser u;
    // The second argument is the wish, "1" to suspend and "0" to restore, and not the state
    // itself, which is stored as 3. The partner's state doesn't matter on the way down, so u1 and
    // u2 are both suspended.
    ASSERT_EQ(u.SetSuspended(user.c_str(), "1"), 0);
    EXPECT_EQ(Query("SELECT user_state FROM TM_USER WHERE id = '" + user + "'"), "3");
    EXPECT_EQ(ChatStates(), "g1=0 t1=3 u1=3 u2=3 u3=0");
    EXPECT_EQ(OwnChatStates(), "0");

    // t1 and u1 come back because their partner is active. u2 stays at 3 for suspended001,
    // although this user is active again.
    ASSERT_EQ(u.SetSuspended(user.c_str(), "0"), 0);
    EXPECT_EQ(Query("SELECT user_state FROM TM_USER WHERE id = '" + user + "'"), "0");
    EXPECT_EQ(ChatStates(), "g1=0 t1=0 u1=0 u2=3 u3=0") << "back only where the partner is active";

    // A deleted user's chats stay suspended, whatever the restore asks.
    ChatIoUser d;
    ASSERT_EQ(d.DeleteUser(user.c_str(), nullptr), 0);
    EXPECT_EQ(ChatStates(), "g1=0 t1=3 u1=3 u2=3 u3=0");
    // The call answers 0 though it changes nothing: state 1 of a deleted user is not overwritten
    // with 0, and the rooms follow that state and not the request.
    ASSERT_EQ(u.SetSuspended(user.c_str(), "0"), 0);
    EXPECT_EQ(Query("SELECT user_state FROM TM_USER WHERE id = '" + user + "'"), "1");
    EXPECT_EQ(ChatStates(), "g1=0 t1=3 u1=3 u2=3 u3=0");
}

TEST_F(ChatUserTest, RestoreSetsTheMarkOnlyForAnActiveGuest) {
    std::string guest = Insert({{"name", "Gus"}, {"user_type", "g"}});
    Room("g1", "g", "0", {{guest, "a"}});
    ChatIoUser u;
    ASSERT_EQ(u.SetSuspended(guest.c_str(), "1"), 0);
    EXPECT_EQ(Marks(), "g1=0");
    ASSERT_EQ(u.SetSuspended(guest.c_str(), "0"), 0);
    EXPECT_EQ(Marks(), "g1=1");
    ChatIoUser d;
    ASSERT_EQ(d.DeleteUser(guest.c_str(), nullptr), 0);
    EXPECT_EQ(Marks(), "g1=0");
    ASSERT_EQ(u.SetSuspended(guest.c_str(), "0"), 0);
    EXPECT_EQ(Marks(), "g1=0") << "a deleted guest marks nothing";
}

TEST_F(ChatUserTest, LoadByLowerEmailPrefersActiveThenSuspendedThenTemporaryAndTheNewest) {
    const std::string mail = "mail@example.com";
    // The last argument is sequence_. The state is compared first and the number within it:
    // temporary001 has 50 and still comes after active000001 with 10, while active000002 with 20
    // comes before it. deleted00001 has the highest number, 99, and is not found at all. The mails
    // differ in case, in the rows and in the search.
    RawUser("other0000001", "0", "i", "other@example.com", 1);
    RawUser("temporary001", "4", "i", mail, 50);
    RawUser("suspended001", "3", "i", "Mail@Example.com", 40);
    RawUser("suspended002", "3", "i", mail, 45);
    RawUser("active000001", "0", "i", mail, 10);
    RawUser("active000002", "0", "i", "MAIL@example.com", 20);
    RawUser("deleted00001", "1", "i", mail, 99);
    struct Step {
        const char* retire;  // the user whose row is deleted before the load
        const char* found;
    };
    const Step steps[] = {
        {nullptr, "active000002"},        {"active000002", "active000001"}, {"active000001", "suspended002"},
        {"suspended002", "suspended001"}, {"suspended001", "temporary001"},
    };
    // The retirements add up, one more user per step, so the next in rank is found each time. The
    // record is filled with another user first, so an id or name left over from him would show.
    for (const Step& s : steps) {
        if (s.retire) {
            ASSERT_EQ(Db().Exec(std::string("UPDATE TM_USER SET user_state = '1' WHERE id = '") + s.retire + "'"),
                      "");
        }
        ChatIoUser u;
        ASSERT_EQ(u.LoadById("other0000001"), 0);
        ASSERT_EQ(u.LoadByLowerEmail("MAIL@EXAMPLE.com"), 0);
        EXPECT_STREQ(u.GetId(), s.found);
        EXPECT_EQ(std::string(u.Name().Get()), std::string("name of ") + s.found);
    }
    ASSERT_EQ(Db().Exec("UPDATE TM_USER SET user_state = '1' WHERE id = 'temporary001'"), "");
    ChatIoUser none;
    EXPECT_EQ(none.LoadByLowerEmail(mail.c_str()), -110);
}

TEST_F(ChatUserTest, LoadByLowerEmailLeavesNoKeyForTheLoadsAndWritesThatFollow) {
    RawUser("found0000001", "0", "i", "found@example.com", 1);
    RawUser("other0000001", "0", "i", "other@example.com", 2);
    ChatIoUser u;
    ASSERT_EQ(u.LoadByLowerEmail("FOUND@example.com"), 0);
    // The key holds the mail that was searched for. Left in the record, it could become part of
    // the conditions of later statements, and the load of another user by id would then find no
    // row that meets both.
    EXPECT_STREQ(u.ChatEmailKey().Get(), "");
    // Another user by id.
    ASSERT_EQ(u.LoadById("other0000001"), 0);
    EXPECT_STREQ(u.Name().Get(), "name of other0000001");

    // The found user's update is by id alone.
    ASSERT_EQ(u.LoadByLowerEmail("found@example.com"), 0);
    ASSERT_EQ(u.SetField("name", "renamed"), 0);
    // Emptied after the load, whose own select may search by LOWER(email_); the loop below is
    // about the statements of the update.
    Sent().clear();
    ASSERT_EQ(Finish(u.UpdateUser("found0000001", nullptr, nullptr, false)), 0);
    EXPECT_EQ(Column("found0000001", "name_"), "renamed");
    ASSERT_TRUE(WasSent("UPDATE TM_USER"));
    for (const std::string& s : Sent()) EXPECT_EQ(s.find("LOWER(email_)"), std::string::npos) << s;

    // Another user's delete.
    ASSERT_EQ(u.LoadByLowerEmail("found@example.com"), 0);
    ASSERT_EQ(Finish(u.DeleteUser("other0000001", nullptr)), 0);
    EXPECT_EQ(Column("other0000001", "user_state"), "1");
    EXPECT_EQ(Column("found0000001", "user_state"), "0");

    // A load that finds nobody leaves no key either.
    ChatIoUser none;
    EXPECT_EQ(none.LoadByLowerEmail("nobody@example.com"), -110);
    EXPECT_STREQ(none.ChatEmailKey().Get(), "");
    EXPECT_EQ(none.LoadById("found0000001"), 0);
}

TEST_F(ChatUserTest, ReusedObjectWritesNothingOfTheBotItHeld) {
    std::map<std::string, std::string> a = kBotFields;
    a["webhook_url"] = "https://hook.example/a";
    std::string botA = Insert(a);
    ASSERT_FALSE(botA.empty());
    ChatIoUser u;
    // The bot join makes the load fill BotDetail, so the record really holds bot A's key. The
    // ASSERT on the key confirms this before the record is cleared; otherwise there would be
    // nothing to carry over.
    u.SetBotJoin(true);
    ASSERT_EQ(u.LoadById(botA.c_str()), 0);
    ASSERT_STREQ(u.BotDetail().ChatgptApiKey().Get(), kApiKey);
    u.ClearFields();
    ASSERT_EQ(u.SetField("name", "Bot B"), 0);
    ASSERT_EQ(u.SetField("user_type", "b"), 0);
    // No tokens are asked for this time, so both token columns must stay null, and the cleared
    // record must not bring A's key, addresses or tokens into the row of B.
    ASSERT_EQ(Finish(u.InsertUser(nullptr, nullptr)), 0);
    std::string botB = u.GetId();
    ASSERT_NE(botB, botA);
    EXPECT_EQ(BotRow(botB), "1|i|0|0|null|null|null|gpt-3.5-turbo|0");
    EXPECT_EQ(Q("SELECT concat_ws('|', coalesce(access_token, 'null'), coalesce(webhook_access_token, 'null'))"
                " FROM TM_BOT_USER WHERE id = '" + botB + "'"),
              "null|null");
}

TEST_F(ChatUserTest, BotReadWithTheBotJoinIsUpdated) {
    std::string bot = Insert(kBotFields);
    // The counts are set to something other than the 0 of the insert, so an update that wrote
    // defaults would show: 3 and 5 have to pass through the record and come out again.
    ASSERT_EQ(Db().Exec("UPDATE TM_BOT_USER SET assign_room_count = 3, assign_contact_count = 5"), "");
    std::string token = Q("SELECT access_token FROM TM_BOT_USER");

    ChatIoUser u;
    u.SetBotJoin(true);
    Sent().clear();
    ASSERT_EQ(u.LoadById(bot.c_str()), 0);
    EXPECT_TRUE(qvtest::RecordingConnection::AnyStatementHas("FROM TM_USER a LEFT JOIN TM_BOT_USER b ON a.id=b.id"));
    EXPECT_TRUE(qvtest::RecordingConnection::AnyStatementHas("a.id='" + bot + "'"));
    EXPECT_STREQ(u.BotDetail().AssignContactCount().Get(), "5");
    EXPECT_STREQ(u.BotDetail().AccessToken().Get(), token.c_str());
    ASSERT_EQ(u.SetField("chatgpt_model", "gpt-4o"), 0);
    ASSERT_EQ(u.SetField("introduce", "I answer."), 0);
    ASSERT_EQ(Finish(u.UpdateUser(bot.c_str(), nullptr, nullptr, false)), 0);
    EXPECT_EQ(Column(bot, "introduce_"), "I answer.");
    EXPECT_EQ(BotRow(bot), "1|i|3|5|null|https://api.example/v1|" + std::string(kApiKey) + "|gpt-4o|0");
    EXPECT_EQ(Q("SELECT access_token FROM TM_BOT_USER"), token) << "kept: no new token was asked for";

    // Read without the join, the bot's counts are unknown: its row is left
    // alone.
    ChatIoUser plain;
    ASSERT_EQ(plain.LoadById(bot.c_str()), 0);
    ASSERT_EQ(plain.SetField("chatgpt_model", "other"), 0);
    // The call still answers 0, so a caller who changes a bot's setting without the join is not
    // told that it was left out.
    ASSERT_EQ(plain.UpdateUser(bot.c_str(), nullptr, nullptr, false), 0);
    EXPECT_EQ(Query("SELECT chatgpt_model FROM TM_BOT_USER"), "gpt-4o");
}

TEST_F(ChatUserTest, HiddenItems) {
    ChatIoUser u;
    EXPECT_STREQ(u.HiddenItem().Get(), "email,phone_number,birth_year");
    // SetField adds to the list and doesn't replace it, and a word that is already there is added
    // once more.
    ASSERT_EQ(u.SetField("hidden_item", "phone_number"), 0);
    EXPECT_STREQ(u.HiddenItem().Get(), "email,phone_number,birth_year,phone_number");
    struct Shown {
        const char* word;
        bool shown;
    };
    // Words are compared whole and with their case: "phone" is not hidden by "phone_number", nor
    // "Email" by "email".
    for (const Shown& s : {Shown{"email", false}, Shown{"birth_year", false}, Shown{"birthday", true},
                           Shown{"Email", true}, Shown{"", true}, Shown{"phone", true}}) {
        EXPECT_EQ(u.IsItemShown(s.word), s.shown) << s.word;
    }
    // A word outside the allowed set does more than fail: it empties the whole list, so items
    // hidden before are shown again.
    EXPECT_EQ(u.SetField("HIDDEN_ITEM", "photo"), -10007);
    EXPECT_STREQ(u.HiddenItem().Get(), "");
    EXPECT_TRUE(u.IsItemShown("email"));
    // Every allowed item once fits; the list may not grow past them joined.
    for (const char* w : {"birthday", "birth_year", "birthday_month_day", "gender", "url", "introduce", "email",
                          "phone_number"})
        ASSERT_EQ(u.SetField("hidden_item", w), 0) << w;
    // The eight words have 71 characters and are joined by seven commas, 78 together, built up
    // from the list emptied above. One more ",url" would make 82; it is refused with -62, and the
    // list is emptied again.
    EXPECT_EQ(u.SetField("hidden_item", "url"), -62);
    EXPECT_STREQ(u.HiddenItem().Get(), "");
}

TEST_F(ChatUserTest, DefaultIconUnderTheDocumentRoot) {
    ChatIoUser u;
    WQString url;
    // The user has no icon, so the default one is given. The document root already ends in a
    // slash, so the rest of the path follows it without another.
    EXPECT_EQ(u.GetThumbnailUrl(&url, true), 0);
    EXPECT_STREQ(url.Get(), "/srv/www/chat/themes/images/com/default_user.png");
}

TEST_F(ChatUserTest, OnlyATemporaryUsersRowIsRemoved) {
    RawUser("temporary001", "4", "i");
    RawUser("active000001", "0", "i");
    ChatIoUser u;
    // Delete takes the row out of the table, unlike DeleteUser, which keeps it with state 1. For
    // an active user it is refused and the row stays.
    EXPECT_EQ(u.Delete("temporary001"), 0);
    EXPECT_NE(u.Delete("active000001"), 0);
    EXPECT_EQ(Query("SELECT string_agg(id, ' ') FROM TM_USER"), "active000001");
}

TEST_F(ChatUserTest, TemporaryUserMustReceiveAPassword) {
    // A minimum of 8 characters is set for passwords, and "long-enough-1" meets it with 13.
    // Without a password the update of a user in state 4 fails with -1059.
    LoginSettings({{"pass_requisite_min", "8"}});
    RawUser("temporary001", "4", "i");
    ChatIoUser u;
    ASSERT_EQ(u.SetField("name", "Tom"), 0);
    EXPECT_EQ(Finish(u.UpdateUser("temporary001", nullptr, nullptr, false)), -1059);

    ChatIoUser given;
    ASSERT_EQ(given.SetField("name", "Tom"), 0);
    ASSERT_EQ(given.SetField("pass", "long-enough-1"), 0);
    ASSERT_EQ(given.UpdateUser("temporary001", nullptr, nullptr, false), 0);
    EXPECT_EQ(Query("SELECT count(*) FROM TTPR_PASS_CHANGE_LOG"), "0") << "the first password is no history";
    EXPECT_NE(Query("SELECT coalesce(pass_, 'null') FROM TM_USER WHERE id = 'temporary001'"), "null");
}

// A chat user read again holds no items (attachments off): a new icon
// replaces the stored attachment 1, one row and one file after the commit.
TEST_F(ChatUserTest, AnIconGivenToALoadedUserReplacesTheStoredOne) {
    qvtest::WriteFile(home_.path() + "/up/old.png", "old icon");
    qvtest::WriteFile(home_.path() + "/up/new.png", "new icon");
    ChatIoUser u;
    ASSERT_EQ(u.SetField("name", "Ann"), 0);
    ASSERT_EQ(u.AddFile((home_.path() + "/up/old.png").c_str(), "old.png", "image/png", -1), 0);
    ASSERT_EQ(Finish(u.InsertUser(nullptr, nullptr)), 0);
    const std::string id = u.GetId();
    const std::string icons = "SELECT string_agg(sid_attach || ':' || physical_name || ':' || logical_name, ',')"
                              " FROM TM_ATTACH_USER WHERE id = '" + id + "'";
    ASSERT_EQ(Q(icons), "1:attach00001.png:old.png");

    ChatIoUser loaded;
    ASSERT_EQ(loaded.LoadById(id.c_str()), 0);
    ASSERT_EQ(loaded.AddFile((home_.path() + "/up/new.png").c_str(), "new.png", "image/png", -1), 0);
    ASSERT_EQ(Finish(loaded.UpdateUser(id.c_str(), nullptr, nullptr, false)), 0);
    // The new file takes over the number and the stored name of the old one, so in the row just
    // the logical name changes. That the file itself was replaced shows in its content, checked
    // below.
    EXPECT_EQ(Q(icons), "1:attach00001.png:new.png");
    WQString dir;
    ASSERT_EQ(loaded.GetAttachDir(&dir), 0);
    EXPECT_EQ(qvtest::ListFiles(dir.Get()), std::vector<std::string>{"attach00001.png"});
    EXPECT_EQ(qvtest::ReadFile(std::string(dir.Get()) + "/attach00001.png"), "new icon");
}

// A write that fails in the chat user's own rows after the icon was saved
// is taken back whole: the stored icon keeps its file, as its row does.
TEST_F(ChatUserTest, AnUpdateThatFailsAfterItsIconKeepsTheStoredIcon) {
    qvtest::WriteFile(home_.path() + "/up/old.png", "old icon");
    qvtest::WriteFile(home_.path() + "/up/new.jpg", "new icon");
    ChatIoUser u;
    ASSERT_EQ(u.SetField("name", "Ann"), 0);
    ASSERT_EQ(u.AddFile((home_.path() + "/up/old.png").c_str(), "old.png", "image/png", -1), 0);
    ASSERT_EQ(Finish(u.InsertUser(nullptr, nullptr)), 0);
    const std::string id = u.GetId();
    // The bot row's statement, which follows the user's rows, is refused.
    ASSERT_EQ(Db().Exec("CREATE OR REPLACE FUNCTION qv_refuse() RETURNS trigger AS $$ BEGIN"
                        " RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql;"
                        "CREATE TRIGGER qv_refuse BEFORE DELETE ON TM_BOT_USER"
                        " FOR EACH STATEMENT EXECUTE FUNCTION qv_refuse()"),
              "");
    // This user is no bot, so the update sends a DELETE on TM_BOT_USER. The trigger works per
    // statement and fires although no row matches, which makes the update fail after the icon was
    // saved.
    ChatIoUser loaded;
    ASSERT_EQ(loaded.LoadById(id.c_str()), 0);
    ASSERT_EQ(loaded.AddFile((home_.path() + "/up/new.jpg").c_str(), "new.jpg", "image/jpeg", -1), 0);
    EXPECT_NE(loaded.UpdateUser(id.c_str(), nullptr, nullptr, false), 0);
    comDBRollback(0);
    // Has to go before the test ends: left in place, the trigger would refuse the DELETE FROM
    // TM_BOT_USER in the next SetUp on this database.
    ASSERT_EQ(Db().Exec("DROP TRIGGER qv_refuse ON TM_BOT_USER"), "");
    EXPECT_EQ(Q("SELECT physical_name FROM TM_ATTACH_USER WHERE id = '" + id + "'"), "attach00001.png");
    WQString dir;
    ASSERT_EQ(loaded.GetAttachDir(&dir), 0);
    EXPECT_EQ(qvtest::ListFiles(dir.Get()), std::vector<std::string>{"attach00001.png"});
    EXPECT_EQ(qvtest::ReadFile(std::string(dir.Get()) + "/attach00001.png"), "old icon");
}

// The icon is the attachment numbered 1; the helpers see the files they
// are for.
class IconHelper : public CXioAttachImageHelper {
public:
    explicit IconHelper(std::vector<std::string>* seen) : seen_(seen) {}
    // Notes the path and reports success, so the test can see which files came through and in what
    // order.
    int Process(const char* path) override {
        seen_->push_back(path);
        return 0;
    }
    int GetThumbnailSize(const char* /*path*/, double* size) override {
        *size = 0;
        return 0;
    }

private:
    std::vector<std::string>* seen_;
};

TEST(ChatUserIcon, TheNewIconIsAttachmentOne) {
    qvtest::DiagCapture diag;
    qvtest::TempDir dir;
    qvtest::WriteFile(dir / "first.png", "png 1");
    qvtest::WriteFile(dir / "second.png", "png 2");
    // Gives name and number of the items in list order, so one comparison covers their position as
    // well as their numbering.
    auto numbers = [](ChatIoUser& u) {
        std::string out;
        for (int i = 0; i < u.Attachments().Count(); ++i) {
            const CQ5Attach* a = u.Attachments().At(i);
            out += (out.empty() ? "" : " ") + std::string(a->logical_name.Get()) + "=" + a->number.Get();
        }
        return out;
    };

    ChatIoUser u;
    // The 5 here and the -1 in the next call make no difference: the new item gets number 1 both
    // times.
    ASSERT_EQ(u.AddFile((dir / "first.png").c_str(), "first.png", "image/png", 5), 0);
    EXPECT_EQ(numbers(u), "first.png=1");
    ASSERT_EQ(u.AddFile((dir / "second.png").c_str(), "second.png", "image/png", -1), 0);
    EXPECT_EQ(numbers(u), "second.png=1") << "replaced, not added";

    // Stored attachments without an icon: the new one goes first, those
    // numbered above 1 stay behind it.
    ChatIoUser v;
    CQ5Attachs& list = v.Attachments();
    ASSERT_EQ(list.Add("attach00002.png", "two.png", "image/png", nullptr, nullptr, nullptr, true, true), 0);
    ASSERT_EQ(list.Add("attach00003.png", "three.png", "image/png", nullptr, nullptr, nullptr, true, true), 0);
    // The numbers are set by hand so that 1 stays free: there is no icon to replace, and AddFile
    // has to put the new item in front.
    list.At(0)->number.SetInt(2);
    list.At(1)->number.SetInt(3);
    ASSERT_EQ(v.AddFile((dir / "first.png").c_str(), "first.png", "image/png", -1), 0);
    EXPECT_EQ(numbers(v), "first.png=1 two.png=2 three.png=3");

    // Item 2 goes to the icon helper; item 1 has no image helper here.
    std::vector<std::string> seen;
    EXPECT_FALSE(v.HasImageHelper());
    v.SetIconHelper(std::make_unique<IconHelper>(&seen));
    EXPECT_TRUE(v.HasImageHelper());
    ASSERT_EQ(v.Attachments().At(0)->physical_name.Set("attach00001.png"), 0);
    // The three calls answer 0 although a single file reaches the helper: an item that no helper
    // is set for is not an error.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v.StoreFile("/store/dir", i), 0) << i;
    EXPECT_EQ(seen, (std::vector<std::string>{"/store/dir/attach00002.png"}));
    EXPECT_EQ(v.StoreFile("/store/dir", 3), -99);
    EXPECT_EQ(v.StoreFile(nullptr, 0), -99);
    EXPECT_TRUE(diag.Logged("[ChatIoUser:811] cnt:[3] no:[3]"));
    v.ClearFields();
    EXPECT_FALSE(v.HasImageHelper()) << "clearing deletes the icon helper";
}

}  // namespace
