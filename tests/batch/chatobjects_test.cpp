// The chat application object's chat objects and its signed-in user against
// a real server: the cached room, the cached release list of one room (not
// read again for the same room, read again for another, a failed read not
// kept), and the signed-in user as the records see it.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "batch/chatioobjapp.h"
#include "chat/chatcontext.h"
#include "chat/chatiochat.h"
#include "chat/chatioindexreleasechattogroup.h"
#include "data/q5comdb.h"
#include "support/pgfixture.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"

namespace {

class ChatObjects : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        diag_ = std::make_unique<qvtest::DiagCapture>();
        app_ = new ChatIoObjApp();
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
                            " ('user00000002', 'Plain', 'plain', 'plain', '0', '0')"),
                  "");
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
    }
    void TearDown() override {
        comDBRollback(0);
        if (app_) app_->DeleteGlobal();
        diag_.reset();
    }

    std::unique_ptr<qvtest::DiagCapture> diag_;
    ChatIoObjApp* app_ = nullptr;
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
    // Made again and left to the object's destruction.
    ASSERT_EQ(app_->GetChatObject(), 0);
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

}  // namespace
