// The table-backed record list against a real server, through a small row
// list of the tests' own (table qv_idx_row, made by the tests): the paged
// read (first, middle and last page, the clamp, limit mode), skipping and
// excluding rows, counting, deleting, and moving rows in the ordering column
// with the number of UPDATE statements counted on a recording connection.
#include <strings.h>
#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/cddbconnection.h"
#include "data/cq5datadb.h"
#include "data/cq5dbindex.h"
#include "data/cq5string.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "platform/ptime.h"
#include "support/pgfixture.h"
#include "support/recordingconnection.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"
#include "util/comerrlog.h"

namespace {

// Runs a table-backed list against a PostgreSQL server and checks both what the list holds
// afterwards and which statements it sent. RowList supplies table, conditions, columns and item
// handling through overrides, and Load, CountInDb, DeleteAllInDb and MoveInSequence build on them.
// The context hands out recording connections, so g_sql shows the list's own statements, while the
// tests prepare and inspect rows over the separate connection Db(), which sees a change only once
// it is committed. g_lines, g_sql and g_live are shared by the tests and reset in SetUp.
std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();
constexpr auto KeepLine = &qvtest::DiagCapture::Keep;
std::vector<std::string>& g_sql = qvtest::RecordingConnection::Statements();

bool AnyLineHas(const std::string& part) { return qvtest::DiagCapture::AnyLineHas(part); }

// Compares case as well: the updates and selects of a move are lower case, whereas Load writes its
// row select as SELECT.
int CountSql(const std::string& prefix) {
    int n = 0;
    for (const std::string& s : g_sql)
        if (s.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

bool AnySqlHas(const std::string& part) { return qvtest::RecordingConnection::AnyStatementHas(part); }

using qvtest::RecordingConnection;

// Counts live items across lists: the constructor adds, the destructor subtracts, and TearDown
// expects 0, so a leaked item fails its test.
int g_live = 0;

// One row: its key and its label.
class RowItem : public CQ5Object {
public:
    RowItem() { ++g_live; }
    ~RowItem() override { --g_live; }
    int ReadFrom(CQ5DataDB* s) override { return s->GetItem("sequence_", &sequence); }
    CQ5ShortStr label;
    CQ5Int sequence;
};

// Rows of qv_idx_row in key order; an optional group filter, which also
// limits moves (ExtraCondition) and deletes (WhereForDelete).
class RowList : public CQ5DBIndex {
public:
    // The items have to go here: once this destructor ends, virtual calls no longer reach
    // RowList::DeleteItem.
    ~RowList() override { ClearFields(); }

    int SetTable(CQ5DataDB* s) override { return s->table.Set("qv_idx_row"); }
    // Group 0 stands for the whole table. The order by the unique id makes a row's position
    // definite, on which the page tests depend; a failed condition returns before the order is
    // added.
    int SetWhere(CQ5DataDB* s) override {
        if (group > 0) {
            int r = s->SetKeyNumber("grp", group);
            if (r != 0) return r;
        }
        return s->AddOrderKey("id");
    }
    int SelectColumns(CQ5DataDB* s) override { return s->AddSelectColumn("label"); }
    CQ5Object* NewItem() override { return new RowItem(); }
    void DeleteItem(CQ5Object* item) override { delete item; }
    // The base sets the key first, and the label is read only when that worked. The result of
    // reading the label is not passed on, so a select without that column does not fail the item.
    int SetItemKey(CQ5Object* item, CQ5DataDB* s, const CQ5String* key) override {
        int r = CQ5DBIndex::SetItemKey(item, s, key);
        if (r == 0) s->GetItem("label", &static_cast<RowItem*>(item)->label);
        return r;
    }
    // Clears the text first, so with group 0 the caller gets an empty condition and not what the
    // string held before. For deletes an empty condition means every row of the table.
    int ExtraCondition(std::string* out) override {
        out->clear();
        if (group > 0) *out = "grp=" + std::to_string(group);
        return 0;
    }
    int WhereForDelete(std::string* condition) override { return ExtraCondition(condition); }

    const char* LabelAt(int i) const {
        auto* item = static_cast<RowItem*>(GetItem(i));
        return item ? item->label.Get() : nullptr;
    }
    // The positions that hold an item, as "first..last".
    std::string Filled() const {
        // Both stay -1 when the list has no item, giving -1..-1. Null entries before a page start
        // are passed over: start 20 with size 10 has a count of 30 and gives 20..29. A gap between
        // the two ends does not show.
        int first = -1;
        int last = -1;
        for (int i = 0; i < GetCount(); ++i) {
            if (!GetItem(i)) continue;
            if (first < 0) first = i;
            last = i;
        }
        return std::to_string(first) + ".." + std::to_string(last);
    }

    int group = 0;
};

std::string Key(int n) {
    char buf[16];
    snprintf(buf, sizeof buf, "r%03d", n);
    return buf;
}

class DBIndexTest : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (HasFatalFailure()) return;
        g_lines.clear();
        g_sql.clear();
        g_live = 0;
        comSetErrLogSink(KeepLine);
        // The context gets its connection factory before OpenComDB runs, so the connection opened
        // there is a recording one; otherwise g_sql would stay empty.
        app_ = std::make_unique<qvtest::TestAppContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}},
            [] { return std::make_unique<RecordingConnection>(); });
        ASSERT_EQ(Db().Exec("DROP TABLE IF EXISTS qv_idx_row;"
                            "CREATE TABLE qv_idx_row (id varchar(12) PRIMARY KEY, label varchar(50),"
                            " grp integer, sequence_ integer, updated_time varchar(14))"),
                  "");
        Rows(1, 100, 1);
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        g_sql.clear();
    }
    void TearDown() override {
        comDBRollback(0);
        app_.reset();
        comSetErrLogSink(nullptr);
        // Lists local to a test body are gone by now. The list of MoveTest is a fixture member and
        // lives longer, so this check holds there only while no test loads items into it.
        EXPECT_EQ(g_live, 0) << "every item deleted once";
    }

    // Rows r<from> .. r<to>: label "L<n>", sequence_ n.
    void Rows(int from, int to, int group) {
        // lpad cuts as well as pads: 7 becomes r007, but 1000 would be cut to r100 and could
        // collide with that row's key, so n has to stay below 1000.
        ASSERT_EQ(Db().Exec("INSERT INTO qv_idx_row SELECT 'r' || lpad(n::text, 3, '0'), 'L' || n, " +
                            std::to_string(group) + ", n, '20240101000000' FROM generate_series(" +
                            std::to_string(from) + "," + std::to_string(to) + ") n"),
                  "");
    }
    std::string Q(const std::string& sql) {
        std::string error;
        std::string v = Db().Query(sql, &error);
        EXPECT_EQ(error, "") << sql;
        return v;
    }
    // The keys of a group in sequence order, and whether the values are 1..n.
    std::string Order(int group) {
        return Q("SELECT string_agg(id, ' ' ORDER BY sequence_) FROM qv_idx_row WHERE grp=" +
                 std::to_string(group));
    }
    bool Contiguous(int group) {
        // Compares each value with its row number: 1, 2, 4 fails because the third row holds 4,
        // and 1, 2, 2 fails too. A group without rows gives NULL and so false.
        return Q("SELECT bool_and(sequence_ = rn) FROM (SELECT sequence_, row_number() OVER"
                 " (ORDER BY sequence_) rn FROM qv_idx_row WHERE grp=" +
                 std::to_string(group) + ") s") == "t";
    }

    std::unique_ptr<qvtest::TestAppContext> app_;
};

