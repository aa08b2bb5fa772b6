// Pure text tests of the SQL builder and its literal escaper: no database.
#include "data/q5data_db.h"

#include <gtest/gtest.h>

#include "support/valuecontext.h"

#include <cstring>
#include <string>
#include <vector>

#include "data/q5appcontext.h"
#include "util/comerrlog.h"

namespace {

// The fixture's capture object fills this list. It lets the tests check that a good build writes
// no line and a failed one writes exactly one.
std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();


// The kind is a plain int so that the tables can list numbers; Make turns it into a ConditionKind.
// The value is a std::string because some cases need thousands of bytes.
struct Item {
    const char* name;
    std::string value;
    int kind;
};

DataItemList Make(std::initializer_list<Item> items) {
    DataItemList list;
    for (const Item& i : items) list.Append(i.name, i.value, static_cast<ConditionKind>(i.kind));
    return list;
}

// Writes name and value of each item with a blank after it, so that one comparison shows both the
// order and the content of a list.
std::string Names(const DataItemList& list) {
    std::string out;
    for (const DataItem* p = list.First(); p; p = p->Next()) out += std::string(p->name) + p->value + " ";
    return out;
}

class Q5SqlTest : public ::testing::Test {
protected:

    // The WHERE text of one list placed at the given position (0 ">", 1 "<",
    // 2 "=", 3 "!=", 4 LIKE, 5 IN, 6 EXISTS).
    static std::optional<std::string> WhereOf(int which, DataItemList& l) {
        // The six other lists stay null, so the text comes from the one under test. The position
        // must be 0 to 6, since it is used as an index unchecked.
        DataItemList* lists[7] = {};
        lists[which] = &l;
        return q5sqlMakeWhere(lists[0], lists[1], lists[2], lists[3], lists[4], lists[5], lists[6]);
    }

