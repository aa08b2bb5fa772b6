// The language list "mst_langlist.txt" and its lookup, the daylight-saving
// check, the time-zone display names "mst_timezone.txt", and the time-zone
// cache read from LTM_TIMEZONE on a real server.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/cxiolctimezone.h"
#include "batch/cmsioobjapp.h"
#include "app/cxiocobjtmzlist.h"
#include "batch/zi18ntzlist.h"
#include "data/q5appcontext.h"
#include "data/q5comdb.h"
#include "langhome.h"
#include "support/pgfixture.h"
#include "support/testappcontext.h"

namespace {

using langtest::LangHome;

const char kLangList[] = "ja_JP=Japanese\r\nen_US=English\r\nzh_CN=Chinese\r\n";

// The whole id is compared with case ignored, and the result is the list's own spelling, not the
// caller's: "JA_jp" gives "ja_JP". A part of an id ("ja") or a trailing blank ("ja_JP ") is no
// match and is logged. An empty or null id gives nullptr too, but without the log line.
TEST(LanguageList, FindsTheListsSpellingWithCaseIgnored) {
    struct Case {
        const char* id;
        const char* found;  // nullptr: none
        bool logged;        // the no-match line
    };
    const Case cases[] = {
        {"JA_jp", "ja_JP", false}, {"ja_JP", "ja_JP", false}, {"en_us", "en_US", false},
        {"fr_FR", nullptr, true},  {"ja", nullptr, true},     {"ja_JP ", nullptr, true},
        {"", nullptr, false},      {nullptr, nullptr, false},
    };
    LangHome home;
    home.Write("local/mst_langlist.txt", kLangList);
    for (const Case& c : cases) {
        // Lines() is one list for the whole process; without the clear, a no-match line of an
        // earlier case would still count for this one.
        langtest::Lines().clear();
        const char* found = home.app()->FindLanguage(c.id);
        if (c.found) {
            ASSERT_NE(found, nullptr) << c.id;
            EXPECT_STREQ(found, c.found) << c.id;
        } else {
            EXPECT_EQ(found, nullptr) << (c.id ? c.id : "(null)");
        }
        EXPECT_EQ(LangHome::Logged("CMSioObjApp_LocalInfo", 392), c.logged) << (c.id ? c.id : "(null)");
    }
    // The data layer reaches the same lookup through its context.
    EXPECT_STREQ(q5App()->FindLanguage("ZH_cn"), "zh_CN");
}

TEST(LanguageList, IdsThatWouldLeaveTheLanguageDirectoriesAreUnknown) {
    LangHome home;
    // Even when the list itself holds them.
    home.Write("local/mst_langlist.txt", "ja_JP=Japanese\n../etc=x\na/b=x\nA\\B=x\nj..p=x\n");
    // "../ETC" and "J..P" differ in case from their list entries, so the refusal has to hold for
    // the match with case ignored as well. "ja_JP/" and "ja\nJP" are a known id with one character
    // added or changed.
    for (const char* id : {"../etc", "../ETC", "a/b", "a\\b", "J..P", "ja_JP/", "ja\nJP"}) {
        langtest::Lines().clear();
        EXPECT_EQ(home.app()->FindLanguage(id), nullptr) << id;
        EXPECT_TRUE(LangHome::Logged("CMSioObjApp_LocalInfo", 392)) << id;
    }
    // The refused entries must not spoil the rest of the list: a plain id from the same file is
    // still found.
    EXPECT_STREQ(home.app()->FindLanguage("JA_JP"), "ja_JP");
}

TEST(LanguageList, AMissingListIsAFailureAndIsTriedAgain) {
    LangHome home;
    EXPECT_EQ(home.app()->LoadLangList(), -70011);
    EXPECT_TRUE(LangHome::Logged("CMSioObjApp_LocalInfo", 208));
    EXPECT_EQ(home.app()->FindLanguage("ja_JP"), nullptr);
    EXPECT_TRUE(LangHome::Logged("CMSioObjApp_LocalInfo", 280));

    // The failed load left nothing behind that counts as a list, so the next lookup reads the file
    // now that it exists, with no FreeLangList in between.
    home.Write("local/mst_langlist.txt", kLangList);
    EXPECT_STREQ(home.app()->FindLanguage("ja_jp"), "ja_JP");

    // Read once: a changed file is not seen until the list is freed.
    home.Write("local/mst_langlist.txt", "fr_FR=French\n");
    EXPECT_EQ(home.app()->FindLanguage("fr_FR"), nullptr);
    home.app()->FreeLangList();
    EXPECT_STREQ(home.app()->FindLanguage("FR_fr"), "fr_FR");
}

TEST(LanguageList, TheSharedFixtureHome) {
    LangHome home;
    // Points the object away from the temporary directory before the first lookup, since a list
    // once read would be kept. QV_SOURCE_DIR has to be a string literal, as it is joined to the
    // path at compile time.
    home.app()->SetHomeDir(QV_SOURCE_DIR "/tests/fixtures/home");
    EXPECT_STREQ(home.app()->FindLanguage("EN_US"), "en_US");
    EXPECT_STREQ(home.app()->FindLanguage("ja_jp"), "ja_JP");
}

TEST(DaylightSaving, MinutesOfTheText) {
    struct Case {
        const char* text;
        int minutes;
    };
    // A number counts as on or off, not as a length: zero in any spelling ("00", "-0") is 0
    // minutes, and any other whole number here is 60, even "-5" and 20 digits that overflow a
    // 64-bit integer. Blanks and line ends may follow the number but not precede it, and a text
    // that is not a whole number is -1. A null or empty text is 0, not an error.
    const Case cases[] = {{nullptr, 0}, {"", 0},    {"0", 0},     {"00", 0},    {"-0", 0},
                          {"1", 60},    {"60", 60}, {"-5", 60},   {"1 \r\n", 60},
                          {"99999999999999999999", 60},
                          {"x", -1},    {"1.5", -1}, {" 1", -1},  {"-", -1}};
    LangHome home;
    for (const Case& c : cases) {
        langtest::Lines().clear();
        EXPECT_EQ(CMSioObjApp::GetDstMinutes(c.text), c.minutes) << (c.text ? c.text : "(null)");
        EXPECT_EQ(LangHome::Logged("CMSioObjApp_LocalInfo", 428), c.minutes == -1)
            << (c.text ? c.text : "(null)");
    }
}

TEST(DaylightSaving, ARefusedTextIsReportedOnceUnderItsOwnUnit) {
    LangHome home;
    langtest::Lines().clear();
    EXPECT_EQ(CMSioObjApp::GetDstMinutes("on"), -1);
    // ASSERT rather than EXPECT, because the next line indexes the first entry and would read past
    // an empty list.
    ASSERT_EQ(langtest::Lines().size(), 1u);
    EXPECT_EQ(langtest::Lines()[0], "[CMSioObjApp_LocalInfo:428]dstmin[on]");
}

TEST(TimeZoneNames, DisplayNamesOfTheLanguage) {
    LangHome home;
    home.Write("local/en_US/mst_timezone.txt", "JST=Tokyo\r\nEST=New York\r\n");
    CXioCObjTmzList names("en_US");
    ASSERT_EQ(names.Read(), 0);
    // The file's lines end in "\r\n"; the exact comparison shows that the "\r" is not kept as part
    // of the name.
    EXPECT_STREQ(names.FindName("JST"), "Tokyo");
    EXPECT_STREQ(names.FindName("EST"), "New York");
    EXPECT_EQ(names.FindName("est"), nullptr);  // zone ids are exact
    EXPECT_EQ(names.FindName("UTC"), nullptr);

    // Without an id: the current language's file.
    home.Write("local/ja_JP/mst_timezone.txt", "JST=Nihon\n");
    // No language was chosen in this test, so the current one is what the new application object
    // falls back to, ja_JP.
    CXioCObjTmzList current;
    ASSERT_EQ(current.Read(), 0);
    EXPECT_STREQ(current.FindName("JST"), "Nihon");

    CXioCObjTmzList missing("fr_FR");
    // A language without a file is -16, and a lookup after the failed Read gives nullptr instead
    // of a name.
    EXPECT_EQ(missing.Read(), -16);
    EXPECT_EQ(missing.FindName("JST"), nullptr);
}

TEST(TimeZoneNames, ALanguageIdThatLeavesTheLanguageDirectoriesIsNotRead) {
    LangHome home;
    home.Write("local/mst_timezone.txt", "JST=outside\n");
    home.Write("mst_timezone.txt", "JST=outside\n");
    // Followed as a path below "local", ".." would reach the file in the home directory and "x/.."
    // the one in "local". The code -99, unlike the -16 of a missing file, shows that the id itself
    // was refused.
    for (const char* id : {"..", "../..", "x/..", "a\\b"}) {
        CXioCObjTmzList names(id);
        EXPECT_EQ(names.Read(), -99) << id;
        EXPECT_EQ(names.FindName("JST"), nullptr) << id;
    }
}

TEST(TimeZoneCache, TheAppObjectsCacheAndAZoneWithoutId) {
    LangHome home;
    EXPECT_EQ(home.app()->TZList(), nullptr);
    ASSERT_EQ(home.app()->CreateTZList(), 0);
    Zi18nTZList* list = home.app()->TZList();
    ASSERT_NE(list, nullptr);
    // A second call succeeds and keeps the existing cache, so zone pointers already handed out
    // stay valid.
    ASSERT_EQ(home.app()->CreateTZList(), 0);
    EXPECT_EQ(home.app()->TZList(), list);

    // No id needs no database: the application zone.
    Zi18nTZ* none = list->Get(nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none->GetId(), "");
    EXPECT_STREQ(none->GetOffset(), "+0900");
    // Null and "" share one cached zone, whose own id is "".
    EXPECT_EQ(list->Get(""), none);

    // LangHome's destructor calls Close again, so Close has to bear being called twice. The
    // pointers taken from the cache above are not used after this.
    home.app()->Close();
    EXPECT_EQ(home.app()->TZList(), nullptr);
}

// Reads zones through the com connection while the tests change the table through Db(), so a value
// that comes from the cache can be told from one read again.
class TimeZoneDb : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function; without this check
        // the steps below would run with no database.
        if (HasFatalFailure()) return;
        langtest::Lines().clear();
        previousSink_ = comGetErrLogSink();
        comSetErrLogSink(langtest::CaptureLine);
        app_ = std::make_unique<qvtest::TestAppContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}});
        // Exec gives an empty string on success. The rows cover a negative and a zero offset, a
        // NULL offset, and one longer than a zone keeps.
        ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS LTM_TIMEZONE;"
                            "CREATE TABLE LTM_TIMEZONE (id varchar(8) PRIMARY KEY, TIME_OFFSET varchar(50));"
                            "INSERT INTO LTM_TIMEZONE VALUES ('EST', '-0500'), ('UTC', '+0000'),"
                            " ('NOOFF', NULL), ('LONGOFF', '+0900:extra')"),
                  "");
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
    }
    void TearDown() override {
        // Undone in reverse order: the transaction ends while the context still exists, and the
        // sink goes back last, so lines logged on the way are still captured.
        comDBRollback(0);
        app_.reset();
        comSetErrLogSink(previousSink_);
    }
    std::unique_ptr<qvtest::TestAppContext> app_;
    ComErrLogSink previousSink_ = nullptr;
};

