// The in-memory record list: adding by key, finding, combining, sorting,
// removing, and that the list owns its items (a counting item class shows
// that every item is deleted exactly once, wherever it ends up).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/valuecontext.h"

#include "data/cq5index.h"
#include "data/cq5object.h"
#include "util/comerrlog.h"

namespace {

// The captured lines belong to DiagCapture and outlive a single test. SetUp therefore empties them
// before it installs the sink, so a match found by AnyLineHas comes from the running test.
std::vector<std::string>& g_lines = qvtest::DiagCapture::Lines();
constexpr auto KeepLine = &qvtest::DiagCapture::Keep;

bool AnyLineHas(const std::string& part) { return qvtest::DiagCapture::AnyLineHas(part); }

int g_live = 0;  // items of CountedItem alive

class CountedItem : public CQ5Object {
public:
    CountedItem() { ++g_live; }
    ~CountedItem() override { --g_live; }
};

// A list of counted items; numeric = items with numeric ids (width 0).
class CountedList : public CQ5Index {
public:
    explicit CountedList(bool numericIds = false) : numeric(numericIds) {}
    // The list is cleared while the CountedList part still exists. Inside a base destructor,
    // virtual calls would no longer reach the overrides of this class.
    ~CountedList() override { ClearFields(); }
    // The new item is a bare pointer that the caller takes over. Width 0 is set before a key
    // arrives, so that key is tested and sorted as a number.
    CQ5Object* NewItem() override {
        auto* item = new CountedItem();
        if (numeric) item->IdValue().SetWidth(0);
        return item;
    }
    bool numeric;
};

std::vector<std::string> Keys(const CQ5Index& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        const CQ5Object* item = list.GetItem(i);
        out.push_back(item ? item->GetId() : "<null>");
    }
    return out;
}

// A failed ASSERT leaves only this helper, not the test that called it, so the test goes on with a
// partly filled list.
void Fill(CQ5Index& list, const std::vector<std::string>& keys) {
    for (const std::string& k : keys) ASSERT_EQ(list.AddByKey(k.c_str(), true), 0) << k;
}

class IndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        g_live = 0;
        comSetErrLogSink(KeepLine);
    }
    // The locals of the test body are gone before this runs, so a leaked item leaves g_live above
    // 0 and a double delete takes it below 0.
    void TearDown() override {
        comSetErrLogSink(nullptr);
        EXPECT_EQ(g_live, 0) << "every item deleted once";
    }
};

TEST_F(IndexTest, AddsByKeyWithAndWithoutDuplicates) {
    CountedList list;
    EXPECT_EQ(list.GetTotal(), 0);
    EXPECT_EQ(list.GetPageStart(), -1);
    EXPECT_EQ(list.GetPageSize(), 0);
    EXPECT_TRUE(list.IsSelectDone());

    // The second call returns 0 although nothing is added, so the return code does not tell a new
    // key from one already present.
    EXPECT_EQ(list.AddByKey("k1", false), 0);
    EXPECT_EQ(list.AddByKey("k1", false), 0);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"k1"}));
    EXPECT_EQ(list.AddByKey("k1", true), 0);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"k1", "k1"}));
    EXPECT_EQ(list.GetTotal(), 0) << "adding does not count rows";

    // Refused keys leave the list as it was and free the new item.
    struct Case {
        const char* key;
        int code;
    };
    for (const Case& c : {Case{"abcdefghijklm", -62}, Case{"o'brien", -10007}, Case{nullptr, -99}}) {
        EXPECT_EQ(list.AddByKey(c.key, true), c.code) << (c.key ? c.key : "null");
        EXPECT_EQ(list.GetCount(), 2);
    }
    // The two survivors are k1 and its duplicate; the three refused keys contribute no live item.
    EXPECT_EQ(g_live, 2);
    EXPECT_TRUE(AnyLineHas("[cq5index_z:161]ret[-62]"));
    EXPECT_TRUE(AnyLineHas("[cq5index_z:128]"));
}

