// Release-to-group lists against a real server: targets from a form, the
// rules by which Save replaces a room's rows, whether the login user lies in
// a target of a loaded list and of one built from a form, the own-rooms
// mode, and the per-room summary.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/cq5user.h"
#include "chat/chatioindexreleasechattogroup.h"
#include "chat/chatioreleasechattogroup.h"
#include "data/q5comdb.h"
#include "support/chatfixture.h"

namespace {

using Strings = std::vector<std::string>;

const char kRoomA[] = "1tq518vgqm0a";
const char kRoomB[] = "1tq518vgqm0b";

class ReleaseTest : public qvtest::ChatDbTest {
protected:
    std::string Rows() override {
        // Groups 001, 001002 and 002; the user u1 is a member of 001002.
        // Rooms: ra (u1's, in use), rb (u1's, suspended), rc (u1's, state
        // 1), rd (u2's).
        return "DELETE FROM TM_CHAT_RELEASED_TO_GROUP; DELETE FROM TM_GROUP_USER; DELETE FROM TM_CHAT;"
               "DELETE FROM TM_GROUP WHERE id <> '000000000000';"
               "INSERT INTO TM_GROUP (id, organization_code, internal_organization_code, name_) VALUES"
               " ('grp000000001', '001', 'HQ', 'Head office'), ('grp000000012', '001002', NULL, 'Sales'),"
               " ('grp000000002', '002', 'BR', 'Branch'),"
               // Groups without a code, as older deployments left them.
               " ('grp000000077', NULL, NULL, 'Old null'), ('grp000000078', '', NULL, 'Old empty');"
               "INSERT INTO TM_GROUP_USER (id, sid_assign) VALUES ('grp000000012', 'user00000001');"
               "INSERT INTO TM_CHAT (id, chat_type, chat_state, created_by) VALUES"
               " ('1tq518vgqm0a', 'g', '0', 'user00000001'), ('1tq518vgqm0b', 'g', '3', 'user00000001'),"
               " ('1tq518vgqm0c', 'g', '1', 'user00000001'), ('1tq518vgqm0d', 'g', '0', 'user00000002');"
               "INSERT INTO TM_CHAT_RELEASED_TO_GROUP (id, group_id, include_sub_group) VALUES"
               " ('1tq518vgqm0a', 'grp000000002', '0'), ('1tq518vgqm0a', 'grp000000001', '1'),"
               " ('1tq518vgqm0b', 'grp000000012', '0'), ('1tq518vgqm0c', 'grp000000001', '1'),"
               " ('1tq518vgqm0d', 'grp000000002', '1')";
    }
    void SetUp() override {
        qvtest::ChatDbTest::SetUp();
        if (HasFatalFailure()) return;
        user_.SetId("user00000001");
        chat_->loginUser = &user_;
        chat_->signedIn = "user00000001";
    }
    // room:group:switch of each item.
    static Strings Items(const ChatIoIndexReleaseChatToGroup& list) {
        Strings out;
        for (int i = 0; i < list.GetCount(); ++i) {
            const ChatIoReleaseChatToGroup* t = list.Target(i);
            out.push_back(std::string(t->GetId()) + ":" + t->GroupId().Get() + ":" + t->IncludeSubGroup().Get());
        }
        return out;
    }
    // group:switch of a room's rows, by group id.
    std::string Stored(const char* room) {
        return Q(std::string("SELECT coalesce(string_agg(group_id || ':' || include_sub_group, ',' ORDER BY"
                             " group_id), '') FROM TM_CHAT_RELEASED_TO_GROUP WHERE id = '") +
                 room + "'");
    }

