// The group record against a real server: codes of new groups under a
// parent, moves with their subtree, renumbering, deletes with the re-homing
// of users, display names and references; codes read from the table that
// are not digit strings stop an operation before its statements.
#include "app/cq5group.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/appcodes.h"
#include "app/cq5groups.h"
#include "data/q5comdb.h"
#include "support/groupfixture.h"
#include "support/releasedtogether.h"

namespace {

using qvtest::GroupDbTest;

// The expected strings in these tests list the groups by name as "name=code", with "null" for a
// missing code and without the root. A code has three digits per level and begins with the
// parent's code, so A1a=000000000 lies under A1=000000, which lies under A=000.
class GroupTest : public GroupDbTest {
protected:
    // A [A1 [A1a]], B [B1], C, inserted in this order; the ids by name.
    std::map<std::string, std::string> Tree() {
        // Parents come before their children because a child is created with its parent's id. The
        // order also fixes the codes: A, B and C take 000, 001 and 002, and A1 starts the level
        // below A with 000000.
        std::map<std::string, std::string> id;
        id["A"] = Group("A");
        id["B"] = Group("B");
        id["C"] = Group("C");
        id["A1"] = Group("A1", id["A"]);
        id["A1a"] = Group("A1a", id["A1"]);
        id["B1"] = Group("B1", id["B"]);
        return id;
    }
};

TEST_F(GroupTest, NewGroupsTakeTheNextCodeUnderTheirParent) {
    Tree();
    // The root stands for the top level as a parent.
    Group("D", CQ5Group::kRootId);
    // D follows C at the top level, 002 + 1 = 003, just as if no parent had been given.
    EXPECT_EQ(Codes(), "A=000 A1=000000 A1a=000000000 B=001 B1=001000 C=002 D=003");
}

TEST_F(GroupTest, FreedCodesAreNotReused) {
    Group("A");
    std::string b = Group("B");
    Group("C");
    CQ5Group g;
    // With false the siblings are not renumbered, so 001 stays free and C keeps 002.
    ASSERT_EQ(g.DeleteGroup(b.c_str(), false), 0);
    // The delete runs in the caller's transaction and leaves the commit to the caller.
    ASSERT_EQ(comDBCommit(), 0);
    Group("D");
    // The next code is one past the highest sibling: D gets 003 although 001 is free.
    EXPECT_EQ(Codes(), "A=000 C=002 D=003");
}

TEST_F(GroupTest, AParentWithoutRoomRefusesTheInsert) {
    // The second argument goes into the statement as an SQL expression, so a code brings its own
    // quotes and NULL can be given.
    AddRow("p1", "'001'", "P");
    AddRow("p1last", "'001999'", "P last");
    // 75 digits are 25 levels of three, the deepest code allowed.
    AddRow("deep", "'" + std::string(75, '1') + "'", "Deep");
    AddRow("nocode", "NULL", "No code");
    AddRow("emptycode", "''", "Empty code");
    const struct {
        const char* parent;
        int code;
    } cases[] = {
        {"p1", appcode::kNoFreeCode},     // "999" taken, although lower codes are free
        {"deep", appcode::kCodeTooDeep},  // no level below 75 digits
        {"nosuchgroup", appcode::kParentNotFound},
        // Only the root stands for the top level.
        {"nocode", appcode::kParentNotFound},
        {"emptycode", appcode::kParentNotFound},
    };
    for (const auto& c : cases) {
        CQ5Group g;
        ASSERT_EQ(g.SetField("name", "New"), 0);
        EXPECT_EQ(g.SetCodeAndSave(c.parent), c.code) << c.parent;
        // Ends the transaction of the refused insert, so the next case starts without its
        // leftovers.
        comDBRollback(0);
    }
    EXPECT_EQ(Q("SELECT count(*) FROM TM_GROUP WHERE name_ = 'New'"), "0");
    // Renumbering compacts the children, and the next code is free again.
    CQ5Group last;
    ASSERT_EQ(last.LoadById("p1last"), 0);
    // Called on a child, this renumbers the groups that share its parent, itself included. P last
    // is the single child of 001, so 001999 becomes 001000 and the next insert gets 001001.
    ASSERT_EQ(last.RenumberChildren(), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Code("p1last"), "001000");
    Group("New", "p1");
    EXPECT_EQ(Code(IdOf("New")), "001001");
}

TEST_F(GroupTest, AGroupWithAnOldStyleKeyIsAGroup) {
    // Keys made before 2014 begin with a "0"; such a group is no root.
    AddRow("0zl0yearq22o", "'004'", "Legacy");
    // The parent is accepted and the child's code is built from it, 004 + 000. Taking any key with
    // a leading zero for the root would have put the child at the top level.
    std::string child = Group("Child", "0zl0yearq22o");
    EXPECT_EQ(Code(child), "004000");
    CQ5Group legacy;
    ASSERT_EQ(legacy.LoadById("0zl0yearq22o"), 0);
    EXPECT_STREQ(legacy.GetDisplayName(), "Legacy");
}

TEST_F(GroupTest, InsertNeedsAName) {
    CQ5Group g;
    // The empty parent stands for the top level and is no obstacle; the missing name is what
    // refuses the insert.
    EXPECT_EQ(g.SetCodeAndSave(""), q5code::kRequired);
    EXPECT_EQ(g.SetField("name", ""), q5code::kRequired);
    // An unknown field name has its own result, -70, different from the one for a bad value.
    EXPECT_EQ(g.SetField("colour", "red"), -70);
    // Nothing was inserted. The root row, which exists, does not show in the list.
    EXPECT_EQ(Codes(), "");
}

TEST_F(GroupTest, UpdateKeepsTheStoredCode) {
    std::string a = Group("A");
    Group("B");
    CQ5Group g;
    ASSERT_EQ(g.SetField("name", "A renamed"), 0);
    // Sets a code in the record that differs from the stored 000. The update must not write it, or
    // A would collide with B's 001.
    ASSERT_EQ(g.SetField("organization_code", "001"), 0);
    ASSERT_EQ(g.SetField("memo", "memo text"), 0);
    // A null parent means that the group stays where it is, in contrast to an empty one, which
    // means the top level.
    ASSERT_EQ(g.UpdateWithMove(a.c_str(), nullptr), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Codes(), "A renamed=000 B=001");
    EXPECT_EQ(Q("SELECT memo_ FROM TM_GROUP WHERE id = '" + a + "'"), "memo text");
    CQ5Group none;
    ASSERT_EQ(none.SetField("name", "X"), 0);
    // Without an id the update stops with -99; an id that matches no row gives -110.
    EXPECT_EQ(none.UpdateWithMove("", nullptr), -99);
    EXPECT_EQ(none.UpdateWithMove("nosuchgroup", nullptr), -110);
}

TEST_F(GroupTest, UpdateWithMoveMovesTheSubtreeAndClosesTheGap) {
    auto id = Tree();
    CQ5Group g;
    ASSERT_EQ(g.SetField("name", "A"), 0);
    // B already has a child 001000, so A first becomes 001001 and its subtree follows. Closing the
    // gap turns B from 001 into 000 and carries A along to 000001. A1a thus goes from 000000000 to
    // 000001000000.
    ASSERT_EQ(g.UpdateWithMove(id["A"].c_str(), id["B"].c_str()), 0);
    ASSERT_EQ(comDBCommit(), 0);
    // A became B's last child; B and C closed the gap at the top, and A's
    // subtree followed B.
    EXPECT_EQ(Codes(), "A=000001 A1=000001000 A1a=000001000000 B=000 B1=000000 C=001");
}

TEST_F(GroupTest, MoveUnderToTheTopLevel) {
    std::string a = Group("A");
    std::string a1 = Group("A1", a);
    Group("A2", a);
    Group("A1a", a1);
    CQ5Group g;
    ASSERT_EQ(g.LoadById(a1.c_str()), 0);
    // A is the one group at the top, so A1 becomes 001 and A1a follows as 001000. A2 moves from
    // 000001 to 000000 into the place that A1 left.
    ASSERT_EQ(g.MoveUnder("", true), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Codes(), "A=000 A1=001 A1a=001000 A2=000000");
}

TEST_F(GroupTest, MoveRefusals) {
    std::string a = Group("A");
    std::string a1 = Group("A1", a);
    std::string a1a = Group("A1a", a1);
    AddRow("nocode", "NULL", "No code");
    // Names and codes before the moves. All cases must leave them as they are, including the one
    // that returns 0.
    const std::string before = Codes();
    const struct {
        std::string group;
        std::string parent;
        int code;
    } cases[] = {
        {a, a, appcode::kMoveUnderSelf},
        {a, a1, appcode::kMoveUnderDescendant},
        {a, a1a, appcode::kMoveUnderDescendant},
        {a1, a, 0},  // its own parent: nothing changes
        {a1, "nosuchgroup", appcode::kParentNotFound},
        {a1, "nocode", appcode::kParentNotFound},
        {"nocode", a, appcode::kNoOrgCode},
    };
    for (const auto& c : cases) {
        CQ5Group g;
        // The record gets just its id and is not loaded, so the move has to find the group's
        // current code in the table.
        ASSERT_EQ(g.SetId(c.group.c_str()), 0);
        // A descendant is recognisable by its code at any depth: A1 (000000) and A1a (000000000)
        // both begin with A's 000. Moving A below either would cut the subtree off from the top.
        EXPECT_EQ(g.MoveUnder(c.parent.c_str(), true), c.code) << c.group << " under " << c.parent;
        comDBRollback(0);
    }
    EXPECT_EQ(Codes(), before);
    // An update that moves the group under a group without code fails too.
    CQ5Group renamed;
    ASSERT_EQ(renamed.SetField("name", "A1 renamed"), 0);
    EXPECT_EQ(renamed.UpdateWithMove(a1.c_str(), "nocode"), appcode::kParentNotFound);
    comDBRollback(0);
    // Since the list contains the names, this also shows that the new name was not kept when the
    // move failed.
    EXPECT_EQ(Codes(), before);
    CQ5Group noId;
    EXPECT_EQ(noId.MoveUnder(a.c_str(), true), -99);
}

TEST_F(GroupTest, MoveChildrenRenumbersTheRecordsSiblings) {
    std::string p = Group("P");
    std::string q = Group("Q");
    std::string p1 = Group("P1", p);
    std::string p2 = Group("P2", p);
    std::string p3 = Group("P3", p);
    CQ5Groups list;
    // P2 is left out of the list on purpose: the two items leave P and P2 stays behind to be
    // renumbered.
    ASSERT_EQ(list.AddByKey(p1.c_str(), false), 0);
    ASSERT_EQ(list.AddByKey(p3.c_str(), false), 0);
    CQ5Group record;
    ASSERT_EQ(record.LoadById(p2.c_str()), 0);
    // The record is not moved itself; it tells whose siblings are closed up. P1 and P3 take 001000
    // and 001001 in list order, and P2 drops from 000001 to 000000.
    ASSERT_EQ(record.MoveChildren(&list, q.c_str()), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Codes(), "P=000 P1=001000 P2=000000 P3=001001 Q=001");
}

// A list whose items carry the codes they were read with: the code of one
// item changes when an earlier one moves with its subtree.
TEST_F(GroupTest, MoveChildrenTakesEachItemsCodeAsItIsWhenItsTurnComes) {
    // The items are in the order in which they are moved, and the order decides the result.
    struct Case {
        std::vector<const char*> items;
        const char* codes;
    } cases[] = {
        // A1 came along with A: it stays inside A.
        {{"A", "A1"}, "A=001000 A1=001000000 A1a=001000000000 B=000 B1=000000 C=001"},
        {{"A", "A1a", "A1"}, "A=001000 A1=001000000 A1a=001000000000 B=000 B1=000000 C=001"},
        // A1 moved first leaves A; A follows as its sibling.
        {{"A1", "A"}, "A=001001 A1=001000 A1a=001000000 B=000 B1=000000 C=001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items.front() + std::string(" first"));
        // The root row stays and all other groups go, so Tree starts again at 000 in every round.
        ASSERT_EQ(Db().Exec("DELETE FROM TM_GROUP WHERE id <> '000000000000'"), "");
        std::map<std::string, std::string> id = Tree();
        CQ5Groups list;
        for (const char* name : c.items) {
            ASSERT_EQ(list.AddByKey(id[name].c_str(), false), 0);
            CQ5Group* item = list.GroupAt(list.IndexOfKey(id[name].c_str()));
            ASSERT_NE(item, nullptr);
            // The item keeps the code of this moment. Once A has moved under C, A1 is no longer
            // 000000 but 002000000, so relying on the item's own code would address the wrong
            // place.
            ASSERT_EQ(item->SetCode(Code(id[name]).c_str()), 0);
        }
        CQ5Group record;
        // The record is A, which is in the list as well. It was read at the top level, so the top
        // level is what closes up: B becomes 000 and C becomes 001.
        ASSERT_EQ(record.LoadById(id["A"].c_str()), 0);
        // In the last case A1 moves first and gets 002000, then A gets 002001. When C closes up to
        // 001, these end as 001000 and 001001.
        EXPECT_EQ(record.MoveChildren(&list, id["C"].c_str()), 0);
        ASSERT_EQ(comDBCommit(), 0);
        EXPECT_EQ(Codes(), c.codes);
        comDBRollback(0);
    }
}

// Several processes, each with its own connection, create at once: every
// create is let go by one write to a pipe that all of them wait on.
class ConcurrentCreateTest : public GroupTest {
protected:
    // Fixed-size members only, so that the bytes mean the same in another process; a std::string
    // would hold a pointer into the child's memory.
    struct Outcome {
        // Stays in place when a child never gets as far as creating. 1001 stands for a create that
        // worked but could not be committed, so either way a check for 0 fails.
        int result = 1000;  // no answer
        char id[16] = {};
        // Room for the longest code, 75 digits, and the closing zero.
        char code[80] = {};
    };
    static constexpr int kAnswerWaitMs = 60 * 1000;

    // In each of n children: prepare (in its transaction), then, once all
    // are ready and let go, create; the transaction is then committed.
    std::vector<Outcome> AtOnce(int n, const std::function<int(int)>& prepare,
                                const std::function<int(CQ5Group*)>& create) {
        // The parent gives up its own connection before the processes start. A database connection
        // used by two processes would mix up their traffic, so each child opens one from the
        // parameters.
        comDBRollback(0);
        app_->DeleteDBConnection();
        const qvtest::PgParams params = Db().Params();
        qvtest::ReleaseOptions<Outcome> options;
        options.answerWaitMs = kAnswerWaitMs;
        std::vector<Outcome> outcomes = qvtest::ReleasedTogether<Outcome>(
            n,
            [&](int i, const qvtest::WaitForGo& waitForGo) {
                Outcome outcome;
                CQ5Group g;
                char name[32];
                snprintf(name, sizeof name, "child %d", i);
                // The chain stops at the first failing step, so prepare runs only on an open
                // connection and with the name set.
                const bool prepared = qvtest::OpenComDB(params) == 0 && g.SetField("name", name) == 0 &&
                                      prepare(i) == 0;
                // Called even when preparing failed, with that fact as its argument. If it returns
                // false, nothing is created and the result stays 1000.
                if (waitForGo(prepared)) {
                    outcome.result = create(&g);
                    // A create counts only once committed; until then its row could still vanish.
                    if (outcome.result == 0 && comDBCommit() != 0) outcome.result = 1001;
                    // Copied out of the record, which ends with this function, and cut to the size
                    // of the array if need be.
                    snprintf(outcome.id, sizeof outcome.id, "%s", g.GetId());
                    snprintf(outcome.code, sizeof outcome.code, "%s", g.OrganizationCode().Get());
                }
                return outcome;
            },
            options);
        // Opens the parent's connection again, since the test goes on to use it after the children
        // are done.
        EXPECT_EQ(qvtest::OpenComDB(params), 0);
        return outcomes;
    }
};

TEST_F(ConcurrentCreateTest, GroupsCreatedAtOnceUnderOneParentEachGetTheirOwnIdAndCode) {
    const std::string parent = Group("P");
    std::set<std::string> ids, codes;
    constexpr int kRounds = 8;
    constexpr int kChildren = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // There is nothing to prepare; all of the work that can collide, finding the next code and
        // inserting, happens after the release.
        std::vector<Outcome> outcomes = AtOnce(
            kChildren, [](int) { return 0; }, [&](CQ5Group* g) { return g->SetCodeAndSave(parent.c_str()); });
        for (const Outcome& o : outcomes) {
            EXPECT_EQ(o.result, 0);
            // insert reports false in `second` if the id was there already, so a duplicate from
            // any round is caught, not just one within the same round.
            EXPECT_TRUE(ids.insert(o.id).second) << o.id;
            EXPECT_TRUE(codes.insert(o.code).second) << o.code;
            // The code that the record reports must be the one stored for that id.
            EXPECT_EQ(Code(o.id), o.code);
        }
    }
    // Three underscores match exactly three more characters, so this counts the direct children of
    // P, whose code is 000: 8 * 3 = 24.
    EXPECT_EQ(Q("SELECT count(*) FROM TM_GROUP WHERE organization_code LIKE '000___'"),
              std::to_string(kRounds * kChildren));
    // 24 different codes starting at 000000 end at 000023. A higher maximum would mean that a code
    // had been skipped.
    char last[8];
    snprintf(last, sizeof last, "000%03d", kRounds * kChildren - 1);
    EXPECT_EQ(Q("SELECT max(organization_code) FROM TM_GROUP"), last);
}

// Records inserted at once with fresh keys in transactions that hold work of
// their own: a key another process took is made anew, and the work done
// before it in the transaction stays.
TEST_F(ConcurrentCreateTest, RecordsInsertedAtOnceEachGetAKeyOfTheirOwnInTheirTransaction) {
    std::set<std::string> ids;
    constexpr int kRounds = 10;
    constexpr int kChildren = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Outcome> outcomes = AtOnce(
            kChildren,
            [round](int child) {
                // Rounds are ten apart and there are three children, so the ids cannot repeat:
                // child 1 of round 2 writes mark21.
                const std::string mark = "mark" + std::to_string(round * 10 + child);
                // This row is the earlier work in the transaction. It is written before the
                // release and is committed together with the new group.
                return comDBExecute(("INSERT INTO TM_GROUP (id, name_) VALUES ('" + mark + "', 'marker')").c_str(),
                                    nullptr, nullptr, 0);
            },
            [](CQ5Group* g) { return g->InsertNew(); });
        for (const Outcome& o : outcomes) {
            EXPECT_EQ(o.result, 0);
            // Keys have twelve characters, as the root's id does.
            EXPECT_EQ(strlen(o.id), 12u);
            EXPECT_TRUE(ids.insert(o.id).second) << o.id;
        }
    }
    EXPECT_EQ(Q("SELECT count(*) FROM TM_GROUP WHERE name_ LIKE 'child %'"), std::to_string(kRounds * kChildren));
    // 10 * 3 = 30 markers. If making a new key rolled back the whole transaction, the groups would
    // still be complete but markers would be missing.
    EXPECT_EQ(Q("SELECT count(*) FROM TM_GROUP WHERE name_ = 'marker'"), std::to_string(kRounds * kChildren));
}

