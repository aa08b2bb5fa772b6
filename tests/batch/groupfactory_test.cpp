// The application object's group list against a real server: the ancestors
// of a code read once per parent code, the top level's empty list, a failed
// read that is not kept, the full name of a group made from them, and Close.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/cq5group.h"
#include "app/cq5groups.h"
#include "batch/chatioobjapp.h"
#include "data/q5comdb.h"
#include "support/pgfixture.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"

namespace {

class GroupFactory : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        diag_ = std::make_unique<qvtest::DiagCapture>();
        app_ = new ChatIoObjApp();
        CMSioObjApp::SetGlobal(app_);
        app_->SetDefaults();
        ASSERT_EQ(
            Db().Exec("DELETE FROM TM_GROUP_USER; DELETE FROM TM_GROUP WHERE id <> '000000000000';"
                      "INSERT INTO TM_GROUP (id, organization_code, name_) VALUES ('g000', '000', 'Sales'),"
                      " ('g000000', '000000', 'East'), ('g000000000', '000000000', 'Tokyo'),"
                      " ('g001', '001', 'Support')"),
            "");
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
    }
    void TearDown() override {
        if (app_) app_->DeleteGlobal();
        diag_.reset();
    }

    // The codes of a list's groups.
    static std::string Codes(const CQ5Groups* list) {
        std::string out;
        for (int i = 0; list && i < list->GetCount(); ++i) {
            const CQ5Group* g = list->GroupAt(i);
            if (!g) continue;
            out += out.empty() ? "" : " ";
            out += g->OrganizationCode().Get();
        }
        return out;
    }

    CQ5Groups* Load(const char* code) {
        CQ5ConstIDStr value;
        EXPECT_EQ(value.Set(code), 0) << code;
        return app_->LoadGroup(&value);
    }

    std::unique_ptr<qvtest::DiagCapture> diag_;
    ChatIoObjApp* app_ = nullptr;
};

TEST_F(GroupFactory, AncestorsAreReadOncePerParentCode) {
    CQ5Groups* tokyo = Load("000000000");
    ASSERT_NE(tokyo, nullptr);
    EXPECT_EQ(Codes(tokyo), "000 000000");
    // The same parent: the kept list, not a new read.
    ASSERT_EQ(Db().Exec("UPDATE TM_GROUP SET name_ = 'Sales renamed' WHERE id = 'g000'"), "");
    CQ5Groups* sibling = Load("000000001");
    EXPECT_EQ(sibling, tokyo);
    EXPECT_STREQ(sibling->GroupAt(0)->Name().Get(), "Sales");
    // Another parent: read again.
    CQ5Groups* east = Load("000000");
    ASSERT_NE(east, nullptr);
    EXPECT_EQ(Codes(east), "000");
    EXPECT_STREQ(east->GroupAt(0)->Name().Get(), "Sales renamed");
    // The top level has no ancestors: an empty list, not a failure.
    CQ5Groups* top = Load("001");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetCount(), 0);
    EXPECT_EQ(app_->GetGroups(), top);
    app_->Close();
    EXPECT_EQ(app_->GetGroups(), nullptr);
}

TEST_F(GroupFactory, AFailedReadIsNotKept) {
    ASSERT_EQ(Db().Exec("ALTER TABLE TM_GROUP RENAME TO TM_GROUP_AWAY"), "");
    EXPECT_EQ(Load("000000000"), nullptr);
    EXPECT_TRUE(diag_->Logged("[CMSioObjApp_Group][96]ret["));
    EXPECT_EQ(app_->GetGroups(), nullptr);
    ASSERT_EQ(Db().Exec("ALTER TABLE TM_GROUP_AWAY RENAME TO TM_GROUP"), "");
    CQ5Groups* again = Load("000000000");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Codes(again), "000 000000");
}

TEST_F(GroupFactory, ACodeThatIsNoCodeGivesNone) {
    CQ5String bad;
    ASSERT_EQ(bad.Set("0a0"), 0);
    EXPECT_EQ(app_->LoadGroup(&bad), nullptr);
    EXPECT_TRUE(diag_->Logged("[CMSioObjApp_Group][56]ret[-65]"));
}

TEST_F(GroupFactory, FullNamesComeFromTheApplicationObject) {
    CQ5Group tokyo;
    tokyo.SetFullNameMode(true);
    ASSERT_EQ(tokyo.LoadById("g000000000"), 0);
    // No language is loaded: the names are joined without separator word.
    EXPECT_STREQ(tokyo.GetDisplayName(), "SalesEastTokyo");
}

TEST_F(GroupFactory, CreateGroupsNeedsTheApplicationObject) {
    ChatIoObjApp other;
    CMSioObjApp::SetGlobal(nullptr);
    EXPECT_EQ(other.CreateGroups(), -99);
    EXPECT_TRUE(diag_->Logged("[CMSioObjApp_Group:126]"));
    EXPECT_EQ(other.LoadGroup(nullptr), nullptr);
    EXPECT_TRUE(diag_->Logged("[CMSioObjApp_Group][49]"));
    CMSioObjApp::SetGlobal(app_);
    EXPECT_EQ(app_->CreateGroups(), 0);
    EXPECT_NE(app_->GetGroups(), nullptr);
}

}  // namespace
