// The application object's fixed names, holiday cache, mobile agents and
// template expansion.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/appioholidayindex.h"
#include "app/appiosetting.h"
#include "app/cyubpersonal.h"
#include "batch/appioobjcomlang.h"
#include "batch/chatioobjapp.h"
#include "support/runprog.h"
#include "util/comerrlog.h"

namespace {

// Checks the lookups, caches and text builders of one application object, made global and given a
// temporary home directory for each test. Most tests follow the life of something the object owns:
// it is created or loaded, read through a getter, then freed by Close or by its own free call,
// after which the getter gives null or the item can be made again. Files are written below the
// home directory before the call that reads them. The settings record has to be created before the
// realtime URL or the hidden items are tested.
class Factories : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = new ChatIoObjApp();
        CMSioObjApp::SetGlobal(app_);
        app_->SetDefaults();
        app_->SetHomeDir(home_.path().c_str());
    }
    // Deletes the object and with it what a test left inside, so tests need not free lists they
    // handed over.
    void TearDown() override { app_->DeleteGlobal(); }
    qvtest::TempDir home_;
    ChatIoObjApp* app_ = nullptr;
};

TEST_F(Factories, FixedNames) {
    const std::pair<const char*, const char*> names[] = {
        {app_->SessionCookieName(), "chatSid"}, {app_->InfoCookieName(), "chatInfo"},
        {app_->HashCommandName(), "chatHashcmd"}, {app_->TokenName(), "chatToken"},
        {app_->PathParameterName(), "chatpath"}, {app_->LoginPageName(), "login"},
        {app_->ErrorPageWordsName(), "login"}, {app_->GetProductName(), "Quorvane"},
        {app_->GetProductTitle(), "Quorvane"},
    };
    for (const auto& n : names) EXPECT_STREQ(n.first, n.second);
    // The version has 9 characters and a terminator, so 16 bytes hold it whole. A null buffer is
    // refused with -99 whatever size is given.
    char v[16];
    EXPECT_EQ(app_->GetVersion(v, sizeof v), 0);
    EXPECT_STREQ(v, "V6.0 R1.0");
    EXPECT_EQ(app_->GetVersion(nullptr, 4), -99);
    EXPECT_FALSE(app_->ReservedFalseA());
    EXPECT_FALSE(app_->ReservedFalseB());
    EXPECT_TRUE(app_->ReservedTrue());
    EXPECT_FALSE(comReturnFalse());
    EXPECT_TRUE(comReturnTrue());
}

// A holiday list that counts its deletions, to see that the cache owns its
// lists.
int g_deleted = 0;
struct Holidays : AppIoHolidayIndex {
    // The base destructor is virtual, so a delete through an AppIoHolidayIndex pointer is counted
    // too.
    ~Holidays() override { ++g_deleted; }
};

TEST_F(Factories, HolidaysFindTheFirstRangeHoldingTheDate) {
    // The counter is shared by the whole program and has to start from zero in each test that
    // reads it.
    g_deleted = 0;
    Holidays* first = new Holidays;
    Holidays* second = new Holidays;
    // From here the object owns the list; the test keeps its pointer just to compare and must not
    // delete it.
    ASSERT_EQ(app_->AddHoliday(first, "20240501", "20240503"), 0);
    ASSERT_EQ(app_->AddHoliday(second, "20240504", "20240506"), 0);
    // 20240505 lies after the first range, 0501 to 0503, and inside the second, 0504 to 0506.
    // 20240507 is past both and finds nothing.
    EXPECT_EQ(app_->GetHoliday("20240505", "20240505"), second);
    EXPECT_EQ(app_->GetHoliday("20240501", "20240501"), first);
    EXPECT_EQ(app_->GetHoliday("20240507", "20240507"), nullptr);
    EXPECT_EQ(app_->GetHoliday(nullptr, "x"), nullptr);
    app_->Close();
    EXPECT_EQ(g_deleted, 2);
    EXPECT_EQ(app_->GetHoliday("20240505", "20240505"), nullptr);
    app_->Close();  // twice: nothing left to free
    EXPECT_EQ(g_deleted, 2);
}

