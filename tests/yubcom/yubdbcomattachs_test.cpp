// The attachment rows against a real server: the rows an owner's list
// writes (new, replaced, removed and unchanged items, each bound afresh) and
// reads back in number order.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "data/cq5datadb.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "support/pgfixture.h"
#include "support/recordingconnection.h"
#include "support/testappcontext.h"
#include "support/valuecontext.h"
#include "yubcom/attachcodes.h"
#include "yubcom/cq5attachs.h"

namespace {

// Checks CQ5Attachs::SaveRows and LoadRows by comparing table contents with exact text. The
// fixture empties TM_ATTACH_USER and opens the common database connection before a test body runs.
// Each test then fills a list or inserts rows directly, hands the list a CQ5DataDB prepared with
// table and owner, and checks return codes, stored rows or loaded items. Writes go through the
// common connection while the checks query through Db(), so saved rows must be committed before
// Rows() looks at them.
const char kOwner[] = "owner0000001";
const char kTime[] = "20260102030405";
// One row as colon-joined text. Concatenating a NULL in SQL makes the whole result NULL, so each
// nullable column is coalesced to '-'. That also keeps NULL apart from an empty string, which
// shows as nothing between two colons.
const char kColumns[] =
    "sid_attach||':'||coalesce(physical_name,'-')||':'||coalesce(logical_name,'-')||':'||"
    "coalesce(mime_type,'-')||':'||coalesce(file_size::text,'-')||':'||coalesce(thumb_size::text,'-')||':'||"
    "coalesce(original_size::text,'-')||':'||coalesce(sequence_::text,'-')||':'||"
    "coalesce(created_time,'-')||':'||coalesce(updated_time,'-')";

class AttachRowsTest : public qvtest::PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so this check stops the
        // setup from going on without a usable server.
        if (HasFatalFailure()) return;
        app_ = std::make_unique<qvtest::TestAppContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}},
            [] { return std::make_unique<qvtest::RecordingConnection>(); });
        ASSERT_EQ(Db().Exec("DELETE FROM TM_ATTACH_USER"), "");
        ASSERT_EQ(qvtest::OpenComDB(Db().Params()), 0);
        // The recorded statements are reached through the class, not an object, so they are
        // emptied here to keep earlier SQL out of AnyStatementHas.
        qvtest::RecordingConnection::Statements().clear();
    }
    void TearDown() override {
        // Drops whatever a test left uncommitted, such as the failing saves, and must come before
        // app_ is released.
        comDBRollback(0);
        app_.reset();
    }

    // A statement set up as the owner sets it: its table and owner condition.
    static void Prepare(CQ5DataDB* s, const char* owner = kOwner) {
        // Only the parts common to all rows are set here; SaveRows and LoadRows add what concerns
        // a single row or the reading order.
        s->table.Set("TM_ATTACH_USER");
        comItemSet("id", owner, &s->eqList, kCondEscaped);
    }
    // The owner's rows, one line each in number order.
    std::string Rows(const char* owner = kOwner) {
        std::string error;
        // string_agg over no rows gives NULL, so the outer coalesce turns an owner without rows
        // into an empty string.
        std::string v = Db().Query(std::string("SELECT coalesce(string_agg(") + kColumns +
                                       ", E'\\n' ORDER BY sid_attach), '') FROM TM_ATTACH_USER WHERE id='" +
                                       owner + "'",
                                   &error);
        EXPECT_EQ(error, "");
        return v;
    }
    // The list's rows written for the owner, committed.
    static void SaveRowsAndCommit(CQ5Attachs& list) {
        CQ5DataDB s;
        Prepare(&s);
        // A failed ASSERT here returns from this helper only; the calling test carries on and its
        // own row comparison then fails too.
        ASSERT_EQ(list.SaveRows(&s, kTime), 0);
        ASSERT_EQ(comDBCommit(), 0);
    }
    static void AddRowItem(CQ5Attachs& list, const char* physical, const char* logical, const char* size) {
        ASSERT_EQ(list.Add(physical, logical, "image/png", size, nullptr, nullptr, true, true), 0);
    }

    // Declared before app_, so it is constructed first and destroyed last.
    qvtest::DiagCapture diag_;
    std::unique_ptr<qvtest::TestAppContext> app_;
};