TEST_F(DBIndexTest, ReadsEveryRowWithoutPaging) {
    Rows(101, 300, 1);
    RowList list;
    ASSERT_EQ(list.Load(), 0);
    EXPECT_EQ(list.GetCount(), 300) << "the array grew past 256";
    EXPECT_EQ(list.GetTotal(), 300);
    EXPECT_STREQ(list.GetItem(0)->GetId(), "r001");
    EXPECT_STREQ(list.LabelAt(0), "L1");
    EXPECT_STREQ(list.GetItem(299)->GetId(), "r300");
    EXPECT_STREQ(list.LabelAt(299), "L300");
    ASSERT_EQ(g_sql.size(), 1u);
    EXPECT_EQ(g_sql[0], "SELECT label,id FROM qv_idx_row ORDER BY id");

    // Read again: the protocol clears the list first.
    ASSERT_EQ(list.Load(), 0);
    EXPECT_EQ(list.GetCount(), 300);
    EXPECT_EQ(g_live, 300);
}

TEST_F(DBIndexTest, FullRecordItemsReadTheirRows) {
    class FullList : public RowList {
    public:
        // Full record mode selects *, so the columns a row needs are there without SelectColumns
        // naming them. Position 12 holds the thirteenth row, r013, since positions count from 0
        // over the whole list, not over the page.
        FullList() { SetFullRecord(true); }
        int SelectColumns(CQ5DataDB*) override { return 0; }
    } list;
    list.SetPage(10, 5);
    ASSERT_EQ(list.Load(), 0);
    EXPECT_EQ(g_sql.back(), "SELECT * FROM qv_idx_row ORDER BY id") << "no key column added";
    ASSERT_EQ(list.Filled(), "10..14");
    auto* item = static_cast<RowItem*>(list.GetItem(12));
    EXPECT_STREQ(item->GetId(), "r013");
    EXPECT_STREQ(item->sequence.Get(), "13");
    EXPECT_STREQ(item->label.Get(), "L13");
}

