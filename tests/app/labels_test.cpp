// Search lists and labels against a real server, through a small label
// family of the tests' own (tables qv_label and qv_label_item, made here):
// keyword words matched literally and in any case, the exact-name lookup and
// the uniqueness of names per owner, the count mode and its sort, the count
// of a grouped search, sort names and id lists.
#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/appiolabelssearch.h"
#include "app/applabelssearchcondition.h"
#include "app/appioindexsearch.h"
#include "app/appsearchcondition.h"
#include "app/ziolabel.h"
#include "data/cq5datadb.h"
#include "data/cq5index.h"
#include "data/q5comdb.h"
#include "support/recorddbtest.h"

namespace {

const char kLabels[] = "qv_label";
const char kItems[] = "qv_label_item";

// The tests' label family: labels in qv_label, their items in qv_label_item.
class TestLabel : public ZioLabel {
public:
    int SetTable(CQ5DataDB* s) override { return s->table.Set(kLabels); }
    AppIoLabelsSearch* NewIndex() override;
    void ReleaseIndex(AppIoLabelsSearch* list) override;
};

class TestLabelList : public AppIoLabelsSearch {
public:
    TestLabelList() { SetFullRecord(true); }
    ~TestLabelList() override { FreeItems(); }

    CQ5Object* NewItem() override { return new TestLabel(); }
    void DeleteItem(CQ5Object* item) override { delete item; }
    // The name lookup reads the label table alone.
    int SetTables() override {
        return LabelCondition()->SetTables(kLabels, Exact() ? nullptr : kItems);
    }
    int GetKeyPrefix(char* buffer) override {
        snprintf(buffer, kKeyPrefixSize, "%s", Exact() ? "" : "l.");
        return 0;
    }
    TestLabel* Label(int i) const { return static_cast<TestLabel*>(GetItem(i)); }

private:
    bool Exact() const { return LabelCondition() && LabelCondition()->IsExactMode(); }
};

AppIoLabelsSearch* TestLabel::NewIndex() { return new TestLabelList(); }
void TestLabel::ReleaseIndex(AppIoLabelsSearch* list) { delete list; }

// A plain search of the tests' own over the labels as "m", with the base's
// sort column.
class TestCondition : public AppSearchCondition {
public:
    int SetTable(CQ5DataDB* s) override { return s->table.Set("qv_label m"); }
    int KeywordCondition(CQ5DataDB* s, const char* word) override {
        return comItemAppend("m.name_", (std::string("%") + word + "%").c_str(), &s->likeList, kCondIlikeOr);
    }
};

class TestSearch : public AppIoIndexSearch {
public:
    int GetCondition() override {
        if (!condition_) condition_ = std::make_unique<TestCondition>();
        return 0;
    }
    void DeleteCondition() override { condition_.reset(); }
};

class LabelTest : public qvtest::RecordDbTest {
protected:
    std::string Rows() override {
        return "DROP TABLE IF EXISTS qv_label; DROP TABLE IF EXISTS qv_label_item;"
               "CREATE TABLE qv_label (id varchar(12) PRIMARY KEY, name_ varchar(50),"
               " user_id varchar(12), created_time varchar(31), updated_time varchar(31));"
               "CREATE TABLE qv_label_item (id varchar(12), sid_assign varchar(12),"
               " PRIMARY KEY (id, sid_assign));"
               "INSERT INTO qv_label (id, name_, user_id) VALUES"
               " ('lab000000001', 'a_b', 'u1'), ('lab000000002', 'aXb', 'u1'),"
               " ('lab000000003', 'A_B test', 'u1'), ('lab000000004', '50% off', 'u1'),"
               " ('lab000000005', '500 off', 'u1'), ('lab000000006', 'x50%Y', 'u1'),"
               " ('lab000000007', 'It''s mine', 'u1'), ('lab000000008', 'a b', 'u1'),"
               " ('lab000000009', 'a_b', 'u2');"
               "INSERT INTO qv_label_item (id, sid_assign) VALUES"
               " ('lab000000002', 'c1'), ('lab000000002', 'c2'), ('lab000000002', 'c3'),"
               " ('lab000000004', 'c1'), ('lab000000005', 'c2'), ('lab000000009', 'c1')";
    }
    // The names of a user's labels the keyword finds (one list per call).
    static std::vector<std::string> Names(const char* user, const char* keyword) {
        TestLabelList list;
        EXPECT_EQ(list.SetField("user_id", user), 0);
        EXPECT_EQ(list.SetField("q", keyword), 0);
        EXPECT_EQ(list.Load(), 0);
        std::vector<std::string> out;
        for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.Label(i)->Name().Get());
        return out;
    }
};

