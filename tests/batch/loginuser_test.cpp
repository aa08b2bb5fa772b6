// The application object's user factory and its login user, and a batch
// program that registers "-login" and "-lang": this program registers
// neither, so a subclass does here.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/cq5user.h"
#include "batch/batchcodes.h"
#include "batch/chatbattallyroom.h"
#include "batch/chatioobjapp.h"
#include "chat/chatiouser.h"
#include "support/e2ehome.h"
#include "support/pgfixture.h"
#include "support/runprog.h"
#include "support/valuecontext.h"
#include "util/comlog.h"

namespace {

// The application object, counting the users it releases.
int g_released = 0;
// The count shows whether users are released through the virtual ReleaseUser, whichever call frees
// them. Tests set g_released to 0 before they rely on it.
class CountingApp : public ChatIoObjApp {
public:
    // Null is passed on but not counted, so the count is of real users only.
    void ReleaseUser(CQ5User* user) override {
        if (user) ++g_released;
        ChatIoObjApp::ReleaseUser(user);
    }
};

TEST(UserFactory, MakesAndFreesUsers) {
    auto* app = new CountingApp();
    CMSioObjApp::SetGlobal(app);
    app->SetDefaults();
    g_released = 0;
    CQ5User* plain = app->NewUser();
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->JoinsGroup());
    // The chat product's users are chat users, with the e-mail check on.
    EXPECT_NE(dynamic_cast<ChatIoUser*>(plain), nullptr);
    EXPECT_TRUE(plain->UsesEmailCheck());
    CQ5User* login = app->NewLoginUser();
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->JoinsGroup());
    EXPECT_NE(dynamic_cast<ChatIoUser*>(login), nullptr);
    app->FreeUser(&plain);
    EXPECT_EQ(plain, nullptr);
    app->ForwardFreeUser(&login);
    EXPECT_EQ(login, nullptr);
    // The pointer is already null here, so this call and the two after it must do nothing; the
    // count below stays at 2, one for plain and one for login.
    app->FreeUser(&login);
    app->FreeUser(nullptr);
    app->ReleaseUser(nullptr);
    EXPECT_EQ(g_released, 2);

    // The user's language when he has one.
    CQ5User user;
    // This user lives on the stack and never passes through the factory, so it does not disturb
    // the count.
    ASSERT_EQ(user.LanguageId().Set("en_US"), 0);
    EXPECT_STREQ(app->GetUserLanguage(&user), "en_US");
    EXPECT_EQ(app->GetLoginUser(), nullptr);
    app->DeleteGlobal();
    EXPECT_EQ(CMSioObjApp::Global(), nullptr);
}

// The frame of a program that takes a login user and his language.
class LoginTallyroom : public ChatBatTallyroom {
public:
    // The two arrays run in parallel: only "-h" is required, and the null name ends the list. A
    // new option needs an entry at the same place in both.
    int ParseArgs(int argc, char** argv) override {
        static const char* const names[] = {"-h", "-s", "-login", "-lang", nullptr};
        static const unsigned char required[] = {1, 0, 0, 0, 0};
        return ParseOptions(argc, argv, names, required);
    }
};

class LoginUser : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        // Ann has a main group and a language. Bob differs in user_state '3' and has no group,
        // which makes him the user who exists but cannot log in. The group '000000000000' is kept.
        ASSERT_EQ(
            Db().Exec("DELETE FROM TM_USER; DELETE FROM TM_GROUP WHERE id <> '000000000000';"
                      "INSERT INTO TM_GROUP (id, organization_code, name_) VALUES ('g1', '001', 'Sales');"
                      "INSERT INTO TM_USER (id, name_, login_id_check, user_state, language_id, main_group)"
                      " VALUES ('0000ann00000', 'Ann', 'ann', '0', 'en_US', 'g1'),"
                      " ('0000bob00000', 'Bob', 'bob', '3', 'en_US', NULL)"),
            "");
        // "locklog" is a prefix, not a file name: the user's id and ".txt" are added to it, giving
        // "lock_0000ann00000.txt" for Ann.
        qvtest::MakeHome(home_.path(), Db().Params(),
                         "\"locklog\": " + qvtest::JsonString(home_.path() + "/lock_"));
    }

    // Init and OpenDB with these options after "-h <home>"; OpenDB's code.
    int Open(LoginTallyroom* batch, const std::vector<std::string>& options) {
        // args_ owns the characters and argv_ only points into them, so both are members that
        // outlive this call. argv_ is filled after the last insert, because a growing args_ would
        // move its strings and leave the pointers dangling.
        args_ = {"chatBatTallyroom", "-h", home_.path()};
        args_.insert(args_.end(), options.begin(), options.end());
        argv_.clear();
        for (std::string& a : args_) argv_.push_back(a.data());
        auto* app = new CountingApp();
        CMSioObjApp::SetGlobal(app);
        app->SetDefaults();
        // EXPECT, since ASSERT returns without a value and cannot be used in a function that
        // returns int. OpenDB therefore runs even when Init failed.
        EXPECT_EQ(batch->Init(static_cast<int>(argv_.size()), argv_.data()), 0);
        return batch->OpenDB();
    }

    qvtest::TempDir home_;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