// The fixture of the delete: a code-less group at the top level, users
// inside and outside the subtree of A.
class GroupDeleteTest : public GroupTest {
protected:
    void SetUp() override {
        GroupTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone; without this test
        // the inserts below would run on a fixture that is not ready.
        if (HasFatalFailure()) return;
        a_ = Group("A");
        b_ = Group("B");
        Group("C");
        a1_ = Group("A1", a_);
        Group("B1", b_);
        AddRow("nocode", "NULL", "X");
        // u1 is in A alone, u2 in A and A1, u3 in A and B, u4 in B alone. The users' sequence
        // numbers (11 to 14) differ from those of the memberships (1 to 6), so a new row shows
        // where its number came from. The ids of the groups are generated, hence the join by name.
        ASSERT_EQ(Db().Exec("INSERT INTO TM_USER (id, login_id_check, sequence_) VALUES ('u1', '*u1', 11),"
                            " ('u2', '*u2', 12), ('u3', '*u3', 13), ('u4', '*u4', 14);"
                            "INSERT INTO TM_GROUP_USER (id, sid_assign, sequence_) SELECT g.id, m.u, m.s"
                            " FROM (VALUES ('A', 'u1', 1), ('A', 'u2', 2), ('A1', 'u2', 3), ('A', 'u3', 4),"
                            " ('B', 'u3', 5), ('B', 'u4', 6)) m (n, u, s) JOIN TM_GROUP g ON g.name_ = m.n"),
                  "");
    }
    std::string a_, b_, a1_;
};