TEST_F(TimeZoneDb, ZonesAreReadOnceAndAnIdWithoutRowGetsTheApplicationZone) {
    Zi18nTZList list;
    struct Case {
        const char* id;
        const char* wantId;
        const char* offset;
    };
    const Case cases[] = {
        {"EST", "EST", "-0500"},
        {"UTC", "UTC", "+0000"},
        {"est", "est", "+0900"},     // the table's ids are exact
        {"NOROW", "NOROW", "+0900"},  // no row
        {"NOOFF", "NOOFF", "+0900"},  // a row without offset
        {"LONGOFF", "LONGOFF", "+0900:e"},  // the kept offset holds 7 characters
    };
    // Filled in the order of cases, so zones[i] belongs to cases[i] in the second round.
    std::vector<Zi18nTZ*> zones;
    for (const Case& c : cases) {
        Zi18nTZ* z = list.Get(c.id);
        ASSERT_NE(z, nullptr) << c.id;
        EXPECT_STREQ(z->GetId(), c.wantId) << c.id;
        EXPECT_STREQ(z->GetOffset(), c.offset) << c.id;
        zones.push_back(z);
    }
    // A second call returns the cached object without reading the table.
    ASSERT_EQ(Db().Exec("UPDATE LTM_TIMEZONE SET TIME_OFFSET = '+0100' WHERE id = 'EST';"
                        "INSERT INTO LTM_TIMEZONE VALUES ('NOROW', '+0200')"),
              "");
    // The same pointers come back although EST's offset has changed and NOROW now has a row: the
    // fallback zone for a missing row is cached like a real one.
    for (size_t i = 0; i < zones.size(); ++i) EXPECT_EQ(list.Get(cases[i].id), zones[i]) << cases[i].id;
    EXPECT_EQ(list.Count(), static_cast<int>(zones.size()));
    // The streamed front() is evaluated only when the expectation fails, that is, when there is a
    // line. An id without a row is therefore no logged error.
    EXPECT_TRUE(langtest::Lines().empty()) << langtest::Lines().front();
}

TEST_F(TimeZoneDb, AnIdTheTableCannotHoldOrAFailingReadGivesNone) {
    Zi18nTZList list;
    // "TOOLONGID" has 9 characters where the id column holds 8, and "a'b" carries a quote. Both
    // are reported twice, by the reader of the table and by the cache, and unlike an id without a
    // row they get no fallback zone.
    for (const char* id : {"TOOLONGID", "a'b"}) {
        langtest::Lines().clear();
        EXPECT_EQ(list.Get(id), nullptr) << id;
        EXPECT_TRUE(LangHome::Logged("cxiolctimezone", 165)) << id;
        EXPECT_TRUE(LangHome::Logged("Zi18nTZList", 214)) << id;
    }
    EXPECT_EQ(list.Count(), 0);

    // A valid id now fails in the read itself. It is not cached either, so a passing database
    // error does not pin a zone to the fallback offset.
    ASSERT_EQ(Db().Exec("DROP TABLE LTM_TIMEZONE"), "");
    langtest::Lines().clear();
    EXPECT_EQ(list.Get("EST"), nullptr);
    EXPECT_TRUE(LangHome::Logged("Zi18nTZList", 214));
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
