// The chat application object's chat objects and its signed-in user against
// a real server: the cached room and member, the cached release list of one
// room (not read again for the same room, read again for another, a failed
// read not kept), the signed-in user as the records see it, the shown-item
// check with a current chat user, and the login user's type.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "batch/chatioobjapp.h"
#include "chat/chatcontext.h"
#include "app/appiosetting.h"
#include "batch/chatcomexecscheduler.h"
#include "chat/chatiochat.h"
#include "chat/chatiochatmember.h"
#include "chat/chatiocontactindexsearch.h"
#include "chat/chatiocontactuser.h"
#include "chat/chatiouser.h"
#include "chat/chatioindexreleasechattogroup.h"
#include "data/q5comdb.h"
#include "support/pgfixture.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"

namespace {

// The application object with a current chat user that a test chooses.
class ChatApp : public ChatIoObjApp {
public:
    void SetCurrentChatUser(ChatIoUser* user) { currentChatUser_ = user; }
};

class ChatObjects : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        diag_ = std::make_unique<qvtest::DiagCapture>();
        app_ = new ChatApp();
        CMSioObjApp::SetGlobal(app_);
        app_->SetDefaults();
        ASSERT_EQ(Db().Exec("DELETE FROM TM_CHAT_RELEASED_TO_GROUP; DELETE FROM TM_USER;"
                            "DELETE FROM TM_GROUP WHERE id <> '000000000000';"
                            "INSERT INTO TM_GROUP (id, organization_code, name_) VALUES ('grp000000001', '001', 'A'),"
                            " ('grp000000002', '002', 'B');"
                            "INSERT INTO TM_CHAT_RELEASED_TO_GROUP VALUES ('1tq518vgqm0a', 'grp000000001', '1'),"
                            " ('1tq518vgqm0b', 'grp000000001', '0'), ('1tq518vgqm0b', 'grp000000002', '0');"
                            "INSERT INTO TM_USER (id, name_, login_id, login_id_check, level_, user_state) VALUES"
                            " ('user00000001', 'Admin', 'admin', 'admin', '1', '0'),"
                            " ('user00000002', 'Plain', 'plain', 'plain', '0', '0');"
                            "UPDATE TM_USER SET user_type = 'i';"
                            "INSERT INTO TM_USER (id, name_, login_id_check, level_, user_state, user_type) VALUES"
                            " ('guest0000001', 'Guest', '*g', '0', '0', 'g'), ('bot000000001', 'Bot', '*b', '0', '0', 'b')"),
                  "");
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
    }
    void TearDown() override {
        comDBRollback(0);
        if (app_) app_->DeleteGlobal();
        diag_.reset();
    }

    std::unique_ptr<qvtest::DiagCapture> diag_;
    ChatApp* app_ = nullptr;
};

TEST_F(ChatObjects, RoomIsMadeOnce) {
    EXPECT_EQ(app_->ChatObject(), nullptr);
    ASSERT_EQ(app_->GetChatObject(), 0);
    ChatIoChat* room = app_->ChatObject();
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(app_->GetChatObject(), 0);
    EXPECT_EQ(app_->ChatObject(), room);
    app_->ReleaseChatObject();
    EXPECT_EQ(app_->ChatObject(), nullptr);

    EXPECT_EQ(app_->MemberObject(), nullptr);
    ASSERT_EQ(app_->GetMemberObject(), 0);
    ChatIoChatMember* member = app_->MemberObject();
    ASSERT_NE(member, nullptr);
    ASSERT_EQ(app_->GetMemberObject(), 0);
    EXPECT_EQ(app_->MemberObject(), member);
    app_->ReleaseMemberObject();
    EXPECT_EQ(app_->MemberObject(), nullptr);

    // Made again and left to the object's destruction.
    ASSERT_EQ(app_->GetChatObject(), 0);
    ASSERT_EQ(app_->GetMemberObject(), 0);
    ASSERT_EQ(app_->GetReleaseIndex(), 0);
    EXPECT_TRUE(app_->ReleaseIndex()->IsFullRecord());
}