TEST_F(GroupDeleteTest, SubtreeGoesAndItsOnlyMembersEndInTheRoot) {
    CQ5Group g;
    // With true the siblings close up after the delete: B goes from 001 to 000 and C from 002 to
    // 001.
    ASSERT_EQ(g.DeleteGroup(a_.c_str(), true), 0);
    ASSERT_EQ(comDBCommit(), 0);
    // B and C close the gap with their subtrees; the code-less group keeps
    // having none, and no other code changed.
    EXPECT_EQ(Codes(), "B=000 B1=000000 C=001 X=null");
    // u1 and u2 have no group left and go to the root, with the number from their user row. u2
    // lost two memberships but gets one row. u3 is missing here because B still holds it.
    EXPECT_EQ(
        Q("SELECT string_agg(sid_assign || ':' || sequence_, ' ' ORDER BY sid_assign) FROM TM_GROUP_USER"
          " WHERE id = '000000000000'"),
        "u1:11 u2:12");
    // No membership may be left that points to a deleted group.
    EXPECT_EQ(Q("SELECT count(*) FROM TM_GROUP_USER WHERE id NOT IN (SELECT id FROM TM_GROUP)"), "0");
    EXPECT_EQ(Q("SELECT string_agg(sid_assign, ' ' ORDER BY sid_assign) FROM TM_GROUP_USER WHERE id = '" +
                b_ + "'"),
              "u3 u4");
    // The rows made for the root carry a creation time of 14 digits, like the date-times used
    // elsewhere.
    EXPECT_EQ(
        Q("SELECT count(*) FROM TM_GROUP_USER WHERE id = '000000000000' AND created_time ~ '^[0-9]{14}$'"),
        "2");
}

