// Languages and word files: the language list, locale and page words with
// their paths and "com" first, the cached words, the language of a run
// without settings, and the language of the error texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/chatbattallyroom.h"
#include "batch/cmsioobjapp.h"
#include "batch/zi18nlang.h"
#include "data/q5appcontext.h"
#include "langhome.h"

namespace {

using langtest::LangHome;

// Flattens a word list into its names in list order, so one comparison checks content, order and
// duplicates together. A null list gives an empty vector, just as an empty list does, so tests
// that care about the difference ask GetWords() as well.
std::vector<std::string> names(WQNVList* list) {
    std::vector<std::string> out;
    for (int i = 0; list && i < list->Count(); ++i) out.push_back(list->NameAt(i));
    return out;
}

// Makes sure the language list exists, then takes the entry for the id, which is made on first
// request. Calling it again keeps the list and its entries. It does not set the current language,
// so tests that need one call SetLanguage themselves.
Zi18nLang* language(LangHome& home, const char* id) {
    if (home.app()->CreateLangList() != 0) return nullptr;
    return home.app()->LanguageList()->Get(id);
}

TEST(LangList, SameIdSameLanguage) {
    LangHome home;
    Zi18nLang* en = language(home, "en_US");
    ASSERT_NE(en, nullptr);
    // The second call runs CreateLangList again. An equal pointer shows that neither the list nor
    // the entry was rebuilt, so pointers held from earlier calls still hold.
    EXPECT_EQ(language(home, "en_US"), en);
    EXPECT_STREQ(en->GetId(), "en_US");
    EXPECT_NE(language(home, "ja_JP"), en);
    // Three lookups with two distinct ids leave two entries.
    EXPECT_EQ(home.app()->LanguageList()->Count(), 2);
}

TEST(LangList, IdsThatWouldLeaveTheLanguageDirectoriesNameNoLanguage) {
    LangHome home;
    // A valid language is set first, so that each refused id below can be shown to leave it in
    // place.
    ASSERT_EQ(home.app()->SetLanguage("ja_JP"), 0);
    Zi18nLang* ja = home.app()->CurrentLanguage();
    // An id becomes a directory name in the word file paths, so separators, dot names and control
    // characters are refused. "ja..JP" fails for its double dot, while "zh_CN.x" further down
    // passes with a single one. The escape in the last id ends after 7f, because J is no hex
    // digit.
    for (const char* id : {"", ".", "..", "../ja_JP", "a/b", "a\\b", "ja..JP", "ja\nJP", "ja\tJP", "ja\x7fJP"}) {
        EXPECT_FALSE(zi18nIsUsableLangId(id)) << id;
        EXPECT_EQ(home.app()->SetLanguage(id), -70011) << id;
        EXPECT_EQ(home.app()->CurrentLanguage(), ja) << id;
    }
    // A refusal leaves two lines, one from the language list and one from the application object
    // that asked it.
    EXPECT_TRUE(LangHome::Logged("Zi18nLangList", 1115));
    EXPECT_TRUE(LangHome::Logged("CMSioObjApp", 1418));
    // A null id gets the same code as an unusable one.
    EXPECT_EQ(home.app()->SetLanguage(nullptr), -70011);
    for (const char* id : {"ja_JP", "en-US", "zh_CN.x"}) EXPECT_TRUE(zi18nIsUsableLangId(id)) << id;
}

// A language id spelt in another case than its folder lost every word and
// catalogue text: the list's spelling is taken wherever a language is set.
TEST(LangList, AnIdTakesTheSpellingOfTheLanguageList) {
    struct Case {
        const char* id;
        const char* want;
    };
    const Case cases[] = {{"EN_us", "en_US"}, {"ja_jp", "ja_JP"}, {"JA_JP", "ja_JP"}, {"en_US", "en_US"},
                          {"fr_FR", "fr_FR"}};  // unknown to the list: as given
    {
        // The block ends this home's life before the one without a list file is made below.
        LangHome home;
        home.Write("local/mst_langlist.txt", "ja_JP=Japanese\nen_US=English\n");
        home.Write("local/en_US/com", "word=English word\n");
        for (const Case& c : cases) {
            ASSERT_EQ(home.app()->SetLanguage(c.id), 0) << c.id;
            EXPECT_STREQ(home.app()->GetLanguageId(), c.want) << c.id;
        }
        // Five settings name only three languages: en_US, ja_JP and fr_FR. An entry per spelling
        // would have given five.
        EXPECT_EQ(home.app()->LanguageList()->Count(), 3) << "one language per folder";
        // The word file lies under "en_US". Where file names are case-sensitive, "EN_US" finds it
        // only because the id is respelt before the path is built.
        ASSERT_EQ(home.app()->SetLanguage("EN_US"), 0);
        ASSERT_EQ(home.app()->LoadLanguageResource("com"), 0);
        EXPECT_STREQ(home.app()->GetLanguageWord("word"), "English word");
        // The streamed Lines()[0] is evaluated only when the check fails, so an empty vector is
        // not indexed.
        EXPECT_TRUE(langtest::Lines().empty()) << langtest::Lines()[0];
    }

    // Without a list the id is taken as given, and no line says so.
    LangHome bare;
    ASSERT_EQ(bare.app()->SetLanguage("EN_us"), 0);
    EXPECT_STREQ(bare.app()->GetLanguageId(), "EN_us");
    EXPECT_TRUE(langtest::Lines().empty()) << langtest::Lines()[0];
}

TEST(LangList, ColonOfTheLanguage) {
    LangHome home;
    // These three bytes are the UTF-8 form of U+FF1A, the full-width colon; English gets an ASCII
    // colon and a space.
    EXPECT_EQ(std::string(language(home, "ja_JP")->GetColon()), "\xEF\xBC\x9A");
    // No list file exists here to respell the id, so the choice of the colon itself has to ignore
    // case.
    EXPECT_EQ(std::string(language(home, "JA_jp")->GetColon()), "\xEF\xBC\x9A");
    EXPECT_EQ(std::string(language(home, "en_US")->GetColon()), ": ");
    // The lookups above only made entries. Until SetLanguage runs, the separator is the neutral
    // one with a space on both sides.
    EXPECT_STREQ(home.app()->GetSeparatorText(), " : ");  // no current language
    ASSERT_EQ(home.app()->SetLanguage("ja_JP"), 0);
    EXPECT_STREQ(home.app()->GetSeparatorText(), "\xEF\xBC\x9A");
}

// ---- page words ----------------------------------------------------------

TEST(PageWords, ComFirstThenTheNamedFileEachOnce) {
    LangHome home;
    // Page word files separate name and text by a TAB, so the "=" signs in a text are ordinary
    // characters. The locale files further down use "=" instead.
    home.Write("page/lang/ja_JP/com", "comword\tcommon\n");
    home.Write("page/lang/ja_JP/login", "loginword\tlogin text\nlast\tvalue with = sign\n");
    Zi18nLang* ja = language(home, "ja_JP");
    // Making the entry reads no file: GetWords() stays null until a load or a GetWordList() call.
    EXPECT_EQ(ja->GetWords(), nullptr);
    ASSERT_EQ(ja->LoadWords("login"), 0);
    EXPECT_EQ(names(ja->GetWordList()), (std::vector<std::string>{"comword", "loginword", "last"}));
    EXPECT_STREQ(ja->GetWordList()->FindText("last"), "value with = sign");

    // Both files now hold other words. The loads below still return 0 but add nothing, because a
    // file already read is not opened again.
    home.Write("page/lang/ja_JP/com", "changed\tx\n");
    home.Write("page/lang/ja_JP/login", "changed\tx\n");
    EXPECT_EQ(ja->LoadWords("login"), 0);
    EXPECT_EQ(ja->LoadWords("com"), 0);
    EXPECT_EQ(names(ja->GetWordList()), (std::vector<std::string>{"comword", "loginword", "last"}));
    EXPECT_EQ(ja->LoadWords(nullptr), -99);
}

TEST(PageWords, MissingComIsAskedForOnce) {
    LangHome home;
    Zi18nLang* ja = language(home, "ja_JP");
    // Neither file exists: both count as empty, and the call returns.
    ASSERT_EQ(ja->LoadWords("login"), 0);
    // The call above tried "com" and did not find it. That attempt counts as the reading, which is
    // why the file written next stays unread.
    EXPECT_EQ(names(ja->GetWordList()), std::vector<std::string>{});
    // "com" appearing later is not read again.
    home.Write("page/lang/ja_JP/com", "comword\tcommon\n");
    home.Write("page/lang/ja_JP/other", "otherword\tother\n");
    ASSERT_EQ(ja->LoadWords("other"), 0);
    // A second attempt at "com" would have put "comword" in front.
    EXPECT_EQ(names(ja->GetWordList()), std::vector<std::string>{"otherword"});
}

TEST(PageWords, PathsUnderThePageDirectory) {
    LangHome home;
    // "comlang_x" lies directly in page/lang and is shared by the languages, while the other files
    // lie in a folder per language. Both kinds are asked for by bare name.
    home.Write("page/lang/comlang_x", "shared\tfor all languages\n");
    home.Write("page/lang/en_US/com", "encom\ten\n");
    home.Write("page/lang/en_US/login", "enlogin\ten\n");
    home.Write("page/lang/ja_JP/login", "jalogin\tja\n");
    Zi18nLang* en = language(home, "en_US");
    // The null pointer ends the array, since no count is passed. "com" is not named, yet its word
    // comes first in the result.
    const char* const files[] = {"comlang_x", "login", nullptr};
    ASSERT_EQ(en->LoadWordsList(files), 0);
    EXPECT_EQ(names(en->GetWordList()), (std::vector<std::string>{"encom", "shared", "enlogin"}));
    char path[1024];
    // The path is that of the file read last, here "login", not that of "com" or of the shared
    // file.
    ASSERT_EQ(en->GetWords()->GetPath(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), home.path() + "/page/lang/en_US/login");

    // The list of another language holds its own files.
    WQNVList each;
    // LoadWordsEach takes the file names from the item names; the item text is left empty.
    each.AddString("login", "");
    Zi18nLang* ja = language(home, "ja_JP");
    ASSERT_EQ(ja->LoadWordsEach(&each), 0);
    // There is no "com" file for ja_JP, so only "login" contributes, and none of the English words
    // appear.
    EXPECT_EQ(names(ja->GetWordList()), std::vector<std::string>{"jalogin"});
}

TEST(PageWords, UnreadableFileFails) {
    LangHome home;
    // A directory at the path exists but cannot be read as a file. This tells a failing read
    // (-30000) apart from a missing file, which counts as empty.
    std::filesystem::create_directories(home.path() + "/page/lang/ja_JP/login");  // a directory, not a file
    Zi18nLang* ja = language(home, "ja_JP");
    EXPECT_EQ(ja->LoadWords("login"), -30000);
    EXPECT_TRUE(LangHome::Logged("Zi18nLangList", 672));
    // "other" is missing and "login2" is empty. Both count as success, and the failure of "login"
    // before does not hold up later loads.
    const char* const files[] = {"other", "login2", nullptr};
    home.Write("page/lang/ja_JP/login2", "");
    std::filesystem::create_directories(home.path() + "/page/lang/ja_JP/login2x");
    // "login2x" is a directory again, so the list returns its code although "other" before it went
    // through.
    const char* const failing[] = {"other", "login2x", "never", nullptr};
    EXPECT_EQ(ja->LoadWordsList(files), 0);
    EXPECT_EQ(ja->LoadWordsList(failing), -30000);
    EXPECT_TRUE(LangHome::Logged("Zi18nLangList", 713));
}

TEST(PageWords, EmptyWordListOnFirstUse) {
    LangHome home;
    Zi18nLang* ja = language(home, "ja_JP");
    // GetWordList() makes an empty list where none exists, so its result can be used without a
    // null check. Code that only wants to know whether words were loaded must ask GetWords(),
    // which this call turns from null to non-null.
    WQNVList* list = ja->GetWordList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_NE(ja->GetWords(), nullptr);
}

// ---- locale words ------------------------------------------------------------

TEST(LocaleWords, FilesReadOnceMissingIsEmptyUnreadableFails) {
    LangHome home;
    home.Write("local/ja_JP/com", "comzlength=at most {{limit}}\n");
    Zi18nLang* ja = language(home, "ja_JP");
    const char* const files[] = {"com", "com_locale", nullptr};  // com_locale missing
    ASSERT_EQ(ja->LoadLocaleFiles(files, false), 0);
    EXPECT_STREQ(ja->FindLocaleWord("comzlength"), "at most {{limit}}");

    // The changed file is not read again: the second load returns 0 and the first text stays.
    home.Write("local/ja_JP/com", "comzlength=changed\n");
    ASSERT_EQ(ja->LoadLocaleFile("com"), 0);
    EXPECT_STREQ(ja->FindLocaleWord("comzlength"), "at most {{limit}}");

    std::filesystem::create_directories(home.path() + "/local/ja_JP/broken");
    EXPECT_EQ(ja->LoadLocaleFile("broken"), -30000);
    EXPECT_TRUE(LangHome::Logged("Zi18nLangList", 314));
}

TEST(LocaleWords, FormatsAndWeekNamesFoundOnceAndKept) {
    LangHome home;
    // "comweekmon" and "comtimeymd2" are left out on purpose; they arrive later from the file
    // "more".
    std::string words =
        "comxtimesymd2=%Y/%m/%d\ncomtimehm2=%H:%M\n"
        "comweeksun=Sun\ncomweektue=Tue\ncomweekwed=Wed\ncomweekthu=Thu\ncomweekfri=Fri\ncomweeksat=Sat\n"
        "comweeksunday=Sunday\ncomweeksaturday=Saturday\n";
    home.Write("local/en_US/com_locale", words);
    Zi18nLang* en = language(home, "en_US");
    // A failed lookup gives null and a log line, and the failure is not kept: the same getter
    // finds its word after the load below.
    EXPECT_EQ(en->GetFormatXTimeSymd2(), nullptr);  // nothing loaded yet
    EXPECT_TRUE(LangHome::Logged("CMSioObjApp", 903));
    ASSERT_EQ(en->LoadLocaleFile("com_locale"), 0);

    EXPECT_STREQ(en->GetFormatXTimeSymd2(), "%Y/%m/%d");
    EXPECT_STREQ(en->GetFormatTimeHm2(), "%H:%M");
    EXPECT_EQ(en->GetFormatTimeYmd2(), nullptr);
    // The array runs from Sunday at 0 to Saturday at 6. A missing word leaves null in its own
    // place and does not shift the others, so callers must check each entry.
    const char* const* shortNames = en->GetWeekShortNames();
    EXPECT_STREQ(shortNames[0], "Sun");
    EXPECT_EQ(shortNames[1], nullptr);  // no "comweekmon"
    EXPECT_STREQ(shortNames[6], "Sat");
    const char* const* longNames = en->GetWeekNames();
    EXPECT_STREQ(longNames[0], "Sunday");
    EXPECT_EQ(longNames[3], nullptr);
    EXPECT_STREQ(longNames[6], "Saturday");
    // A missing word is looked up again once it is there.
    home.Write("local/en_US/more", "comweekmon=Mon\ncomtimeymd2=%Y-%m-%d\n");
    // A later file adds to the words already loaded, so the gaps left above are filled without
    // reading "com_locale" again.
    ASSERT_EQ(en->LoadLocaleFile("more"), 0);
    EXPECT_STREQ(en->GetWeekShortNames()[1], "Mon");
    EXPECT_STREQ(en->GetFormatTimeYmd2(), "%Y-%m-%d");
}

TEST(LocaleWords, AKeptWordFollowsAContinuationFromTheNextFile) {
    // A TAB line at the top of a file continues the last word read before it;
    // the kept word must give that word's present text.
    LangHome home;
    home.Write("local/en_US/com", "comtimehm2=%H:%M\n");
    home.Write("local/en_US/com_locale", "\tand more\ncomweekmon=Mon\n");
    Zi18nLang* en = language(home, "en_US");
    ASSERT_EQ(en->LoadLocaleFile("com"), 0);
    // Asking here makes the language keep the word before the second file changes it. Without this
    // call the check below would prove nothing about kept words.
    ASSERT_STREQ(en->GetFormatTimeHm2(), "%H:%M");
    ASSERT_EQ(en->LoadLocaleFile("com_locale"), 0);
    // The continuation is joined with a line feed. A copy of the text taken at the first request
    // would still read "%H:%M".
    EXPECT_STREQ(en->GetFormatTimeHm2(), "%H:%M\nand more");
    EXPECT_STREQ(en->GetWeekShortNames()[1], "Mon");
}

// ---- the application object's language -------------------------------------

void copyFixtureHome(const std::string& home) {
    // Lays the fixture tree over the home directory; overwrite_existing lets it replace files
    // already there instead of throwing.
    std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/tests/fixtures/home", home,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

TEST(AppLanguage, WithoutSettingsTheRunFallsBackToJapanese) {
    // Declared before the home, so it is destroyed after it and the database outlives the
    // application object's use of it.
    qvtest::PgDatabase settingsDb;  // the settings table LoadLocale reads
    LangHome home;
    copyFixtureHome(home.path());
    EXPECT_EQ(home.app()->GetLanguage(), nullptr);
    // With no current language there is nothing to load words into, so the call is refused, while
    // GetLanguageId() already answers with the fallback id.
    EXPECT_EQ(home.app()->LoadLanguageResource("com"), -70011);
    EXPECT_STREQ(home.app()->GetLanguageId(), "ja_JP");
    EXPECT_EQ(q5App()->GetWord("comzlength"), nullptr);

    ChatBatTallyroom batch;
    // The connection must be open before LoadLocale, which reads the settings table.
    ASSERT_EQ(langtest::OpenSettingsDb(&settingsDb), 0);
    ASSERT_EQ(batch.LoadLocale(), 0);
    ASSERT_NE(home.app()->CurrentLanguage(), nullptr);
    EXPECT_STREQ(home.app()->GetLanguageId(), "ja_JP");
    // The typed values' over-limit texts and the locale words of both files.
    EXPECT_STREQ(q5App()->GetWord("comzlengthbyte"), "Enter at most {{limit}} bytes.");
    EXPECT_STREQ(q5App()->GetWord("comzlength"), "Enter at most {{limit}} characters.");
    EXPECT_STREQ(home.app()->GetLanguageWord("comweeksun"), "\xE6\x97\xA5");
    // An unknown word gives null, not an empty text.
    EXPECT_EQ(home.app()->GetLanguageWord("nosuchword"), nullptr);
}

TEST(AppLanguage, UnreadableComLocaleFailsTheLoad) {
    qvtest::PgDatabase settingsDb;  // the settings table LoadLocale reads
    LangHome home;
    copyFixtureHome(home.path());
    // The file has to go first, since a directory cannot be made under a name that a file holds.
    std::filesystem::remove(home.path() + "/local/ja_JP/com_locale");
    std::filesystem::create_directories(home.path() + "/local/ja_JP/com_locale");
    ChatBatTallyroom batch;
    ASSERT_EQ(langtest::OpenSettingsDb(&settingsDb), 0);
    // The code of the failed read comes through LoadLocale unchanged.
    EXPECT_EQ(batch.LoadLocale(), -30000);
    EXPECT_TRUE(LangHome::Logged("CMSApp", 209));
}

TEST(AppLanguage, ErrorLanguageWithoutConnection) {
    qvtest::PgDatabase settingsDb;  // the settings table LoadLocale reads
    struct Case {
        const char* name;
        std::string deflang;  // "" : no file
        bool localeLoaded;
        std::string want;
        std::string pageWord;  // a word of that language's "login" page words
    };
    // In the second row the key is "lang", yet its value is used: the first item counts, whatever
    // its name. An empty value and an id with path parts both end at ja_JP, as a missing file
    // does.
    const Case cases[] = {
        {"deflang names English", "deflang=en_US\n", false, "en_US", "enlogin"},
        {"first item counts", "lang=en_US\nother=ja_JP\n", false, "en_US", "enlogin"},
        {"no deflang", "", false, "ja_JP", "loginerror"},
        {"empty value", "deflang=\n", false, "ja_JP", "loginerror"},
        {"id outside the language directories", "deflang=../../page\n", false, "ja_JP", "loginerror"},
        {"words already loaded", "deflang=en_US\n", true, "ja_JP", ""},
    };
    for (const Case& c : cases) {
        LangHome home;
        copyFixtureHome(home.path());
        home.Write("page/lang/en_US/login", "enlogin\tSign in\n");
        // Drops any "deflang" the fixture brought, so each case sees only its own; remove() does
        // not throw when there is none.
        std::filesystem::remove(home.path() + "/data/deflang");
        if (!c.deflang.empty()) home.Write("data/deflang", c.deflang);
        if (c.localeLoaded) {
            ChatBatTallyroom batch;
            ASSERT_EQ(langtest::OpenSettingsDb(&settingsDb), 0) << c.name;
            ASSERT_EQ(batch.LoadLocale(), 0) << c.name;
            // The locale was loaded through a connection. Closing it puts this case in the same
            // state as the others before the call under test.
            home.app()->DeleteDBConnection();
        }
        // Picks the language from "deflang" only if none is set yet, and then loads its "login"
        // page words. In the last case ja_JP is already current, so "deflang=en_US" is ignored and
        // no page words are read.
        home.app()->PrepareErrorLanguage();
        EXPECT_STREQ(home.app()->GetLanguageId(), c.want.c_str()) << c.name;
        Zi18nLang* lang = home.app()->CurrentLanguage();
        ASSERT_NE(lang, nullptr) << c.name;
        if (c.pageWord.empty()) {
            EXPECT_EQ(lang->GetWords(), nullptr) << c.name;
        } else {
            ASSERT_NE(lang->GetWords(), nullptr) << c.name;
            EXPECT_NE(lang->GetWordList()->FindText(c.pageWord.c_str()), nullptr) << c.name;
        }
    }
}

}  // namespace