    CQ5User user_;
};

TEST_F(ReleaseTest, FormFieldsAddTargets) {
    ChatIoIndexReleaseChatToGroup list;
    EXPECT_EQ(list.SetFormField("release_target_group_id", "grp000000001"), 0);
    EXPECT_EQ(list.SetFormField("release_target_group_id_with_sub", "grp000000002"), 0);
    EXPECT_EQ(Items(list), (Strings{":grp000000001:0", ":grp000000002:1"}));

    struct Case {
        const char* name;
        const char* value;
        int code;
    };
    const Case cases[] = {
        {"release_target_group_id", "", -10006},
        {"release_target_group_id_with_sub", nullptr, -10006},
        {"release_target_group_id", "it's", -10007},
        {"release_target_group_id", "grp0000000001", -62},
        {"RELEASE_TARGET_GROUP_ID", "grp000000001", -70},
        {"group_id", "grp000000001", -70},
        {nullptr, "grp000000001", -70},
    };
    for (const Case& c : cases) EXPECT_EQ(list.SetFormField(c.name, c.value), c.code) << (c.value ? c.value : "");
    // A refused switch adds nothing either; duplicates are allowed.
    EXPECT_EQ(list.AddTarget("grp000000001", "maybe"), -10007);
    EXPECT_EQ(list.AddTarget("grp000000001", ""), -10006);
    EXPECT_EQ(list.AddTarget("grp000000001", "on"), 0);
    EXPECT_EQ(Items(list), (Strings{":grp000000001:0", ":grp000000002:1", ":grp000000001:1"}));
}

TEST_F(ReleaseTest, SaveReplacesTheRoomsRows) {
    // Nothing to save and no force: the rows stay.
    ChatIoIndexReleaseChatToGroup none;
    Sql().clear();
    EXPECT_EQ(none.Save(kRoomA, false), 0);
    EXPECT_TRUE(Sql().empty());
    EXPECT_EQ(none.Save("", true), -99);
    EXPECT_EQ(none.Save(nullptr, true), -99);

    // The items replace the rows; a group listed twice keeps the later
    // switch. Other rooms keep theirs.
    ChatIoIndexReleaseChatToGroup list;
    ASSERT_EQ(list.AddTarget("grp000000002", "1"), 0);
    ASSERT_EQ(list.AddTarget("grp000000012", "0"), 0);
    ASSERT_EQ(list.AddTarget("grp000000002", "0"), 0);
    ASSERT_EQ(list.Save(kRoomA, false), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Stored(kRoomA), "grp000000002:0,grp000000012:0");
    EXPECT_EQ(Stored(kRoomB), "grp000000012:0");
    EXPECT_EQ(Items(list), (Strings{std::string(kRoomA) + ":grp000000002:1", std::string(kRoomA) + ":grp000000012:0",
                                    std::string(kRoomA) + ":grp000000002:0"}));

    // A room without rows takes them; with force an empty list empties it.
    ChatIoIndexReleaseChatToGroup fresh;
    ASSERT_EQ(fresh.AddTarget("grp000000001", "1"), 0);
    ASSERT_EQ(fresh.Save("1tq518vgqm0e", false), 0);
    ASSERT_EQ(none.Save(kRoomB, true), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Stored("1tq518vgqm0e"), "grp000000001:1");
    EXPECT_EQ(Stored(kRoomB), "");
    EXPECT_EQ(Stored("1tq518vgqm0d"), "grp000000002:1");
}

TEST_F(ReleaseTest, RoomsTargetsAreReadByCode) {
    ChatIoIndexReleaseChatToGroup list;
    ASSERT_EQ(list.SetId(kRoomA), 0);
    ASSERT_EQ(list.Load(), 0);
    EXPECT_EQ(Items(list), (Strings{std::string(kRoomA) + ":grp000000001:1", std::string(kRoomA) + ":grp000000002:0"}));
    EXPECT_STREQ(list.Target(0)->OrganizationCode().Get(), "001");
    EXPECT_STREQ(list.Target(0)->GroupName().Get(), "") << "names only when asked";
    EXPECT_EQ(Sql().back(),
              "SELECT rel.*,g.organization_code FROM TM_CHAT_RELEASED_TO_GROUP rel JOIN TM_GROUP g on"
              " rel.group_id=g.id WHERE rel.id='1tq518vgqm0a' ORDER BY g.organization_code");

    ChatIoIndexReleaseChatToGroup named;
    named.SetGroupNamesMode(true);
    ASSERT_EQ(named.SetId(kRoomA), 0);
    ASSERT_EQ(named.Load(), 0);
    ASSERT_EQ(named.GetCount(), 2);
    EXPECT_STREQ(named.Target(0)->GroupName().Get(), "Head office");
    EXPECT_STREQ(named.Target(1)->InternalOrganizationCode().Get(), "BR");
}

TEST_F(ReleaseTest, LoginUserInTargets) {
    // The user's group is 001002.
    struct Case {
        const char* group;
        const char* include;
        int code;
    };
    const Case cases[] = {
        {"grp000000001", "1", 0},           // 001 with its sub groups
        {"grp000000001", "0", -10008},      // 001 alone
        {"grp000000012", "0", 0},           // the group itself
        {"grp000000002", "1", -10008},      // 002 with sub groups
        {"grp000000099", "1", -10008},      // a group that does not exist
        {"000000000000", "1", 0},           // the root stands for every group
        {"grp000000077", "1", -10008},      // a code-less group is no root
        {"grp000000078", "1", -10008},
        {"grp000000077", "0", -10008},
    };
    // The cases again once the user is a member of the code-less groups
    // too: their own members are in, with or without sub groups.
    const Case members[] = {
        {"grp000000077", "1", 0},
        {"grp000000078", "1", 0},
        {"grp000000077", "0", 0},
        {"grp000000002", "1", -10008},
    };
    auto check = [&](const Case& c) {
        // Built from a form: the target group's code is read first.
        ChatIoIndexReleaseChatToGroup formed;
        ASSERT_EQ(formed.AddTarget(c.group, c.include), 0);
        EXPECT_EQ(formed.CheckUserInTargets(), c.code) << c.group << " " << c.include;
        // Read from the table: the code read with the row.
        ASSERT_EQ(Db().Exec(std::string("DELETE FROM TM_CHAT_RELEASED_TO_GROUP WHERE id = '1tq518vgqm0f';"
                                        "INSERT INTO TM_CHAT_RELEASED_TO_GROUP VALUES ('1tq518vgqm0f', '") +
                            c.group + "', '" + c.include + "')"),
                  "");
        ChatIoIndexReleaseChatToGroup loaded;
        ASSERT_EQ(loaded.SetId("1tq518vgqm0f"), 0);
        ASSERT_EQ(loaded.Load(), 0);
        // The join drops the target of a missing group.
        EXPECT_EQ(loaded.GetCount(), std::string(c.group) == "grp000000099" ? 0 : 1);
        EXPECT_EQ(loaded.CheckUserInTargets(), c.code) << c.group << " " << c.include;
    };
    for (const Case& c : cases) check(c);
    ASSERT_EQ(Db().Exec("INSERT INTO TM_GROUP_USER (id, sid_assign) VALUES ('grp000000077', 'user00000001'),"
                        " ('grp000000078', 'user00000001')"),
              "");
    CQ5User member;  // the login user's groups are read once per object
    member.SetId("user00000001");
    chat_->loginUser = &member;
    for (const Case& c : members) check(c);
    chat_->loginUser = &user_;
    // The first matching target decides; none matches -10008.
    ChatIoIndexReleaseChatToGroup room;
    ASSERT_EQ(room.SetId(kRoomA), 0);
    ASSERT_EQ(room.Load(), 0);
    EXPECT_EQ(room.CheckUserInTargets(), 0);
    ChatIoIndexReleaseChatToGroup empty;
    EXPECT_EQ(empty.CheckUserInTargets(), -10008);
    EXPECT_TRUE(diag_.LoggedBy("ChatIoIndexReleaseChatToGroup"));

    chat_->loginUser = nullptr;
    EXPECT_EQ(room.CheckUserInTargets(), -11002);
}

TEST_F(ReleaseTest, OwnRoomsModeReadsTheSignedInUsersRooms) {
    ChatIoIndexReleaseChatToGroup list;
    list.SetOwnChatsMode(true);
    ASSERT_EQ(list.Load(), 0);
    EXPECT_EQ(Items(list),
              (Strings{std::string(kRoomA) + ":grp000000002:0", std::string(kRoomA) + ":grp000000001:1",
                       std::string(kRoomB) + ":grp000000012:0"}));
    EXPECT_NE(Sql().back().find(" WHERE rel.id IN(select id from TM_CHAT where created_by='user00000001' and"
                                " chat_state in('0','3')) ORDER BY rel.id,rel.include_sub_group"),
              std::string::npos)
        << Sql().back();

    // Without the mode every room's targets; without a signed-in user the
    // mode reads nothing.
    ChatIoIndexReleaseChatToGroup all;
    ASSERT_EQ(all.Load(), 0);
    EXPECT_EQ(all.GetCount(), 5);
    chat_->signedIn = "";
    ChatIoIndexReleaseChatToGroup nobody;
    nobody.SetOwnChatsMode(true);
    Sql().clear();
    EXPECT_EQ(nobody.Load(), -11002);
    EXPECT_TRUE(Sql().empty());
}

TEST_F(ReleaseTest, SummaryPerRoom) {
    ASSERT_EQ(Db().Exec("DELETE FROM TM_CHAT_RELEASED_TO_GROUP;"
                        "INSERT INTO TM_CHAT_RELEASED_TO_GROUP VALUES"
                        " ('1tq518vgqm0a', 'grp000000001', '0'), ('1tq518vgqm0a', 'grp000000002', '0'),"
                        " ('1tq518vgqm0a', 'grp000000012', '1'), ('1tq518vgqm0b', 'grp000000001', '1')"),
              "");
    ChatIoIndexReleaseChatToGroup list;
    ASSERT_EQ(list.ToNameValueList(), 0);
    ASSERT_EQ(list.GetCount(), 4);
    WQListList& summary = list.Summary();
    ASSERT_EQ(summary.Count(), 2);
    const char* v = nullptr;
    ASSERT_EQ(summary.GetChildValue(kRoomA, "0", &v), 0);
    EXPECT_STREQ(v, "0");
    ASSERT_EQ(summary.GetChildValue(kRoomA, "1", &v), 0);
    EXPECT_STREQ(v, "2");
    ASSERT_EQ(summary.GetChildValue(kRoomB, "1", &v), 0);
    EXPECT_STREQ(v, "3");
    WQNVList* child = nullptr;
    ASSERT_EQ(summary.GetChild(kRoomA, &child), 0);
    EXPECT_EQ(child->Count(), 2);

    // Built once: a second call reads nothing and changes nothing, also
    // after the items changed.
    ASSERT_EQ(list.AddTarget("grp000000002", "1"), 0);
    ASSERT_EQ(list.Target(1)->IncludeSubGroup().Set("1"), 0);
    Sql().clear();
    ASSERT_EQ(list.ToNameValueList(), 0);
    EXPECT_TRUE(Sql().empty());
    EXPECT_EQ(summary.Count(), 2);
    ASSERT_EQ(summary.GetChild(kRoomA, &child), 0);
    EXPECT_EQ(child->Count(), 2);
    ASSERT_EQ(summary.GetChildValue(kRoomA, "1", &v), 0);
    EXPECT_STREQ(v, "2");
}

}  // namespace