TEST_F(GroupDeleteTest, WithoutRenumberTheGapStays) {
    CQ5Group g;
    // The child goes first, so the second delete finds A without a subtree. B and C keep 001 and
    // 002 because neither call renumbers.
    ASSERT_EQ(g.DeleteGroup(a1_.c_str(), false), 0);
    ASSERT_EQ(g.DeleteGroup(a_.c_str(), false), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Codes(), "B=001 B1=001000 C=002 X=null");
}

TEST_F(GroupDeleteTest, RootAndUnknownIds) {
    const std::string before = Codes();
    CQ5Group g;
    // The root is refused with the same code as a group that has none, so it cannot be deleted by
    // this route.
    EXPECT_EQ(g.DeleteGroup(CQ5Group::kRootId, true), appcode::kNoOrgCode);
    comDBRollback(0);
    EXPECT_EQ(g.DeleteGroup("nocode", true), appcode::kNoOrgCode);
    comDBRollback(0);
    // An id that matches no group is a success with nothing done. A delete over a list relies on
    // this when an earlier entry took a later one with it.
    EXPECT_EQ(g.DeleteGroup("nosuchgroup", true), 0);
    comDBRollback(0);
    // The quote would end the text in a statement early, so such an id is refused as a bad value.
    EXPECT_EQ(g.DeleteGroup("bad'id", true), q5code::kBadValue);
    comDBRollback(0);
    EXPECT_EQ(Codes(), before);
    // All six memberships of the fixture are still there, so no refusal came after users had been
    // moved.
    EXPECT_EQ(Q("SELECT count(*) FROM TM_GROUP_USER"), "6");
}