TEST_F(AttachRowsTest, NewItemsAreInsertedEachWithOnlyItsOwnColumns) {
    CQ5Attachs list;
    // With times bound, an inserted row gets kTime in both created_time and updated_time, while an
    // updated row gets it in updated_time only.
    list.SetBindTimes(true);
    // A new item with sizes and a sequence, then one with neither.
    ASSERT_EQ(list.Add("attach00001.png", "O'Brien.png", "image/png", "100", "10", nullptr, true, true), 0);
    list.At(0)->sequence_.SetInt(2);
    // The item without sizes comes second on purpose: if values bound for the first row were
    // carried over, 100, 10 and 2 would show up where '-' is expected.
    ASSERT_EQ(list.Add("attach00002.txt", "plain.txt", "text/plain", nullptr, nullptr, nullptr, true, true), 0);
    for (int i : {0, 1}) list.At(i)->state.Set("i");

    SaveRowsAndCommit(list);
    EXPECT_EQ(Rows(),
              "1:attach00001.png:O'Brien.png:image/png:100:10:-:2:20260102030405:20260102030405\n"
              "2:attach00002.txt:plain.txt:text/plain:-:-:-:-:20260102030405:20260102030405");
}

TEST_F(AttachRowsTest, ReplacedRemovedAndUnchangedItems) {
    // The other owner also has a row numbered 2, so a DELETE by number alone would remove it as
    // well.
    ASSERT_EQ(Db().Exec("INSERT INTO TM_ATTACH_USER (id, sid_attach, physical_name, logical_name, mime_type,"
                        " file_size, thumb_size, sequence_, created_time, updated_time) VALUES"
                        " ('owner0000001', 1, 'attach00001.png', 'one.png', 'image/png', 11, 1, 1, 'c1', 'u1'),"
                        " ('owner0000001', 2, 'attach00002.png', 'two.png', 'image/png', 22, 2, 2, 'c2', 'u2'),"
                        " ('owner0000001', 3, 'attach00003.png', 'three.png', 'image/png', 33, 3, 3, 'c3', 'u3'),"
                        " ('other0000001', 2, 'attach00002.png', 'theirs.png', 'image/png', 44, 4, 4, 'c4', 'u4')"),
              "");
    CQ5Attachs list;
    list.SetBindTimes(true);
    AddRowItem(list, "attach00001.png", "one.png", "11");
    AddRowItem(list, "attach00002.png", "two.png", "22");
    AddRowItem(list, "attach00003.png", "three.png", "33");
    // 1 replaced by a file of another type with sizes, 2 removed, 3 replaced
    // without sizes: its stored sizes stay; 1's sizes do not reach 3.
    CQ5Attach* one = list.At(0);
    one->state.Set("m");
    one->physical_name.Set("attach00001.gif");
    one->mime_type.Set("image/gif");
    one->file_size.Set("500");
    // The argument is the attachment number, not the index. The marked item stays in the list,
    // which is why At(2) below is still number 3.
    ASSERT_EQ(list.MarkDeleted(2), 0);
    CQ5Attach* three = list.At(2);
    three->state.Set("m");
    three->logical_name.Set("new three.png");
    // An empty size leaves the column out of the UPDATE instead of writing NULL: the stored 33 and
    // 3 survive, and the 500 bound for item 1 does not appear in row 3.
    three->file_size.Clear();
    three->thumb_size.Clear();
    // Its state is not set after Add, so no row 9 is expected although the table has none.
    AddRowItem(list, "attach00009.png", "nine.png", "9");  // unchanged: not written

    SaveRowsAndCommit(list);
    EXPECT_EQ(Rows(),
              "1:attach00001.gif:one.png:image/gif:500:1:-:1:c1:20260102030405\n"
              "3:attach00003.png:new three.png:image/png:33:3:-:3:c3:20260102030405");
    EXPECT_EQ(Rows("other0000001"), "2:attach00002.png:theirs.png:image/png:44:4:-:4:c4:u4")
        << "the owner condition holds for every statement";
    EXPECT_TRUE(qvtest::RecordingConnection::AnyStatementHas("DELETE FROM TM_ATTACH_USER WHERE"));
}