TEST_F(DBIndexTest, ReadsPages) {
    struct Case {
        int start, size;
        bool limit;
        int startAfter, count, total;
        const char* filled;
        const char* firstKey;
    };
    // With a count the start is clamped: 100 rows in pages of 10 put the last page at 90, so 95
    // and 100 fall back to it, and with size 30 the last page starts at 99 / 30 * 30 = 90 in whole
    // numbers. In limit mode nothing is counted, so the total is just the rows read, 20 + 10 = 30.
    const Case cases[] = {
        {0, 10, false, 0, 10, 100, "0..9", "r001"},          // first page
        {20, 10, false, 20, 30, 100, "20..29", "r021"},      // a middle page
        {90, 10, false, 90, 100, 100, "90..99", "r091"},     // the last page
        {95, 10, false, 90, 100, 100, "90..99", "r091"},     // beyond the last page start
        {100, 10, false, 90, 100, 100, "90..99", "r091"},
        {500, 30, false, 90, 100, 100, "90..99", "r091"},    // 100 = 3 * 30 + 10
        {-1, 10, false, -1, 10, 100, "0..9", "r001"},        // no start: the first page
        {20, 10, true, 20, 30, 30, "20..29", "r021"},        // limit mode
        {-1, 10, true, -1, 10, 10, "0..9", "r001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "/" + std::to_string(c.size) + (c.limit ? " limit" : ""));
        g_sql.clear();
        RowList list;
        list.SetPage(c.start, c.size);
        list.SetLimitMode(c.limit);
        ASSERT_EQ(list.Load(), 0);
        EXPECT_EQ(list.GetPageStart(), c.startAfter);
        EXPECT_EQ(list.GetCount(), c.count);
        EXPECT_EQ(list.GetTotal(), c.total);
        EXPECT_EQ(list.Filled(), c.filled);
        int first = c.startAfter > 0 ? c.startAfter : 0;
        ASSERT_NE(list.GetItem(first), nullptr);
        EXPECT_STREQ(list.GetItem(first)->GetId(), c.firstKey);
        // Limit mode trades the count for a limit of start + size: the rows before the page are
        // fetched too and leave null entries in the list.
        if (c.limit) {
            ASSERT_EQ(g_sql.size(), 1u) << "no count first";
            EXPECT_EQ(g_sql[0], "SELECT label,id FROM qv_idx_row ORDER BY id limit " +
                                    std::to_string(first + c.size));
        } else {
            ASSERT_EQ(g_sql.size(), 2u);
            EXPECT_EQ(g_sql[0], "select count(id) from qv_idx_row");
            EXPECT_EQ(g_sql[1], "SELECT label,id FROM qv_idx_row ORDER BY id");
        }
    }
}

TEST_F(DBIndexTest, LimitModeCountsWhatItFinds) {
    ASSERT_EQ(Db().Exec("DELETE FROM qv_idx_row WHERE sequence_ > 25"), "");
    RowList list;
    list.SetPage(20, 10);
    list.SetLimitMode(true);
    ASSERT_EQ(list.Load(), 0);
    EXPECT_EQ(list.GetCount(), 25);
    EXPECT_EQ(list.GetTotal(), 25);
    EXPECT_EQ(list.Filled(), "20..24");

    // A page wholly beyond the rows: nothing but null entries.
    list.SetPage(40, 10);
    // The start is not pulled back here as it is with a count: the limit of 50 gives the 25 rows,
    // each lying before position 40.
    ASSERT_EQ(list.Load(), 0);
    EXPECT_EQ(list.GetTotal(), 25);
    EXPECT_EQ(list.Filled(), "-1..-1");
}

// A page is a start of -1 or more and a size of 0 or more; other values are
// refused and leave the page as it was. A start and size whose sum passes
// the largest int read as far as the rows go.
TEST_F(DBIndexTest, PageValuesAreCheckedAndTheirSumDoesNotOverflow) {
    struct Case {
        int start, size;
        bool limit;
        bool refused;    // the page stays -1 / 0: the whole list is read
        int startAfter;  // the start after the read
        int count;
        const char* filled;
        const char* limitText;  // the SELECT's limit, "" for none
    };
    // start + size stops at the largest int instead of wrapping to a negative limit. With a size
    // of INT_MAX and a count, the last page starts at 99 / INT_MAX * INT_MAX = 0, so the start
    // falls back to 0 and the page takes in the whole list.
    const Case cases[] = {
        {0, -5, true, true, -1, 100, "0..99", ""},
        {-2, 10, false, true, -1, 100, "0..99", ""},
        {INT_MIN, 10, true, true, -1, 100, "0..99", ""},
        {INT_MAX, 10, true, false, INT_MAX, 100, "-1..-1", " limit 2147483647"},
        {5, INT_MAX, true, false, 5, 100, "5..99", " limit 2147483647"},
        {INT_MAX, INT_MAX, false, false, 0, 100, "0..99", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "/" + std::to_string(c.size) + (c.limit ? " limit" : ""));
        g_sql.clear();
        RowList list;
        // A refused page leaves start -1 and size 0, which means no paging, so limit mode adds no
        // limit to the statement either.
        EXPECT_EQ(list.SetPage(c.start, c.size), c.refused ? -99 : 0);
        list.SetLimitMode(c.limit);
        EXPECT_EQ(list.GetPageStart(), c.refused ? -1 : c.start);
        EXPECT_EQ(list.GetPageSize(), c.refused ? 0 : c.size);
        ASSERT_EQ(list.Load(), 0);
        EXPECT_EQ(list.GetPageStart(), c.startAfter);
        EXPECT_EQ(list.GetCount(), c.count);
        EXPECT_EQ(list.GetTotal(), 100);
        EXPECT_EQ(list.Filled(), c.filled);
        EXPECT_EQ(g_sql.back(), std::string("SELECT label,id FROM qv_idx_row ORDER BY id") + c.limitText);
    }
    EXPECT_TRUE(AnyLineHas("[cq5index_z:486]start[0]size[-5]"));
    EXPECT_TRUE(AnyLineHas("[cq5index_z:486]start[-2]size[10]"));

    // A subclass that writes the page itself meets the same check at the read,
    // the count and the limit.
    class OwnPage : public RowList {
    public:
        void Force(int start, int size) {
            pageStart_ = start;
            pageSize_ = size;
        }
    } own;
    own.Force(0, -5);
    own.SetLimitMode(true);
    EXPECT_EQ(own.Load(), -99);
    EXPECT_EQ(own.CountRows(nullptr), -99);
    std::string sql = "SELECT 1";
    EXPECT_EQ(own.AppendLimit(&sql), -99);
    EXPECT_EQ(sql, "SELECT 1");
    EXPECT_TRUE(AnyLineHas("[cq5dbindex][204]start[0]size[-5]"));
}

// A start far beyond the rows in limit mode holds no more than the rows it
// reads: nothing of the start's size is allocated before a row arrives.
TEST_F(DBIndexTest, LargeStartInLimitModeKeepsMemoryToTheRowsRead) {
    struct rusage before {};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    RowList list;
    list.SetPage(30000000, 10);
    list.SetLimitMode(true);
    ASSERT_EQ(list.Load(), 0);
    struct rusage after {};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    EXPECT_EQ(list.GetTotal(), 100);
    EXPECT_EQ(list.Filled(), "-1..-1");
    // An array of 30,000,010 pointers would be about 229 MB (ru_maxrss is in kB).
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024);
}