TEST_F(GroupDeleteTest, DeleteGroupsClosesUpTheLastDeletedGroupsSiblings) {
    Group("A2", a_);
    Group("A3", a_);
    std::string a1x = Group("A1x", a1_);
    // A gap at the top level, which the delete below must leave alone.
    CQ5Group b;
    // Deleted without renumbering, which leaves 001 free between A and C.
    ASSERT_EQ(b.DeleteGroup(b_.c_str(), false), 0);
    ASSERT_EQ(comDBCommit(), 0);
    // A1x goes with A1; its own entry then finds nothing to delete.
    CQ5Groups list;
    ASSERT_EQ(list.AddByKey(a1_.c_str(), false), 0);
    ASSERT_EQ(list.AddByKey(a1x.c_str(), false), 0);
    CQ5Group g;
    // The calling record is empty: what to delete, and whose siblings to close up, comes from the
    // list. Under A, A2 goes from 000001 to 000000 and A3 from 000002 to 000001, while C keeps
    // 002.
    ASSERT_EQ(g.DeleteGroups(&list), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Codes(), "A=000 A2=000000 A3=000001 C=002 X=null");
}

TEST_F(GroupTest, CodesReadFromTheTableAreCheckedBeforeAnyStatement) {
    // In SQL two quotes inside a text stand for one, so the stored code is 0'1.
    AddRow("quote", "'0''1'", "Quote");
    AddRow("blank", "'00 '", "Blank");
    std::string a = Group("A");
    const std::string codeOfA = Code(a);
    // The inserts above are recorded as well; without clearing, WasSent would find them.
    Sent().clear();
    for (const char* id : {"quote", "blank"}) {
        CQ5Group g;
        EXPECT_EQ(g.DeleteGroup(id, false), q5code::kCodeNotDigits) << id;
        comDBRollback(0);
    }
    CQ5Group g;
    // The arguments are the old code, the new code and the code of the new parent. The blank makes
    // the old code no digit string; an empty old or new code is a separate refusal.
    EXPECT_EQ(g.RewriteCodes("00 ", "001", ""), q5code::kCodeNotDigits);
    EXPECT_EQ(g.RewriteCodes("001", "", ""), appcode::kNoOrgCode);
    EXPECT_EQ(g.RewriteCodes("", "001", ""), appcode::kNoOrgCode);
    // Four digits are no whole number of three-digit levels.
    EXPECT_EQ(g.RewriteCodes("0011", "001", ""), q5code::kCodeLength);
    // 78 digits are one level more than the 75 a code can have.
    EXPECT_EQ(g.RewriteCodes("001", "002", std::string(78, '0').c_str()), q5code::kTooLong);
    comDBRollback(0);
    // Reading is allowed, as the codes have to come from somewhere; what must not appear is a
    // statement that writes.
    for (const char* write : {"INSERT", "UPDATE", "DELETE"}) EXPECT_FALSE(WasSent(write)) << write;
    // The root, the two added rows and A.
    EXPECT_EQ(Q("SELECT count(*) FROM TM_GROUP"), "4");
    EXPECT_EQ(Code(a), codeOfA);
}

