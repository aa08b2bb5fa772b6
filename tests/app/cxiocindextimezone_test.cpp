// The time-zone records and their list against a real server: LTM_TIMEZONE in
// the numeric order of its offsets, the display names from the current
// language's "mst_timezone.txt", and the zones that have no name line.
#include "app/cxiocindextimezone.h"

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/appcodes.h"
#include "app/cxiocobjtmzlist.h"
#include "app/cxioctimezone.h"
#include "app/cxiolctimezone.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "support/pgfixture.h"
#include "support/runprog.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"

namespace {

using qvtest::DiagCapture;

// The application context of a home directory and a current language.
class ZoneContext : public qvtest::TestAppContext {
public:
    using TestAppContext::TestAppContext;
    const char* GetHomeDirPath() override { return home.c_str(); }
    const char* GetCurrentLanguageId() override { return language.c_str(); }
    std::string home;
    std::string language = "en_US";
};

class TimeZoneListTest : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        app_ = std::make_unique<ZoneContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}});
        app_->home = home_.path() + "/";
        // Inserted out of order, the two zones of one offset id-descending.
        ASSERT_EQ(Db().Exec("DELETE FROM LTM_TIMEZONE;"
                            "INSERT INTO LTM_TIMEZONE (id, TIME_OFFSET) VALUES ('KST', '+0900 '),"
                            " ('IST', '+0530'), ('JST', '+0900'), ('UTC', '+0000'), ('EST', '-0500')"),
                  "");
        qvtest::WriteFile(home_ / "local/en_US/mst_timezone.txt",
                          "JST=Tokyo\r\nKST=Seoul\r\nIST=Kolkata\r\nUTC=Coordinated Universal Time\r\n"
                          "EST=New York\r\n");
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
    }
    void TearDown() override {
        comDBRollback(0);
        app_.reset();
    }

    // The ids of the list's items, and each one's display name.
    static std::string Ids(const CXioCIndexTimeZone& list) {
        std::string ids;
        for (int i = 0; i < list.GetCount(); ++i)
            ids += std::string(i == 0 ? "" : ",") + list.GetItem(i)->GetId();
        return ids;
    }
    static std::string Names(const CXioCIndexTimeZone& list) {
        std::string names;
        for (int i = 0; i < list.GetCount(); ++i)
            names += std::string(i == 0 ? "" : "|") + list.GetItem(i)->GetDisplayName();
        return names;
    }

    DiagCapture diag_;
    qvtest::TempDir home_;
    std::unique_ptr<ZoneContext> app_;
};

TEST_F(TimeZoneListTest, ZonesComeInTheNumericOrderOfTheirOffsetsWithTheirNames) {
    CXioCIndexTimeZone list;
    list.SetFullRecord(true);
    ASSERT_EQ(list.Load(), 0);
    // Not the text order of the offsets ("+0000" < "+0530" < "+0900" < "-0500").
    EXPECT_EQ(Ids(list), "EST,UTC,IST,JST,KST");
    EXPECT_EQ(Names(list),
              "(UTC-05:00) New York|(UTC+00:00) Coordinated Universal Time|(UTC+05:30) Kolkata|"
              "(UTC+09:00) Tokyo|(UTC+09:00) Seoul");
    EXPECT_STREQ(static_cast<CXioCTimeZone*>(list.GetItem(0))->GetOffset(), "-0500");

    // Without the full-record flag only the ids are read, and no names made.
    CXioCIndexTimeZone ids;
    ASSERT_EQ(ids.Load(), 0);
    EXPECT_EQ(Ids(ids), "EST,UTC,IST,JST,KST");
    EXPECT_EQ(Names(ids), "||||");

    // Another language, other names.
    app_->language = "ja_JP";
    qvtest::WriteFile(home_ / "local/ja_JP/mst_timezone.txt",
                      "JST=Tokyo (ja)\nKST=Seoul (ja)\nIST=Kolkata (ja)\nUTC=UTC (ja)\nEST=New York (ja)\n");
    CXioCIndexTimeZone japanese;
    japanese.SetFullRecord(true);
    ASSERT_EQ(japanese.Load(), 0);
    EXPECT_EQ(japanese.GetItem(3)->GetDisplayName(), std::string("(UTC+09:00) Tokyo (ja)"));
}