using Strings = std::vector<std::string>;

TEST_F(LabelTest, KeywordWordsMatchLiterallyInAnyCase) {
    struct Case {
        const char* keyword;
        Strings names;  // sorted by name, then id
    };
    const Case cases[] = {
        {"_b", {"A_B test", "a_b"}},
        {"50%", {"50% off", "x50%Y"}},
        {"it's", {"It's mine"}},
        {"a_b 500", {"500 off", "A_B test", "a_b"}},
        {"\\", {}},
        {"%", {"50% off", "x50%Y"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Names("u1", c.keyword), c.names) << c.keyword;

    // Blanks and ideographic spaces only: no condition, every label.
    Sql().clear();
    EXPECT_EQ(Names("u1", " \xE3\x80\x80  ").size(), 8u);
    for (const std::string& s : Sql()) EXPECT_EQ(s.find("ILIKE"), std::string::npos) << s;

    // The words form one OR group on the label name.
    Sql().clear();
    Names("u1", "a_b 500");
    EXPECT_EQ(Sql().back(),
              "SELECT l.id,l.name_,count(sid_assign) as cnt FROM qv_label l left outer join qv_label_item itm"
              " on itm.id=l.id WHERE l.user_id='u1' AND (l.name_ ILIKE E'%a\\\\_b%' OR l.name_ ILIKE '%500%')"
              " GROUP BY l.id,l.name_ ORDER BY name_,l.id");
}

TEST_F(LabelTest, OverLongWordIsRefused) {
    AppLabelsSearchCondition c;
    CQ5DataDB s;
    EXPECT_EQ(c.KeywordCondition(&s, std::string(498, 'x').c_str()), 0);
    EXPECT_EQ(c.KeywordCondition(&s, std::string(499, 'x').c_str()), -99);
    EXPECT_EQ(c.KeywordCondition(&s, nullptr), -99);
    EXPECT_EQ(s.likeList.Count(), 1u);
    EXPECT_TRUE(diag_.Logged("[AppLabelsSearchCondition]["));
}

TEST_F(LabelTest, ExactModeComparesTheWholeName) {
    TestLabelList list;
    ASSERT_EQ(list.SetField("user_id", "u1"), 0);
    ASSERT_EQ(list.FindByName("a b"), 0);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_STREQ(list.Label(0)->GetId(), "lab000000008");
    EXPECT_EQ(Sql().back(), "SELECT id FROM qv_label WHERE name_='a b' AND user_id='u1'");
    EXPECT_FALSE(list.IsCountMode());
    // Exact: neither another case nor a part of the name.
    ASSERT_EQ(list.FindByName("A B"), 0);
    EXPECT_EQ(list.GetCount(), 0);
    ASSERT_EQ(list.FindByName("a"), 0);
    EXPECT_EQ(list.GetCount(), 0);
    ASSERT_EQ(list.FindByName("It's mine"), 0);
    EXPECT_EQ(list.GetCount(), 1);
    // The list stays in exact mode.
    ASSERT_EQ(list.SetField("q", "a"), 0);
    ASSERT_EQ(list.Load(), 0);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(LabelTest, NamesAreUniquePerOwner) {
    // Another label of the owner holds the name: refused, and the record
    // now carries that label's id.
    TestLabel dup;
    dup.UserId().Set("u1");
    ASSERT_EQ(dup.SetField("name", "a_b"), 0);
    EXPECT_EQ(dup.InsertNew(), -6102000);
    EXPECT_STREQ(dup.GetId(), "lab000000001");
    EXPECT_TRUE(diag_.Logged("[ZioLabel:186]count[1]id["));
    comDBRollback(0);
    EXPECT_EQ(Q("SELECT count(*) FROM qv_label WHERE name_ = 'a_b'"), "2");

    // The same name for another owner; written with its owner.
    TestLabel other;
    other.UserId().Set("u3");
    ASSERT_EQ(other.SetField("NAME", "a_b"), 0);
    ASSERT_EQ(other.InsertNew(), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT user_id FROM qv_label WHERE id = '" + std::string(other.GetId()) + "'"), "u3");

    // Renaming a label to its own name passes; to another label's name not.
    TestLabel own;
    own.UserId().Set("u1");
    ASSERT_EQ(own.SetField("name", "aXb"), 0);
    EXPECT_EQ(own.Update("lab000000002"), 0);
    ASSERT_EQ(own.SetField("name", "500 off"), 0);
    EXPECT_EQ(own.Update("lab000000002"), -6102000);
    EXPECT_STREQ(own.GetId(), "lab000000005");
    comDBRollback(0);

    // Without owner the name is checked against every owner's labels.
    TestLabel nobody;
    ASSERT_EQ(nobody.SetField("name", "a_b"), 0);
    EXPECT_EQ(nobody.InsertNew(), -6102000);
    EXPECT_STREQ(nobody.GetId(), "lab000000001") << "the first of the two found";
    comDBRollback(0);

    TestLabel empty;
    EXPECT_EQ(empty.ValidateForWrite(nullptr), -10006);
    EXPECT_EQ(empty.SetField("colour", "x"), -70);
}

TEST_F(LabelTest, LabelsAreReadWithTheirOwner) {
    TestLabel l;
    l.UserId().Set("u2");
    EXPECT_EQ(l.LoadById("lab000000001"), -110) << "another owner's label";
    ASSERT_EQ(l.LoadById("lab000000009"), 0);
    EXPECT_STREQ(l.GetDisplayName(), "a_b");
    EXPECT_EQ(Sql().back(), "SELECT * FROM qv_label WHERE user_id='u2' AND id='lab000000009'");
}

TEST_F(LabelTest, CountModeSortsByTheItemCount) {
    struct Case {
        const char* sortName;
        const char* order;
        Strings ids;  // with their counts
    };
    // The six labels the words find (the server sorts in the C collation).
    const Case cases[] = {
        {"COUNT", "desc",
         {"lab000000002:3", "lab000000004:1", "lab000000005:1", "lab000000001:0", "lab000000003:0", "lab000000006:0"}},
        {"count", "DESC",
         {"lab000000001:0", "lab000000003:0", "lab000000006:0", "lab000000004:1", "lab000000005:1", "lab000000002:3"}},
        {"count", "",
         {"lab000000001:0", "lab000000003:0", "lab000000006:0", "lab000000004:1", "lab000000005:1", "lab000000002:3"}},
        {"updated_time", "desc",
         {"lab000000006:0", "lab000000001:0", "lab000000002:3", "lab000000003:0", "lab000000005:1", "lab000000004:1"}},
    };
    for (const Case& c : cases) {
        TestLabelList list;
        ASSERT_EQ(list.SetField("user_id", "u1"), 0);
        ASSERT_EQ(list.SetField("sort_name", c.sortName), 0);
        ASSERT_EQ(list.SetField("order", c.order), 0);
        ASSERT_EQ(list.SetField("q", "a_b axb 50"), 0);
        ASSERT_EQ(list.Load(), 0);
        EXPECT_TRUE(list.IsCountMode());
        Strings got;
        for (int i = 0; i < list.GetCount(); ++i)
            got.push_back(std::string(list.Label(i)->GetId()) + ":" + list.Label(i)->Count().Get());
        EXPECT_EQ(got, c.ids) << c.sortName << " " << c.order;
    }
}

TEST_F(LabelTest, CountOfAGroupedSearchCountsItsGroups) {
    TestLabelList list;
    ASSERT_EQ(list.SetField("user_id", "u1"), 0);
    ASSERT_EQ(list.SetField("sort_name", "count"), 0);
    Sql().clear();
    EXPECT_EQ(list.CountInDb(), 8);
    EXPECT_EQ(Sql().back(),
              "select count(distinct l.id) from qv_label l left outer join qv_label_item itm on itm.id=l.id"
              " where l.user_id='u1'");
    // A paged read counts the same way.
    list.SetPage(0, 3);
    ASSERT_EQ(list.Load(), 0);
    EXPECT_EQ(list.GetTotal(), 8);
    EXPECT_EQ(list.GetCount(), 3);

    // The labels of one item.
    TestLabelList ofItem;
    ASSERT_EQ(ofItem.SetField("sid_assign", "c1"), 0);
    EXPECT_EQ(ofItem.CountInDb(), 3);
    ASSERT_EQ(ofItem.SetField("user_id", "u1"), 0);
    EXPECT_EQ(ofItem.CountInDb(), 2);
    ASSERT_EQ(ofItem.Load(), 0);
    ASSERT_EQ(ofItem.GetCount(), 2);
    EXPECT_STREQ(ofItem.Label(0)->GetId(), "lab000000004");
    EXPECT_STREQ(ofItem.Label(1)->GetId(), "lab000000002");

    // Limit mode is switched off by a count and stays off.
    list.SetLimitMode(true);
    EXPECT_EQ(list.CountInDb(), 8);
    EXPECT_FALSE(list.IsLimitMode());
}

// A name is a value, not SQL: one that reads like a clause of the statement
// is found, counted and paged as any other.
TEST_F(LabelTest, CountOfANameLookupIsTheNumberOfLabelsFound) {
    ASSERT_EQ(Db().Exec("INSERT INTO qv_label (id, name_, user_id) VALUES"
                        " ('lab000000011', 'sort ORDER BY date', 'u1'), ('lab000000012', 'x GROUP BY y', 'u1'),"
                        " ('lab000000013', 'a WHERE b', 'u1'), ('lab000000014', 'x GROUP BY y', 'u2')"),
              "");
    struct Case {
        const char* name;
        const char* user;  // "" for every owner
        int found;
    };
    const Case cases[] = {
        {"sort ORDER BY date", "u1", 1},
        {"x GROUP BY y", "u1", 1},
        {"x GROUP BY y", "", 2},
        {"a WHERE b", "u1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.user);
        TestLabelList list;
        if (*c.user) {
            ASSERT_EQ(list.SetField("user_id", c.user), 0);
        }
        ASSERT_EQ(list.FindByName(c.name), 0);
        EXPECT_EQ(list.GetCount(), c.found);
        EXPECT_EQ(list.CountInDb(), c.found);

        TestLabelList paged;
        if (*c.user) {
            ASSERT_EQ(paged.SetField("user_id", c.user), 0);
        }
        paged.SetPage(0, 5);
        ASSERT_EQ(paged.FindByName(c.name), 0);
        EXPECT_EQ(paged.GetTotal(), c.found);
        EXPECT_EQ(paged.GetCount(), c.found);
    }
}

TEST_F(LabelTest, SplitSelectTakesTheStatementsOwnParts) {
    TestSearch search;
    struct Case {
        const char* value;  // of the condition m.user_id, "" for none
        bool grouped;
        const char* where;
        const char* column;
    };
    const Case cases[] = {
        {"u1", false, "m.user_id='u1'", "id"},
        {"u1", true, "m.user_id='u1'", "distinct id"},
        {"u' GROUP BY x", false, "m.user_id='u'' GROUP BY x'", "id"},
        {"x ORDER BY y", true, "m.user_id='x ORDER BY y'", "distinct id"},
        {"", false, "", "id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CQ5DataDB s;
        ASSERT_EQ(s.table.Set("qv_label m"), 0);
        if (*c.value) {
            ASSERT_EQ(comItemAppend("m.user_id", c.value, &s.eqList, kCondEscaped), 0);
        }
        if (c.grouped) {
            ASSERT_EQ(s.AddGroupBy("m.id"), 0);
        }
        // The text given is not what the parts are taken from.
        std::string select = "SELECT * FROM other WHERE b=2 GROUP BY b ORDER BY b", from, where, column;
        ASSERT_EQ(search.SplitSelect(&s, &select, &from, &where, &column), 0);
        EXPECT_EQ(where, c.where);
        EXPECT_EQ(from, "qv_label m");
        EXPECT_EQ(column, c.column);
    }
    CQ5DataDB noTable;
    std::string from, where, column;
    EXPECT_EQ(search.SplitSelect(&noTable, nullptr, &from, &where, &column), -99);
}

TEST_F(LabelTest, SortNamesThatAreNoPlainColumnAreNotUsed) {
    struct Case {
        const char* sortName;
        const char* orderBy;  // the ORDER BY text, or "" for none
    };
    const Case cases[] = {
        {"m.updated_time", " ORDER BY m.updated_time"},
        {"name_", " ORDER BY name_"},
        {"name_ desc", ""},
        {"name_'", ""},
        {"count(*)", ""},
        {"(id)", ""},
        {"a.b.c", ""},
        {".id", ""},
        {"m.", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        TestCondition cond;
        ASSERT_EQ(cond.SetField("sort_name", c.sortName), 0);
        CQ5DataDB s;
        ASSERT_EQ(cond.SetTable(&s), 0);
        ASSERT_EQ(cond.SetOrder(&s), 0);
        ASSERT_EQ(s.BuildSelect(), 0);
        EXPECT_EQ(s.sqlText, std::string("SELECT * FROM qv_label m") + c.orderBy) << c.sortName;
    }
    // Only "asc" and "desc" stand; "DESC" and the rest sort ascending.
    for (const char* order : {"DESC", "Asc", "down", ""}) {
        TestCondition cond;
        ASSERT_EQ(cond.SetField("order", order), 0);
        cond.NormalizeOrder();
        EXPECT_STREQ(cond.Order().Get(), "asc") << order;
    }
    TestCondition desc;
    ASSERT_EQ(desc.SetField("Order", "desc"), 0);
    ASSERT_EQ(desc.SetField("SORT_NAME", "m.id"), 0);
    CQ5DataDB s;
    ASSERT_EQ(desc.SetTable(&s), 0);
    ASSERT_EQ(desc.SetOrder(&s), 0);
    ASSERT_EQ(s.BuildSelect(), 0);
    EXPECT_EQ(s.sqlText, "SELECT * FROM qv_label m ORDER BY m.id DESC");
}

TEST_F(LabelTest, IdListsOfUpTo1000Ids) {
    struct Case {
        int ids;
        int code;
        const char* head;  // how the condition begins, or "" for none
    };
    const Case cases[] = {
        {0, 0, ""},
        {1, 0, " WHERE m.id='lab000000000'"},
        {2, 0, " WHERE m.id IN('lab000000000','lab000000001')"},
        {1000, 0, " WHERE m.id IN('lab000000000','lab000000001',"},
        {1001, -6100306, ""},
    };
    for (const Case& c : cases) {
        CQ5Index list;
        for (int i = 0; i < c.ids; ++i) {
            char key[16];
            snprintf(key, sizeof key, "lab%09d", i);
            ASSERT_EQ(list.AddByKey(key, true), 0);
        }
        TestCondition cond;
        CQ5DataDB s;
        ASSERT_EQ(cond.SetTable(&s), 0);
        EXPECT_EQ(cond.AddIdList(&s, &list), c.code) << c.ids;
        ASSERT_EQ(s.BuildSelect(), 0);
        EXPECT_EQ(s.sqlText.substr(0, strlen("SELECT * FROM qv_label m") + strlen(c.head)),
                  std::string("SELECT * FROM qv_label m") + c.head)
            << c.ids;
        if (*c.head == '\0') {
            EXPECT_EQ(s.sqlText, "SELECT * FROM qv_label m") << c.ids;
            continue;
        }
        // The server takes it and finds the labels among the ids.
        ASSERT_EQ(comDBExecute(("SELECT count(*) FROM (" + s.sqlText + ") x").c_str(), nullptr, nullptr, 0), 0);
        comDBFreeResult();
    }
    EXPECT_TRUE(diag_.Logged("[AppSearchCondition:223]cnt[1001]"));

    // A quote in an id is doubled.
    CQ5Index quoted;
    ASSERT_EQ(quoted.AddByKey("a", true), 0);
    quoted.GetItem(0)->IdValue().CQ5String::Set("o'k");
    ASSERT_EQ(quoted.AddByKey("b", true), 0);
    TestCondition cond;
    CQ5DataDB s;
    ASSERT_EQ(cond.AddIdList(&s, &quoted), 0);
    EXPECT_EQ(std::string(s.inList.First()->value), "'o''k','b'");
}

TEST_F(LabelTest, SearchListWithoutConditionAddsNothing) {
    TestSearch search;
    CQ5DataDB s;
    EXPECT_EQ(search.SetWhere(&s), 0);
    EXPECT_TRUE(s.eqList.IsEmpty());
    EXPECT_EQ(search.BindKey(&s, nullptr), 0);
    EXPECT_EQ(search.SetField("nosuch", "x"), -70);
    EXPECT_EQ(search.SetField(nullptr, "x"), -99);
    EXPECT_EQ(search.SetWhere(nullptr), -99);
    EXPECT_EQ(search.SetField("q", std::string(101, 'x').c_str()), -6100304);
    search.ReleaseCondition();
    EXPECT_EQ(search.Condition(), nullptr);
    // Through the search condition's own keyword column.
    ASSERT_EQ(search.SetField("q", "500"), 0);
    EXPECT_EQ(search.CountInDb(), 1);
    EXPECT_EQ(Sql().back(), "select count(id) from qv_label m where  m.name_ ILIKE '%500%'");

    AppLabelsSearchCondition c;
    EXPECT_EQ(c.SetField("user_id", "x'y"), -10007);
    EXPECT_EQ(c.SetField("USER_ID", "u1"), 0);
    EXPECT_EQ(c.SetField("sort", "x"), -70);
    EXPECT_EQ(c.SetField(nullptr, "x"), -99);
    CQ5DataDB noLabelTable;
    EXPECT_EQ(c.SetTable(&noLabelTable), -99);
}

}  // namespace