TEST_F(GroupTest, RecordedStatementsOfARewrite) {
    auto& sql = Sent();
    CQ5Group g;
    // The statement is sent even though no row matches, and the result -110 reports that none was
    // changed.
    ASSERT_EQ(g.RewriteCodes("002", "000001", "000"), -110) << "no group holds 002";
    ASSERT_FALSE(sql.empty());
    // One statement rewrites the group and its subtree: the new parent's code, the last three
    // digits of the new code, then what followed the old one. A row 002005 would become 000 + 001
    // + 005 = 000001005. The pattern asks for at least three more characters, so the group itself
    // needs the second condition.
    EXPECT_EQ(sql.back(),
              "UPDATE TM_GROUP SET organization_code= ( '000' || SUBSTR('000001', 4, 3) ||"
              " SUBSTR(organization_code, 4, 75) ) WHERE (organization_code LIKE '002___%' OR"
              " organization_code='002')");
    comDBRollback(0);
}

TEST_F(GroupTest, ARewriteBeyondSeventyFiveDigitsIsRefused) {
    std::string deep = std::string(72, '0');
    AddRow("top", "'001'", "Top");
    AddRow("under", "'001" + std::string(72, '0') + "'", "Under");
    CQ5Group g;
    // "001" and its 75-digit descendant moved under a 72-digit parent.
    EXPECT_EQ(g.RewriteCodes("001", (deep + "000").c_str(), deep.c_str()), appcode::kCodeTooDeep);
    comDBRollback(0);
    EXPECT_EQ(Code("top"), "001");
}

