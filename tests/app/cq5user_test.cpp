// The user record: its form fields, the statements it builds, and against a
// real server its loads, insert, update, logical delete, suspension, group
// memberships and folders.
#include "app/cq5user.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/appcodes.h"
#include "app/cq5dbgroupseqgroupusers.h"
#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/q5comdb.h"
#include "data/q5data_db.h"
#include "data/q5objcodes.h"
#include "support/oneimagecases.h"
#include "support/storedform.h"
#include "support/userfixture.h"

namespace {

// The record without a database: the context answers the languages, time
// zones and words.
class UserFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The source of the pass phrase is global state, so TearDown takes it out again; otherwise
        // it would stay installed for tests that run later in the same process.
        comSetStoredPwdPassSource([]() -> const char* { return qvtest::kUserPassPhrase; });
        // This is the word that GetDisplayName falls back on when a record has no name.
        app_.SetWord("comdatanothing", "(no data)");
    }
    void TearDown() override { comSetStoredPwdPassSource(nullptr); }

    // The column items a write of the record would send, as name=value
    // ("$" marks a numbered parameter).
    static std::map<std::string, std::string> Items(CQ5User* user, int kind) {
        CQ5DataDB s;
        s.kind = kind;
        // The table is set before the columns are bound, and the kind before both, because the
        // columns of an insert and of an update differ.
        EXPECT_EQ(user->SetTable(&s), 0);
        EXPECT_EQ(user->BindColumns(&s), 0);
        std::map<std::string, std::string> out;
        // If no row was bound the walk starts at null and the map stays empty.
        const CQ5DataRow* row = s.GetRow(0);
        for (const DataItem* p = row ? row->items.First() : nullptr; p; p = p->Next())
            out[p->name] = (p->kind == kCondParam ? "$" : "") + p->value;
        return out;
    }

    qvtest::UserContext app_;
    qvtest::DiagCapture diag_;
};

TEST_F(UserFieldTest, FormFields) {
    // The accessor is a lambda without captures, which converts to the plain function pointer of
    // the struct, so one loop can check different members. Field names match in either case
    // ("Name", "DST"). Values are stored in one form: "all", "allgroups" and the root id all
    // become an empty main group, "1990/02/03" becomes "19900203", "EN_us" becomes "en_US" and
    // "on" becomes "60" minutes. A refused value leaves the member empty.
    const struct {
        const char* name;
        const char* value;
        int code;
        const CQ5String& (*member)(const CQ5User&);
        const char* stored;
    } cases[] = {
        {"Name", "Ann", 0, [](const CQ5User& u) -> const CQ5String& { return u.Name(); }, "Ann"},
        {"name", "", q5code::kRequired, [](const CQ5User& u) -> const CQ5String& { return u.Name(); }, ""},
        {"main_group", "all", 0, [](const CQ5User& u) -> const CQ5String& { return u.MainGroup(); }, ""},
        {"main_group", "allgroups", 0, [](const CQ5User& u) -> const CQ5String& { return u.MainGroup(); },
         ""},
        {"main_group", "000000000000", 0, [](const CQ5User& u) -> const CQ5String& { return u.MainGroup(); },
         ""},
        {"main_group", "g1", 0, [](const CQ5User& u) -> const CQ5String& { return u.MainGroup(); }, "g1"},
        {"level", "admin", 0, [](const CQ5User& u) -> const CQ5String& { return u.Level(); }, "1"},
        {"gender", "female", 0, [](const CQ5User& u) -> const CQ5String& { return u.Gender(); }, "f"},
        {"birthday", "1990/02/03", 0, [](const CQ5User& u) -> const CQ5String& { return u.Birthday(); },
         "19900203"},
        {"language_id", "EN_us", 0, [](const CQ5User& u) -> const CQ5String& { return u.LanguageId(); },
         "en_US"},
        {"language_id", "xx_XX", appcode::kUnknownLanguage,
         [](const CQ5User& u) -> const CQ5String& { return u.LanguageId(); }, ""},
        {"time_zone_id", "utc", 0, [](const CQ5User& u) -> const CQ5String& { return u.TimeZoneId(); },
         "UTC"},
        {"time_zone_id", "Mars", appcode::kUnknownTimeZone,
         [](const CQ5User& u) -> const CQ5String& { return u.TimeZoneId(); }, ""},
        {"DST", "on", 0, [](const CQ5User& u) -> const CQ5String& { return u.Dst(); }, "60"},
    };
    for (const auto& c : cases) {
        // A new record for each case, so that a refused value is seen to leave the member empty
        // and not merely as the case before had set it.
        CQ5User u;
        EXPECT_EQ(u.SetField(c.name, c.value), c.code) << c.name << "=" << c.value;
        EXPECT_STREQ(c.member(u).Get(), c.stored) << c.name << "=" << c.value;
    }
    CQ5User u;
    // An unknown field name and a null one have different codes.
    EXPECT_EQ(u.SetField("nickname", "x"), objcode::kUnknownField);
    EXPECT_EQ(u.SetField(nullptr, "x"), objcode::kMissing);
    // An empty group id is accepted and adds nothing, so the record still has no groups.
    EXPECT_EQ(u.SetField("assign_group", ""), 0);
    EXPECT_FALSE(u.HasGroups());
    EXPECT_EQ(u.SetField("assign_group", "g1"), 0);
    EXPECT_TRUE(u.HasGroups());
}

TEST_F(UserFieldTest, LoginIdAndItsCheckColumn) {
    CQ5User u;
    // The login id keeps its case while the check column takes the lower-case form. Uniqueness is
    // judged by the latter, which is why "ANN" collides with "ann" in the test of duplicates.
    ASSERT_EQ(u.SetField("login_id", "Bob.Smith"), 0);
    EXPECT_STREQ(u.LoginId().Get(), "Bob.Smith");
    EXPECT_STREQ(u.LoginIdCheck().Get(), "bob.smith");
    EXPECT_TRUE(u.IsLoginIdChanged());
    // A byte that a login id may not hold: the login id stays, the check
    // column is emptied.
    EXPECT_EQ(u.SetField("login_id", "bob/smith"), q5code::kUidRefused);
    EXPECT_STREQ(u.LoginId().Get(), "Bob.Smith");
    EXPECT_STREQ(u.LoginIdCheck().Get(), "");
}

TEST_F(UserFieldTest, PasswordLimits) {
    // Two limits apply. Up to 255 bytes there is a stored form. From 256 bytes the call fails, yet
    // the text is kept while it fits the member, and IsPasswordSet is true in spite of the error.
    // At 301 it no longer fits and nothing is kept. A caller therefore has to go by the code.
    const struct {
        size_t bytes;
        int code;
        bool set;
    } cases[] = {
        {255, 0, true},
        {256, appcode::kPasswordTooLong, true},   // no stored form for it
        {301, appcode::kPasswordTooLong, false},  // over the member's 300 characters
    };
    for (const auto& c : cases) {
        CQ5User u;
        const std::string pass(c.bytes, 'p');
        EXPECT_EQ(u.SetField("pass", pass.c_str()), c.code) << c.bytes;
        EXPECT_EQ(u.IsPasswordSet(), c.set) << c.bytes;
        // The member holds the given text exactly when the case expects it to be set; the
        // comparison itself is compared with the flag.
        EXPECT_EQ(std::string(u.Pass().Get()) == pass, c.set) << c.bytes;
    }
    // Every password above is a run of the letter p, so five of them in a row in a diagnostic line
    // would mean that a password was written out.
    EXPECT_FALSE(qvtest::DiagCapture::AnyLineHas("ppppp"));
}

// Without a usable stored-password pass phrase no password can be set, and
// the code says so: a short password is not "too long".
TEST_F(UserFieldTest, APasswordNeedsAUsablePassPhrase) {
    // The phrases of 15 and 17 bytes are both refused, so a phrase must have the right length and
    // not just a least one.
    const struct {
        const char* what;
        ComSecretSource source;
    } phrases[] = {
        {"none installed", nullptr},
        {"none configured", []() -> const char* { return nullptr; }},
        {"empty", []() -> const char* { return ""; }},
        {"15 bytes", []() -> const char* { return "0123456789abcde"; }},
        {"17 bytes", []() -> const char* { return "0123456789abcdef0"; }},
    };
    for (const auto& p : phrases) {
        // Each case installs its own source in place of the one from SetUp; TearDown removes the
        // last.
        comSetStoredPwdPassSource(p.source);
        CQ5User u;
        EXPECT_EQ(u.SetField("pass", "abc"), appcode::kStoredPwdPassUnusable) << p.what;
        // The length is judged before the pass phrase: 256 bytes are "too long" even where no
        // phrase is usable.
        EXPECT_EQ(u.SetField("pass", std::string(256, 'p').c_str()), appcode::kPasswordTooLong) << p.what;
        // The empty password needs no cipher.
        EXPECT_EQ(u.SetField("pass", ""), 0) << p.what;
    }
}

TEST_F(UserFieldTest, DisplayName) {
    CQ5User u;
    // Asking for the display name of a record without a name also writes the fallback word into
    // Name, as the next line shows. The order of the two lines matters: before the call the name
    // is empty.
    EXPECT_STREQ(u.GetDisplayName(), "(no data)");
    EXPECT_STREQ(u.Name().Get(), "(no data)");
    CQ5User named;
    ASSERT_EQ(named.SetField("name", "Ann"), 0);
    EXPECT_STREQ(named.GetDisplayName(), "Ann");
}

