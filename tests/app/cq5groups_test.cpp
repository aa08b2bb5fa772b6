// Group lists and memberships against a real server: the code filter
// (children, descendants, ancestors, the top level), the root rule, the
// keywords, the groups of one user, paged totals, references, and a user's
// memberships written as a difference.
#include "app/cq5groups.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/appcodes.h"
#include "app/cq5dbgroupseqgroupusers.h"
#include "app/cq5group.h"
#include "app/cq5groupitems.h"
#include "data/cq5flag.h"
#include "data/q5comdb.h"
#include "support/groupfixture.h"

namespace {

// A tree with names to search: 000 Sales, 000000 Sales East, 000000000
// Tokyo, 000001 West, 001 Support, 002 Eastern Office, and two groups
// without code.
class GroupListTest : public qvtest::GroupDbTest {
protected:
    void SetUp() override {
        GroupDbTest::SetUp();
        // An ASSERT that fails in the base set-up returns from that function alone, so the fatal
        // state is asked for here before rows are added to a database that may not be ready.
        if (HasFatalFailure()) return;
        // The code is passed as SQL text, quotes included, so that NULL can be given for the two
        // groups without code. These eight rows are the counts of 8 expected below; the root is
        // not among them and yet turns up when a test asks for it.
        AddRow("g000", "'000'", "Sales");
        AddRow("g000000", "'000000'", "Sales East");
        AddRow("g000000000", "'000000000'", "Tokyo");
        AddRow("g000001", "'000001'", "West");
        AddRow("g001", "'001'", "Support");
        AddRow("g002", "'002'", "Eastern Office");
        AddRow("nocode1", "NULL", "Loose one");
        AddRow("nocode2", "NULL", "Loose two");
    }

    // A list with these keywords and, when code is given, that code filter.
    static void Filter(CQ5Groups* list, const char* words, const char* code, bool descendants) {
        ASSERT_EQ(list->Keywords().Set(words), 0);
        // A null code leaves the filter off and the list unlimited. An empty string goes on and
        // switches the filter on with an empty code, which selects the top level, so the two must
        // not be mixed up.
        if (!code) return;
        ASSERT_EQ(list->CodeFilter().Set(code), 0);
        list->SetCodeFilterOn(true);
        list->SetDescendants(descendants);
    }