TEST_F(GroupTest, DisplayNames) {
    std::string a = Group("Sales");
    std::string b = Group("East", a);
    std::string c = Group("Tokyo", b);
    CQ5Group root;
    ASSERT_EQ(root.LoadById(CQ5Group::kRootId), 0);
    EXPECT_STREQ(root.GetDisplayName(), "(no group)");
    CQ5String text;
    // The flag says whether the group's own name is part of the text. The root has no path, so its
    // fixed text is returned.
    ASSERT_EQ(root.GetFullName(&text, true), 0);
    EXPECT_STREQ(text.Get(), "(no group)");
    CQ5Group rootFull;
    rootFull.SetFullNameMode(true);
    ASSERT_EQ(rootFull.LoadById(CQ5Group::kRootId), 0);
    EXPECT_STREQ(rootFull.GetDisplayName(), "(no group)");

    CQ5Group tokyo;
    // In this mode GetDisplayName gives the path from the top level down instead of the plain
    // name.
    tokyo.SetFullNameMode(true);
    ASSERT_EQ(tokyo.LoadById(c.c_str()), 0);
    EXPECT_STREQ(tokyo.GetDisplayName(), "Sales / East / Tokyo");
    // The full name is kept once made.
    int loads = app_->loads;
    // The names of the ancestors have to be loaded for the first call. The unchanged count shows
    // that the second call answers from the record.
    EXPECT_STREQ(tokyo.GetDisplayName(), "Sales / East / Tokyo");
    EXPECT_EQ(app_->loads, loads);
    // With false the path ends at the parent.
    ASSERT_EQ(tokyo.GetFullName(&text, false), 0);
    EXPECT_STREQ(text.Get(), "Sales / East");

    CQ5Group sales;
    ASSERT_EQ(sales.LoadById(a.c_str()), 0);
    ASSERT_EQ(sales.GetFullName(&text, true), 0);
    EXPECT_STREQ(text.Get(), "Sales");
    EXPECT_STREQ(sales.GetDisplayName(), "Sales");

    CQ5Group noId;
    // A record without an id reads like the root; one that has an id but no name reads "(no
    // data)".
    EXPECT_STREQ(noId.GetDisplayName(), "(no group)");
    CQ5Group unnamed;
    ASSERT_EQ(unnamed.SetId("abc"), 0);
    EXPECT_STREQ(unnamed.GetDisplayName(), "(no data)");
    CQ5Group unnamedFull;
    unnamedFull.SetFullNameMode(true);
    // In full-name mode the missing id does not lead to "(no group)": there is no code to build a
    // path from, and the text is "(no data)".
    EXPECT_STREQ(unnamedFull.GetDisplayName(), "(no data)");
    EXPECT_EQ(unnamedFull.GetFullName(&text, true), -99) << "no code";
}