TEST_F(DBIndexTest, EmptyReadsResetTheTotal) {
    // Two lists, because the empty result is met at different steps: with paging the count is
    // already 0, without it the select returns no row. Both first hold a total of 100, so a value
    // left over would show.
    RowList paged;
    paged.SetPage(20, 10);
    ASSERT_EQ(paged.Load(), 0);
    ASSERT_EQ(paged.GetTotal(), 100);
    RowList plain;
    ASSERT_EQ(plain.Load(), 0);
    ASSERT_EQ(plain.GetTotal(), 100);

    ASSERT_EQ(Db().Exec("DELETE FROM qv_idx_row"), "");
    ASSERT_EQ(paged.Load(), 0) << "no rows counted";
    EXPECT_EQ(paged.GetCount(), 0);
    EXPECT_EQ(paged.GetTotal(), 0);
    ASSERT_EQ(plain.Load(), 0) << "no row selected";
    EXPECT_EQ(plain.GetCount(), 0);
    EXPECT_EQ(plain.GetTotal(), 0);
}

TEST_F(DBIndexTest, SkipsAKeyAndExcludedKeys) {
    RowList list;
    list.group = 1;
    ASSERT_EQ(Db().Exec("UPDATE qv_idx_row SET grp=2 WHERE sequence_ > 6"), "");
    // The skip key works for one read: r003 is left out here and comes back in the second read, as
    // Load empties the key.
    ASSERT_EQ(list.SkipKey().Set("r003"), 0);
    ASSERT_EQ(list.Load(), 0);
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_STREQ(list.GetItem(2)->GetId(), "r004") << "later rows take its place";
    EXPECT_TRUE(list.SkipKey().IsEmpty());

    ASSERT_EQ(list.Exclusion().AddByKey("r002", false), 0);
    ASSERT_EQ(list.Exclusion().AddByKey("r005", false), 0);
    ASSERT_EQ(list.Exclusion().AddByKey("r099", false), 0);  // not among the rows: stays
    ASSERT_EQ(list.Load(), 0);
    std::vector<std::string> keys;
    for (int i = 0; i < list.GetCount(); ++i) keys.push_back(list.GetItem(i)->GetId());
    EXPECT_EQ(keys, (std::vector<std::string>{"r001", "r003", "r004", "r006"}));
    // An exclusion key is used up when its row turns up, so r002 and r005 are gone from the set.
    // r099 was moved to group 2 above, is not read and therefore stays.
    ASSERT_EQ(list.Exclusion().GetCount(), 1);
    EXPECT_STREQ(list.Exclusion().GetItem(0)->GetId(), "r099");
}