// One list may be filed under several ranges, so freeing entry by entry would delete it more than
// once. Each way of freeing has to end with two deletions: the shared list and the separate one
// for 2025.
TEST_F(Factories, HolidayListUnderSeveralRangesIsDeletedOnce) {
    struct Case {
        const char* what;
        int entries;  // ranges naming the shared list
        bool destroy;  // the object's destruction, else ClearHolidays / Close
        bool close;
    };
    const Case cases[] = {
        {"ClearHolidays", 3, false, false},
        {"Close", 2, false, true},
        {"destruction", 2, true, false},
    };
    const char* ranges[][2] = {{"20240101", "20241231"}, {"20240501", "20240506"}, {"20240601", "20240630"}};
    for (const Case& c : cases) {
        // The destruction case needs an object of its own, since TearDown still deletes app_.
        ChatIoObjApp* app = c.destroy ? new ChatIoObjApp() : app_;
        g_deleted = 0;
        Holidays* shared = new Holidays;
        ASSERT_EQ(app->AddHoliday(shared, ranges[0][0], ranges[0][1]), 0);
        ASSERT_EQ(app->AddHoliday(new Holidays, "20250101", "20251231"), 0);
        // Starts at 1 because range 0 is already filed. The 2025 list stands between, so with 3
        // entries the order is shared, other, shared, shared, and comparing neighbours alone would
        // not find the repeats.
        for (int i = 1; i < c.entries; ++i) ASSERT_EQ(app->AddHoliday(shared, ranges[i][0], ranges[i][1]), 0);
        EXPECT_EQ(app->GetHoliday("20240505", "20240505"), shared);
        if (c.destroy) {
            delete app;
        } else if (c.close) {
            app->Close();
        } else {
            app->ClearHolidays();
        }
        EXPECT_EQ(g_deleted, 2) << c.what;
        // After the destruction case app points to a deleted object and must not be asked.
        if (!c.destroy) {
            EXPECT_EQ(app->GetHoliday("20240505", "20240505"), nullptr) << c.what;
        }
    }
}

TEST_F(Factories, NewHolidayIndexIsAnEmptyList) {
    // The caller owns the new list, unlike one handed to AddHoliday, so it is held in a
    // unique_ptr.
    std::unique_ptr<AppIoHolidayIndex> list(app_->NewHolidayIndex());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_STREQ(list->StartDate().Get(), "");
    EXPECT_STREQ(list->GetKeyColumn(), "date_");
}

TEST_F(Factories, PersonalSettingsAreMadeAndFreed) {
    EXPECT_EQ(app_->GetPersonal(), nullptr);
    ASSERT_EQ(app_->CreatePersonal(), 0);
    ASSERT_NE(app_->GetPersonal(), nullptr);
    EXPECT_STREQ(app_->GetPersonal()->MenuColor().Get(), "bl");
    EXPECT_STREQ(app_->GetPersonal()->UserId().Get(), "");
    // Moves the colour away from its default, so that reading "bl" after the next CreatePersonal
    // proves the record is a new one.
    ASSERT_EQ(app_->GetPersonal()->SetField("menu_color", "red"), 0);
    // A new record replaces the one held.
    ASSERT_EQ(app_->CreatePersonal(), 0);
    EXPECT_STREQ(app_->GetPersonal()->MenuColor().Get(), "bl");
    app_->Close();
    EXPECT_EQ(app_->GetPersonal(), nullptr);
    ASSERT_EQ(app_->CreatePersonal(), 0);
    app_->DeletePersonal();
    EXPECT_EQ(app_->GetPersonal(), nullptr);
}

// The buffer starts at 6001 bytes, grows to twice a longer text plus one,
// and a later use after Close makes it at the size it had.
TEST_F(Factories, WorkBufferSizes) {
    EXPECT_EQ(app_->GrowWorkBuffer(nullptr), 6001);
    // 2 * 3000 + 1 = 6001 just fits the starting size; one character more needs 2 * 3001 + 1 =
    // 6003. A shorter text afterwards does not shrink the buffer.
    EXPECT_EQ(app_->GrowWorkBuffer(std::string(3000, 'a').c_str()), 6001);
    EXPECT_EQ(app_->GrowWorkBuffer(std::string(3001, 'a').c_str()), 6003);
    EXPECT_EQ(app_->GrowWorkBuffer("short"), 6003);
    app_->Close();
    EXPECT_EQ(app_->GrowWorkBuffer(nullptr), 6003);
}