    // The ids a list holds, in order ("-" for a null entry); the groups
    // without code, which sort last in no set order among themselves, by id.
    static std::string Ids(const CQ5Groups& list) {
        std::string out;
        std::vector<std::string> loose;
        for (int i = 0; i < list.GetCount(); ++i) {
            const CQ5Group* g = list.GroupAt(i);
            // An empty code counts as "no code" only on a full record. An entry that is not one
            // may have an empty code because it was not read, so it keeps its place in the list.
            if (g && g->OrganizationCode().IsEmpty() && list.GetItem(i)->IsFullRecord()) {
                loose.emplace_back(g->GetId());
                continue;
            }
            if (!out.empty()) out += ' ';
            out += g ? g->GetId() : "-";
        }
        // Sorting gives the groups without code a fixed order, so the expected text does not
        // depend on the server's choice. For the top level the coded ids "g000 g001 g002" come
        // first, then "nocode1 nocode2".
        std::sort(loose.begin(), loose.end());
        for (const std::string& id : loose) out += (out.empty() ? "" : " ") + id;
        return out;
    }
};

TEST_F(GroupListTest, CodeFilter) {
    // Each level adds three digits to the code. Under 000 the direct children are 000000 and
    // 000001; descendants add 000000000. Ancestors include the group asked for, so 000000 gives
    // itself and 000. A code without children, 001, gives an empty list and no error.
    const struct {
        const char* code;
        bool descendants;
        bool ancestors;
        bool includeRoot;
        const char* ids;
    } cases[] = {
        {"000", false, false, false, "g000000 g000001"},
        {"000", true, false, false, "g000000 g000000000 g000001"},
        {"000000", false, true, false, "g000 g000000"},
        {"000000000", false, true, false, "g000 g000000 g000000000"},
        // The top level: the three-digit codes and the groups without code,
        // the root only when asked for.
        {"", false, false, false, "g000 g001 g002 nocode1 nocode2"},
        {"", false, false, true, "g000 g001 g002 000000000000 nocode1 nocode2"},
        {"001", false, false, false, ""},
    };
    for (const auto& c : cases) {
        CQ5Groups list;
        // The code alone does not filter; the switch on the next line does. That is how an empty
        // code can mean the top level here, while a list whose switch was never set returns groups
        // of all levels.
        ASSERT_EQ(list.CodeFilter().Set(c.code), 0);
        list.SetCodeFilterOn(true);
        list.SetDescendants(c.descendants);
        list.SetAncestors(c.ancestors);
        list.SetIncludeRoot(c.includeRoot);
        // Ids tells a group without code by its empty code on a full record, so the full record is
        // needed for nocode1 and nocode2 to be sorted to the end.
        list.SetFullRecord(true);
        ASSERT_EQ(list.Load(), 0) << c.code;
        EXPECT_EQ(Ids(list), c.ids) << c.code << (c.descendants ? " descendants" : "")
                                    << (c.ancestors ? " ancestors" : "");
        // Without a page set, the total is simply the number of entries read.
        EXPECT_EQ(list.GetTotal(), list.GetCount());
    }
    CQ5Groups top;
    top.SetCodeFilterOn(true);
    top.SetAncestors(true);
    EXPECT_EQ(top.Load(), -110) << "the top level has no ancestors";
}

TEST_F(GroupListTest, WithoutCodeFilterEveryGroupButTheRoot) {
    CQ5Groups all;
    ASSERT_EQ(all.Load(), 0);
    // The eight rows of SetUp. The root is in the table as well, as the top-level case with
    // SetIncludeRoot shows, but a plain load leaves it out.
    EXPECT_EQ(all.GetCount(), 8);
    EXPECT_EQ(all.IndexOfKey(CQ5Group::kRootId), -1);
}

TEST_F(GroupListTest, KeywordsAreOneOrGroup) {
    // The words are split at blanks and at the ideographic space (the bytes E3 80 80), and a name
    // matches when it contains one of them in either case. "sales EAST" thus finds Sales, Sales
    // East and Eastern Office. The code filter narrows that: "east" under 000 leaves Sales East,
    // and at the top level Eastern Office. No name holds "_" or "%", so a hit for either would
    // mean it acted as a wildcard.
    const struct {
        const char* words;
        const char* code;  // null: no code filter
        const char* ids;
    } cases[] = {
        {"sales EAST", nullptr, "g000 g000000 g002"},
        {"  west\xE3\x80\x80tokyo ", nullptr, "g000000000 g000001"},
        {"east", "000", "g000000"},
        {"east", "", "g002"},
        {"_", nullptr, ""},  // the wildcards of LIKE are plain characters
        {"%", nullptr, ""},
    };
    for (const auto& c : cases) {
        CQ5Groups list;
        Filter(&list, c.words, c.code, false);
        ASSERT_EQ(list.Load(), 0) << c.words;
        EXPECT_EQ(Ids(list), c.ids) << c.words;
        // A second read takes the words again from the start.
        ASSERT_EQ(list.Load(), 0);
        EXPECT_EQ(Ids(list), c.ids) << c.words << " (again)";
    }
}

TEST_F(GroupListTest, PagedTotalsCountWhatTheReadReturns) {
    // Worked totals: below 000 lie 000000, 000000000 and 000001, which makes 3; of these only
    // Tokyo contains an "o", which makes 1. The words and the code filter must restrict the count
    // just as they restrict the read.
    const struct {
        const char* words;
        const char* code;
        bool descendants;
        int total;
    } cases[] = {
        {"", nullptr, false, 8}, {"east", nullptr, false, 2}, {"", "000", true, 3},
        {"o", "", false, 4},  // Support, Eastern Office, Loose one, Loose two; not the root
        {"o", "000", true, 1},
    };
    for (const auto& c : cases) {
        CQ5Groups list;
        Filter(&list, c.words, c.code, c.descendants);
        // The page holds at most two entries. The total still counts all matches: 8 groups give a
        // total of 8 and a count of 2, a single match gives 1 and 1.
        list.SetPage(0, 2);
        ASSERT_EQ(list.Load(), 0);
        EXPECT_EQ(list.GetTotal(), c.total) << c.words << " " << (c.code ? c.code : "-");
        EXPECT_EQ(list.GetCount(), c.total < 2 ? c.total : 2);
    }
}

TEST_F(GroupListTest, GroupsOfOneUser) {
    // In TM_GROUP_USER the column id is the group and sid_assign the user. The user u2 is in the
    // root and in g002, which lets the test see the root being left out and taken in.
    ASSERT_EQ(
        Db().Exec("INSERT INTO TM_GROUP_USER (id, sid_assign, sequence_) VALUES ('g001', 'u1', 1),"
                  " ('g000000', 'u1', 2), ('000000000000', 'u2', 3), ('g002', 'u2', 4), ('g000', 'u3', 5)"),
        "");
    CQ5Groups list;
    list.SetItemFullNameMode(true);
    ASSERT_EQ(list.LoadById("u1"), 0);
    // The groups come in the order of their codes, 000000 before 001, although the membership of
    // g001 has the lower sequence.
    EXPECT_EQ(Ids(list), "g000000 g001");
    ASSERT_NE(list.GroupAt(0), nullptr);
    EXPECT_STREQ(list.GroupAt(0)->Name().Get(), "Sales East") << "full records";
    EXPECT_STREQ(list.GroupAt(0)->GetDisplayName(), "Sales / Sales East");
    // The same list is loaded again for another user. Each load replaces the entries of the one
    // before, while a switch such as SetIncludeRoot stays set for the loads that follow.
    ASSERT_EQ(list.LoadById("u2"), 0);
    EXPECT_EQ(Ids(list), "g002") << "not the root";
    list.SetIncludeRoot(true);
    ASSERT_EQ(list.LoadById("u2"), 0);
    EXPECT_EQ(Ids(list), "g002 000000000000");
    // A user without memberships gives an empty list and the code 0, not an error.
    ASSERT_EQ(list.LoadById("nobody"), 0);
    EXPECT_EQ(list.GetCount(), 0);
    // The members-only count of a user's groups.
    CQ5Groups count;
    // SetUserFilter sets the user without reading, so CountInDb can count his groups with no
    // entries loaded. With a page set, a Load under the same filter brings the total along.
    ASSERT_EQ(count.SetUserFilter("u1"), 0);
    EXPECT_EQ(count.CountInDb(), 2);
    ASSERT_EQ(count.SetUserFilter("u3"), 0);
    count.SetPage(0, 10);
    ASSERT_EQ(count.Load(), 0);
    EXPECT_EQ(count.GetTotal(), 1);
    // The user record keeps the groups it read.
    CQ5GroupItems items;
    ASSERT_EQ(items.MoveAllFrom(&count), 0);
    items.SetLoaded(true);
    items.ClearFields();
    EXPECT_EQ(items.GetCount(), 0);
    EXPECT_FALSE(items.IsLoaded());
}

TEST_F(GroupListTest, References) {
    ASSERT_EQ(Db().Exec("UPDATE TM_GROUP SET internal_organization_code = 'A-12' WHERE id = 'g001'"), "");
    CQ5Groups list;
    list.SetFullRecord(true);
    ASSERT_EQ(list.Load(), 0);
    // The place of g001 depends on the order of the list, so it is looked up once and used as the
    // expected index.
    const int support = list.IndexOfKey("g001");
    ASSERT_GE(support, 0);
    // A reference is "@" with the internal code, "*" with the id, or else the plain name. All
    // three are compared with case: "support", "@a-12" and "*G001" find nothing. A lone "*", an
    // empty and a null reference give -1.
    const struct {
        const char* ref;
        int index;
    } refs[] = {
        {"@A-12", support}, {"*g001", support}, {"Support", support}, {"support", -1}, {"@a-12", -1},
        {"*G001", -1},      {"", -1},           {nullptr, -1},        {"*", -1},
    };
    for (const auto& r : refs) EXPECT_EQ(list.IndexOfRef(r.ref), r.index) << (r.ref ? r.ref : "(null)");

    // The kind "o" asks for the internal code, "n" for the name, and "x" stands for another kind,
    // which gives the id form. When the wanted text is not there, as for g002 without internal
    // code or an id not in the list, the answer falls back to "*" with the id, still with code 0.
    const struct {
        const char* kind;
        const char* id;
        const char* ref;
    } formats[] = {
        {"o", "g001", "@A-12"},     {"n", "g001", "Support"},
        {"x", "g001", "*g001"},     {"o", "g002", "*g002"},  // no internal code
        {"n", "nosuch", "*nosuch"},
    };
    for (const auto& f : formats) {
        CQ5Id id;
        ASSERT_EQ(id.Set(f.id), 0);
        CQ5String out;
        ASSERT_EQ(list.FormatGroupRef(f.kind, &id, &out), 0);
        EXPECT_STREQ(out.Get(), f.ref) << f.kind << " " << f.id;
    }
}

// Memberships, one user's at a time.
class MembershipTest : public GroupListTest {
protected:
    void SetUp() override {
        GroupListTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Db().Exec("INSERT INTO TM_USER (id, login_id_check, sequence_) VALUES ('u1', '*u1', 1)"), "");
    }