TEST_F(DBIndexTest, SelectParameterIsBoundAsDollarOne) {
    class ByLabel : public RowList {
    public:
        int SetWhere(CQ5DataDB* s) override {
            // The raw kind keeps $1 a placeholder; quoted as text it would be the literal '$1' and
            // nothing would be bound to it. The value L7 travels beside the statement through
            // GetSelectParam.
            s->eqList.Append("label", "$1", kCondRaw);
            return RowList::SetWhere(s);
        }
        const char* GetSelectParam(CQ5DataDB*) override { return "L7"; }
    } list;
    ASSERT_EQ(list.Load(), 0);
    EXPECT_EQ(g_sql, (std::vector<std::string>{"SELECT label,id FROM qv_idx_row WHERE label=$1 ORDER BY id"}));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_STREQ(list.GetItem(0)->GetId(), "r007");
}

TEST_F(DBIndexTest, CountsTheRowsOfItsConditions) {
    ASSERT_EQ(Db().Exec("UPDATE qv_idx_row SET grp=2 WHERE sequence_ > 40"), "");
    RowList list;
    list.group = 2;
    EXPECT_EQ(list.CountInDb(), 60);
    EXPECT_FALSE(list.IsCountMode());
    EXPECT_EQ(list.GetStatementIndex(), -1);
    EXPECT_EQ(list.GetTotal(), 0) << "counting does not change total";
    EXPECT_EQ(g_sql.back(), "SELECT count(id) FROM qv_idx_row WHERE grp=2");
    list.group = 3;
    EXPECT_EQ(list.CountInDb(), 0);
}

TEST_F(DBIndexTest, DeletesItsRows) {
    Rows(101, 110, 2);
    RowList two;
    two.group = 2;
    ASSERT_EQ(two.DeleteAllInDb(), 0);
    EXPECT_EQ(g_sql.back(), "delete from qv_idx_row where grp=2");
    // The commit comes first because Q reads over another connection and would still see the
    // deleted rows.
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT count(*) FROM qv_idx_row"), "100");

    // Without a delete condition: every row of the table.
    RowList all;
    ASSERT_EQ(all.DeleteAllInDb(), 0);
    EXPECT_EQ(g_sql.back(), "delete from qv_idx_row");
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT count(*) FROM qv_idx_row"), "0");

    // Nothing left to delete: the layer's "no row touched".
    EXPECT_EQ(all.DeleteAllInDb(), objcode::kNoRow);
}