TEST_F(LoginUser, TheProgramRunsAsTheLoginUserInHisLanguage) {
    g_released = 0;
    qvtest::DiagCapture diag;
    {
        // The block destroys the batch object before the release count is read below.
        LoginTallyroom batch;
        ASSERT_EQ(Open(&batch, {"-login", "0000ann00000"}), 0);
        CMSioObjApp* app = CMSioObjApp::Global();
        CQ5User* user = app->GetLoginUser();
        ASSERT_NE(user, nullptr);
        EXPECT_STREQ(user->Name().Get(), "Ann");
        EXPECT_STREQ(user->MainGroupRecord().Name().Get(), "Sales") << "read with the main group";
        EXPECT_STREQ(app->GetLanguageId(), "en_US");
        EXPECT_FALSE(diag.Logged("[CMSioObjApp_Local][170]"));
        char path[CMSioObjApp::kLogPathSize];
        ASSERT_EQ(app->MakeLogPath("error", path), 0);
        // The log name starts with the login user's id, followed by the program name from argv[0].
        EXPECT_NE(std::string(path).find("/0000ann00000_chatBatTallyroom"), std::string::npos) << path;
        // A language chosen afresh is the login user's too.
        app->DeleteLangList();
        // Cleared so that the check after GetLanguage covers only the second choice of language,
        // made after the list was dropped.
        diag.Clear();
        ASSERT_NE(app->GetLanguage(), nullptr);
        EXPECT_STREQ(app->GetLanguageId(), "en_US");
        EXPECT_FALSE(diag.Logged("[CMSioObjApp_Local][170]"));
        // The lock-retry log of the user.
        comLogById(1, "%s\n", "retry");
        EXPECT_TRUE(qvtest::FileExists(home_.path() + "/lock_0000ann00000.txt"));
        batch.Exit(batch.End(0));
    }
    EXPECT_EQ(g_released, 1) << "Close frees the login user through the factory";

    // "-lang" overrides the user's own language.
    LoginTallyroom other;
    // ja_JP differs from Ann's en_US, so the result shows which of the two won. Open replaces
    // args_ and argv_, which is why the first run has to be over by now.
    ASSERT_EQ(Open(&other, {"-login", "0000ann00000", "-lang", "ja_JP"}), 0);
    EXPECT_STREQ(CMSioObjApp::Global()->GetLanguageId(), "ja_JP");
    other.Exit(other.End(0));
}

// An unknown id and a suspended user get the same code and the same log line, so the result does
// not tell them apart. An id unfit for a path gets another code, with -99 in its line.
TEST_F(LoginUser, AUserThatCannotLogInStopsTheRun) {
    qvtest::DiagCapture diag;
    const struct {
        const char* id;
        int code;
        const char* line;
    } cases[] = {
        {"nosuchuser", batchcode::kNoLoginUser, "[ZAppBat:997] uid[nosuchuser]"},
        {"0000bob00000", batchcode::kNoLoginUser, "[ZAppBat:997] uid[0000bob00000]"},  // suspended
        // An id that would lead the log paths elsewhere.
        {"../x", batchcode::kMissing, "[ZAppBat:986] ret[-99] uid[../x]"},
    };
    for (const auto& c : cases) {
        diag.Clear();
        // A new batch object for each case, ended with the code OpenDB is expected to give, so
        // that one failed run leaves nothing for the next.
        LoginTallyroom batch;
        EXPECT_EQ(Open(&batch, {"-login", c.id}), c.code) << c.id;
        EXPECT_TRUE(diag.Logged(c.line)) << c.id;
        batch.Exit(batch.End(c.code));
    }
    EXPECT_FALSE(std::filesystem::exists(home_.path() + "/x.txt"));
}

}  // namespace