    // A group list holding these ids.
    static void Fill(CQ5Groups* list, const std::vector<std::string>& ids) {
        // An ASSERT here ends Fill alone; the test that called it goes on with the ids added so
        // far.
        for (const std::string& id : ids) ASSERT_EQ(list->AddByKey(id.c_str(), false), 0);
    }

    std::string GroupsOfU1() {
        // The ids are sorted to make the text comparable. string_agg gives NULL when there are no
        // rows, which COALESCE turns into an empty string.
        return Q(
            "SELECT COALESCE(string_agg(id, ' ' ORDER BY id), '') FROM TM_GROUP_USER WHERE sid_assign = "
            "'u1'");
    }
    void Members(const std::string& values) {
        // The values are raw SQL rows in the order group, user, sequence, created time, so a test
        // can give a row a past time and later see whether it was written again.
        ASSERT_EQ(
            Db().Exec("INSERT INTO TM_GROUP_USER (id, sid_assign, sequence_, created_time) VALUES " + values),
            "");
    }
};

TEST_F(MembershipTest, TheDifferenceIsWritten) {
    Members("('g001', 'u1', 7, '20200101000000'), ('g002', 'u1', 8, '20200101000000')");
    CQ5Groups next, old;
    // The new list has g000 and g001, the old one g001 and g002. So g000 is inserted, g002
    // deleted, and g001, which is in both, is not touched.
    Fill(&next, {"g000", "g001"});
    Fill(&old, {"g001", "g002"});
    CQ5DBGroupSeqGroupUsers members;
    ASSERT_EQ(members.AddUserToGroups("u1", &next, &old), 0);
    // The write belongs to the caller's transaction, so the caller ends it.
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(GroupsOfU1(), "g000 g001");
    // The unchanged row keeps its sequence and its time; the new one has its own.
    EXPECT_EQ(Q("SELECT sequence_ || ':' || created_time FROM TM_GROUP_USER WHERE id = 'g001'"),
              "7:20200101000000");
    EXPECT_EQ(
        Q("SELECT (sequence_ > 0 AND created_time ~ '^[0-9]{14}$' AND updated_time = created_time)::text"
          " FROM TM_GROUP_USER WHERE id = 'g000'"),
        "true");
}