    qvtest::WordsAppContext app_;
    qvtest::DiagCapture diag_;
};

// ---------------------------------------------------------------- escaper

TEST_F(Q5SqlTest, EscapeLikeTable) {
    // The special characters are given as numbers and the list ends at a zero. A multi-byte
    // character is its UTF-8 bytes packed into one number, as 0xEFBC85 is for EF BC 85.
    const std::uint32_t like[] = {'%', '\\', '_', 0};
    const std::uint32_t fullWidthPercent[] = {0xEFBC85, 0};  // U+FF05
    // Six entries and no closing zero: reading stops after five, so the backslash in sixth place
    // is not special.
    const std::uint32_t backslashAfterFive[] = {'a', 'b', 'c', 'd', 'e', '\\'};
    struct Case {
        const char* value;
        const std::uint32_t* specials;
        const char* want;
        bool eFlag;
    } cases[] = {
        {"50%_a\\b'c", like, "50\\\\%\\\\_a\\\\\\\\b''c", true},
        {"plain", like, "plain", false},
        {"O'Neil", nullptr, "O''Neil", false},
        {"a\\b", nullptr, "a\\b", false},  // no specials: backslash is an ordinary byte
        {"", like, "", false},
        {nullptr, like, "", false},
        {"1\xEF\xBC\x85" "2%", fullWidthPercent, "1\\\\\xEF\xBC\x85" "2%", true},
        {"\\x", backslashAfterFive, "\\x", false},  // the list ends after five entries
    };
    for (const Case& c : cases) {
        char out[64];
        // The flag starts as the opposite of what is expected, so a call that leaves it unwritten
        // fails the check.
        bool e = !c.eFlag;
        EXPECT_EQ(0, comSqlEscapeLike(c.value, out, sizeof out, &e, c.specials)) << c.want;
        EXPECT_STREQ(c.want, out);
        EXPECT_EQ(c.eFlag, e) << c.want;
    }
    // The missing buffer is reported although a size of 10 is given. The flag pointer may be null
    // when the caller does not need it.
    EXPECT_EQ(kQ5SqlNoOutBuffer, comSqlEscapeLike("x", nullptr, 10, nullptr, nullptr));
}

TEST_F(Q5SqlTest, EscapeLikeNeverWritesPastOutSize) {
    const std::uint32_t like[] = {'%', 0};
    // "a''b" needs 5 bytes with its terminator; "%" escaped needs 3 + 1.
    struct Case {
        const char* value;
        const std::uint32_t* specials;
        std::size_t size;
        int rc;
    } cases[] = {
        {"a'b", nullptr, 5, 0},
        {"a'b", nullptr, 4, kQ5SqlOutTooSmall},
        {"a'b", nullptr, 3, kQ5SqlOutTooSmall},
        {"%", like, 4, 0},
        {"%", like, 3, kQ5SqlOutTooSmall},
        {"", nullptr, 0, kQ5SqlOutTooSmall},
    };
    for (const Case& c : cases) {
        char buf[16];
        // The filler shows any write past the given size: all bytes from c.size on must still be
        // '#' afterwards.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(c.rc, comSqlEscapeLike(c.value, buf, c.size, nullptr, c.specials)) << c.size;
        for (std::size_t i = c.size; i < sizeof buf; ++i) EXPECT_EQ('#', buf[i]) << c.value << " at " << i;
        // With a size of 0 there is no place even for the terminator, so only larger buffers are
        // checked for one.
        if (c.size > 0) {
            EXPECT_NE(nullptr, std::memchr(buf, 0, c.size)) << "out stays terminated";
        }
    }
}

// ---------------------------------------------------------------- sorting

TEST_F(Q5SqlTest, SortByNameMovesNamesakesBehindTheFirst) {
    // Each later namesake is moved directly behind the first, so A2 goes there and then A3 goes in
    // front of it, giving A1 A3 A2. Names keep the order of their first appearance and are not
    // sorted by alphabet.
    DataItemList l = Make({{"A", "1", 0}, {"B", "1", 0}, {"A", "2", 0}, {"C", "1", 0}, {"A", "3", 0}});
    EXPECT_EQ(0, q5sqlSortByName(&l));
    EXPECT_EQ("A1 A3 A2 B1 C1 ", Names(l));
    EXPECT_EQ(kQ5SqlNullList, q5sqlSortByName(nullptr));
}

// ---------------------------------------------------------------- WHERE

TEST_F(Q5SqlTest, ConditionKindsPerList) {
    // In the comparison lists, kind 0 quotes, 1 goes in raw, and 10 and 11 make > and < strict. In
    // the = list an empty value is IS NULL for kind 0 but '' for kind 2. For IN, kind 1 is the
    // plain form and 0 the negated one; for EXISTS it is the other way round.
    struct Case {
        int list;
        Item item;
        const char* want;
    } cases[] = {
        {0, {"c", "5", 0}, "c>='5'"},
        {0, {"c", "5", 1}, "c>=5"},
        {0, {"c", "O'N", 2}, "c>='O''N'"},
        {0, {"c", "5", 10}, "c>'5'"},
        {0, {"c", "5", 11}, "c>5"},
        {1, {"c", "5", 0}, "c<='5'"},
        {1, {"c", "5", 1}, "c<=5"},
        {1, {"c", "5", 10}, "c<'5'"},
        {1, {"c", "5", 11}, "c<5"},
        {2, {"c", "", 0}, "c IS NULL"},
        {2, {"c", "5", 1}, "c=5"},
        {2, {"c", "", 2}, "c=''"},
        {2, {"c", "x'y", 3}, "c='x''y'"},
        {2, {"c", "a\\b", 0}, "c='a\\b'"},
        {2, {"c", "x' OR '1'='1", 0}, "c='x'' OR ''1''=''1'"},
        {3, {"c", "o'k", 0}, "c!='o''k'"},
        {3, {"c", "5", 1}, "c!=5"},
        {4, {"c", "a_b", 0}, " c LIKE E'%a\\\\_b%'"},
        {4, {"c", "ab'", 0}, " c LIKE '%ab''%'"},
        {4, {"c", "ab", 9}, " c NOT LIKE '%ab%'"},
        {4, {"c", "%50%%", 8}, " c ILIKE E'%50\\\\%%'"},
        {4, {"c", "abc", 8}, " c ILIKE 'abc'"},
        {4, {"c", "", 8}, " c IS NULL"},
        {4, {"c", "a\\", 18}, " c ILIKE E'a\\\\\\\\'"},
        {4, {"c", "001%", 20}, " c ILIKE '001%'"},
        {4, {"c", "o'_", 20}, " c ILIKE 'o''_'"},
        {5, {"organization_code", "'001','001002'", 1}, "organization_code IN('001','001002')"},
        {5, {"id", "SELECT x FROM y", 0}, "id NOT IN(SELECT x FROM y)"},
        {6, {"", "SELECT 1 FROM y", 0}, " EXISTS(SELECT 1 FROM y)"},
        {6, {"", "SELECT 1 FROM y", 1}, " NOT EXISTS(SELECT 1 FROM y)"},
    };
    for (const Case& c : cases) {
        // LIKE kind 0 puts % on both sides. Kind 8 keeps the outer % the caller wrote and escapes
        // the inside: "%50%%" loses its outer signs, "50%" is escaped, and they are put back. Kind
        // 20 leaves % and _ as wildcards and escapes only quotes.
        DataItemList l = Make({c.item});
        auto text = WhereOf(c.list, l);
        // Fatal on purpose: the next line reads the optional, which is undefined when it is empty.
        ASSERT_TRUE(text.has_value()) << c.want;
        EXPECT_EQ(c.want, *text);
    }
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(Q5SqlTest, ListsJoinInFixedOrderWithAnd) {
    DataItemList gt = Make({{"a", "1", 1}, {"b", "2", 1}});
    DataItemList lt = Make({{"a", "9", 1}});
    // Items with the same name become one OR group in parentheses, and the groups are joined with
    // AND. The group order 1, 3, 2 comes from the sort by name.
    DataItemList eq = Make({{"state_", "1", 0}, {"kind", "x", 0}, {"state_", "2", 0}, {"state_", "3", 0}});
    DataItemList ne = Make({{"d", "0", 1}});
    DataItemList like = Make({{"n", "k", 8}});
    DataItemList in = Make({{"g", "1,2", 1}, {"h", "3", 1}});
    // Only the first EXISTS item is used; the second does not appear in the text.
    DataItemList ex = Make({{"", "SELECT 1", 0}, {"", "ignored", 0}});
    auto text = q5sqlMakeWhere(&gt, &lt, &eq, &ne, &like, &in, &ex);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(
        "a>=1 AND b>=2 AND a<=9 AND (state_='1' OR state_='3' OR state_='2') AND kind='x'"
        " AND d!=0 AND n ILIKE 'k' AND g IN(1,2) AND h IN(3) AND EXISTS(SELECT 1)",
        *text);
    // The builder reorders the caller's own list, so code that reads the list afterwards must not
    // expect the order in which it was filled.
    EXPECT_EQ("state_1 state_3 state_2 kindx ", Names(eq)) << "the = list is sorted in place";

    // No conditions give an empty text, which is a success. Failure is an optional without a
    // value, so the two must be told apart with has_value.
    auto empty = q5sqlMakeWhere(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ("", *empty);
}

TEST_F(Q5SqlTest, LikeOrChains) {
    // Kinds 7 and 17 join neighbouring entries with OR inside one pair of parentheses. A chain of
    // one entry gets none, and an entry of kind 8 before or after the chain is joined with AND.
    struct Case {
        std::vector<Item> like;
        bool withEq;
        const char* want;
    } cases[] = {
        {{{"u.name_", "k", 7}, {"u.email_", "k", 7}, {"u.other_name", "k", 7}},
         true,
         "id='1' AND (u.name_ ILIKE 'k' OR u.email_ ILIKE 'k' OR u.other_name ILIKE 'k')"},
        {{{"a", "k", 7}, {"b", "k", 17}}, false, " (a ILIKE 'k' OR b ILIKE 'k')"},
        {{{"a", "k", 7}}, true, "id='1' AND a ILIKE 'k'"},
        {{{"x", "1", 8}, {"a", "k", 7}, {"b", "k", 7}},
         false,
         " x ILIKE '1' AND (a ILIKE 'k' OR b ILIKE 'k')"},
        // Mixed: the chain is closed before an entry of another kind.
        {{{"a", "k", 7}, {"b", "k", 7}, {"x", "1", 8}},
         true,
         "id='1' AND (a ILIKE 'k' OR b ILIKE 'k') AND x ILIKE '1'"},
        // Same-name runs are OR-ed in parentheses first.
        {{{"n", "a", 0}, {"n", "b", 0}}, false, " (n LIKE '%a%' OR n LIKE '%b%')"},
    };
    for (const Case& c : cases) {
        DataItemList eq = Make({{"id", "1", 0}});
        DataItemList like;
        // The case keeps its items in a vector, which Make does not take, so the list is filled
        // here.
        for (const Item& i : c.like) like.Append(i.name, i.value, static_cast<ConditionKind>(i.kind));
        auto text = q5sqlMakeWhere(nullptr, nullptr, c.withEq ? &eq : nullptr, nullptr, &like,
                                   nullptr, nullptr);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(c.want, *text);
    }
}

// ---------------------------------------------------------------- limits

TEST_F(Q5SqlTest, ConditionValueLimits) {
    // Two limits apply: 4096 bytes before escaping, logged with len, and 8192 bytes after it
    // including the zero, logged with ret. In the case that just fits with outer %, 2047
    // backslashes give 8188 bytes, "a" and two % make 8191, and the zero fills the buffer.
    struct Case {
        int list;
        int kind;
        std::string value;
        bool ok;
        const char* line;  // the diagnostic of a failure
    } cases[] = {
        {2, 0, std::string(4096, 'a'), true, nullptr},
        {2, 0, std::string(4097, 'a'), false, "[q5data_db:203]len[4097]"},
        // 4095 quotes and one byte: 8191 bytes escaped, just fits with its zero.
        {2, 0, std::string(4095, '\'') + "a", true, nullptr},
        {2, 0, std::string(4096, '\''), false, "[q5data_db:203] ret[-1105]"},
        {0, 0, std::string(4097, 'a'), false, "[q5data_db:118]len[4097]"},
        {1, 10, std::string(4096, '\''), false, "[q5data_db:152] ret[-1105]"},
        {3, 0, std::string(4097, 'a'), false, "[q5data_db:246]len[4097]"},
        {4, 0, std::string(4097, 'a'), false, "[q5data_db:297]len[4097]"},
        {4, 20, std::string(4097, 'a'), false, "[q5data_db:297]len[4097]"},
        // Backslashes escape to four bytes each: 2048 of them overflow 8192.
        {4, 0, std::string(2048, '\\'), false, "[q5data_db:297] ret[-1105]"},
        // 2047 backslashes and "ab" escape to 8190 bytes; the restored "%"
        // around them would need 8193 with the zero.
        {4, 8, "%" + std::string(2047, '\\') + "ab%", false, "[q5data_db:311] ret[-1105]"},
        {4, 8, "%" + std::string(2047, '\\') + "a%", true, nullptr},
        // Raw values are not escaped and not limited.
        {2, 1, std::string(5000, '1'), true, nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the single line expected below belongs to this build.
        g_lines.clear();
        DataItemList l = Make({{"c", c.value, c.kind}});
        auto text = WhereOf(c.list, l);
        // The message names list, kind and size instead of the value, which can be thousands of
        // bytes long.
        EXPECT_EQ(c.ok, text.has_value()) << c.list << "/" << c.kind << "/" << c.value.size();
        if (c.ok) {
            EXPECT_TRUE(g_lines.empty());
        } else {
            ASSERT_EQ(1u, g_lines.size());
            EXPECT_EQ(c.line, g_lines[0]);
        }
    }
}

TEST_F(Q5SqlTest, OverLongConditionFailsEveryBuilder) {
    DataItemList eq = Make({{"c", std::string(4097, 'x'), 0}});
    DataItemList cols = Make({{"a", "1", 1}});
    Q5SqlParams params;
    EXPECT_FALSE(q5sqlMakeSelect("t", nullptr, nullptr, nullptr, &eq, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, false));
    // The failure has to pass through the builder. An UPDATE written without its condition would
    // change every row of the table.
    EXPECT_FALSE(q5sqlMakeUpdate("t", &cols, nullptr, nullptr, &eq, nullptr, nullptr, nullptr,
                                 nullptr, params));
}

// ---------------------------------------------------------------- SELECT

TEST_F(Q5SqlTest, SelectTexts) {
    {
        DataItemList sel = Make({{"id", "", 0}, {"name_", "", 0}});
        DataItemList eq = Make({{"organization_code", "001", 0}});
        // Kind 0 with "asc" adds no direction word, since ascending is what the server does by
        // default.
        DataItemList order = Make({{"sequence_", "asc", 0}});
        auto sql = q5sqlMakeSelect("TM_GROUP", &sel, nullptr, nullptr, &eq, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, &order, false);
        ASSERT_TRUE(sql.has_value());
        EXPECT_EQ("SELECT id,name_ FROM TM_GROUP WHERE organization_code='001' ORDER BY sequence_",
                  *sql);
    }
    {
        // Any text other than "asc", in either case, sorts descending, and so does an empty one.
        // Kind 1 also turns round where PostgreSQL puts nulls by default: last for DESC and first
        // for ASC.
        DataItemList order =
            Make({{"sequence_", "asc", 0}, {"created_time", "desc", 1}, {"a", "ASC", 1}, {"b", "", 0}});
        DataItemList group = Make({{"x", "", 0}, {"y", "", 0}});
        // A null select list gives "*", and the last argument adds DISTINCT.
        auto sql = q5sqlMakeSelect("t", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, &group, &order, true);
        ASSERT_TRUE(sql.has_value());
        EXPECT_EQ(
            "SELECT DISTINCT * FROM t GROUP BY x,y ORDER BY sequence_,created_time DESC NULLS LAST,"
            "a NULLS FIRST,b DESC",
            *sql);
    }
    {
        DataItemList eq = Make({{"a", "1", 1}});
        DataItemList group = Make({{"a", "", 0}});
        DataItemList sel = Make({{"count(id)", "", 0}});
        auto sql = q5sqlMakeSelect("t", &sel, nullptr, nullptr, &eq, nullptr, nullptr, nullptr,
                                   nullptr, &group, nullptr, false);
        ASSERT_TRUE(sql.has_value());
        EXPECT_EQ("SELECT count(id) FROM t WHERE a=1 GROUP BY a", *sql);
    }
    {
        // A list without items is treated like a null one, so the text has "*" and not an empty
        // column list.
        DataItemList emptySel;
        auto sql = q5sqlMakeSelect("TM_USER", &emptySel, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, false);
        ASSERT_TRUE(sql.has_value());
        EXPECT_EQ("SELECT * FROM TM_USER", *sql);
    }
    // The cast gives both entries one type; a bare nullptr beside a string literal would not let
    // the loop deduce one. A null and an empty table name both fail the build.
    for (const char* table : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_FALSE(q5sqlMakeSelect(table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, false));
    }
}

// ---------------------------------------------------------------- UPDATE / INSERT

TEST_F(Q5SqlTest, UpdateWithLiteralsNullsAndParameters) {
    // An empty value becomes NULL for kinds 0, 2 and 4. The empty d takes no marker, so h gets $2
    // and not $3. Kind 2 differs here from the WHERE text, where an empty value gives ''.
    DataItemList cols = Make({{"a", "O'Neil", 0},
                              {"b", "", 0},
                              {"c", "x", 4},
                              {"d", "", 4},
                              {"e", "now()", 1},
                              {"f", "", 2},
                              {"g", "y'", 3},
                              {"h", "z", 4}});
    DataItemList eq = Make({{"id", "7", 1}});
    Q5SqlParams params;
    auto sql = q5sqlMakeUpdate("t", &cols, nullptr, nullptr, &eq, nullptr, nullptr, nullptr,
                               nullptr, params);
    ASSERT_TRUE(sql.has_value());
    EXPECT_EQ("UPDATE t SET a='O''Neil',b=NULL,c=$1,d=NULL,e=now(),f=NULL,g='y''',h=$2 WHERE id=7",
              *sql);
    ASSERT_EQ(2u, params.size());
    // This compares addresses. The parameters point into the items, so the list must stay alive
    // and unchanged until the statement has been executed.
    EXPECT_EQ(cols.First()->Next()->Next()->value.c_str(), params[0]) << "the item's own text";
    EXPECT_STREQ("z", params[1]);

    DataItemList noWhere = Make({{"a", "1", 1}});
    Q5SqlParams none;
    EXPECT_EQ("UPDATE t SET a=1", q5sqlMakeUpdate("t", &noWhere, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, none));
}

TEST_F(Q5SqlTest, ParameterMarkersCountFromTheGivenParameters) {
    DataItem first("p", "x", kCondParam);
    Q5SqlParams params;
    std::string marker;
    EXPECT_EQ(0, q5sqlAddParam(first, marker, params));
    EXPECT_EQ("$1", marker);
    DataItemList cols = Make({{"c", "v", 4}});
    // One parameter is already there, so the column gets $2. The same vector must be passed on to
    // each builder of a statement, or two markers would share a number.
    auto sql = q5sqlMakeInsert("t", &cols, nullptr, params);
    ASSERT_TRUE(sql.has_value());
    EXPECT_EQ("INSERT INTO t (c) VALUES ($2)", *sql);
    EXPECT_EQ(2u, params.size());
}

TEST_F(Q5SqlTest, InsertTexts) {
    DataItemList cols = Make({{"id", "NEXTVAL('TM_X_SEQ')", 1},
                              {"name_", "it's", 0},
                              {"memo", "", 0},
                              {"q", "", 2},
                              {"blob", "b", 4}});
    // The items of this list follow as further columns. An empty value is written as '' here,
    // while an empty column value in the first list becomes NULL.
    DataItemList eq = Make({{"sid_assign", "o'k", 0}, {"n", "3", 1}, {"e", "", 0}});
    Q5SqlParams params;
    auto sql = q5sqlMakeInsert("TM_X", &cols, &eq, params);
    ASSERT_TRUE(sql.has_value());
    EXPECT_EQ(
        "INSERT INTO TM_X (id,name_,memo,q,blob,sid_assign,n,e) VALUES "
        "(NEXTVAL('TM_X_SEQ'),'it''s',NULL,NULL,$1,'o''k',3,'')",
        *sql);
    EXPECT_EQ(1u, params.size());

    Q5SqlParams p2;
    EXPECT_EQ("INSERT INTO TM_X VALUES ()", q5sqlMakeInsert("TM_X", nullptr, nullptr, p2));
    EXPECT_FALSE(q5sqlMakeInsert("", &cols, &eq, p2));
}

TEST_F(Q5SqlTest, EscapedColumnValuesNeedTheApplicationObject) {
    q5SetApp(nullptr);
    // The parameter comes first on purpose: it is already added when the second column fails, so
    // the builder has to take it back.
    DataItemList cols = Make({{"a", "p", 4}, {"b", "v", 0}});
    Q5SqlParams params;
    EXPECT_FALSE(q5sqlMakeUpdate("t", &cols, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, params));
    EXPECT_TRUE(params.empty()) << "a failed build leaves the parameters as given";
    EXPECT_FALSE(q5sqlMakeInsert("t", &cols, nullptr, params));
    // One line for each of the two failed builds.
    ASSERT_EQ(2u, g_lines.size());
    EXPECT_EQ("[CMSioObjApp_DB][431]", g_lines[0]);

    // Raw and plainly quoted kinds do not need it.
    DataItemList plain = Make({{"a", "1", 1}, {"b", "x", 2}});
    EXPECT_EQ("UPDATE t SET a=1,b='x'", q5sqlMakeUpdate("t", &plain, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr, params));
}

TEST_F(Q5SqlTest, NamesAreCutTo127Bytes) {
    // The name is cut without an error, so a longer column expression would reach the SQL text
    // incomplete.
    DataItem item(std::string(200, 'n'), "v", kCondEscaped);
    EXPECT_EQ(127u, std::strlen(item.name));
}

}  // namespace
