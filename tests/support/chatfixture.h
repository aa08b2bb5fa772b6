// The fixture of the chat record tests: a record test (recorddbtest.h) whose
// application context also answers the chat layer's interface: the chat
// settings record (held by the context, all downloads allowed unless a test
// changes it), a file directory of its own for room icons, the answer of
// the shown-item check, and the signed-in user (an id, an administrator
// switch and a login user record of the test's own, each empty at first).
#pragma once
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/cq5user.h"
#include "chat/chatcontext.h"
#include "chat/chatiosetting.h"
#include "support/recorddbtest.h"
#include "support/recordingconnection.h"
#include "support/scratchdir.h"
#include "support/testappcontext.h"

namespace qvtest {

class ChatTestContext : public TestAppContext, public ChatContext {
public:
    using TestAppContext::TestAppContext;

    ChatIoSetting* GetChatSettings() override { return settings.get(); }
    bool UserAllowed(const char* item, bool flag) override {
        return flag || hiddenItem.empty() || hiddenItem != (item ? item : "");
    }
    int GetFilePathIn(const char* name, char* out, int outSize, bool addSep) override {
        int n = snprintf(out, static_cast<size_t>(outSize), "%s%s%s", fileDir.c_str(), name ? name : "",
                         addSep ? "/" : "");
        return n < 0 || n >= outSize ? -11 : 0;
    }
    const char* GetDBDirFile() override { return fileDir.c_str(); }
    const char* SignedInUserId() override { return signedIn.c_str(); }
    bool SignedInUserIsAdmin() override { return admin; }
    CQ5User* GetLoginUser() override { return loginUser; }

    std::unique_ptr<ChatIoSetting> settings;
    std::string signedIn;
    bool admin = false;
    CQ5User* loginUser = nullptr;  // not owned
    std::string hiddenItem;  // the one item UserAllowed refuses ("" none)
    std::string fileDir;     // with its trailing '/'
};

class ChatDbTest : public RecordDbTest {
protected:
    void SetUp() override {
        dir_ = MakeScratchDir("chat_test");
        ASSERT_NE(dir_, "");
        RecordDbTest::SetUp();
    }
    void TearDown() override {
        RecordDbTest::TearDown();
        std::filesystem::remove_all(dir_);
    }
    std::unique_ptr<TestAppContext> MakeContext() override {
        auto app = std::make_unique<ChatTestContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}},
            [] { return std::make_unique<RecordingConnection>(); });
        app->settings = std::make_unique<ChatIoSetting>();
        for (const char* f : {"allow_download", "allow_download_external", "allow_download_mobile"})
            app->settings->SetField(f, "allow");
        app->fileDir = dir_ + "/file/";
        chat_ = app.get();
        return app;
    }

    ChatTestContext* chat_ = nullptr;
    std::string dir_;
};

}  // namespace qvtest