TEST_F(MembershipTest, RootRules) {
    // A user is in the root exactly when he is in no other group: an empty list puts him there,
    // and the root named beside g001 is dropped. Where the old list is empty although the stored
    // row is the root, the write has to find and remove that row itself, since group lists leave
    // the root out by default.
    const struct {
        const char* what;
        std::string before;  // rows of u1 as SQL values, or ""
        std::vector<std::string> next;
        bool withOld;
        std::vector<std::string> old;
        const char* after;
    } cases[] = {
        {"new user without groups", "", {}, false, {}, "000000000000"},
        {"new user in the root alone", "", {CQ5Group::kRootId}, false, {}, "000000000000"},
        {"new user", "", {"g000"}, false, {}, "g000"},
        {"leaves his last group", "('g000', 'u1', 1, '')", {}, true, {"g000"}, "000000000000"},
        {"put in the root alone",
         "('g000', 'u1', 1, '')",
         {CQ5Group::kRootId},
         true,
         {"g000"},
         "000000000000"},
        {"stays in the root", "('000000000000', 'u1', 1, '')", {}, true, {}, "000000000000"},
        {"stays in the root by name",
         "('000000000000', 'u1', 1, '')",
         {CQ5Group::kRootId},
         true,
         {},
         "000000000000"},
        {"leaves the root", "('000000000000', 'u1', 1, '')", {"g001"}, true, {}, "g001"},
        {"root listed with a group",
         "('000000000000', 'u1', 1, '')",
         {CQ5Group::kRootId, "g001"},
         true,
         {},
         "g001"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Db().Exec("DELETE FROM TM_GROUP_USER"), "");
        // With no rows to add, the INSERT would end after VALUES and be refused by the server.
        if (!c.before.empty()) Members(c.before);
        CQ5Groups next, old;
        Fill(&next, c.next);
        Fill(&old, c.old);
        CQ5DBGroupSeqGroupUsers members;
        // A null old list stands for a new user; an empty one says that the user had no groups
        // other than, perhaps, the root. The two are passed apart for that reason.
        EXPECT_EQ(members.AddUserToGroups("u1", &next, c.withOld ? &old : nullptr), 0) << c.what;
        ASSERT_EQ(comDBCommit(), 0);
        EXPECT_EQ(GroupsOfU1(), c.after) << c.what;
    }
}