TEST_F(Factories, MobileAgents) {
    // A missing file counts as success with an empty list, so callers have to look at the count
    // and not at the result.
    EXPECT_EQ(app_->LoadMobileAgents(""), 0);  // no file: no agents
    EXPECT_EQ(app_->MobileAgentCount(), 0);
    app_->FreeMobileAgents();
    // Lines with another key are skipped and do not take an index: Android is agent 1 although it
    // stands on the third line.
    qvtest::WriteFile(home_.path() + "/agents/spagent", "agent=iPhone\r\nother=x\r\nagent=Android\r\n");
    EXPECT_EQ(app_->LoadMobileAgents((home_.path() + "/agents/").c_str()), 0);
    ASSERT_EQ(app_->MobileAgentCount(), 2);
    EXPECT_STREQ(app_->MobileAgent(0), "iPhone");
    EXPECT_STREQ(app_->MobileAgent(1), "Android");
    // An index equal to the count gives null, so a loop may also stop there.
    EXPECT_EQ(app_->MobileAgent(2), nullptr);
    app_->FreeMobileAgents();

    // An empty directory means the home directory.
    qvtest::WriteFile(home_.path() + "/spagent", "agent=FromHome\r\n");
    EXPECT_EQ(app_->LoadMobileAgents(""), 0);
    ASSERT_EQ(app_->MobileAgentCount(), 1);
    EXPECT_STREQ(app_->MobileAgent(0), "FromHome");
    app_->FreeMobileAgents();

    // The directory "/" names the root's file, never one in the working directory.
    const std::filesystem::path cwd = std::filesystem::current_path();
    qvtest::TempDir work;
    qvtest::WriteFile(work.path() + "/spagent", "agent=FromWorkingDir\r\n");
    std::filesystem::current_path(work.path());
    // A count of 0 relies on the machine having no spagent file with agents in its root directory.
    int r = app_->LoadMobileAgents("/");
    int count = app_->MobileAgentCount();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(count, 0);
}

TEST_F(Factories, ExpandTemplate) {
    // The null name closes the table. "other" has a null value, and its placeholder leaves nothing
    // in the output.
    const char* names[] = {"limit", "", "other", nullptr};
    const char* values[] = {"50", "ignored", nullptr, nullptr};
    char out[64];
    ASSERT_EQ(comExpandTemplate("at most {{limit}} characters{{other}}", names, values, out, sizeof out), 0);
    EXPECT_STREQ(out, "at most 50 characters");
    // Room for 7 characters and the terminator, which is exactly "at most". A result that does not
    // fit is cut and still answers 0, so the caller gets no sign of the loss.
    char small[8];
    ASSERT_EQ(comExpandTemplate("at most {{limit}} characters", names, values, small, sizeof small), 0);
    EXPECT_STREQ(small, "at most");
    EXPECT_EQ(comExpandTemplate(nullptr, names, values, out, sizeof out), -99);
    EXPECT_EQ(comExpandTemplate("x", names, values, nullptr, 4), -99);
    EXPECT_EQ(comExpandTemplate("x", names, values, out, 0), -99);
}

}  // namespace