TEST_F(TimeZoneListTest, AZoneWithoutANameLine) {
    ASSERT_EQ(Db().Exec("INSERT INTO LTM_TIMEZONE (id, TIME_OFFSET) VALUES ('CET', '+0100')"), "");
    CXioCIndexTimeZone list;
    list.SetFullRecord(true);
    EXPECT_EQ(list.Load(), appcode::kNoTimeZoneName);
    EXPECT_TRUE(diag_.Logged("[cxioctimezone][231]ret=[-20]key[CET]"));
    EXPECT_TRUE(diag_.Logged("[cxiocindextimezone][211]ret=[-70012]"));

    // One record: loaded all the same, with an empty name.
    CXioCTimeZone cet;
    EXPECT_EQ(cet.LoadById("CET"), 0);
    EXPECT_STREQ(cet.GetOffset(), "+0100");
    EXPECT_STREQ(cet.GetDisplayName(), "");
    CXioCTimeZone jst;
    EXPECT_EQ(jst.LoadById("JST"), 0);
    EXPECT_STREQ(jst.GetDisplayName(), "(UTC+09:00) Tokyo");
    EXPECT_EQ(jst.LoadById("XXX"), objcode::kNoRow);
    EXPECT_STREQ(jst.GetDisplayName(), "") << "a failed load leaves the record cleared";

    // Without a name file the first zone has no name line.
    app_->language = "fr_FR";
    CXioCIndexTimeZone french;
    french.SetFullRecord(true);
    EXPECT_EQ(french.Load(), appcode::kNoTimeZoneName);
    EXPECT_EQ(jst.LoadById("JST"), 0);
    EXPECT_STREQ(jst.GetDisplayName(), "");
}

TEST_F(TimeZoneListTest, ANameFileThatCannotBeRead) {
    // A language id that would leave the language directories is never read.
    app_->language = "../en_US";
    CXioCIndexTimeZone list;
    list.SetFullRecord(true);
    EXPECT_EQ(list.Load(), appcode::kTimeZoneListUnreadable);
    EXPECT_TRUE(diag_.Logged("[cxiocindextimezone][199]ret=[-99]"));
    CXioCTimeZone jst;
    EXPECT_EQ(jst.LoadById("JST"), appcode::kTimeZoneNamesUnreadable);
    EXPECT_TRUE(diag_.Logged("[cxioctimezone][191]ret=[-99]"));
}

TEST_F(TimeZoneListTest, RecordsAndTheirFields) {
    CXioCTimeZone zone;
    EXPECT_EQ(zone.SetField("time_offset", "+0100"), 0);
    EXPECT_STREQ(zone.GetOffset(), "+0100");
    EXPECT_EQ(zone.SetField("TMZNAME", "(UTC+01:00) Paris"), 0);
    EXPECT_STREQ(zone.GetDisplayName(), "(UTC+01:00) Paris");
    EXPECT_EQ(zone.SetField("zone", "x"), objcode::kUnknownField);
    zone.ClearFields();
    EXPECT_STREQ(zone.GetOffset(), "");
    EXPECT_STREQ(zone.GetDisplayName(), "");

    // The display name from a name file of the caller's.
    qvtest::WriteFile(home_ / "local/en_US/mst_timezone.txt", "IST=Kolkata\n");
    CXioCObjTmzList names;
    ASSERT_EQ(names.Read(), 0);
    ASSERT_EQ(zone.SetId("IST"), 0);
    ASSERT_EQ(zone.SetField("TIME_OFFSET", "+0530\t\r\n"), 0);
    EXPECT_EQ(zone.MakeTmzName(&names), 0);
    EXPECT_STREQ(zone.GetDisplayName(), "(UTC+05:30) Kolkata");
    ASSERT_EQ(zone.SetId("JST"), 0);
    EXPECT_EQ(zone.MakeTmzName(&names), appcode::kNoTimeZoneName);
    EXPECT_EQ(zone.MakeTmzName(nullptr), appcode::kNoTimeZoneName);

    // The row record of the time-zone cache: offset only.
    CXioLCTimeZone row;
    EXPECT_EQ(row.LoadById("IST"), 0);
    EXPECT_STREQ(row.GetOffset(), "+0530");
    EXPECT_EQ(row.LoadById("NONE"), objcode::kNoRow);
    EXPECT_STREQ(row.GetOffset(), "");
    EXPECT_EQ(row.SetId("TOOLONGID"), -62) << "ids hold at most 8 characters";
}

}  // namespace