TEST_F(IndexTest, ItemsTakeTheListWidth) {
    CQ5Index list;
    // The width set on the list's own id is passed to new items: 8 bytes fit, 9 give -62, and the
    // item's byte limit is 8 + 1 = 9.
    list.IdValue().SetWidth(8);
    EXPECT_EQ(list.AddByKey("12345678", false), 0);
    EXPECT_EQ(list.AddByKey("123456789", false), -62);
    EXPECT_EQ(list.GetItem(0)->IdValue().GetWidth(), 8);
    EXPECT_EQ(list.GetItem(0)->IdValue().GetByteLimit(), 9);
    EXPECT_EQ(list.GetItem(5), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
}

TEST_F(IndexTest, FindsKeys) {
    CountedList list;
    Fill(list, {"Alpha", "beta"});
    // IndexOfKey ignores case while HasNoKey compares bytes, so "alpha" is found at 0 here and yet
    // reported as absent below. Code that mixes the two must expect both answers for one key.
    EXPECT_EQ(list.IndexOfKey("alpha"), 0) << "letters compared without case";
    EXPECT_EQ(list.IndexOfKey("BETA"), 1);
    EXPECT_EQ(list.IndexOfKey("gamma"), -1);
    EXPECT_EQ(list.IndexOfKey(""), -1);
    EXPECT_EQ(list.IndexOfKey(nullptr), -1);
    EXPECT_FALSE(list.HasNoKey("Alpha"));
    EXPECT_TRUE(list.HasNoKey("alpha")) << "byte for byte";
    EXPECT_TRUE(list.HasNoKey(nullptr));

    CountedList other;
    Fill(other, {"gamma", "alpha"});
    // IsDisjoint follows the byte comparison: "alpha" does not meet "Alpha", but the "beta" added
    // next is in both lists.
    EXPECT_TRUE(list.IsDisjoint(&other));
    ASSERT_EQ(other.AddByKey("beta", false), 0);
    EXPECT_FALSE(list.IsDisjoint(&other));
    EXPECT_FALSE(list.IsDisjoint(&list));
}

TEST_F(IndexTest, SortsTextByUnsignedBytesNumbersByValueNullsLast) {
    CountedList text;
    // The bytes 0xC3 0xA9 must sort after ASCII; compared as signed chars they would be negative
    // and come first. "B" (0x42) precedes "a" (0x61), and "a" precedes the longer "aa".
    Fill(text, {"b", "\xc3\xa9", "B", "a", "aa"});
    EXPECT_EQ(text.Sort(), 0);
    EXPECT_EQ(Keys(text), (std::vector<std::string>{"B", "a", "aa", "b", "\xc3\xa9"}));

    CountedList numbers(true);
    // Sorted as text, these would come out as -3, 10, 100, 9.
    Fill(numbers, {"10", "9", "-3", "100"});
    EXPECT_EQ(numbers.Sort(), 0);
    EXPECT_EQ(Keys(numbers), (std::vector<std::string>{"-3", "9", "10", "100"}));

    // A merge leaves null entries behind in the other list; they sort last.
    CountedList mine;
    Fill(mine, {"k2"});
    CountedList other;
    Fill(other, {"k5", "k2", "k1"});
    ASSERT_EQ(mine.Merge(&other, false), 0);
    EXPECT_EQ(Keys(other), (std::vector<std::string>{"<null>", "k2", "<null>"}));
    EXPECT_EQ(other.Sort(), 0);
    EXPECT_EQ(Keys(other), (std::vector<std::string>{"k2", "<null>", "<null>"}));

    // The comparison must be consistent in both directions for a sort to work: two nulls are
    // equal, and a null is greater than an item whichever side it is on.
    EXPECT_EQ(q5indexCompareItems(nullptr, nullptr), 0);
    EXPECT_GT(q5indexCompareItems(nullptr, text.GetItem(0)), 0);
    EXPECT_LT(q5indexCompareItems(text.GetItem(0), nullptr), 0);
}

TEST_F(IndexTest, MergesWithAndWithoutDuplicates) {
    // Without duplicates: the shared id stays in the other list.
    CountedList mine;
    Fill(mine, {"a", "b"});
    // AddByKey leaves the total at 0, so it is set by hand to make the sums below visible.
    mine.SetTotal(2);
    CountedList other;
    Fill(other, {"c", "b", "d"});
    other.SetTotal(3);
    ASSERT_EQ(mine.Merge(&other, false), 0);
    EXPECT_EQ(Keys(mine), (std::vector<std::string>{"a", "b", "c", "d"}));
    // The total grows by the items that moved: 2 + 2 = 4, not 2 + 3, because "b" stayed behind.
    EXPECT_EQ(mine.GetTotal(), 4);
    EXPECT_EQ(Keys(other), (std::vector<std::string>{"<null>", "b", "<null>"}));
    EXPECT_EQ(other.GetCount(), 3);

    // With duplicates: everything moves, the other list is empty.
    CountedList dup;
    Fill(dup, {"a", "e"});
    ASSERT_EQ(mine.Merge(&dup, true), 0);
    EXPECT_EQ(Keys(mine), (std::vector<std::string>{"a", "b", "c", "d", "a", "e"}));
    EXPECT_EQ(mine.GetTotal(), 6);
    EXPECT_EQ(dup.GetCount(), 0);

    // Into an empty list: the other array whole, nulls included.
    CountedList empty;
    ASSERT_EQ(empty.Merge(&other, false), 0);
    EXPECT_EQ(Keys(empty), (std::vector<std::string>{"<null>", "b", "<null>"}));
    EXPECT_EQ(empty.GetTotal(), 3);
    EXPECT_EQ(other.GetCount(), 0);

    // Merging an empty list or the list itself changes nothing.
    EXPECT_EQ(mine.Merge(&other, true), 0);
    // Moving a list into itself would enter its pointers twice and later delete them twice, so the
    // call has to leave the list as it is.
    EXPECT_EQ(mine.Merge(&mine, true), 0);
    EXPECT_EQ(mine.Merge(&mine, false), 0);
    EXPECT_EQ(mine.GetCount(), 6);
    EXPECT_EQ(mine.GetTotal(), 6);
    // Six items are in mine and one, "b", is in empty. That matches the 2 + 3 + 2 items created,
    // so the merges neither lost nor copied one.
    EXPECT_EQ(g_live, 7);
}

TEST_F(IndexTest, MovesAllItemsAndCopiesKeys) {
    CountedList mine;
    Fill(mine, {"a"});
    CountedList other;
    Fill(other, {"b", "a"});
    CountedList third;
    Fill(third, {"x"});
    ASSERT_EQ(third.Merge(&other, false), 0);  // other: null, null entries
    Fill(other, {"c"});
    ASSERT_EQ(Keys(other), (std::vector<std::string>{"<null>", "<null>", "c"}));

    ASSERT_EQ(mine.MoveAllFrom(&other), 0);
    EXPECT_EQ(Keys(mine), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(mine.GetTotal(), 1) << "the items moved, not the null entries";
    EXPECT_EQ(other.GetCount(), 0);

    EXPECT_EQ(mine.MoveAllFrom(&mine), 0);
    EXPECT_EQ(Keys(mine), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(mine.MoveAllFrom(nullptr), -99);
    // "(nil)" is how glibc prints a null pointer with %p, so this expected text depends on that
    // library.
    EXPECT_TRUE(AnyLineHas("[cq5index_z:412]objpfrom[(nil)]"));
    EXPECT_TRUE(AnyLineHas("[cq5index_z:468]ret[-99]"));

    // Copying keys replaces the list's items by new ones with the same keys.
    CountedList copy;
    Fill(copy, {"old"});
    // The source is now x, b, a, a. Without duplicates three keys are copied, with duplicates
    // four; the source keeps its items, which is why it can be copied twice.
    third.AddByKey("a", true);
    ASSERT_EQ(copy.CopyKeys(&third, false), 0);
    EXPECT_EQ(Keys(copy), (std::vector<std::string>{"x", "b", "a"}));
    EXPECT_EQ(copy.CopyKeys(&third, true), 0);
    EXPECT_EQ(Keys(copy), (std::vector<std::string>{"x", "b", "a", "a"}));
}

TEST_F(IndexTest, RemovesAndClears) {
    CountedList list;
    Fill(list, {"a", "b", "c"});
    list.SetTotal(3);
    EXPECT_EQ(list.RemoveAt(2), 0);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(list.GetTotal(), 2);
    // Removing the front item moves "b" from index 1 to 0, so positions held by a caller are stale
    // after a removal.
    EXPECT_EQ(list.RemoveAt(0), 0);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"b"}));
    EXPECT_EQ(g_live, 1);

    // An index past the end returns 0 just as a real removal does, while a negative one gives -7.
    // A result of 0 is therefore no proof that an item went.
    EXPECT_EQ(list.RemoveAt(1), 0) << "beyond the list: nothing";
    EXPECT_EQ(list.RemoveAt(-1), -7);
    EXPECT_EQ(list.GetCount(), 1);

    list.SetTotal(0);
    EXPECT_EQ(list.RemoveAt(0), 0);
    EXPECT_EQ(list.GetTotal(), 0) << "never below 0";

    Fill(list, {"x", "y"});
    list.SetTotal(40);
    list.SetPage(20, 10);
    // ClearFields drops the items but keeps the total of 40 and the page start of 20; a caller
    // that reuses the list for something else has to reset those.
    list.ClearFields();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetTotal(), 40);
    EXPECT_EQ(list.GetPageStart(), 20);
    EXPECT_EQ(g_live, 0);

    // The list deletes what it still holds when it goes.
    auto* owned = new CountedList();
    Fill(*owned, {"p", "q"});
    CQ5Object* base = owned;
    delete base;
    EXPECT_EQ(g_live, 0);
}

}  // namespace