// What BindColumns writes: the stored password only as a parameter, the
// placeholder not at all, a new password clearing the failure counter.
TEST_F(UserFieldTest, ColumnsOfAWrite) {
    CQ5User u;
    ASSERT_EQ(u.SetField("name", "Ann"), 0);
    ASSERT_EQ(u.SetField("DST", "on"), 0);
    ASSERT_EQ(u.SetField("pass", "Secret#123"), 0);
    // An insert takes the next sequence number and sends the stored password as a parameter, shown
    // by the "$" that Items puts in front.
    auto items = Items(&u, kStmtInsert);
    EXPECT_EQ(items["pass_"], "$H0a9GTYfPt4y6fHISJNd4Q");
    EXPECT_EQ(items["login_failures"], "");
    EXPECT_EQ(items["login_fail_time"], "");
    EXPECT_EQ(items["DST_"], "60");
    EXPECT_EQ(items["sequence_"], "NEXTVAL('TM_USER_SEQ')");
    // The column is asked for with count, because operator[] on the map would add the missing key.
    // It is absent because this record was not told to maintain email_check; MailUser below is.
    EXPECT_EQ(items.count("email_check"), 0u);

    // The placeholder stands for "password unchanged". The update must then leave out both the
    // password and the reset of the failure counter, or saving a form without a new password would
    // overwrite the one and clear the other.
    ASSERT_EQ(u.SetField("pass", CQ5User::kPasswordPlaceholder), 0);
    ASSERT_EQ(u.SetField("DST", ""), 0);
    items = Items(&u, kStmtUpdate);
    EXPECT_EQ(items.count("pass_"), 0u);
    EXPECT_EQ(items.count("login_failures"), 0u);
    EXPECT_EQ(items.count("sequence_"), 0u);
    EXPECT_EQ(items["DST_"], "");

    // The built UPDATE holds the marker, the parameter list the stored form.
    ASSERT_EQ(u.SetField("pass", "Secret#123"), 0);
    CQ5DataDB s;
    s.kind = kStmtUpdate;
    ASSERT_EQ(u.SetTable(&s), 0);
    ASSERT_EQ(u.BindColumns(&s), 0);
    Q5SqlParams params;
    // The password is the only parameter of this statement, so its marker is $1 and the list has
    // one entry. The text is searched for the stored form to make certain that it travels beside
    // the statement and not in it.
    auto sql = q5sqlMakeUpdate(s.table.Get(), &s.GetRow(0)->items, nullptr, nullptr, &s.eqList, nullptr,
                               nullptr, nullptr, nullptr, params);
    ASSERT_TRUE(sql);
    EXPECT_EQ(sql->find("H0a9GTYfPt4y6fHISJNd4Q"), std::string::npos) << *sql;
    EXPECT_NE(sql->find("pass_=$1"), std::string::npos) << *sql;
    ASSERT_EQ(params.size(), 1u);
    EXPECT_STREQ(params[0], "H0a9GTYfPt4y6fHISJNd4Q");
}

// The SELECT texts: by id alone, joined with the main group, by login key.
TEST_F(UserFieldTest, SelectTexts) {
    // A short record names its columns, a full one takes them all, and the join adds the name and
    // code of the main group. The quotes of the login key are doubled, so the whole of it stays
    // one string value. A read by login key also asks for user_state 0, which the text for an id
    // does not.
    const struct {
        bool join;
        bool full;
        const char* loginKey;
        const char* sql;
    } cases[] = {
        {false, true, nullptr, "SELECT * FROM TM_USER WHERE id='u1'"},
        {false, false, nullptr,
         "SELECT "
         "id,name_,other_name,level_,main_group,time_zone_id,language_id,DST_,user_state,login_failures,"
         "login_fail_time FROM TM_USER WHERE id='u1'"},
        {true, false, nullptr,
         "SELECT "
         "a.id,a.name_,a.other_name,a.level_,a.main_group,a.time_zone_id,a.language_id,a.DST_,user_state,"
         "a.login_failures,a.login_fail_time,a.pass_,a.email_,a.pwdmoddate,b.name_ as GROUPNAME,"
         "b.organization_code FROM TM_USER AS a LEFT OUTER JOIN TM_GROUP AS b ON a.main_group=b.id WHERE "
         "a.id='u1'"},
        {false, true, "x' OR '1'='1",
         "SELECT * FROM TM_USER WHERE login_id='x'' OR ''1''=''1' AND user_state='0'"},
    };
    for (const auto& c : cases) {
        CQ5User u;
        u.SetJoinGroup(c.join);
        u.SetFullRecord(c.full);
        if (c.loginKey) {
            ASSERT_EQ(u.LoginKey().Set(c.loginKey), 0);
        }
        // The id is set in the login-key case too. The expected text shows no id condition there:
        // the key takes its place.
        ASSERT_EQ(u.SetId("u1"), 0);
        CQ5DataDB s;
        ASSERT_EQ(u.SelectColumns(&s), 0);
        ASSERT_EQ(u.SetTable(&s), 0);
        ASSERT_EQ(u.SetWhere(&s), 0);
        // The id is bound only when the record is read by id.
        if (!c.loginKey) {
            ASSERT_EQ(u.BindKey(&s, &u.IdValue()), 0);
        }
        ASSERT_EQ(s.BuildSelect(), 0);
        EXPECT_EQ(s.sqlText, c.sql);
    }
    // Without id and key no statement can be made.
    CQ5User none;
    CQ5DataDB s;
    // With neither id nor key the WHERE is refused, since a statement without it would address
    // every user.
    EXPECT_EQ(none.SetWhere(&s), appcode::kNoUserAddress);
}

class UserTest : public qvtest::UserDbTest {
protected:
    // A user record that maintains email_check.
    class MailUser : public CQ5User {
    public:
        // Set in the constructor, so that each record a test makes from this class maintains the
        // column, on insert, update and delete alike.
        MailUser() { SetUseEmailCheck(true); }
    };

    // Sets the fields of a user record.
    static void Fill(CQ5User* u, const std::map<std::string, std::string>& fields) {
        // The map sets each field once and in the order of the names. A user with two groups
        // therefore cannot be filled this way; such a test calls SetField for each group.
        for (const auto& f : fields) ASSERT_EQ(u->SetField(f.first.c_str(), f.second.c_str()), 0) << f.first;
    }

    // The upload directory "<home>/up" with "old.png" ("old image") and the
    // given upload; then the user Ann inserted and committed with old.png as
    // her image. Her id into *id, her attachment directory into *dir.
    void InsertUserWithImage(const std::string& upload, std::string* id, WQString* dir) {
        const std::string up = home_.path() + "/up";
        std::filesystem::create_directories(up);
        // The contents differ so that a test can tell which image lies under a stored name, even
        // where both have the same name.
        qvtest::WriteFile(up + "/old.png", "old image");
        qvtest::WriteFile(up + "/" + upload, "new image");
        CQ5User u;
        Fill(&u, {{"name", "Ann"}, {"login_id", "ann"}});
        // The file is added to the record before the insert, which stores the image together with
        // the user.
        ASSERT_EQ(u.AddFile((up + "/old.png").c_str(), "old.png", "image/png", -1), 0);
        ASSERT_EQ(u.InsertUser(nullptr, nullptr), 0);
        // The commit makes the first image permanent; what a test does next can be rolled back
        // without losing it.
        ASSERT_EQ(comDBCommit(), 0);
        *id = u.GetId();
        ASSERT_EQ(u.GetAttachDir(dir), 0);
    }
};