// Rows r001 .. r010 of group 1 with sequence_ 1 .. 10; the rows of group 2
// (r101 .. r110, sequence_ 1 .. 10) must never move.
class MoveTest : public DBIndexTest {
protected:
    void SetUp() override {
        DBIndexTest::SetUp();
        if (HasFatalFailure()) return;
        // Leaves ten rows in group 1 and adds ten in group 2, whose sequence_ 101 to 110 becomes 1
        // to 10. With equal values in both groups, a move that lost its group condition would
        // renumber the wrong rows too.
        ASSERT_EQ(Db().Exec("DELETE FROM qv_idx_row WHERE sequence_ > 10"), "");
        Rows(101, 110, 2);
        ASSERT_EQ(Db().Exec("UPDATE qv_idx_row SET sequence_ = sequence_ - 100 WHERE grp = 2"), "");
        list.group = 1;
        platform::SetClockForTest(kMoveClock);  // 2025-06-01 12:30:00 UTC
    }
    void TearDown() override {
        platform::ResetClockForTest();
        DBIndexTest::TearDown();
    }
    static constexpr int64_t kMoveClock = 1748781000000LL;

    // Clears g_sql so that it holds the statements of this move alone, and commits even after a
    // refusal: that frees rows locked by for update and lets Db() see the new order.
    int Move(std::vector<const char*> keys, const char* target, const char* placement) {
        g_sql.clear();
        int r = list.MoveInSequence(keys.data(), static_cast<int>(keys.size()), target, placement);
        EXPECT_EQ(comDBCommit(), 0);
        return r;
    }

    RowList list;
};

TEST_F(MoveTest, MovesRowsBeforeOrAfterTheTarget) {
    struct Case {
        std::vector<const char*> keys;
        const char* target;
        const char* placement;
        const char* order;
        int updates;
    };
    // + puts the rows before the target and - after it. The moved rows keep their sequence order
    // whatever the order of the keys, so r004, r002 arrive as r002, r004. One side costs two
    // updates, one to shift the rows in between and one to place the moved ones; keys on both
    // sides of the target cost four. A target among the keys is left out of the moved rows, and a
    // row already in place still costs two.
    const Case cases[] = {
        // Rows before the target.
        {{"r004", "r002"}, "r007", "+", "r001 r003 r005 r006 r002 r004 r007 r008 r009 r010", 2},
        {{"r002", "r004"}, "r007", "-", "r001 r003 r005 r006 r007 r002 r004 r008 r009 r010", 2},
        // Rows after the target.
        {{"r008", "r010"}, "r003", "+", "r001 r002 r008 r010 r003 r004 r005 r006 r007 r009", 2},
        {{"r010", "r008"}, "r003", "-", "r001 r002 r003 r008 r010 r004 r005 r006 r007 r009", 2},
        // Both sides: those that were before come first.
        {{"r009", "r002"}, "r005", "+", "r001 r003 r004 r002 r009 r005 r006 r007 r008 r010", 4},
        {{"r009", "r002"}, "r005", "-", "r001 r003 r004 r005 r002 r009 r006 r007 r008 r010", 4},
        // Already in place, the target among the keys, the first and last rows.
        {{"r006"}, "r007", "+", "r001 r002 r003 r004 r005 r006 r007 r008 r009 r010", 2},
        {{"r007", "r001"}, "r007", "-", "r002 r003 r004 r005 r006 r007 r001 r008 r009 r010", 2},
        {{"r010", "r001"}, "r001", "+", "r010 r001 r002 r003 r004 r005 r006 r007 r008 r009", 2},
    };
    const std::string group2 = Order(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + c.placement + " " + c.order);
        // Restores the start for each case from the key: r007 gives 7, and % 100 turns r101 into 1
        // and r110 into 10.
        ASSERT_EQ(Db().Exec("UPDATE qv_idx_row SET sequence_ = substr(id, 2)::int % 100,"
                            " updated_time='20240101000000'"),
                  "");
        ASSERT_EQ(Move(c.keys, c.target, c.placement), 0);
        EXPECT_EQ(Order(1), c.order);
        EXPECT_TRUE(Contiguous(1));
        EXPECT_EQ(Order(2), group2) << "the extra condition keeps other groups out";
        EXPECT_EQ(CountSql("update "), c.updates);
        EXPECT_EQ(CountSql("select id from qv_idx_row where grp=1 for update"), 1);
        for (const std::string& s : g_sql) {
            if (s.compare(0, 7, "update ") == 0) {
                EXPECT_NE(s.find(",updated_time='20250601123000' from ("), std::string::npos) << s;
            }
        }
    }
}