TEST_F(GroupTest, FullNameWithoutAncestorList) {
    std::string a = Group("A");
    std::string a1 = Group("A1", a);
    CQ5Group g;
    ASSERT_EQ(g.LoadById(a1.c_str()), 0);
    // The group is loaded while the first context still exists. After that the context is replaced
    // by a plain one, which offers no ancestors, so the full name fails with -10 even though the
    // record has its code.
    app_.reset();
    qvtest::TestAppContext plain({{"retrycnt", "1"}, {"dbtimeout", "30"}});
    CQ5String text;
    EXPECT_EQ(g.GetFullName(&text, true), -10);
}

TEST_F(GroupTest, References) {
    std::string a = Group("A");
    AddRow("nocode", "NULL", "No code");
    CQ5Group byCode;
    // A reference made of digits is a code; one that starts with "*" is an id.
    ASSERT_EQ(byCode.LoadByRef("000"), 0);
    EXPECT_EQ(byCode.GetId(), a);
    CQ5String ref;
    // RefText prefers the code and falls back to "*" and the id for a group without one, so the
    // text can be passed to LoadByRef again.
    ASSERT_EQ(byCode.RefText(&ref), 0);
    EXPECT_STREQ(ref.Get(), "000");
    CQ5Group byId;
    ASSERT_EQ(byId.LoadByRef("*nocode"), 0);
    EXPECT_STREQ(byId.Name().Get(), "No code");
    ASSERT_EQ(byId.RefText(&ref), 0);
    EXPECT_STREQ(ref.Get(), "*nocode");
    EXPECT_EQ(byId.LoadByRef(nullptr), -99);
    EXPECT_EQ(byId.LoadByRef("*nosuchgroup"), -110);
    // Without the star the text is taken for a code, and the letter in it makes it invalid before
    // any lookup by id.
    EXPECT_EQ(byId.LoadByRef("0a0"), q5code::kCodeNotDigits);
    // A record found by its code, given an id, is addressed by the id.
    ASSERT_EQ(byCode.LoadByRef("*nocode"), 0);
    EXPECT_STREQ(byCode.Name().Get(), "No code");

    CQ5Group g;
    ASSERT_EQ(g.SetId("abc"), 0);
    ASSERT_EQ(g.SetCode("001002"), 0);
    const struct {
        const char* ref;
        bool match;
    } cases[] = {
        {"*abc", true},     {"001002", true}, {"*ABC", false},
        {"*001002", false}, {"001", false},   {nullptr, false},
    };
    // The star decides what is compared, so "*001002" is looked at as an id and fails although the
    // code is equal. The comparison is exact: capitals differ, and 001, a mere beginning of the
    // code, does not match.
    for (const auto& c : cases) EXPECT_EQ(g.MatchesRef(c.ref), c.match) << (c.ref ? c.ref : "(null)");
}

TEST_F(GroupTest, SubtreePatternsUseTheCodeIndex) {
    // On a table this small the planner would prefer to read it whole. With this setting a
    // sequential scan appears in the plan only if the index cannot serve the pattern.
    ASSERT_EQ(Db().Exec("SET enable_seqscan = off"), "");
    // ILIKE can use the index here because the fixed beginning consists of digits, which have no
    // upper and lower case.
    for (const char* pattern : {"organization_code LIKE '001%'", "organization_code ILIKE '001___'"}) {
        std::string plan = Q(std::string("EXPLAIN SELECT id FROM TM_GROUP WHERE ") + pattern);
        EXPECT_EQ(plan.find("Seq Scan"), std::string::npos) << pattern << ": " << plan;
    }
    // The setting belongs to the session and would otherwise stay in force on this connection.
    ASSERT_EQ(Db().Exec("RESET enable_seqscan"), "");
}

}  // namespace