TEST_F(ChatObjects, ReleaseListIsReadOncePerRoom) {
    EXPECT_EQ(app_->LoadReleaseIndex(nullptr), -99);
    EXPECT_EQ(app_->LoadReleaseIndex(""), -99);
    EXPECT_TRUE(diag_->Logged("[ChatIoObjApp:1384]"));

    ASSERT_EQ(app_->LoadReleaseIndex("1tq518vgqm0b"), 0);
    ChatIoIndexReleaseChatToGroup* list = app_->ReleaseIndex();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 2);
    // The same room: the kept list, not read again.
    ASSERT_EQ(Db().Exec("DELETE FROM TM_CHAT_RELEASED_TO_GROUP WHERE group_id = 'grp000000002'"), "");
    ASSERT_EQ(app_->LoadReleaseIndex("1tq518vgqm0b"), 0);
    EXPECT_EQ(app_->ReleaseIndex()->GetCount(), 2);
    // Another room: read.
    ASSERT_EQ(app_->LoadReleaseIndex("1tq518vgqm0a"), 0);
    EXPECT_EQ(app_->ReleaseIndex()->GetCount(), 1);
    ASSERT_EQ(app_->LoadReleaseIndex("1tq518vgqm0b"), 0);
    EXPECT_EQ(app_->ReleaseIndex()->GetCount(), 1);

    // A read that fails leaves no list behind to pass for the room's
    // targets: the next ask reads again.
    comDBRollback(0);
    ASSERT_EQ(Db().Exec("ALTER TABLE TM_CHAT_RELEASED_TO_GROUP RENAME TO qv_released"), "");
    EXPECT_NE(app_->LoadReleaseIndex("1tq518vgqm0a"), 0);
    EXPECT_EQ(app_->ReleaseIndex(), nullptr);
    EXPECT_TRUE(diag_->Logged("[ChatIoObjApp:1418] ret:["));
    comDBRollback(0);
    ASSERT_EQ(Db().Exec("ALTER TABLE qv_released RENAME TO TM_CHAT_RELEASED_TO_GROUP"), "");
    ASSERT_EQ(app_->LoadReleaseIndex("1tq518vgqm0a"), 0);
    EXPECT_EQ(app_->ReleaseIndex()->GetCount(), 1);
}

TEST_F(ChatObjects, SignedInUserIsTheLoginUser) {
    ChatContext* chat = chatContext();
    ASSERT_EQ(chat, static_cast<ChatContext*>(app_));
    EXPECT_STREQ(chat->SignedInUserId(), "");
    EXPECT_FALSE(chat->SignedInUserIsAdmin());

    struct Case {
        const char* id;
        bool admin;
    };
    // A login id that names no user still signs in by its text, as no
    // administrator.
    const Case cases[] = {{"user00000001", true}, {"user00000002", false}, {"ghost0000001", false}};
    for (const Case& c : cases) {
        ASSERT_EQ(app_->LoadLoginUser(c.id), 0);
        EXPECT_STREQ(chat->SignedInUserId(), c.id);
        EXPECT_EQ(chat->SignedInUserIsAdmin(), c.admin) << c.id;
    }
}

TEST_F(ChatObjects, ContactListsOfTheSignedInUser) {
    ASSERT_EQ(Db().Exec("DELETE FROM TM_CHAT_MEMBER; DELETE FROM TM_CHAT;"
                        "INSERT INTO TM_CHAT (id, chat_type, chat_state) VALUES ('chat00000001', 'u', '0');"
                        "INSERT INTO TM_CHAT_MEMBER (id, sid_assign, state_) VALUES"
                        " ('chat00000001', 'user00000002', 'a'), ('chat00000001', 'guest0000001', 'a')"),
              "");
    // The list's items are the contacts, keyed by their user ids; the caller
    // owns the list.
    auto contacts = [this](const char* userId, int* code) {
        ChatIoContactIndexSearch* list = app_->NewContactSearch();
        EXPECT_NE(list, nullptr);
        EXPECT_STREQ(list->GetKeyColumn(), "sid_assign");
        EXPECT_TRUE(list->IsFullRecord());
        *code = userId ? list->SetField("user_id", userId) : 0;
        std::string ids;
        EXPECT_EQ(list->Load(), 0);
        for (int i = 0; i < list->GetCount(); ++i) ids += std::string(list->Contact(i)->GetId()) + " ";
        app_->ReleaseContactSearch(list);
        return ids;
    };
    int code = 0;
    ASSERT_EQ(app_->LoadLoginUser("user00000002"), 0);
    EXPECT_EQ(contacts(nullptr, &code), "guest0000001 ");
    // A plain user may not list another user's contacts; the administrator
    // may.
    ASSERT_EQ(app_->LoadLoginUser("guest0000001"), 0);
    EXPECT_EQ(contacts("user00000002", &code), "user00000002 ");
    EXPECT_EQ(code, -10008);
    ASSERT_EQ(app_->LoadLoginUser("user00000001"), 0);
    EXPECT_EQ(contacts("user00000002", &code), "guest0000001 ");
    EXPECT_EQ(code, 0);
    app_->ReleaseContactSearch(nullptr);

    // Without a language the title separator is " : ".
    EXPECT_STREQ(app_->GetTitleSeparator(), " : ");
}