TEST_F(MoveTest, RenumberingStatements) {
    ASSERT_EQ(Move({"r004", "r002"}, "r007", "+"), 0);
    ASSERT_EQ(CountSql("update "), 2);
    std::vector<std::string> updates;
    for (const std::string& s : g_sql)
        if (s.compare(0, 7, "update ") == 0) updates.push_back(s);
    const std::string numbered = "select id, row_number() over(order by sequence_) as rownumcnt from qv_idx_row";
    // The rows between the lowest moved value 2 and the target's 7 close up first: r003, r005 and
    // r006 get row numbers 1 to 3, and adding 1 gives 2 to 4.
    EXPECT_EQ(updates[0], "update qv_idx_row a set sequence_=rownumcnt+1,updated_time='20250601123000' from (" +
                              numbered +
                              " where sequence_<7 and sequence_>2 and id not in ('r002','r004') and grp=1)"
                              " as f where a.id=f.id");
    // The moved rows take the freed places: r002 and r004 have row numbers 1 and 2, and adding 4
    // gives 5 and 6, just below the target's 7.
    EXPECT_EQ(updates[1], "update qv_idx_row a set sequence_=rownumcnt+4,updated_time='20250601123000' from (" +
                              numbered + " where id in ('r002','r004') and grp=1) as f where a.id=f.id");
    EXPECT_TRUE(AnySqlHas("select sequence_ from qv_idx_row where id='r007' and grp=1"));
    EXPECT_TRUE(AnySqlHas("select id,sequence_ from qv_idx_row where id in ('r004','r002') and grp=1"
                          " order by sequence_"));
    EXPECT_EQ(list.GetBeforeCount(), 2);
    EXPECT_STREQ(list.GetBeforeKey(0), "r002") << "in sequence order";
    EXPECT_EQ(list.GetAfterCount(), 0);
    EXPECT_EQ(Q("SELECT string_agg(id, ' ' ORDER BY id) FROM qv_idx_row"
                " WHERE updated_time = '20250601123000'"),
              "r002 r003 r004 r005 r006") << "only renumbered rows get the time";
}

// The list's update time used to be filled only while empty, so a second
// move on the same list stamped its rows with the first move's time.
TEST_F(MoveTest, EachMoveStampsItsRowsWithItsOwnTime) {
    list.SetTimes("20200101000000", "20200101000000");  // times the list held before
    ASSERT_EQ(Move({"r004", "r002"}, "r007", "+"), 0);
    platform::SetClockForTest(1748851200000LL);  // 2025-06-02 08:00:00 UTC
    ASSERT_EQ(Move({"r010"}, "r008", "-"), 0);
    // Move cleared g_sql, so these are the second move's two updates: r009 goes to 10 and r010 to
    // 9.
    EXPECT_EQ(CountSql("update "), 2);
    for (const std::string& s : g_sql) {
        if (s.compare(0, 7, "update ") == 0) {
            EXPECT_NE(s.find(",updated_time='20250602080000' from ("), std::string::npos) << s;
        }
    }
    EXPECT_EQ(Q("SELECT string_agg(id || '@' || updated_time, ' ' ORDER BY id) FROM qv_idx_row"
                " WHERE grp=1 AND updated_time <> '20240101000000'"),
              "r002@20250601123000 r003@20250601123000 r004@20250601123000 r005@20250601123000"
              " r006@20250601123000 r009@20250602080000 r010@20250602080000");
}

