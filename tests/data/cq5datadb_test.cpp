// Statement objects: column items, key and order names, the statement texts,
// and reading result rows and counts from a real server.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/cq5datadb.h"
#include "data/cq5date.h"
#include "data/cq5flag.h"
#include "data/cq5number.h"
#include "data/q5comdb.h"
#include "data/q5data_db.h"
#include "data/q5objcodes.h"
#include "support/pgfixture.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"
#include "util/comerrlog.h"

namespace {

// Checks statement objects in two stages: items, conditions and statement texts built purely in
// memory, then rows and counts read back from a PostgreSQL server. In the row test a statement is
// built, run with comExecSql and read through the same object, where GetItem reads the current row
// and NextRow moves on. Both fixtures route diagnostics into the shared list g_lines, which
// outlives a single test, so SetUp clears it before installing the sink and TearDown removes the
// sink again.
std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();
constexpr auto KeepLine = &qvtest::DiagCapture::Keep;

// Writes row 0 as name=value/kind with a space after each item, so one comparison covers order,
// values and kinds. A statement without a row gives an empty text, and the isNull mark does not
// show.
std::string Items(const CQ5Data& s) {
    std::string out;
    CQ5DataRow* row = s.GetRow(0);
    for (const DataItem* p = row ? row->items.First() : nullptr; p; p = p->Next())
        out += std::string(p->name) + "=" + p->value + "/" + std::to_string(p->kind) + " ";
    return out;
}

class StatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        comSetErrLogSink(KeepLine);
    }
    void TearDown() override { comSetErrLogSink(nullptr); }

    qvtest::TestAppContext app_;  // the UPDATE/INSERT builders need one
};

TEST_F(StatementTest, SetItemReplacesSameNameAndKeepsEmptyValuesAsNull) {
    CQ5DataDB s;
    ASSERT_EQ(s.table.Set("t"), 0);
    EXPECT_EQ(s.SetItem("a", "first"), 0);
    EXPECT_EQ(s.SetItem("b", ""), 0);
    EXPECT_EQ(s.SetItem("a", "O'Neil"), 0);
    EXPECT_EQ(s.SetItemInt("n", 42), 0);
    // An unset number object still adds its item: m ends up with an empty value and kind 0,
    // whereas the number 42 gets kind 1. The second a takes over the first one's place instead of
    // moving to the end.
    CQ5Int none;
    EXPECT_EQ(s.SetItemIntObj("m", &none), 0);
    EXPECT_EQ(Items(s), "a=O'Neil/0 b=/0 n=42/1 m=/0 ");
    EXPECT_EQ(s.GetRowCount(), 1);

    Q5SqlParams params;
    // Kind decides the form in the statement: the kind 0 text is quoted with its inner quote
    // doubled, the kind 1 number stays bare, and both empty items become NULL rather than ''.
    auto text = q5sqlMakeUpdate(s.table.Get(), &s.GetRow(0)->items, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, params);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "UPDATE t SET a='O''Neil',b=NULL,n=42,m=NULL");
}

TEST_F(StatementTest, SetItemDropsCarriageReturnsFromItsCopyOnly) {
    CQ5DataDB s;
    char memo[] = "line1\r\nline2\r\n";
    EXPECT_EQ(s.SetItem("memo", memo), 0);
    EXPECT_EQ(s.GetCurrentItem()->value, "line1\nline2\n");
    EXPECT_STREQ(memo, "line1\r\nline2\r\n") << "the caller's text is not written to";
}