TEST_F(AttachRowsTest, FailuresOfTheRows) {
    CQ5Attachs list;
    // The number is taken from the physical name: "attach00001.png" gives 1 and "-5" gives -5,
    // which SaveRows refuses with kNoNumber and logs.
    ASSERT_EQ(list.Add("-5", "negative", "t", nullptr, nullptr, nullptr, true, true), 0);
    list.At(0)->state.Set("i");
    CQ5DataDB s;
    Prepare(&s);
    EXPECT_EQ(list.SaveRows(&s, kTime), attachcode::kNoNumber);
    EXPECT_TRUE(diag_.AnyLineHas("no=[-5]"));

    // A replaced item without its row: the UPDATE touches nothing.
    CQ5Attachs missing;
    ASSERT_EQ(missing.Add("attach00007.png", "seven.png", "t", nullptr, nullptr, nullptr, true, true), 0);
    missing.At(0)->state.Set("m");
    CQ5DataDB s2;
    Prepare(&s2);
    // An UPDATE that matches no row is not an SQL error, so SaveRows has to report it through its
    // own code, kNoRow.
    EXPECT_EQ(missing.SaveRows(&s2, kTime), objcode::kNoRow);
    EXPECT_TRUE(diag_.LoggedBy("..\\yubcom\\YubDBComAttachs"));
}

TEST_F(AttachRowsTest, RowsAreReadInNumberOrder) {
    // The rows go in as 12, 2, 3, so neither insertion order nor text order, which puts "12"
    // before "2", would give the expected 2 then 12.
    ASSERT_EQ(Db().Exec("INSERT INTO TM_ATTACH_USER (id, sid_attach, physical_name, logical_name, mime_type,"
                        " file_size, thumb_size, original_size, sequence_, updated_time) VALUES"
                        " ('owner0000001', 12, 'attach00012.png', 'twelve.png', 'image/png', 120, 12, 7, 5,"
                        " '20250101000000'),"
                        " ('owner0000001', 2, 'attach00002.pdf', 'two.pdf', 'application/pdf', 20, NULL, NULL,"
                        " NULL, NULL),"
                        " ('owner0000001', 3, 'attach00003.pdf', '', 'application/pdf', 30, NULL, NULL, NULL, NULL),"
                        " ('other0000001', 1, 'attach00001.pdf', 'theirs.pdf', 'application/pdf', 1, NULL, NULL,"
                        " NULL, NULL)"),
              "");
    // The two size columns are read only when switched on: row 12 stores 12 and 7, yet with the
    // switches off both fields stay empty.
    for (bool columns : {false, true}) {
        CQ5Attachs list;
        list.SetThumbSizeColumn(columns);
        list.SetOriginalSizeColumn(columns);
        CQ5DataDB s;
        Prepare(&s);
        ASSERT_EQ(list.LoadRows("/files/user/x", &s, "id"), 0);
        EXPECT_STREQ(list.GetDirectory(), "/files/user/x");
        ASSERT_EQ(list.Count(), 2) << "the row without logical name gives no item";
        CQ5Attach* first = list.At(0);
        EXPECT_STREQ(first->physical_name.Get(), "attach00002.pdf");
        EXPECT_STREQ(first->number.Get(), "2");
        // A loaded item carries neither "i" nor "m", and a NULL sequence_ arrives as an empty
        // string.
        EXPECT_STREQ(first->state.Get(), "");
        EXPECT_STREQ(first->sequence_.Get(), "");
        CQ5Attach* second = list.At(1);
        EXPECT_STREQ(second->number.Get(), "12");
        EXPECT_STREQ(second->file_size.Get(), "120");
        EXPECT_STREQ(second->updated_time.Get(), "20250101000000");
        EXPECT_STREQ(second->sequence_.Get(), "5");
        EXPECT_STREQ(second->thumb_size.Get(), columns ? "12" : "");
        EXPECT_STREQ(second->original_size.Get(), columns ? "7" : "");
    }

    CQ5Attachs none;
    CQ5DataDB s;
    Prepare(&s, "nobody000000");
    // An owner without rows is a success with an empty list, unlike the missing row of an update.
    EXPECT_EQ(none.LoadRows("/d", &s, "id"), 0);
    EXPECT_EQ(none.Count(), 0);
}

}  // namespace