TEST_F(MoveTest, RefusesMovesItCannotMake) {
    // More than 100 keys: refused before any statement.
    std::vector<std::string> many;
    for (int i = 0; i < 101; ++i) many.push_back(Key(i));
    std::vector<const char*> manyKeys;
    for (const std::string& k : many) manyKeys.push_back(k.c_str());
    EXPECT_EQ(Move(manyKeys, "r001", "+"), CQ5DBIndex::kTooManyKeys);
    EXPECT_EQ(CountSql("select"), 0);
    EXPECT_TRUE(AnyLineHas("[cq5dbindex_sql][203]cnt[101]"));

    const std::string before = Order(1);
    EXPECT_EQ(Move({"r002"}, "r999", "+"), CQ5DBIndex::kTargetNotFound);
    EXPECT_EQ(Move({"r998", "r999"}, "r005", "+"), CQ5DBIndex::kMovedRowsNotFound);
    EXPECT_EQ(Move({"r005"}, "r005", "+"), CQ5DBIndex::kMovedRowsNotFound) << "only the target";
    EXPECT_EQ(Move({"r101"}, "r005", "+"), CQ5DBIndex::kMovedRowsNotFound) << "another group";

    // Quotes in keys: the moved keys become literals, a target key is refused.
    g_lines.clear();
    EXPECT_EQ(Move({"r0'1", "x' or '1'='1"}, "r005", "+"), CQ5DBIndex::kMovedRowsNotFound);
    EXPECT_TRUE(AnySqlHas("id in ('r0''1','x'' or ''1''=''1') and grp=1"));
    EXPECT_FALSE(AnyLineHas("dberr")) << g_lines.front();
    EXPECT_EQ(Move({"r002"}, "r0'5", "+"), -10007);
    // This key has 14 characters, more than the 12 a key may have; ConditionTexts shows the
    // boundary.
    EXPECT_EQ(Move({"r002"}, "r0000000000005", "+"), -62);
    EXPECT_EQ(Move({"r002"}, nullptr, "+"), -99);
    EXPECT_EQ(Move({}, "r005", "+"), -99) << "no keys";
    EXPECT_EQ(Order(1), before);
    EXPECT_EQ(CountSql("update "), 0);
}

TEST_F(MoveTest, ConditionTexts) {
    std::string out;
    EXPECT_EQ(list.KeyCondition("a'b", &out), 0);
    // The quote is doubled and the list's extra condition is appended, so a key from another group
    // finds nothing.
    EXPECT_EQ(out, "id='a''b' and grp=1");
    EXPECT_EQ(list.KeyCondition("", &out), -99);
    // A key has 1 to 12 characters: these 13 letters are refused, the 12 below pass.
    EXPECT_EQ(list.KeyCondition("abcdefghijklm", &out), -99);
    EXPECT_EQ(list.KeyCondition("abcdefghijkl", &out), 0);

    const char* keys[] = {"k1", "k'2", "k3"};
    // The last argument names the target, which is dropped from the list, here k3. If nothing is
    // left, as with onlyTarget below, the result is kNoRow, since in () is not valid SQL.
    EXPECT_EQ(list.InList(keys, 3, "id", " not", &out, "k3"), 0);
    EXPECT_EQ(out, "id not in ('k1','k''2') and grp=1");
    EXPECT_EQ(list.InList(keys, 0, "id", "", &out, nullptr), -99);
    EXPECT_EQ(list.InList(keys, 101, "id", "", &out, nullptr), -99);
    const char* onlyTarget[] = {"k3"};
    EXPECT_EQ(list.InList(onlyTarget, 1, "id", "", &out, "k3"), objcode::kNoRow);

    // Numeric keys and further join columns.
    class NumberList : public RowList {
    public:
        // Key type 1 writes keys without quotes and keeps only the leading digits, so 7 or 1=1
        // becomes 7.
        int KeyType() const override { return 1; }
        // The join splits this text at the commas and trims the blanks, giving one comparison for
        // each column ahead of the key; the row number select copies it unchanged, double blank
        // included.
        const char* ExtraKeyColumns() const override { return "grp,  chat_id"; }
    } numbers;
    const char* numeric[] = {"12", "7 or 1=1"};
    EXPECT_EQ(numbers.InList(numeric, 2, "id", "", &out, nullptr), 0);
    EXPECT_EQ(out, "id in (12,7)");
    EXPECT_EQ(numbers.KeyCondition("42", &out), 0);
    EXPECT_EQ(out, "id=42");
    EXPECT_EQ(numbers.ReorderJoinCondition("id", &out), 0);
    EXPECT_EQ(out, "a.grp=f.grp and a.chat_id=f.chat_id and a.id=f.id");
    EXPECT_EQ(numbers.RowNumberSelect("sequence_", "id", &out), 0);
    EXPECT_EQ(out, "select id,grp,  chat_id, row_number() over(order by sequence_) as rownumcnt from qv_idx_row");
}

}  // namespace