namespace {

// One row: the server URL and the two values set on the object, then the URL expected from them.
struct UrlCase {
    const char* browserPath;
    const char* ssl;
    const char* port;
    const char* want;
};

TEST_F(Factories, RealtimeUrlFromTheServerUrl) {
    ASSERT_EQ(app_->CreateSettings(), 0);
    // Only the host is kept from the path; its own port, such as 8080, and its directory are
    // dropped. An empty or "0" port gives 3000, while "4000" is used as given. With ssl "off" even
    // a ws address comes out as http.
    const UrlCase cases[] = {
        {"https://chat.example.com/app/", "on", "", "https://chat.example.com:3000"},
        {"http://chat.example.com:8080/x", "", "0", "http://chat.example.com:3000"},
        {"ws://chat.example.com/x", "off", "4000", "http://chat.example.com:4000"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(app_->GetSettings()->SetField("full_browser_path", c.browserPath), 0) << c.browserPath;
        app_->SetValue("ssl", c.ssl, nullptr);
        app_->SetValue("port", c.port, nullptr);
        ASSERT_EQ(app_->BuildRealtimeUrl(), 0);
        EXPECT_STREQ(app_->RealtimeUrl(), c.want) << c.browserPath;
    }
    // With a main server of its own, nothing is built.
    app_->SetValue("main_server_url", "https://main.example.com", nullptr);
    EXPECT_EQ(app_->BuildRealtimeUrl(), -10006);
    // The refused call leaves the URL of the last case in place, so the result code is the only
    // sign that nothing was built.
    EXPECT_STREQ(app_->RealtimeUrl(), "http://chat.example.com:4000");
    // Three characters and a terminator can't hold the URL; here a short buffer is an error, not a
    // cut text.
    char small[4];
    EXPECT_EQ(app_->GetServerUrl(small, sizeof small), -99);
}

TEST_F(Factories, CommonLanguageFileIsReadOnceAndFreedByClose) {
    const std::string file = home_.path() + "/local/appcomlang.txt";
    // The sink lambda captures nothing, so it can reach this variable only because it is static.
    static std::string line;
    const ComErrLogSink previous = comGetErrLogSink();
    comSetErrLogSink([](const char* l) {
        line = l;
        return 0;
    });
    EXPECT_EQ(app_->LoadComLang(), -30000) << "no file";
    // Restored right after the one failing load, so later diagnostics do not end up in this test's
    // variable.
    comSetErrLogSink(previous);
    // Only the start is compared, because the errno value that follows depends on the system.
    EXPECT_EQ(line.rfind("[CMSioObjApp_Version:182]ret[-16]errno[", 0), 0u) << line;
    EXPECT_EQ(app_->ComLang(), nullptr);

    qvtest::WriteFile(file, "ja_JP=Japanese\r\nen_US=English\r\n");
    ASSERT_EQ(app_->LoadComLang(), 0);
    ASSERT_NE(app_->ComLang(), nullptr);
    char path[1024];
    ASSERT_EQ(app_->ComLang()->GetPath(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), std::string(app_->GetHomeDirText()) + "local/appcomlang.txt");
    ASSERT_NE(app_->ComLang()->List(), nullptr);
    EXPECT_EQ(app_->ComLang()->List()->Count(), 2);
    EXPECT_STREQ(app_->ComLang()->List()->FindText("en_US"), "English");

    // Once: a later call keeps what was read.
    qvtest::WriteFile(file, "fr_FR=French\r\n");
    ASSERT_EQ(app_->LoadComLang(), 0);
    EXPECT_STREQ(app_->ComLang()->List()->FindText("en_US"), "English");

    app_->Close();
    EXPECT_EQ(app_->ComLang(), nullptr) << "Close frees it";
    ASSERT_EQ(app_->LoadComLang(), 0);
    EXPECT_STREQ(app_->ComLang()->List()->FindText("fr_FR"), "French");
    app_->FreeComLang();
    EXPECT_EQ(app_->ComLang(), nullptr);
}

// The records ask the application object through its frame class: the
// chat product's answer and the frame's own, each public.
TEST_F(Factories, UserAllowedFollowsTheHiddenItems) {
    // Calls go through the frame's type, as the records make them. The qualified calls below name
    // the frame's own version, so both answers are checked from one object.
    CMSioObjApp* app = app_;
    struct Case {
        const char* item;
        bool flag;
        bool want;
    };
    // Only "email" is hidden below. An item that is not hidden, or an empty one, is allowed with
    // the flag off; a hidden one is allowed only with the flag on.
    const Case cases[] = {{"photo", false, true}, {"", false, true}, {"email", false, false}, {"email", true, true}};
    // Without a settings record the answer is no, even with the flag set, so these checks have to
    // come before CreateSettings.
    EXPECT_FALSE(app->UserAllowed("schedule", true));  // no settings record
    EXPECT_FALSE(app->CMSioObjApp::UserAllowed("schedule", true));
    ASSERT_EQ(app_->CreateSettings(), 0);
    ASSERT_EQ(app_->GetSettings()->SetField("user_hidden_item", "email"), 0);
    for (const Case& c : cases) {
        EXPECT_EQ(app->UserAllowed(c.item, c.flag), c.want) << c.item << c.flag;
        EXPECT_EQ(app->CMSioObjApp::UserAllowed(c.item, c.flag), c.want) << c.item << c.flag;
    }
}

}  // namespace