TEST_F(UserTest, InsertWritesTheDerivedColumnsAndTheRootMembership) {
    CQ5User u;
    Fill(&u, {{"name", "Ann"}, {"login_id", "Ann.Lee"}});
    // The two null arguments mean that no retyped password is compared and that there is no
    // operator whose level would be checked.
    ASSERT_EQ(u.InsertUser(nullptr, nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    const std::string id = u.GetId();
    ASSERT_EQ(id.size(), 12u);
    EXPECT_EQ(Column(id, "login_id") + " " + Column(id, "login_id_check"), "Ann.Lee ann.lee");
    // Column gives the word "null" for an SQL NULL, so a column never given is told from an empty
    // one. The new user is active, which is state 0.
    EXPECT_EQ(Column(id, "pass_") + " " + Column(id, "DST_") + " " + Column(id, "user_state"), "null null 0");
    EXPECT_EQ(Q("SELECT (sequence_ > 0 AND created_time ~ '^[0-9]{14}$' AND updated_time = created_time AND"
                " pwdmoddate = created_time)::text FROM TM_USER WHERE id = '" +
                id + "'"),
              "true");
    // No group was assigned, so the root takes him in, by the same rule that the membership tests
    // check.
    EXPECT_EQ(GroupsOf(id), "000000000000");

    // Without login id the check column is "*" + the id.
    const std::string anon = NewUser({{"name", "Nobody"}});
    EXPECT_EQ(Column(anon, "login_id_check"), "*" + anon);
    // No name, no row.
    CQ5User unnamed;
    EXPECT_EQ(unnamed.InsertUser(nullptr, nullptr), q5code::kRequired);
    // A retype that differs refuses before anything is sent.
    CQ5User typo;
    Fill(&typo, {{"name", "Typo"}, {"pass", "abc"}});
    // The list of sent statements is emptied after the record is filled, so that what it holds
    // later comes from the insert alone.
    Sent().clear();
    EXPECT_EQ(typo.InsertUser("abd", nullptr), appcode::kRetypeDiffers);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(UserTest, InsertWithAMainGroupOutsideItsGroupsAddsIt) {
    AddGroup("g1", "001", "Sales");
    CQ5User u;
    // The user names g1 as main group but is assigned to no group. The insert makes him a member
    // of g1, and so the root membership of a user without groups is not written. An update treats
    // this case differently: it drops the main group.
    Fill(&u, {{"name", "Ann"}, {"main_group", "g1"}});
    ASSERT_EQ(u.InsertUser(nullptr, nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Column(u.GetId(), "main_group"), "g1");
    EXPECT_EQ(GroupsOf(u.GetId()), "g1");
}

TEST_F(UserTest, Duplicates) {
    NewUser({{"name", "Ann"}, {"login_id", "ann"}});
    CQ5User again;
    // The login id differs in case only; the lower-cased check column makes it the same.
    Fill(&again, {{"name", "Ann 2"}, {"login_id", "ANN"}});
    EXPECT_EQ(again.InsertUser(nullptr, nullptr), appcode::kLoginIdTaken);
    // The refused insert leaves a transaction open, which has to be ended before the next user is
    // written.
    comDBRollback(0);

    // With the e-mail kept unique, the reissue switch tells what is taken.
    MailUser first;
    Fill(&first, {{"name", "Bea"}, {"login_id", "bea"}, {"email", "Bea@Example.com"}});
    ASSERT_EQ(first.InsertUser(nullptr, nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Column(first.GetId(), "email_check"), "bea@example.com");
    MailUser second;
    Fill(&second, {{"name", "Cid"}, {"login_id", "cid"}, {"email", "cid@example.com"}});
    ASSERT_EQ(second.InsertUser(nullptr, nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    // The record tells what the edit changed: the user is loaded, then
    // given the taken values.
    const struct {
        // SQL text again, with quotes, so that NULL can be given. With the switch at 1 the code
        // tells whether the e-mail, the login id or both are taken. With 0 or NULL a taken address
        // is reported as a taken login id.
        const char* reissue;
        std::map<std::string, std::string> fields;
        int code;
    } cases[] = {
        {"'1'", {{"email", "BEA@example.com"}}, appcode::kEmailTaken},
        {"'1'", {{"email", "bea@example.com"}, {"login_id", "Bea"}}, appcode::kLoginIdAndEmailTaken},
        {"'1'", {{"login_id", "bea"}}, appcode::kLoginIdTaken},
        {"'0'", {{"email", "bea@example.com"}}, appcode::kLoginIdTaken},
        {"NULL", {{"email", "bea@example.com"}}, appcode::kLoginIdTaken},
    };
    for (const auto& c : cases) {
        LoginSettings({{"allow_reissue_pass", c.reissue}});
        MailUser u;
        // Loading first gives the record the stored values to compare with; the fields filled in
        // afterwards are then known as changed.
        ASSERT_EQ(u.LoadById(second.GetId()), 0);
        Fill(&u, c.fields);
        EXPECT_EQ(u.UpdateUser(second.GetId(), nullptr, nullptr, false), c.code) << c.reissue;
        comDBRollback(0);
    }
    // The context now has no login settings at all. The same kind of collision, the login id
    // "bea", ends in kMissing and not in one of the codes for a taken value.
    app_->noLoginSettings = true;
    MailUser u;
    Fill(&u, {{"name", "Bea 3"}, {"login_id", "bea"}});
    EXPECT_EQ(u.InsertUser(nullptr, nullptr), objcode::kMissing);
}

// The user keeps one image, attachment 1. A user read again holds no items
// (attachments off): a new image replaces the stored one, so the row and
// the file agree after the commit, one of each.
// Only an administrator, or no operator at all (the suite's own set-up),
// creates users; no form record makes a plain user one, nor does an
// operator record that holds nobody.
TEST_F(UserTest, OnlyAnAdministratorOrNoOperatorCreatesUsers) {
    const std::string plain = NewUser({{"name", "Pat"}, {"login_id", "pat"}, {"level", "0"}});
    const std::string boss = NewUser({{"name", "Boss"}, {"login_id", "boss"}, {"level", "1"}});
    // nobodyOp stays empty, without id or level. nobodyAdminOp gets an administrator's level but
    // no id, so a level alone must not be enough.
    CQ5User patOp, bossOp, nobodyOp, nobodyAdminOp;
    ASSERT_EQ(patOp.LoadById(plain.c_str()), 0);
    ASSERT_EQ(bossOp.LoadById(boss.c_str()), 0);
    ASSERT_EQ(nobodyAdminOp.SetField("level", "1"), 0);

    // The ways in which the record to insert may come about: new, read from the operator's row, or
    // merely given his id. The last two would show if the insert took the record's own id for
    // permission to act on oneself.
    enum Form { kFresh, kLoadedFromOperator, kGivenOperatorsId };
    const struct {
        const char* what;
        CQ5User* op;
        Form form;
        int code;
    } cases[] = {
        {"a plain user, a fresh form", &patOp, kFresh, appcode::kLevelRefused},
        {"a plain user, a form loaded from him", &patOp, kLoadedFromOperator, appcode::kLevelRefused},
        {"a plain user, a form given his id", &patOp, kGivenOperatorsId, appcode::kLevelRefused},
        {"an operator record of nobody", &nobodyOp, kFresh, appcode::kLevelRefused},
        {"an administrator's level without a user", &nobodyAdminOp, kFresh, appcode::kLevelRefused},
        {"an administrator", &bossOp, kFresh, 0},
        {"an administrator, a form loaded from him", &bossOp, kLoadedFromOperator, 0},
        {"no operator", nullptr, kFresh, 0},
    };
    // Counts the users created and also makes their login ids. A refused insert does not raise it,
    // so the next case tries the same id: the five refusals all use "new1", and the three that
    // succeed then take new1, new2 and new3.
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CQ5User u;
        if (c.form == kLoadedFromOperator) {
            ASSERT_EQ(u.LoadById(c.op->GetId()), 0);
        } else if (c.form == kGivenOperatorsId) {
            ASSERT_EQ(u.SetId(c.op->GetId()), 0);
        }
        const std::string login = "new" + std::to_string(made + 1);
        // The new user is to be an administrator, so a wrongly accepted insert would hand a plain
        // user that level. The fields also overwrite those read from the operator.
        Fill(&u, {{"name", "New"}, {"login_id", login}, {"level", "1"}});
        EXPECT_EQ(u.InsertUser(nullptr, c.op), c.code);
        if (c.code == 0) {
            ASSERT_EQ(comDBCommit(), 0);
            ++made;
            EXPECT_EQ(Q("SELECT level_ FROM TM_USER WHERE login_id = '" + login + "'"), "1");
        } else {
            comDBRollback(0);
            EXPECT_EQ(Q("SELECT count(*) FROM TM_USER WHERE login_id = '" + login + "'"), "0");
        }
    }
    // Pat and Boss plus the three created make five.
    EXPECT_EQ(Q("SELECT count(*) FROM TM_USER"), std::to_string(2 + made));
    EXPECT_EQ(Column(plain, "name_"), "Pat") << "no form changed the operator's row";
}

// The e-mail key of a user without e-mail ("*" + his id) is no e-mail and
// finds nobody; nor does an empty one. No statement is sent for either.
TEST_F(UserTest, AnEmailKeyThatIsNoEmailFindsNobody) {
    MailUser none;
    Fill(&none, {{"name", "Ann"}, {"login_id", "ann"}});
    ASSERT_EQ(none.InsertUser(nullptr, nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    const std::string id = none.GetId();
    // The key tried below really is in the table. A statement sent with it would find this user,
    // so the refusal has to come before any statement.
    ASSERT_EQ(Column(id, "email_check"), "*" + id);
    MailUser mail;
    Fill(&mail, {{"name", "Bob"}, {"login_id", "bob"}, {"email", "bob@example.com"}});
    ASSERT_EQ(mail.InsertUser(nullptr, nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);

    // A key that starts with the star is a bad value, even the star alone. An empty key is
    // reported as missing.
    const struct {
        std::string key;
        int code;
    } cases[] = {
        {"*" + id, q5code::kBadValue},
        {"*", q5code::kBadValue},
        {"", q5code::kRequired},
    };
    for (const auto& c : cases) {
        CQ5User u;
        Sent().clear();
        EXPECT_EQ(u.LoadByEmail(c.key.c_str()), c.code) << c.key;
        EXPECT_TRUE(Sent().empty()) << c.key;
        EXPECT_FALSE(u.IsValid()) << c.key;
        // A refused key must not stay in the record, or a later load would use it.
        EXPECT_STREQ(u.EmailKey().Get(), "") << c.key;
    }
    CQ5User u;
    EXPECT_EQ(u.LoadByEmail(nullptr), q5code::kRequired);
    // After the refusals, a proper address in another case still finds its user.
    ASSERT_EQ(u.LoadByEmail("BOB@example.com"), 0);
    EXPECT_STREQ(u.GetId(), mail.GetId());
}

// A user inserted without a password has none to match: no given text, the
// empty one included, is his password. The insert itself stays allowed, a
// minimum length notwithstanding: the password is set later.
TEST_F(UserTest, AUserWithoutPasswordAcceptsNone) {
    // The minimum length of 8 is in force while the next line inserts a user with no password.
    LoginSettings({{"pass_requisite_min", "8"}});
    const std::string id = NewUser({{"name", "Ann"}, {"login_id", "ann"}});
    ASSERT_EQ(Column(id, "pass_"), "null");
    // The second user has an empty string as stored password, written by SQL directly. The loop
    // checks him beside the user whose column is NULL.
    ASSERT_EQ(Db().Exec("INSERT INTO TM_USER (id, name_, login_id_check, pass_, user_state) VALUES"
                        " ('emptypass000', 'Eve', '*emptypass000', '', '0')"),
              "");
    for (const std::string& who : {id, std::string("emptypass000")}) {
        CQ5User u;
        u.SetFullRecord(true);
        ASSERT_EQ(u.LoadById(who.c_str()), 0) << who;
        EXPECT_FALSE(u.CheckPassword("")) << who;
        EXPECT_FALSE(u.CheckPassword(nullptr)) << who;
        EXPECT_FALSE(u.CheckPassword("x")) << who;
    }
    // Nor does an empty password given as new.
    CQ5User given;
    // This record was never saved. An empty password given to it must not match an empty text
    // either.
    ASSERT_EQ(given.SetField("pass", ""), 0);
    EXPECT_FALSE(given.CheckPassword(""));
}

// A stored form whose deciphered bytes hold a zero byte (a damaged row, or
// one enciphered under another pass phrase) or that deciphers to nothing
// accepts no password, the text before the zero least of all; a sound one
// accepts exactly its own.
TEST_F(UserTest, AStoredFormThatIsNoPasswordAcceptsNothing) {
    // The lengths 11 and 10 are given because a string made from the literal alone would end at
    // its zero byte. A null "accepted" marks a row that takes no password at all.
    const struct {
        const char* id;
        std::string bytes;
        std::vector<const char*> refused;
        const char* accepted;
    } rows[] = {
        {"zerofirst001", std::string("\0Secret#123", 11), {"", nullptr, "Secret#123"}, nullptr},
        {"zeroinside01", std::string("abc\0Secret", 10), {"abc", ""}, nullptr},
        {"nothing00001", "", {"", nullptr}, nullptr},
        {"soundone0001", "Secret#123", {"", "Secret#12", "Secret#1234", "secret#123"}, "Secret#123"},
    };
    for (const auto& row : rows) {
        const std::string id = row.id;
        // The bytes are enciphered under the pass phrase in use, so deciphering itself succeeds
        // and only the resulting bytes decide. SetField could not make such rows, as its text ends
        // at the first zero.
        const std::string stored = qvtest::StoredFormOfBytes(qvtest::kUserPassPhrase, row.bytes);
        ASSERT_FALSE(stored.empty()) << id;
        ASSERT_EQ(Db().Exec("INSERT INTO TM_USER (id, name_, login_id_check, pass_, user_state) VALUES ('" + id +
                            "', 'User', '*" + id + "', '" + stored + "', '0')"),
                  "");
        CQ5User u;
        u.SetFullRecord(true);
        ASSERT_EQ(u.LoadById(id.c_str()), 0) << id;
        // For the row "abc", zero, "Secret" the text "abc" is the telling one: a comparison that
        // stopped at the zero byte would accept it. For the sound row the near misses are one
        // character short, one too long and one in another case.
        for (const char* given : row.refused) EXPECT_FALSE(u.CheckPassword(given)) << id << " [" << (given ? given : "null") << "]";
        if (row.accepted) {
            EXPECT_TRUE(u.CheckPassword(row.accepted)) << id;
            CQ5String plain;
            ASSERT_EQ(u.GetPlainPassword(&plain), 0) << id;
            EXPECT_STREQ(plain.Get(), row.accepted);
        } else {
            CQ5String plain;
            // Where the deciphered bytes are no password, the plain text stays empty and the call
            // fails, so no caller gets a part of it.
            EXPECT_EQ(u.GetPlainPassword(&plain), objcode::kNoMemory) << id;
            EXPECT_STREQ(plain.Get(), "") << id;
        }
    }
}

// Login ids that differ only by blanks at their ends would be two users
// that look alike: such an id is refused, a new one or one changed to it.
// An id already stored so keeps working: its login, its updates and its
// password change.
TEST_F(UserTest, LoginIdsWithBlanksAtTheEndsAreRefused) {
    const std::string taken = NewUser({{"name", "Ann"}, {"login_id", "user01"}});
    // Blanks are tried behind, in front and on both sides. No "user02" exists, so its refusals
    // come from the blanks and not from a taken id.
    for (const char* login : {"user01 ", " user01", "user02 ", "  user02  "}) {
        CQ5User u;
        Fill(&u, {{"name", "Look-alike"}, {"login_id", login}});
        EXPECT_EQ(u.InsertUser(nullptr, nullptr), q5code::kUidRefused) << "[" << login << "]";
        comDBRollback(0);
    }
    EXPECT_EQ(Q("SELECT count(*) FROM TM_USER"), "1");
    // An inner blank is as before.
    const std::string inner = NewUser({{"name", "Bea"}, {"login_id", "user 03"}});
    EXPECT_EQ(Column(inner, "login_id_check"), "user 03");
    CQ5User moved;
    // An update that changes a stored id to one with a blank is refused as an insert is, and the
    // row keeps "user01".
    Fill(&moved, {{"name", "Ann"}, {"login_id", "user01 "}});
    EXPECT_EQ(moved.UpdateUser(taken.c_str(), nullptr, nullptr, false), q5code::kUidRefused);
    comDBRollback(0);
    EXPECT_EQ(Column(taken, "login_id"), "user01");

    // The row is written by SQL because InsertUser would refuse this id.
    ASSERT_EQ(Db().Exec("INSERT INTO TM_USER (id, name_, login_id, login_id_check, user_state) VALUES"
                        " ('oldblank0001', 'Old', 'old01 ', 'old01 ', '0')"),
              "");
    CQ5User login;
    // The login key is used as typed, the blank at its end included; trimmed, it would not find
    // this row.
    ASSERT_EQ(login.LoginKey().Set("old01 "), 0);
    ASSERT_EQ(login.Load(), 0);
    EXPECT_STREQ(login.GetId(), "oldblank0001");
    CQ5User kept;
    // The update repeats the stored login id. Since it does not change, the rule for new ids is
    // not applied.
    Fill(&kept, {{"name", "Old Timer"}, {"login_id", "old01 "}});
    ASSERT_EQ(kept.UpdateUser("oldblank0001", nullptr, nullptr, false), 0);
    ASSERT_EQ(comDBCommit(), 0);
    CQ5User change;
    ASSERT_EQ(change.ChangePassword("oldblank0001", "New#1", "New#1"), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Column("oldblank0001", "name_") + "|" + Column("oldblank0001", "login_id") + "|" +
                  Column("oldblank0001", "login_id_check"),
              "Old Timer|old01 |old01 ");
}

TEST_F(UserTest, AnImageGivenToALoadedUserReplacesTheStoredOne) {
    namespace fs = std::filesystem;
    const std::string up = home_.path() + "/up";
    std::string id;
    WQString dir;
    // An ASSERT that fails inside the helper ends only the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(InsertUserWithImage("new.jpg", &id, &dir));
    // Number, stored name and given name of each image in one text. A second row would show as
    // another part after a comma, so the comparison also proves that there is just one.
    const std::string icons = "SELECT string_agg(sid_attach || ':' || physical_name || ':' || logical_name, ',')"
                              " FROM TM_ATTACH_USER WHERE id = '" + id + "'";
    // The stored file name is made from the attachment number and keeps only the extension of the
    // upload.
    ASSERT_EQ(Q(icons), "1:attach00001.png:old.png");

    CQ5User loaded;
    ASSERT_EQ(loaded.LoadById(id.c_str()), 0);
    // The record does not know of the stored image, so the update has to find and replace it by
    // itself.
    EXPECT_EQ(loaded.Attachments().Count(), 0) << "read with attachments off";
    ASSERT_EQ(loaded.AddFile((up + "/new.jpg").c_str(), "new.jpg", "image/jpeg", -1), 0);
    ASSERT_EQ(loaded.UpdateUser(id.c_str(), nullptr, nullptr, false), 0);
    ASSERT_EQ(comDBCommit(), 0);
    // The new image takes number 1 again. Its extension differs, so the file name changes to
    // attach00001.jpg, and the old .png has to be removed separately.
    EXPECT_EQ(Q(icons), "1:attach00001.jpg:new.jpg");
    std::string names;
    // All names in the directory are joined; a left-over attach00001.png would show up here.
    for (const auto& e : fs::directory_iterator(dir.Get())) names += e.path().filename().string() + " ";
    EXPECT_EQ(names, "attach00001.jpg ");
    EXPECT_EQ(qvtest::ReadFile(std::string(dir.Get()) + "/attach00001.jpg"), "new image");
}

// A duplicate key among the attachment rows is a failure of the image, not
// a login id that is taken; the stored image stays as it was.
TEST_F(UserTest, AnImageRowRefusedIsNoTakenLoginId) {
    const std::string up = home_.path() + "/up";
    std::string id;
    WQString dir;
    // The new upload has the extension of the old one, so both would be stored as attach00001.png.
    // Only the contents can show whether the old file survived.
    ASSERT_NO_FATAL_FAILURE(InsertUserWithImage("new.png", &id, &dir));
    // The server answers the image's row with a duplicate key.
    ASSERT_EQ(Db().Exec("CREATE OR REPLACE FUNCTION qv_dup() RETURNS trigger AS $$ BEGIN"
                        " RAISE unique_violation USING MESSAGE = 'duplicate key'; END $$ LANGUAGE plpgsql;"
                        "CREATE TRIGGER qv_dup BEFORE INSERT OR UPDATE ON TM_ATTACH_USER"
                        " FOR EACH ROW EXECUTE FUNCTION qv_dup()"),
              "");
    CQ5User loaded;
    ASSERT_EQ(loaded.LoadById(id.c_str()), 0);
    ASSERT_EQ(loaded.AddFile((up + "/new.png").c_str(), "new.png", "image/png", -1), 0);
    // The user's own row and the image row can both fail with a duplicate key. The code has to
    // tell them apart: this one is kDuplicate and not kLoginIdTaken.
    EXPECT_EQ(loaded.UpdateUser(id.c_str(), nullptr, nullptr, false), objcode::kDuplicate);
    // Database and directory are looked at only after the rollback, when the stored image must be
    // in place again.
    comDBRollback(0);
    ASSERT_EQ(Db().Exec("DROP TRIGGER qv_dup ON TM_ATTACH_USER"), "");
    EXPECT_EQ(qvtest::ReadFile(std::string(dir.Get()) + "/attach00001.png"), "old image");
    EXPECT_EQ(Q("SELECT count(*) FROM TM_ATTACH_USER WHERE id = '" + id + "'"), "1");
}

// A write that fails after its image was saved (here: in the memberships,
// which follow the user's own rows) is taken back whole: the stored image
// keeps its file, as its row does.
TEST_F(UserTest, AnUpdateThatFailsAfterItsImageKeepsTheStoredImage) {
    const std::string up = home_.path() + "/up";
    std::string id;
    WQString dir;
    // Here the extensions differ, so the new image would be a second file beside the old one. That
    // is why the file list is checked below and not only the contents.
    ASSERT_NO_FATAL_FAILURE(InsertUserWithImage("new.jpg", &id, &dir));
    AddGroup("g1", "001", "Sales");
    // The trigger refuses each new membership. The image is saved before the memberships are
    // written, so the failure comes when the new file already exists.
    ASSERT_EQ(Db().Exec("CREATE OR REPLACE FUNCTION qv_refuse() RETURNS trigger AS $$ BEGIN"
                        " RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql;"
                        "CREATE TRIGGER qv_refuse BEFORE INSERT ON TM_GROUP_USER"
                        " FOR EACH ROW EXECUTE FUNCTION qv_refuse()"),
              "");
    CQ5User loaded;
    ASSERT_EQ(loaded.LoadById(id.c_str()), 0);
    ASSERT_EQ(loaded.AddFile((up + "/new.jpg").c_str(), "new.jpg", "image/jpeg", -1), 0);
    // A group not yet assigned, together with the last argument true in the update, makes the
    // update insert a membership and so run into the trigger.
    ASSERT_EQ(loaded.SetField("assign_group", "g1"), 0);
    EXPECT_NE(loaded.UpdateUser(id.c_str(), nullptr, nullptr, true), 0);
    comDBRollback(0);
    ASSERT_EQ(Db().Exec("DROP TRIGGER qv_refuse ON TM_GROUP_USER"), "");
    EXPECT_EQ(Q("SELECT physical_name FROM TM_ATTACH_USER WHERE id = '" + id + "'"), "attach00001.png");
    // Exactly one file may be left: the new one has to be gone and the old one still there.
    EXPECT_EQ(qvtest::ListFiles(dir.Get()), std::vector<std::string>{"attach00001.png"});
    EXPECT_EQ(qvtest::ReadFile(std::string(dir.Get()) + "/attach00001.png"), "old image");
}

// The image follows the user's transaction: a failed commit, a rollback or a
// session ended before the commit leaves the stored image as its row names
// it; a commit leaves only the new image.
TEST_F(UserTest, TheImageFollowsTheEndOfTheTransaction) {
    CQ5User u;
    Fill(&u, {{"name", "Ann"}, {"login_id", "ann"}});
    ASSERT_EQ(u.InsertUser(nullptr, nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    qvtest::OneImageRecord rec;
    rec.table = "TM_ATTACH_USER";
    rec.id = u.GetId();
    WQString dir;
    ASSERT_EQ(u.GetAttachDir(&dir), 0);
    rec.dir = dir.Get();
    rec.up = home_.path() + "/up";
    // The lambdas refer to rec itself, which works because rec lives until the check at the end of
    // the test returns. The load uses EXPECT, since an ASSERT cannot be used in a function that
    // returns a value.
    rec.load = [&rec]() -> std::unique_ptr<CXioObjAttach> {
        auto user = std::make_unique<CQ5User>();
        EXPECT_EQ(user->LoadById(rec.id.c_str()), 0);
        return user;
    };
    rec.write = [&rec](CXioObjAttach* r) {
        // The cast holds because the records given to this function are those that load made, and
        // these are CQ5User objects.
        return static_cast<CQ5User*>(r)->UpdateUser(rec.id.c_str(), nullptr, nullptr, false);
    };
    qvtest::CheckOneImageAgainstTransactionEnds(Db(), rec);
}

TEST_F(UserTest, LoadsAndTheirStateChecks) {
    AddGroup("g1", "001", "Sales");
    MailUser mail;
    Fill(&mail, {{"name", "Ann"}, {"login_id", "Ann"}, {"email", "ann@example.com"}, {"main_group", "g1"}});
    ASSERT_EQ(mail.InsertUser(nullptr, nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    const std::string id = mail.GetId();

    // By login id as typed; the id comes from the row.
    CQ5User byLogin;
    // With neither key nor id the load is refused before a statement is sent.
    Sent().clear();
    EXPECT_EQ(byLogin.Load(), objcode::kMissing);
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(byLogin.LoginKey().Set("Ann"), 0);
    ASSERT_EQ(byLogin.Load(), 0);
    EXPECT_EQ(byLogin.GetId(), id);
    // A key with quotes in it is only a login id that nobody has: the result is "no row", and no
    // database error is logged. The diagnostics are cleared so that this load alone is judged.
    ASSERT_EQ(byLogin.LoginKey().Set("x' OR '1'='1"), 0);
    diag_->Clear();
    EXPECT_EQ(byLogin.Load(), objcode::kNoRow);
    EXPECT_FALSE(qvtest::DiagCapture::AnyLineHas("dberr"));

    // By e-mail, lower-cased.
    CQ5User byMail;
    ASSERT_EQ(byMail.LoadByEmail("ANN@example.com"), 0);
    EXPECT_EQ(byMail.GetId(), id);
    EXPECT_STREQ(byMail.EmailKey().Get(), "") << "the key served this load alone";

    // Joined with the main group, as the login user is read.
    CQ5User joined;
    // The short joined read still brings the e-mail and the name and code of the main group, but
    // not the user's group list, which belongs to the full record.
    joined.SetJoinGroup(true);
    joined.SetFullRecord(false);
    ASSERT_EQ(joined.LoadById(id.c_str()), 0);
    EXPECT_STREQ(joined.MainGroupRecord().Name().Get(), "Sales");
    EXPECT_STREQ(joined.OrganizationCode().Get(), "001");
    EXPECT_STREQ(joined.Email().Get(), "ann@example.com");
    EXPECT_FALSE(joined.HasGroups()) << "not a full record: no groups read";

    // A suspended user is not found unless the state check is off.
    CQ5User admin;
    // The suspending record is a separate one that was never loaded; the id is all that the call
    // needs.
    ASSERT_EQ(admin.SetSuspended(id.c_str(), "1"), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Column(id, "user_state"), "3");
    CQ5User suspended;
    EXPECT_EQ(suspended.LoadById(id.c_str()), objcode::kNoRow);
    // After a load that finds nobody, the record is empty and not valid, so no caller goes on with
    // half a user.
    EXPECT_STREQ(suspended.Name().Get(), "");
    EXPECT_FALSE(suspended.IsValid());
    // The switch lets the same record find the suspended user. He is then read with state 3 and is
    // still not active: the switch changes the search, not the user.
    suspended.SetNoStateCheck(true);
    ASSERT_EQ(suspended.LoadById(id.c_str()), 0);
    EXPECT_STREQ(suspended.UserState().Get(), "3");
    EXPECT_FALSE(suspended.IsActive());
    // The login key has to be set again, as the earlier load used it up. A suspended user cannot
    // be read by login id either.
    EXPECT_EQ(byLogin.LoginKey().Set("Ann"), 0);
    EXPECT_EQ(byLogin.Load(), objcode::kNoRow);
    CQ5User unknown;
    EXPECT_EQ(unknown.LoadById("nosuchuser"), objcode::kNoRow);
}

// A lookup key serves the load it was set for; the loads and writes by id
// that follow on the same object do not carry it.
TEST_F(UserTest, KeysServeOneLoad) {
    MailUser mail;
    Fill(&mail, {{"name", "Ann"}, {"login_id", "Ann"}, {"email", "ann@example.com"}});
    ASSERT_EQ(mail.InsertUser(nullptr, nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    const std::string ann = mail.GetId();
    const std::string bob = NewUser({{"name", "Bob"}, {"login_id", "bob"}});
    const std::string cid = NewUser({{"name", "Cid"}, {"login_id", "cid"}});

    struct Case {
        const char* key;  // "login", "email" or "both" (e-mail with a login key set)
    };
    for (const Case& c : {Case{"login"}, Case{"email"}, Case{"both"}}) {
        SCOPED_TRACE(c.key);
        // A load by key, then another user by id on the same object.
        CQ5User u;
        // An ASSERT in the lambda ends only the lambda. It loads Ann by the key of the case and
        // checks that both keys are empty afterwards, the one that was not used included.
        auto byKey = [&] {
            if (std::string(c.key) == "login") {
                ASSERT_EQ(u.LoginKey().Set("Ann"), 0);
                ASSERT_EQ(u.Load(), 0);
            } else {
                // The login key is set although the load goes by e-mail. It must not be left for
                // the next load.
                if (std::string(c.key) == "both") {
                    ASSERT_EQ(u.LoginKey().Set("Ann"), 0);
                }
                ASSERT_EQ(u.LoadByEmail("ANN@example.com"), 0);
            }
            EXPECT_EQ(u.GetId(), ann);
            EXPECT_STREQ(u.LoginKey().Get(), "");
            EXPECT_STREQ(u.EmailKey().Get(), "");
        };
        byKey();
        // A key still set would restrict this load to Ann, and Bob would not be found by his id.
        ASSERT_EQ(u.LoadById(bob.c_str()), 0);
        EXPECT_STREQ(u.Name().Get(), "Bob");
        // Another user's delete after a load by key.
        byKey();
        // Emptied here so that only the statements of the delete are searched.
        Sent().clear();
        ASSERT_EQ(u.DeleteUser(cid.c_str(), nullptr), 0);
        ASSERT_EQ(comDBCommit(), 0);
        EXPECT_EQ(Column(cid, "user_state"), "1");
        // The texts searched for end in the equals sign and the quote. The column login_id_check
        // is therefore not taken for login_id, and setting login_id to NULL does not count as a
        // key.
        for (const std::string& s : Sent()) {
            EXPECT_EQ(s.find("login_id='"), std::string::npos) << s;
            EXPECT_EQ(s.find("email_check='"), std::string::npos) << s;
        }
        // The delete gave up the login id and changed the state. Both are put back so that the
        // next case finds the same user to delete.
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET user_state = '0', login_id = 'cid', login_id_check = 'cid'"
                            " WHERE id = '" + cid + "'"),
                  "");
    }
    // A load that finds nobody leaves no key either.
    CQ5User none;
    ASSERT_EQ(none.LoginKey().Set("nobody"), 0);
    EXPECT_EQ(none.Load(), objcode::kNoRow);
    EXPECT_STREQ(none.LoginKey().Get(), "");
    EXPECT_EQ(none.LoadByEmail("nobody@example.com"), objcode::kNoRow);
    EXPECT_STREQ(none.EmailKey().Get(), "");
    // After two failed searches the record can still be used for a load by id.
    EXPECT_EQ(none.LoadById(bob.c_str()), 0);
}

TEST_F(UserTest, Suspension) {
    const std::string id = NewUser({{"name", "Ann"}});
    CQ5User u;
    // State 3 is suspended and 0 is active. Asking for the state a user already has succeeds
    // without a change, so a caller need not look first. Only an empty flag is an error, and it
    // leaves the state as it is.
    const struct {
        const char* flag;
        int code;
        const char* state;
    } steps[] = {
        {"1", 0, "3"},
        {"1", 0, "3"},  // already suspended: nothing changes
        {"0", 0, "0"},
        {"x", 0, "0"},  // any other flag restores; nothing to restore
        {"", objcode::kMissing, "0"},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(u.SetSuspended(id.c_str(), s.flag), s.code) << s.flag;
        ASSERT_EQ(comDBCommit(), 0);
        EXPECT_EQ(Column(id, "user_state"), s.state) << s.flag;
    }
    EXPECT_EQ(u.SetSuspended("", "1"), appcode::kBadUserId);
    // A quote makes the id invalid, and the call fails on the id itself.
    EXPECT_EQ(u.SetSuspended("it's", "1"), appcode::kBadUserId);
}

TEST_F(UserTest, LogicalDeleteFreesTheLoginIdAndKeepsTheRest) {
    AddGroup("g1", "001", "Sales");
    const std::string id =
        NewUser({{"name", "Ann"}, {"login_id", "ann"}, {"main_group", "g1"}, {"pass", "pw"}});
    // Kept for comparison: the stored password must come through the delete unchanged.
    const std::string stored = Column(id, "pass_");
    CQ5User u;
    ASSERT_EQ(u.DeleteUser(id.c_str(), nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Column(id, "user_state"), "1");
    EXPECT_EQ(Column(id, "login_id"), "null");
    // The column login_id_check has to stay unique, so the deleted user gets "*" with his own id.
    // That frees "ann", and two deleted users cannot collide.
    EXPECT_EQ(Column(id, "login_id_check"), "*" + id);
    EXPECT_EQ(Column(id, "main_group"), "g1") << "written back as read";
    EXPECT_EQ(Column(id, "pass_"), stored);
    EXPECT_EQ(Column(id, "name_"), "Ann");
    // The membership stays although the user is deleted; a delete changes the state and the login
    // id, not the groups.
    EXPECT_EQ(GroupsOf(id), "g1");
    // The second delete finds no user in a state that can be deleted and says so.
    EXPECT_EQ(u.DeleteUser(id.c_str(), nullptr), objcode::kNoRow);
    comDBRollback(0);
    // The login id can be given again.
    NewUser({{"name", "Ann again"}, {"login_id", "ann"}});
    EXPECT_EQ(Q("SELECT count(*) FROM TM_USER WHERE login_id_check = 'ann'"), "1");

    // With the e-mail check the address is released too.
    MailUser mail;
    Fill(&mail, {{"name", "Bea"}, {"email", "bea@example.com"}});
    ASSERT_EQ(mail.InsertUser(nullptr, nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    const std::string bea = mail.GetId();
    // The remover needs the e-mail switch of MailUser, since the address is released only by a
    // record that maintains email_check.
    MailUser remover;
    ASSERT_EQ(remover.DeleteUser(bea.c_str(), nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Column(bea, "email_") + " " + Column(bea, "email_check"), "null *" + bea);
}

TEST_F(UserTest, UpdateChecksTheStoredRowAndTheOperator) {
    AddGroup("g1", "001", "Sales");
    AddGroup("g2", "002", "Support");
    const std::string ann = NewUser({{"name", "Ann"},
                                     {"login_id", "ann"},
                                     {"level", "0"},
                                     {"assign_group", "g1"},
                                     {"main_group", "g1"},
                                     {"pass", "pw1"}});
    const std::string bob = NewUser({{"name", "Bob"}, {"login_id", "bob"}, {"level", "0"}});
    const std::string boss = NewUser({{"name", "Boss"}, {"login_id", "boss"}, {"level", "1"}});
    // The operators are read before the cases run and stay as they were then.
    CQ5User annOp, bobOp, bossOp;
    ASSERT_EQ(annOp.LoadById(ann.c_str()), 0);
    ASSERT_EQ(bobOp.LoadById(bob.c_str()), 0);
    ASSERT_EQ(bossOp.LoadById(boss.c_str()), 0);
    const std::string stored = Column(ann, "pass_");

    // The cases work on one row in this order, each building on what is stored. A plain user may
    // change his own data, but not his level, main group or groups; giving the values that are
    // already stored is no change and is allowed. Bob may not change Ann at all. The administrator
    // comes last, as he moves her to g2 and so changes what the other cases rely on.
    const struct {
        const char* what;
        CQ5User* op;
        std::map<std::string, std::string> fields;
        bool groups;
        int code;
    } cases[] = {
        {"his own phone number", &annOp, {{"phone_number", "123"}, {"main_group", "g1"}}, false, 0},
        {"his own level", &annOp, {{"level", "1"}, {"main_group", "g1"}}, false, appcode::kOwnLevelChange},
        {"another user",
         &bobOp,
         {{"phone_number", "456"}, {"main_group", "g1"}},
         false,
         appcode::kLevelRefused},
        {"his own main group", &annOp, {{"main_group", "g2"}}, false, appcode::kLevelRefused},
        {"his own groups",
         &annOp,
         {{"assign_group", "g2"}, {"main_group", "g1"}},
         true,
         appcode::kLevelRefused},
        {"his own groups unchanged", &annOp, {{"assign_group", "g1"}, {"main_group", "g1"}}, true, 0},
        {"an administrator",
         &bossOp,
         {{"phone_number", "789"}, {"assign_group", "g2"}, {"main_group", "g2"}},
         true,
         0},
    };
    for (const auto& c : cases) {
        CQ5User u;
        Fill(&u, {{"name", "Ann"}, {"login_id", "ann"}, {"level", "0"}});
        // The second call overwrites the fields of the first: for "his own level" the stored 0
        // becomes 1 in the record.
        Fill(&u, c.fields);
        EXPECT_EQ(u.UpdateUser(ann.c_str(), nullptr, c.op, c.groups), c.code) << c.what;
        ASSERT_EQ(comDBCommit(), 0);
    }
    EXPECT_EQ(Column(ann, "phone_number"), "789");
    EXPECT_EQ(Column(ann, "main_group"), "g2");
    EXPECT_EQ(GroupsOf(ann), "g2");
    // No update sent a password: the stored one stays.
    EXPECT_EQ(Column(ann, "pass_"), stored);

    // A main group outside the user's groups is not written.
    CQ5User u;
    // The user is in g2 and names g1, so the main group is stored as NULL. On an insert the
    // missing membership is added instead.
    Fill(&u, {{"name", "Ann"}, {"login_id", "ann"}, {"assign_group", "g2"}, {"main_group", "g1"}});
    ASSERT_EQ(u.UpdateUser(ann.c_str(), nullptr, nullptr, true), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Column(ann, "main_group"), "null");
}

TEST_F(UserTest, UpdateOfADeletedOrMissingUser) {
    const std::string id = NewUser({{"name", "Ann"}});
    // State 2 is set by SQL. The update must treat such a user as not there.
    ASSERT_EQ(Db().Exec("UPDATE TM_USER SET user_state = '2' WHERE id = '" + id + "'"), "");
    CQ5User u;
    Fill(&u, {{"name", "Ann"}});
    Sent().clear();
    EXPECT_EQ(u.UpdateUser(id.c_str(), nullptr, nullptr, true), objcode::kNoRow);
    // One statement only: the read that locks the row. The FOR UPDATE keeps the row from changing
    // between this check and the write, and here nothing may follow it, as the user cannot be
    // updated.
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].rfind("SELECT * FROM TM_USER WHERE id=", 0), 0u) << Sent()[0];
    EXPECT_NE(Sent()[0].find("FOR UPDATE"), std::string::npos);
    comDBRollback(0);
    EXPECT_EQ(u.UpdateUser("nosuchuser", nullptr, nullptr, true), objcode::kNoRow);
    comDBRollback(0);
    // The records taken from the context's factory during the checks must all be given back, on
    // the failing paths too.
    EXPECT_EQ(app_->made, app_->released);
}

TEST_F(UserTest, GroupsAreReadOnceBetweenLoads) {
    AddGroup("g1", "001", "Sales");
    AddGroup("g2", "002", "Support");
    const std::string id = NewUser({{"name", "Ann"}, {"assign_group", "g2"}});
    // The second membership is added by SQL, behind the user record. The list then has g1 with
    // code 001 before g2 with code 002.
    ASSERT_EQ(
        Db().Exec("INSERT INTO TM_GROUP_USER (id, sid_assign, sequence_) VALUES ('g1', '" + id + "', 9)"),
        "");
    CQ5User u;
    ASSERT_EQ(u.LoadById(id.c_str()), 0);
    ASSERT_TRUE(u.HasGroups());
    ASSERT_EQ(u.GroupList()->GetCount(), 2);
    EXPECT_STREQ(u.GroupList()->GetItem(0)->GetId(), "g1");
    Sent().clear();
    // The groups are already there, so the call returns 0 and sends nothing. A membership changed
    // in between is seen only after the next load of the user, as the lines below show.
    EXPECT_EQ(u.LoadGroups(), 0);
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(Db().Exec("DELETE FROM TM_GROUP_USER WHERE id = 'g1'"), "");
    ASSERT_EQ(u.LoadById(id.c_str()), 0);
    EXPECT_EQ(u.GroupList()->GetCount(), 1);
}

// Moving a user between groups needs the user record of the factory.
TEST_F(UserTest, SetUserGroupsMovesTheUserAndHisMainGroup) {
    AddGroup("g1", "001", "Sales");
    AddGroup("g2", "002", "Support");
    // Ann starts in g1 with g1 as her main group, which the first move takes with it.
    const std::string id = NewUser({{"name", "Ann"}, {"assign_group", "g1"}, {"main_group", "g1"}});
    CQ5LevelFlg admin, plain;
    ASSERT_EQ(admin.Set("1"), 0);
    ASSERT_EQ(plain.Set("0"), 0);
    CQ5DBGroupSeqGroupUsers members;
    EXPECT_EQ(members.SetUserGroups(&plain, id.c_str(), "g2", "g1"), appcode::kLevelRefused);
    // Each move starts where the last one ended. From g1 to g2 the main group follows. Into the
    // root it becomes NULL, as the root is no main group. From there to g1, with no group to
    // leave, the root membership goes and the main group stays NULL.
    const struct {
        const char* to;
        const char* from;
        const char* groups;
        const char* main;
    } moves[] = {
        {"g2", "g1", "g2", "g2"},
        {"000000000000", "g2", "000000000000", "null"},
        {"g1", "", "g1", "null"},
    };
    for (const auto& m : moves) {
        ASSERT_EQ(members.SetUserGroups(&admin, id.c_str(), m.to, m.from), 0) << m.to;
        ASSERT_EQ(comDBCommit(), 0);
        EXPECT_EQ(GroupsOf(id), m.groups) << m.to;
        EXPECT_EQ(Column(id, "main_group"), m.main) << m.to;
    }
    // Each move borrows a user record from the factory and has to return it.
    EXPECT_EQ(app_->made, app_->released);
}

// The members of a group are user records of the factory, in the order of
// their memberships.
TEST_F(UserTest, TheMembersOfAGroupAreUsers) {
    AddGroup("g1", "001", "Sales");
    const std::string ann = NewUser({{"name", "Ann"}, {"assign_group", "g1"}});
    const std::string bob = NewUser({{"name", "Bob"}, {"assign_group", "g1"}});
    // Cid is in the root alone and must not appear among the members of g1.
    NewUser({{"name", "Cid"}});
    for (bool fullUsers : {false, true}) {
        {
            // The inner block ends the life of the list, and with it that of its users, before the
            // made and released records are compared.
            CQ5DBGroupSeqGroupUsers members;
            members.SetFullRecord(true);
            members.SetFullUsers(fullUsers);
            ASSERT_EQ(members.LoadById("g1"), 0) << fullUsers;
            ASSERT_EQ(members.GetCount(), 2) << fullUsers;
            // The list hands out its entries under a general type; the cast proves that the
            // factory made user records. Their order is Ann, then Bob, as they were inserted.
            const auto* first = dynamic_cast<const CQ5User*>(members.GetItem(0));
            const auto* second = dynamic_cast<const CQ5User*>(members.GetItem(1));
            ASSERT_TRUE(first && second);
            EXPECT_EQ(std::string(first->GetId()) + " " + second->GetId(), ann + " " + bob);
            EXPECT_STREQ(second->Name().Get(), "Bob");
            // The date of the last password change is not among the short columns, so it is filled
            // only when whole user rows are read.
            EXPECT_EQ(second->PwdModDate().IsEmpty(), !fullUsers) << "the whole row with full users only";
        }
        EXPECT_EQ(app_->made, app_->released) << fullUsers;
    }
}

// SetMainGroup writes main_group (null for none) and the update time of
// the user's row, nothing else, in the caller's transaction.
TEST_F(UserTest, SetMainGroupWritesTheMainGroupAlone) {
    AddGroup("g1", "001", "Sales");
    AddGroup("g2", "002", "Support");
    const std::string ann =
        NewUser({{"name", "Ann"}, {"phone_number", "123"}, {"assign_group", "g1"}, {"main_group", "g1"}});
    const std::string bob = NewUser({{"name", "Bob"}, {"assign_group", "g1"}, {"main_group", "g1"}});
    // An SQL expression given to Column in place of a name. It joins the columns that must not
    // change, so one comparison covers them.
    const std::string rest = "(name_ || ' ' || phone_number || ' ' || login_id_check)";
    const std::string before = Column(ann, rest);
    const struct {
        const char* value;
        const char* stored;
    } cases[] = {{"g2", "g2"}, {"", "null"}, {"g1", "g1"}};
    for (const auto& c : cases) {
        // The old time is set on all rows. Ann's must then be newer, while Bob's must still be
        // 20000101000000, which shows that the update reached one row only.
        ASSERT_EQ(Db().Exec("UPDATE TM_USER SET updated_time = '20000101000000'"), "");
        CQ5User u;
        // The record was not loaded: it has an id and a main group and nothing else. A write of
        // more columns would empty the name and the phone number, which the comparison with
        // "before" would show.
        ASSERT_EQ(u.SetId(ann.c_str()), 0);
        ASSERT_EQ(u.MainGroup().Set(c.value), 0);
        Sent().clear();
        EXPECT_EQ(u.SetMainGroup(), 0) << c.value;
        ASSERT_EQ(Sent().size(), 1u);
        // rfind from position 0 asks whether the text begins with this. The new value is sent as
        // parameter $2 and does not stand in the text.
        EXPECT_EQ(Sent().front().rfind("UPDATE TM_USER SET main_group=$2", 0), 0u) << Sent().front();
        ASSERT_EQ(comDBCommit(), 0);
        EXPECT_EQ(Column(ann, "main_group"), c.stored) << c.value;
        EXPECT_EQ(Column(ann, "(updated_time ~ '^[0-9]{14}$' AND updated_time > '20000101000000')"), "true");
        EXPECT_EQ(Column(ann, rest), before) << c.value;
        EXPECT_EQ(GroupsOf(ann), "g1") << "the memberships stay";
        EXPECT_EQ(Column(bob, "main_group") + " " + Column(bob, "updated_time"), "g1 20000101000000");
    }
    // The caller's rollback undoes it; a user that is not there is no row.
    CQ5User u;
    ASSERT_EQ(u.SetId(ann.c_str()), 0);
    ASSERT_EQ(u.MainGroup().Set("g2"), 0);
    EXPECT_EQ(u.SetMainGroup(), 0);
    comDBRollback(0);
    EXPECT_EQ(Column(ann, "main_group"), "g1");
    CQ5User nobody;
    ASSERT_EQ(nobody.SetId("nosuchuser00"), 0);
    // The update of an id that is not there touches no row. That is reported as kNoRow and logged,
    // not passed over as success.
    EXPECT_EQ(nobody.SetMainGroup(), objcode::kNoRow);
    EXPECT_TRUE(diag_->Logged("[cq5user_sql:61]ret[-110]"));
    comDBRollback(0);
}

// IsAdminForOther: the login user is an administrator and not the user of
// that id.
TEST_F(UserTest, IsAdminForOtherNeedsAnAdministratorWhoIsNotTheUser) {
    CQ5User admin, plain, noLevel;
    ASSERT_EQ(admin.SetId("admin0000001"), 0);
    ASSERT_EQ(admin.SetField("level", "1"), 0);
    ASSERT_EQ(plain.SetId("plain0000001"), 0);
    ASSERT_EQ(plain.SetField("level", "0"), 0);
    ASSERT_EQ(noLevel.SetId("nolevel00001"), 0);
    // Only another user's id together with level 1 gives true. An administrator asking about
    // himself, a plain user and one without a level get false without a diagnostic. An empty or
    // null id and a missing login user are false as well, but leave a line.
    const struct {
        CQ5User* login;
        const char* id;
        bool admin;
        const char* line;  // the diagnostic, or nullptr for none
    } cases[] = {
        {&admin, "other0000001", true, nullptr},
        {&admin, "admin0000001", false, nullptr},  // himself
        {&plain, "other0000001", false, nullptr},
        {&plain, "plain0000001", false, nullptr},
        {&noLevel, "other0000001", false, nullptr},
        {&admin, "", false, "[cq5user_z:238]"},
        {&admin, nullptr, false, "[cq5user_z:238]"},
        {nullptr, "other0000001", false, "[cq5user_z:245]ret[-11002]"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.login ? c.login->GetId() : "no login user") + " for " +
                                 (c.id ? c.id : "null");
        // The login user is taken from the context and not from the record that is asked; that
        // record stays empty.
        app_->loginUser = c.login;
        diag_->Clear();
        CQ5User u;
        EXPECT_EQ(u.IsAdminForOther(c.id), c.admin) << what;
        if (c.line) {
            EXPECT_TRUE(diag_->Logged(c.line)) << what;
        } else {
            EXPECT_TRUE(qvtest::DiagCapture::Lines().empty()) << what;
        }
    }
    // The context points at records that live in this test, so the pointer is taken back before
    // they are gone.
    app_->loginUser = nullptr;
}

// The organisation-code filter of the members list: the memberships of
// groups whose code begins with it, on the list's group or, read without
// one, on every group; loads keep the filter.
TEST_F(UserTest, TheMembersListsCodeFilterReadsTheGroupsCodes) {
    AddGroup("g1", "001", "Sales");
    AddGroup("g11", "001000", "Sales East");
    AddGroup("g2", "002", "Support");
    // The ids are made at insert, so the tests compare names. This map leads from the id back to
    // the name.
    std::map<std::string, std::string> name;
    name[NewUser({{"name", "Ann"}, {"assign_group", "g1"}})] = "Ann";
    name[NewUser({{"name", "Bob"}, {"assign_group", "g11"}})] = "Bob";
    name[NewUser({{"name", "Cid"}, {"assign_group", "g2"}})] = "Cid";
    CQ5User dan;
    // Dan is in both g1 and g11. Setting assign_group twice adds two groups, which the map taken
    // by Fill could not express.
    ASSERT_EQ(dan.SetField("name", "Dan"), 0);
    ASSERT_EQ(dan.SetField("assign_group", "g1"), 0);
    ASSERT_EQ(dan.SetField("assign_group", "g11"), 0);
    ASSERT_EQ(dan.InsertUser(nullptr, nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    name[dan.GetId()] = "Dan";
    // The filter compares the beginning of the group's code: "001" fits 001 and 001000, while
    // "001000" does not fit g1 with its shorter 001. Read without a group, the list has one entry
    // for each membership, so Dan appears twice under "001", once for g1 and once for g11.
    const struct {
        const char* group;  // nullptr: read without a group
        const char* code;
        const char* members;
    } cases[] = {
        {"g1", "", "Ann Dan"},
        {"g1", "001", "Ann Dan"},
        {"g1", "002", ""},
        {"g1", "001000", ""},
        {"g11", "001", "Bob Dan"},
        {"g11", "001000", "Bob Dan"},
        {nullptr, "001", "Ann Bob Dan Dan"},
        {nullptr, "002", "Cid"},
        {nullptr, "003", ""},
    };
    // The names are sorted so that the comparison does not depend on the order of the memberships,
    // and repeated names are kept.
    auto names = [&name](const CQ5DBGroupSeqGroupUsers& members) {
        std::vector<std::string> sorted;
        for (int i = 0; i < members.GetCount(); ++i) sorted.push_back(name[members.GetItem(i)->GetId()]);
        std::sort(sorted.begin(), sorted.end());
        std::string list;
        for (const std::string& n : sorted) list += (list.empty() ? "" : " ") + n;
        return list;
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.group ? c.group : "any group") + " under " + c.code;
        {
            CQ5DBGroupSeqGroupUsers members;
            members.SetFullRecord(true);
            ASSERT_EQ(members.CodeFilter().Set(c.code), 0);
            // With a group the list is read by its id, without one by a plain Load that has only
            // the filter to go by.
            EXPECT_EQ(c.group ? members.LoadById(c.group) : members.Load(), 0) << what;
            EXPECT_EQ(names(members), c.members) << what;
            EXPECT_STREQ(members.CodeFilter().Get(), c.code) << what << ": the load keeps the filter";
        }
        comDBRollback(0);
    }
    {
        // Read through a statement set of the caller's.
        CQ5DBGroupSeqGroupUsers members;
        members.SetFullRecord(true);
        ASSERT_EQ(members.CodeFilter().Set("001"), 0);
        ASSERT_EQ(members.SetId("g11"), 0);
        // io is declared after the list and so destroyed before it. One ReadOne fills the whole
        // list, Bob and Dan; afterwards the list's statement index is set back to -1, since the
        // statement set will be gone first.
        CQ5DataIO io;
        ASSERT_EQ(io.BeginReadByKey(&members), 0);
        EXPECT_EQ(io.ReadOne(&members), 0);
        members.SetStatementIndex(-1);
        EXPECT_EQ(names(members), "Bob Dan");
    }
    EXPECT_EQ(app_->made, app_->released);
}

TEST_F(UserTest, DeleteUserFoldersRemovesExactlyTheUsersTwoTrees) {
    const std::string id = NewUser({{"name", "Ann"}});
    const std::string other = NewUser({{"name", "Bob"}});
    namespace fs = std::filesystem;
    // A user has two directories, one for data and one for files, and both have to go. The same
    // function is called again after the delete to compare the same paths.
    auto dirs = [&](const std::string& user) {
        WQString data, file;
        EXPECT_EQ(app_->GetUserDataDir(user.c_str(), &data, false), 0);
        EXPECT_EQ(app_->GetUserFileDir(user.c_str(), &file, false), 0);
        return std::vector<std::string>{data.Get(), file.Get()};
    };
    for (const std::string& user : {id, other}) {
        for (const std::string& d : dirs(user)) qvtest::WriteFile(d + "/sub/photo.png", "x");
    }
    // This file lies beside the users' directories, in their common parent, and shows that the
    // delete does not reach above the user's own directory.
    qvtest::WriteFile(home_.path() + "/file/user/keep.txt", "x");
    CQ5User u;
    // An empty id succeeds and removes nothing. Taken as part of a path, it would name the parent
    // of all users' directories, so the files are checked right after these two calls.
    ASSERT_EQ(u.DeleteUserFolders(""), 0);
    ASSERT_EQ(u.DeleteUserFolders(nullptr), objcode::kMissing);
    for (const std::string& d : dirs(id)) EXPECT_TRUE(fs::exists(d));
    ASSERT_EQ(u.DeleteUserFolders(id.c_str()), 0);
    for (const std::string& d : dirs(id)) EXPECT_FALSE(fs::exists(d)) << d;
    for (const std::string& d : dirs(other)) EXPECT_TRUE(fs::exists(d + "/sub/photo.png")) << d;
    EXPECT_TRUE(fs::exists(home_.path() + "/file/user/keep.txt"));

    // A link where the user's directory should be is removed, not followed.
    qvtest::TempDir outside;
    qvtest::WriteFile(outside.path() + "/precious.txt", "x");
    const std::string link = dirs(id)[0];
    // The earlier delete may have taken parent directories with it, and the link needs one to be
    // created in.
    fs::create_directories(fs::path(link).parent_path());
    fs::create_directory_symlink(outside.path(), link);
    ASSERT_EQ(u.DeleteUserFolders(id.c_str()), 0);
    EXPECT_TRUE(fs::exists(outside.path() + "/precious.txt"));
    // symlink_status looks at the link itself. A plain exists would follow it and say "not there"
    // for a link whose target is missing, although the link remained.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

}  // namespace