TEST_F(ChatObjects, UserAllowedWithTheCurrentChatUser) {
    // Without settings nothing is shown.
    EXPECT_FALSE(app_->UserAllowed("email", true));
    EXPECT_TRUE(diag_->Logged("[CMSioObjApp_Uset][145]"));
    ASSERT_EQ(app_->CreateSettings(), 0);
    ASSERT_EQ(app_->GetSettings()->SetField("user_hidden_item", "birthday"), 0);

    ChatIoUser shown;  // the profile being shown, with a new user's hidden items
    ASSERT_EQ(shown.SetId("user00000002"), 0);
    ASSERT_STREQ(shown.HiddenItem().Get(), "email,phone_number,birth_year");

    struct Case {
        const char* label;
        bool current;       // the profile above is the current chat user
        const char* login;  // the login user loaded, null for none
        const char* item;
        bool flag;
        bool allowed;
    };
    // The cases without login user come first: nothing unloads one.
    const Case cases[] = {
        {"no current user", false, nullptr, "email", false, true},
        {"hidden by the system", false, nullptr, "birthday", false, false},
        {"hidden by the system, flag", false, nullptr, "birthday", true, true},
        {"no login user", true, nullptr, "gender", false, false},
        {"the user himself", true, "user00000002", "email", false, true},
        {"another user, hidden item", true, "user00000001", "email", false, false},
        {"another user, last hidden item", true, "user00000001", "birth_year", false, false},
        {"another user, a part of a hidden word", true, "user00000001", "birth", false, true},
        {"another user, shown item", true, "user00000001", "gender", false, true},
        {"another user, empty item", true, "user00000001", "", false, true},
        {"another user, flag only lifts the system's", true, "user00000001", "email", true, false},
        {"the system's rule first", true, "user00000002", "birthday", false, false},
    };
    for (const Case& c : cases) {
        app_->SetCurrentChatUser(c.current ? &shown : nullptr);
        if (c.login) {
            ASSERT_EQ(app_->LoadLoginUser(c.login), 0);
        } else {
            ASSERT_EQ(app_->GetLoginUser(), nullptr);
        }
        EXPECT_EQ(app_->UserAllowed(c.item, c.flag), c.allowed) << c.label;
    }
    app_->SetCurrentChatUser(nullptr);
}

TEST_F(ChatObjects, LoginUserTypeChoosesWhetherTheSchedulerResultIsRead) {
    EXPECT_EQ(app_->LoginUserType(), nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"user00000002", "i"}, {"guest0000001", "g"}, {"bot000000001", "b"}};
    for (const auto& c : cases) {
        ASSERT_EQ(app_->LoadLoginUser(c.first), 0);
        ASSERT_NE(app_->LoginUserType(), nullptr);
        EXPECT_STREQ(app_->LoginUserType(), c.second) << c.first;
    }

    // Only an inner user's run reads the scheduler's result: anyone else's
    // read is done at once with nothing read.
    std::unique_ptr<AppComExec> scheduler(app_->NewScheduler());
    ASSERT_NE(scheduler, nullptr);
    CQ5String value;
    value.Set("untouched");
    ASSERT_EQ(app_->LoadLoginUser("guest0000001"), 0);
    EXPECT_EQ(scheduler->ReadResult("result", &value), 0);
    EXPECT_STREQ(value.Get(), "untouched");
}

}  // namespace