TEST_F(StatementTest, InMemoryItemsPositionsAndNulls) {
    CQ5Data s;
    EXPECT_EQ(s.SetCurrentValue("x"), objcode::kNoRowOrItem);
    EXPECT_EQ(s.First(), objcode::kNoRow);
    EXPECT_EQ(s.SetItem("a", "1"), 0);
    EXPECT_EQ(s.SetItem("c", "3"), 0);
    // The new item goes after the one whose value reads as the position.
    EXPECT_EQ(s.SetItem("b", "2", false, "1", false), 0);
    EXPECT_EQ(Items(s), "a=1/0 b=2/0 c=3/0 ");
    // An empty value with emptyIsNull adds nothing, but marks a present one.
    EXPECT_EQ(s.SetItem("d", "", true), 0);
    EXPECT_EQ(s.SetItem("c", "", true), 0);
    EXPECT_EQ(s.GetCurrentItem()->isNull, 1);
    EXPECT_EQ(Items(s), "a=1/0 b=2/0 c=/0 ");
    EXPECT_EQ(s.SetItem(nullptr, "v"), objcode::kMissing);

    // Walking the items, and the value lists of the row.
    ASSERT_EQ(s.First(), 0);
    char name[DataItem::kNameSize];
    CQ5String v;
    ASSERT_EQ(s.GetCurrent(name, &v), 0);
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(s.Next(), 0);
    EXPECT_EQ(s.Next(), 0);
    EXPECT_EQ(s.Next(), objcode::kNoRow);
    EXPECT_EQ(s.AddColumnValue("files", "f1"), 0);
    EXPECT_EQ(s.AddColumnValue("files", "f2"), 0);
    ASSERT_NE(s.FindColumnValues("files"), nullptr);
    EXPECT_EQ(s.FindColumnValues("files")->values.size(), 2u);
    // Clearing empties the values but keeps the entry, so the lookup still returns a pointer;
    // clearing a name that was not added also succeeds.
    EXPECT_EQ(s.ClearColumnValues("files"), 0);
    EXPECT_TRUE(s.FindColumnValues("files")->values.empty());
    EXPECT_EQ(s.ClearColumnValues("none"), 0);

    // Reading needs a database row.
    EXPECT_EQ(s.GetItem("a", &v), objcode::kMissing);
    // A single line in the whole test also shows that the earlier refusals, such as the null name
    // and the missing row, were not logged.
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "[cq5data_item:406]");
}

TEST_F(StatementTest, ItemSetReplacesOrAppendsAndNamesAreCut) {
    DataItemList list;
    EXPECT_EQ(comItemSet("k", "1", &list, 0), 0);
    EXPECT_EQ(comItemSet("k", "2", &list, 1), 0);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.First()->value, "2");
    EXPECT_EQ(list.First()->kind, kCondRaw);
    std::string longName(200, 'n');
    EXPECT_EQ(comItemAppend(longName.c_str(), "", &list, 0), 0);
    EXPECT_EQ(strlen(list.First()->Next()->name), 127u);
    EXPECT_EQ(comItemAppend("x", "", nullptr, 0), objcode::kMissing);
}

TEST_F(StatementTest, KeyNamesAreQualifiedThroughTheTableText) {
    // With a null prefix the comma lists take their qualifier from the first table: its alias if
    // it has one, otherwise its name, and a parenthesised subselect counts as one table. A lone
    // table needs no qualifier, and a given prefix is used as it stands, so g.id names the second
    // table.
    struct Case {
        const char* table;
        const char* prefix;
        const char* condition;
    } cases[] = {
        {"TM_USER a,TM_GROUP b", nullptr, "a.id"},
        {"TM_USER,TM_GROUP", nullptr, "TM_USER.id"},
        {"(SELECT id FROM TM_USER) a,TM_GROUP b", nullptr, "a.id"},
        {"TM_CHAT_MEMBER m INNER JOIN TM_USER u ON m.user_id=u.id", nullptr, "a.id"},
        {"TM_USER u left outer JOIN TM_GROUP g ON u.g=g.id", nullptr, "a.id"},
        {"TM_USER", nullptr, "id"},
        {"TM_USER u,TM_GROUP g", "g.", "g.id"},
    };
    for (const Case& c : cases) {
        CQ5DataDB s;
        ASSERT_EQ(s.table.Set(c.table), 0);
        CQ5Id key;
        ASSERT_EQ(key.Set("abc"), 0);
        EXPECT_EQ(s.SetKeyQualified("id", &key, c.prefix), 0);
        ASSERT_NE(s.eqList.First(), nullptr);
        EXPECT_STREQ(s.eqList.First()->name, c.condition) << c.table;
        EXPECT_EQ(s.eqList.First()->kind, kCondEscaped);
    }
}

