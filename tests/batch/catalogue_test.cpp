// Message catalogues: the code's letter and text, the chat catalogue before
// the generic one, unknown codes, files read once, and the texts that a
// failed run puts into its status file and error log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batch/chatbattallyroom.h"
#include "batch/cmsioobjapp.h"
#include "batch/zi18nlang.h"
#include "langhome.h"
#include "support/e2ehome.h"
#include "support/runprog.h"

namespace {

using langtest::LangHome;

struct Text {
    std::string text;
    char letter;
};

Text messageText(CMSioObjApp* app, int code) {
    char letter = 'Z';
    WQString text;
    app->GetMessageText(code, &letter, &text);
    return {text.Get(), letter};
}

TEST(Catalogue, LetterOnlyFromThreeCharactersWithColonSecond) {
    LangHome home;
    home.Write("local/ja_JP/message",
               "-10006=E:value missing\n-5=hello\n-6=X:\n-7=X:a\n-8=AB\n-9=EE:x\n-11=\n-12=W:two\n\tlines\n");
    ASSERT_EQ(home.app()->SetLanguage("ja_JP"), 0);
    struct Case {
        int code;
        std::string text;
        char letter;
    };
    const Case cases[] = {
        {-10006, "value missing", 'E'},
        {-5, "hello", 0},
        {-6, "X:", 0},  // two characters: no letter
        {-7, "a", 'X'},
        {-8, "AB", 0},
        {-9, "EE:x", 0},  // the colon must be second
        {-11, "", 0},
        {-12, "two\nlines", 'W'},
    };
    for (const Case& c : cases) {
        Text t = messageText(home.app(), c.code);
        EXPECT_EQ(t.text, c.text) << c.code;
        EXPECT_EQ(t.letter, c.letter) << c.code;
    }
}

TEST(Catalogue, ChatCatalogueWinsAndGenericStillAnswers) {
    LangHome home;
    home.Write("local/ja_JP/message", "-1000001=E:generic text\n-1000002=E:only generic\n");
    home.Write("local/ja_JP/message.chat", "-1000001=W:chat text\n-90000004=E:only chat\n");
    ASSERT_EQ(home.app()->SetLanguage("ja_JP"), 0);

    Text t = messageText(home.app(), -1000001);
    EXPECT_EQ(t.text, "chat text");
    EXPECT_EQ(t.letter, 'W');
    EXPECT_EQ(messageText(home.app(), -1000002).text, "only generic");
    EXPECT_EQ(messageText(home.app(), -90000004).text, "only chat");

    // Asked for the generic catalogue alone, every file loaded so far counts,
    // in load order.
    const char* out = nullptr;
    ASSERT_EQ(home.app()->CMSioObjApp::GetMessage("-1000001", &out, "message"), 0);
    EXPECT_STREQ(out, "W:chat text");
}

TEST(Catalogue, UnknownCodeIsItsOwnNumberAndIsKept) {
    LangHome home;
    home.Write("local/ja_JP/message", "-1=E:one\n");
    ASSERT_EQ(home.app()->SetLanguage("ja_JP"), 0);

    Text t = messageText(home.app(), -123);
    EXPECT_EQ(t.text, "-123");
    EXPECT_EQ(t.letter, 0);
    EXPECT_TRUE(LangHome::Logged("CMSioObjApp_Message", 171));
    EXPECT_TRUE(LangHome::Logged("ChatIoObjApp_Message", 30));

    // The second lookup finds the kept code at once: no file, no diagnostic.
    std::filesystem::remove_all(home.path() + "/local");
    langtest::Lines().clear();
    t = messageText(home.app(), -123);
    EXPECT_EQ(t.text, "-123");
    EXPECT_TRUE(langtest::Lines().empty());
}

TEST(Catalogue, EachFileIsReadOnce) {
    LangHome home;
    home.Write("local/ja_JP/message", "-1=E:first\n");
    home.Write("local/ja_JP/message.chat", "-2=E:chat first\n");
    ASSERT_EQ(home.app()->SetLanguage("ja_JP"), 0);
    ASSERT_EQ(messageText(home.app(), -1).text, "first");

    home.Write("local/ja_JP/message", "-1=E:second\n-3=E:new\n");
    home.Write("local/ja_JP/message.chat", "-2=E:chat second\n");
    EXPECT_EQ(messageText(home.app(), -1).text, "first");
    EXPECT_EQ(messageText(home.app(), -2).text, "chat first");
    EXPECT_EQ(messageText(home.app(), -3).text, "-3");

    Zi18nLang* lang = home.app()->CurrentLanguage();
    ASSERT_NE(lang, nullptr);
    CMSioObjMsg* cat = lang->GetCatalogue(nullptr);
    EXPECT_EQ(cat, lang->GetCatalogue("message"));
    EXPECT_EQ(cat, lang->GetCatalogue("message.chat"));
    // -1, -2 and the kept -3: the rewritten files added nothing.
    EXPECT_EQ(cat->ItemCount(), 3);
}

TEST(Catalogue, MissingFilesAndMissingLanguage) {
    LangHome home;
    // No language chosen yet: a lookup finds nothing.
    const char* out = nullptr;
    EXPECT_EQ(home.app()->GetMessage("-1000001", &out, nullptr), -10);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(LangHome::Logged("CMSioObjApp_Message", 162));
    EXPECT_EQ(home.app()->GetMessage(nullptr, &out, nullptr), -99);
    EXPECT_EQ(home.app()->GetMessage("-1", nullptr, nullptr), -99);

    // A language without catalogue files: the number, and the failed reads logged.
    ASSERT_EQ(home.app()->SetLanguage("en_US"), 0);
    langtest::Lines().clear();
    EXPECT_EQ(home.app()->GetMessage("-1000001", &out, nullptr), -20);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(LangHome::Logged("Zi18nLangList", 433));
    EXPECT_EQ(messageText(home.app(), -1000001).text, "-1000001");
}

// A code's text asked for while no language is current (a connected run
// whose settings could not be read) is that of the error texts' default
// language: "deflang" of the data directory, else ja_JP.
TEST(Catalogue, WithoutALanguageTheTextIsTheDefaultLanguages) {
    const struct {
        const char* what;
        const char* deflang;  // "" for no file
        const char* language;
        const char* text;
        char letter;
    } cases[] = {
        {"deflang", "deflang=en_US\n", "en_US", "english", 'E'},
        {"no deflang", "", "ja_JP", "japanese", 'F'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LangHome home;
        home.Write("local/ja_JP/message", "-1000001=F:japanese\n");
        home.Write("local/en_US/message", "-1000001=E:english\n");
        if (*c.deflang) home.Write("data/deflang", c.deflang);
        Text t = messageText(home.app(), -1000001);
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.letter, c.letter);
        EXPECT_STREQ(home.app()->GetLanguageId(), c.language);
    }
}

TEST(Catalogue, CatalogueOfALanguageLivesInItsOwnDirectory) {
    LangHome home;
    home.Write("local/ja_JP/message", "-1=E:japanese\n");
    home.Write("local/en_US/message", "-1=E:english\n");
    ASSERT_EQ(home.app()->SetLanguage("ja_JP"), 0);
    // en_US's catalogue is asked for while ja_JP is current.
    Zi18nLang* en = home.app()->LanguageList()->Get("en_US");
    ASSERT_NE(en, nullptr);
    EXPECT_STREQ(en->GetCatalogue(nullptr)->FindText("-1"), "E:english");
    EXPECT_EQ(messageText(home.app(), -1).text, "japanese");
}

// ---- a failed run: End and Exit of the real batch object --------------------

std::string findErrorLog(const std::string& home) {
    std::vector<std::string> files = qvtest::ListFiles(home + "/data/tmp/log/error");
    return files.empty() ? "" : home + "/data/tmp/log/error/" + files.front();
}

TEST(Catalogue, FailedRunReportsTheCatalogueText) {
    qvtest::PgDatabase settingsDb;  // the settings table LoadLocale reads
    struct Case {
        const char* name;
        bool localeLoaded;  // OpenDB got as far as the language files
        std::string deflang;
    };
    const Case cases[] = {
        {"no connection, deflang ja_JP", false, "deflang=ja_JP\n"},
        {"no connection, no deflang", false, ""},
        {"no connection, deflang outside the languages", false, "deflang=../../etc\n"},
        {"language loaded at OpenDB", true, "deflang=ja_JP\n"},
    };
    for (const Case& c : cases) {
        qvtest::TempDir dir;
        const std::string home = dir.path();
        std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/tests/fixtures/home", home,
                              std::filesystem::copy_options::recursive);
        std::filesystem::remove(home + "/data/deflang");
        if (!c.deflang.empty()) qvtest::WriteFile(home + "/data/deflang", c.deflang);
        qvtest::WriteFile(home + "/rserver/config/default.json",
                          "{\"db\": {\"errlogpass\": \"catalogueTest16c\"}}\n");
        std::string prog = "chatBatTallyroom";
        std::string h = "-h";
        std::vector<char*> argv = {prog.data(), h.data(), const_cast<char*>(home.c_str())};
        {
            ChatBatTallyroom batch;
            ASSERT_EQ(batch.Init(static_cast<int>(argv.size()), argv.data()), 0) << c.name;
            if (c.localeLoaded) {
                ASSERT_EQ(langtest::OpenSettingsDb(&settingsDb), 0) << c.name;
                ASSERT_EQ(batch.LoadLocale(), 0) << c.name;
                CMSioObjApp::Global()->DeleteDBConnection();
            }
            EXPECT_EQ(CMSioObjApp::Global()->GetWord("comzlength") != nullptr, c.localeLoaded) << c.name;
            int e = batch.End(-1000001);
            EXPECT_EQ(CMSioObjApp::Global()->GetLanguageId(), std::string("ja_JP")) << c.name;
            batch.Exit(e);
        }
        const std::string status = qvtest::ReadFile(qvtest::StatusPath(home));
        EXPECT_NE(status.find("result=-1000001\r\n"), std::string::npos) << c.name << status;
        EXPECT_NE(status.find("message=Could not connect to the database. Check the database settings.\r\n"),
                  std::string::npos)
            << c.name << status;
        const std::string log = qvtest::ReadFile(findErrorLog(home));
        EXPECT_NE(log.find(" ERROR[] -1000001:E:Could not connect to the database. Check the database settings."),
                  std::string::npos)
            << c.name << log;
    }
}

}  // namespace