TEST_F(MembershipTest, UnknownGroupIsRefused) {
    CQ5Groups next;
    Fill(&next, {"nosuchgroup"});
    CQ5DBGroupSeqGroupUsers members;
    // The refusal must not leave a root membership behind either: after the rollback the user has
    // no rows at all.
    EXPECT_EQ(members.AddUserToGroups("u1", &next, nullptr), appcode::kMembershipRefused);
    comDBRollback(0);
    EXPECT_EQ(GroupsOfU1(), "");
}

TEST_F(MembershipTest, MembersOfAGroupExceptTheSkipped) {
    Members("('g001', 'u1', 1, ''), ('g001', 'u2', 2, ''), ('g001', 'u3', 3, ''), ('g002', 'u1', 4, '')");
    CQ5DBGroupSeqGroupUsers members;
    ASSERT_EQ(members.SetId("g001"), 0);
    EXPECT_EQ(members.CountRows(nullptr), 3);
    ASSERT_EQ(members.SkipKey().Set("u2"), 0);
    // CountRows leaves out the user of the skip key, so three members become two. CountInDb does
    // not look at that key and still counts three.
    EXPECT_EQ(members.CountRows(nullptr), 2);
    EXPECT_EQ(members.CountInDb(), 3);
}

TEST_F(MembershipTest, MovesThatNeedNoUser) {
    CQ5LevelFlg admin;
    ASSERT_EQ(admin.Set("1"), 0);
    CQ5LevelFlg plain;
    ASSERT_EQ(plain.Set("0"), 0);
    CQ5DBGroupSeqGroupUsers members;
    EXPECT_EQ(members.CheckUser(nullptr), -99);
    EXPECT_EQ(members.CheckUser(&plain), appcode::kLevelRefused);
    EXPECT_EQ(members.CheckUser(&admin), 0);
    // Equal groups end the move with 0 before a user record is needed. A null level or user is
    // refused, then an empty target. The last case passes these checks and gets as far as asking
    // the context for a user record, which this fixture does not supply.
    const struct {
        const CQ5String* level;
        const char* user;
        const char* to;
        const char* from;
        int code;
    } cases[] = {
        {&admin, "u1", "g001", "g001", 0},  // nothing to move
        {nullptr, "u1", "g001", "", -99},
        {&admin, nullptr, "g001", "", -99},
        {&admin, "u1", "", "g001", q5code::kRequired},
        {&admin, "u1", "g001", "", -10},  // the user factory made no user
    };
    for (const auto& c : cases) {
        EXPECT_EQ(members.SetUserGroups(c.level, c.user, c.to, c.from), c.code) << (c.to ? c.to : "");
    }
    // None of the cases may have reached a write, the successful one included.
    EXPECT_FALSE(WasSent("INSERT"));
    EXPECT_FALSE(WasSent("DELETE"));
}

}  // namespace