TEST_F(StatementTest, TextKeysAreQuotedAndEscapedNumericKeysRaw) {
    CQ5DataDB s;
    ASSERT_EQ(s.table.Set("TM_USER"), 0);
    CQ5Id textKey;
    ASSERT_EQ(textKey.Set("ab\\c"), 0);
    ASSERT_EQ(s.SetKey("id", &textKey), 0);
    ASSERT_EQ(s.BuildSelect(), 0);
    EXPECT_EQ(s.sqlText, "SELECT * FROM TM_USER WHERE id='ab\\c'");

    CQ5Id number;
    // Width 0 makes the key numeric, so 17 is written without quotes. Setting id again replaces
    // the earlier condition; otherwise the WHERE part would hold both.
    number.SetWidth(0);
    ASSERT_EQ(number.Set("17"), 0);
    ASSERT_EQ(s.SetKey("id", &number), 0);
    ASSERT_EQ(s.BuildSelect(), 0);
    EXPECT_EQ(s.sqlText, "SELECT * FROM TM_USER WHERE id=17");
    EXPECT_EQ(s.SetKey("id", nullptr), objcode::kMissing);
    EXPECT_EQ(g_lines.back(), "[cq5datadb_z:51]ret[-99]");
}

TEST_F(StatementTest, StatementTexts) {
    CQ5DataDB s;
    ASSERT_EQ(s.table.Set("TM_USER u"), 0);
    EXPECT_EQ(s.AddOrderKey("sequence_", "u"), 0);
    EXPECT_STREQ(s.orderByList.First()->name, "u.sequence_");
    // The direction is stored as asc, but the texts below leave it out, ascending being the SQL
    // default.
    EXPECT_EQ(s.orderByList.First()->value, "asc");
    EXPECT_EQ(s.AddSelectColumn("u.id"), 0);
    EXPECT_EQ(s.AddGroupBy("u.id"), 0);
    ASSERT_EQ(comItemAppend("user_state", "0", &s.eqList, 0), 0);
    std::string text;
    ASSERT_EQ(s.BuildSelect(&text, true), 0);
    EXPECT_EQ(text, "SELECT DISTINCT u.id FROM TM_USER u WHERE user_state='0' GROUP BY u.id ORDER BY u.sequence_");
    EXPECT_TRUE(s.sqlText.empty()) << "an out text leaves sqlText alone";
    // The locking select leaves out GROUP BY, which PostgreSQL does not accept together with FOR
    // UPDATE; the conditions and the order stay.
    ASSERT_EQ(s.BuildSelectForUpdate(), 0);
    EXPECT_EQ(s.sqlText, "SELECT u.id FROM TM_USER u WHERE user_state='0' ORDER BY u.sequence_ FOR UPDATE");
    ASSERT_EQ(s.BuildDelete(), 0);
    EXPECT_EQ(s.sqlText, "DELETE FROM TM_USER u WHERE user_state='0'");

    // The table name survives the clearing, so the next delete text has no WHERE and would empty
    // the table if run. Conditions have to be set again before another statement is built.
    s.ClearConditions();
    EXPECT_TRUE(s.eqList.IsEmpty() && s.groupByList.IsEmpty() && s.selectList.IsEmpty());
    ASSERT_EQ(s.BuildDelete(), 0);
    EXPECT_EQ(s.sqlText, "DELETE FROM TM_USER u");

    CQ5DataDB empty;
    EXPECT_EQ(empty.BuildDelete(), objcode::kTextTooLong);
    EXPECT_EQ(empty.BuildSelectForUpdate(), objcode::kTextTooLong);
    EXPECT_EQ(empty.BuildSelect(), objcode::kTextTooLong);
}

// ------------------------------------------------------------ real server

class StatementDbTest : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be checked before the server is used.
        if (HasFatalFailure()) return;
        g_lines.clear();
        comSetErrLogSink(KeepLine);
        app_ = std::make_unique<qvtest::TestAppContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}});
        ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS qv_stmt;"
                            "CREATE TABLE qv_stmt (id varchar(12) PRIMARY KEY, name varchar(400),"
                            " num integer, day varchar(8), flag varchar(10), state varchar(1));"
                            "INSERT INTO qv_stmt VALUES ('k1','one',1,'20240101','1 ','0'),"
                            " ('k2','two',2,'20240202','0','0'), ('k3',NULL,NULL,NULL,NULL,'1')"),
                  "");
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
    }
    void TearDown() override {
        // Ends the test's transaction while the context still exists; an open one would hold locks
        // that a later DROP TABLE has to wait for.
        comDBRollback(0);
        app_.reset();
        comSetErrLogSink(nullptr);
    }

    std::unique_ptr<qvtest::TestAppContext> app_;
};

TEST_F(StatementDbTest, ReadsRowsIntoEveryValueClass) {
    CQ5DataDB s;
    ASSERT_EQ(s.table.Set("qv_stmt"), 0);
    ASSERT_EQ(s.AddOrderKey("id"), 0);
    ASSERT_EQ(s.BuildSelect(), 0);
    ASSERT_EQ(comExecSql(s.sqlText.c_str(), nullptr, nullptr, 0), 0);

    CQ5ShortStr name;
    CQ5Int num;
    CQ5DateStr day;
    CQ5FlgStr flag;
    CQ5Id id;
    ASSERT_EQ(s.GetItem("name", &name), 0);
    ASSERT_EQ(s.GetItem("num", &num), 0);
    ASSERT_EQ(s.GetItem("day", &day), 0);
    ASSERT_EQ(s.GetItem("flag", &flag), 0);
    // Without a name the read takes the current column, which is still the first one, id, after
    // the four reads by name.
    ASSERT_EQ(s.GetValue(&id), 0);
    EXPECT_STREQ(name.Get(), "one");
    EXPECT_STREQ(num.Get(), "1");
    EXPECT_STREQ(day.Get(), "20240101");
    EXPECT_STREQ(flag.Get(), "1") << "a flag loses its padding";
    EXPECT_STREQ(id.Get(), "k1");
    char first[DataItem::kNameSize];
    CQ5String v;
    ASSERT_EQ(s.GetCurrent(first, &v), 0);
    EXPECT_STREQ(first, "id");
    EXPECT_EQ(s.GetItem("missing", &v), objcode::kNoColumn);
    EXPECT_TRUE(g_lines.empty()) << "no such column is not logged";

    // From k1 two steps reach k3. The third step still returns 0 although it passes the last row,
    // so a loop has to stop on kNoRow from the read; the step after that fails and is logged.
    EXPECT_EQ(s.NextRow(), 0);
    EXPECT_EQ(s.NextRow(), 0);
    ASSERT_EQ(s.GetItem("name", &name), 0);
    EXPECT_STREQ(name.Get(), "") << "NULL reads as empty";
    EXPECT_EQ(s.NextRow(), 0) << "past the last row";
    EXPECT_EQ(s.GetItem("name", &name), objcode::kNoRow);
    EXPECT_TRUE(g_lines.empty());
    EXPECT_EQ(s.NextRow(), objcode::kNoRow);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "[cq5datadb:100]ret[-110]");
}

TEST_F(StatementDbTest, CountsRows) {
    CQ5DataDB s;
    ASSERT_EQ(s.table.Set("qv_stmt"), 0);
    ASSERT_EQ(comItemAppend("state", "0", &s.eqList, 0), 0);
    EXPECT_EQ(s.Count(), 2);
    EXPECT_EQ(s.sqlText, "SELECT count(id) FROM qv_stmt WHERE state='0'");
    EXPECT_EQ(s.Count("name"), 2);
    // An escaped value never changes the statement.
    ASSERT_EQ(comItemSet("state", "0' OR '1'='1", &s.eqList, 0), 0);
    // The text is compared as one literal that no state equals. Put in unescaped, it would read
    // state='0' OR '1'='1' and count 3 rows.
    EXPECT_EQ(s.Count(), 0);

    EXPECT_EQ(comSelectCount("qv_stmt", "", ""), 3);
    EXPECT_EQ(comSelectCount("qv_stmt", "state='1'", "name"), 0);
    EXPECT_EQ(comSelectCount("qv_stmt", nullptr, "num"), 2);
    g_lines.clear();
    EXPECT_EQ(comSelectCount("", "", ""), objcode::kMissing);
    EXPECT_EQ(g_lines.back(), "[cq5datadb_item][384]");

    CQ5DataDB missing;
    ASSERT_EQ(missing.table.Set("qv_no_such_table"), 0);
    // A failed count comes back negative, which keeps it apart from a true count of 0, and the log
    // line carries the statement.
    EXPECT_EQ(missing.Count(), -1000006);
    EXPECT_EQ(g_lines.back(), "[cq5datadb:315]ret[-1000006]sql[SELECT count(id) FROM qv_no_such_table]");
}

}  // namespace
