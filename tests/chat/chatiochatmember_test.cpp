// The chat member record against a real server: its row written and read,
// the form fields, the checks before a write (the permission rules by user
// type), the delete that needs its room, and the unread counters kept by
// the statements of a message, a mention and a read.
#include "chat/chatiochatmember.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/chatiochat.h"
#include "chat/chatiouser.h"
#include "data/cq5dbdataio.h"
#include "data/q5comdb.h"
#include "support/chatfixture.h"

namespace {

const char kRoom[] = "room00000001";
const char kOtherRoom[] = "room00000002";

// A chat context whose user factory makes chat users.
class MemberContext : public qvtest::ChatTestContext {
public:
    using ChatTestContext::ChatTestContext;
    CQ5User* NewUser() override { return noUser ? nullptr : new ChatIoUser(); }
    void ReleaseUser(CQ5User* user) override { delete user; }
    bool noUser = false;
};

class MemberTest : public qvtest::ChatDbTest {
protected:
    std::unique_ptr<qvtest::TestAppContext> MakeContext() override {
        auto app = std::make_unique<MemberContext>(
            std::map<std::string, std::string>{{"retrycnt", "1"}, {"dbtimeout", "30"}},
            [] { return std::make_unique<qvtest::RecordingConnection>(); });
        app->fileDir = dir_ + "/file/";
        chat_ = app.get();
        member_ = app.get();
        return app;
    }
    std::string Rows() override {
        // Users of every type; in room 1 members of every state, with
        // counters (plain, system, contact, mention) that tell rows apart.
        return "DELETE FROM TM_USER; DELETE FROM TM_CHAT_MEMBER; DELETE FROM TT_CHAT_MSG_MENTION_MEMBER;"
               "INSERT INTO TM_USER (id, name_, login_id_check, user_state, user_type) VALUES"
               " ('inner0000001', 'Inner', '*1', '0', 'i'), ('guest0000001', 'Guest', '*2', '0', 'g'),"
               " ('bot000000001', 'Bot', '*3', '0', 'b'), ('gone00000001', 'Gone', '*4', '1', 'i'),"
               " ('inner0000002', 'Other', '*5', '0', 'i');"
               "INSERT INTO TM_CHAT_MEMBER (id, sid_assign, permission_, state_, read_message_id,"
               " unread_count, unread_system_count, unread_contact_count, unread_mention_count, updated_time)"
               " VALUES"
               " ('room00000001', 'inner0000001', 'm', 'a', '000000000000', 10, 20, 30, 40, 'old'),"
               " ('room00000001', 'inner0000002', 'n', 'a', '000000000000', 999999999, 999999999, 999999999,"
               "  999999999, 'old'),"
               " ('room00000001', 'guest0000001', 'n', 'u', '000000000000', 1, 2, 3, 4, 'old'),"
               " ('room00000001', 'bot000000001', 'n', 'r', '000000000000', 0, 0, 0, 0, 'old'),"
               " ('room00000002', 'inner0000001', 'n', 'a', '000000000000', 5, 5, 5, 5, 'old');"
               "INSERT INTO TT_CHAT_MSG_MENTION_MEMBER (id, sid_assign) VALUES"
               " ('msg000000001', 'inner0000001'), ('msg000000001', 'inner0000002'),"
               " ('msg000000001', 'guest0000001'), ('msg000000002', 'bot000000001')";
    }
    // "plain|system|contact|mention" of a member row, "none" without one.
    std::string Counters(const char* room, const char* user) {
        std::string v = Q(std::string("SELECT coalesce((SELECT concat_ws('|', unread_count, unread_system_count,"
                                      " unread_contact_count, unread_mention_count) FROM TM_CHAT_MEMBER WHERE id='") +
                          room + "' AND sid_assign='" + user + "'), 'none')");
        return v;
    }
    std::string Column(const char* room, const char* user, const char* column) {
        return Q(std::string("SELECT coalesce(") + column + "::text, '-') FROM TM_CHAT_MEMBER WHERE id='" + room +
                 "' AND sid_assign='" + user + "'");
    }
    // A new member of room 1 with that permission, inserted: 0 or the code.
    int InsertMember(const char* user, const char* permission) {
        ChatIoChatMember m;
        EXPECT_EQ(m.SetId(user), 0);
        EXPECT_EQ(m.SetField("id", kOtherRoom), 0);
        EXPECT_EQ(m.SetField("permission", permission), 0);
        EXPECT_EQ(m.SetField("state", "a"), 0);
        int r = InsertNewRow(&m);
        return r;
    }
    int InsertNewRow(ChatIoChatMember* m) {
        CQ5DataIO io;
        int r = io.InsertSimple(m);
        if (r == 0) {
            EXPECT_EQ(comDBCommit(), 0);
        } else {
            comDBRollback(0);
        }
        return r;
    }
    static bool WasSent(const std::string& head) { return qvtest::RecordingConnection::AnyStatementStarts(head); }

    MemberContext* member_ = nullptr;
};

TEST_F(MemberTest, NewMemberHoldsTheInitialValues) {
    ChatIoChatMember m;
    const std::pair<CQ5String*, const char*> expected[] = {
        {&m.Permission(), "n"},         {&m.State(), ""},           {&m.ManagerAdded(), "0"},
        {&m.NoticeByReal(), "o"},       {&m.Message(), ""},         {&m.ReadMessageId(), "000000000000"},
        {&m.UnreadCount(), "0"},        {&m.UnreadMentionCount(), "0"}, {&m.ReadInfo(), "00000000000000"},
        {&m.CreatedBy(), ""},           {&m.ChatId(), ""},
    };
    for (const auto& e : expected) EXPECT_STREQ(e.first->Get(), e.second);

    // A clear keeps the room, the filter and the mode.
    ASSERT_EQ(m.SetField("id", kRoom), 0);
    ASSERT_EQ(m.SetField("permission", "m"), 0);
    ASSERT_EQ(m.StateFilter().Set("a"), 0);
    m.SetAllMembers(true);
    m.ClearFields();
    EXPECT_STREQ(m.ChatId().Get(), kRoom);
    EXPECT_STREQ(m.StateFilter().Get(), "a");
    EXPECT_TRUE(m.AllMembers());
    EXPECT_STREQ(m.Permission().Get(), "n");
}

TEST_F(MemberTest, FormFields) {
    struct Case {
        const char* name;
        const char* value;
        int code;
    };
    const Case cases[] = {
        {"ID", kRoom, 0},
        {"permission", "manager", 0},
        {"permission", "boss", -10007},
        {"state", "accepted", 0},
        {"notice_by_real", "mention", 0},
        {"notice_by_real", "", -10006},
        {"message", "hello", 0},
        {"read_message_id", "msg000000001", 0},
        {"read_info", "20240101000000", 0},
        // Columns without a form name, and the user's own fields.
        {"unread_count", "5", -70},
        {"created_by", "inner0000001", -70},
        {"sid_assign", "inner0000001", -70},
        {"name", "Someone", -70},
        {nullptr, "x", -70},
    };
    for (const Case& c : cases) {
        ChatIoChatMember m;
        diag_.Clear();
        EXPECT_EQ(m.SetField(c.name, c.value), c.code) << (c.name ? c.name : "(null)") << " " << c.value;
        EXPECT_EQ(diag_.LoggedBy("ChatIoChatMember"), c.code != 0 && c.code != -70) << (c.name ? c.name : "");
    }
}

TEST_F(MemberTest, RowIsWrittenAndReadBack) {
    chat_->signedIn = "inner0000002";
    ChatIoChatMember m;
    ASSERT_EQ(m.SetId("inner0000001"), 0);
    ASSERT_EQ(m.SetField("id", kOtherRoom), 0);
    // Another row of this user exists in the room already.
    EXPECT_EQ(InsertNewRow(&m), -50);

    ChatIoChatMember fresh;
    ASSERT_EQ(fresh.SetId("guest0000001"), 0);
    ASSERT_EQ(fresh.SetField("id", kOtherRoom), 0);
    ASSERT_EQ(fresh.SetField("state", "requested"), 0);
    ASSERT_EQ(fresh.SetField("message", "let me in"), 0);
    ASSERT_EQ(InsertNewRow(&fresh), 0);
    EXPECT_EQ(Q("SELECT concat_ws('|', permission_, state_, manager_added, notice_by_real, message_,"
                " read_message_id, exist_invited, exist_request, exist_contact_request, unread_count,"
                " unread_system_count, unread_contact_count, unread_mention_count, read_info, created_by)"
                " FROM TM_CHAT_MEMBER WHERE id='room00000002' AND sid_assign='guest0000001'"),
              "n|r|0|o|let me in|000000000000|0|0|0|0|0|0|0|00000000000000|inner0000002");

    // The load reads the member table only, whatever state the user has.
    ChatIoChatMember read;
    ASSERT_EQ(read.SetField("id", kRoom), 0);
    Sql().clear();
    ASSERT_EQ(read.LoadById("guest0000001"), 0);
    for (const std::string& s : Sql()) EXPECT_NE(s.find("TM_CHAT_MEMBER"), std::string::npos) << s;
    EXPECT_STREQ(read.State().Get(), "u");
    EXPECT_STREQ(read.UnreadContactCount().Get(), "3");
    EXPECT_STREQ(read.ChatId().Get(), kRoom);
    EXPECT_STREQ(read.GetUpdatedTime(), "old");
    ChatIoChatMember gone;
    EXPECT_EQ(gone.LoadById("gone00000001"), -110);

    // The state filter.
    ChatIoChatMember filtered;
    ASSERT_EQ(filtered.SetField("id", kRoom), 0);
    ASSERT_EQ(filtered.StateFilter().Set("a"), 0);
    EXPECT_EQ(filtered.LoadById("guest0000001"), -110);
    EXPECT_EQ(filtered.LoadById("inner0000002"), 0);
}

TEST_F(MemberTest, CreatedByWithoutSignedInUserIsLeftOut) {
    // An insert leaves the column null.
    ChatIoChatMember m;
    ASSERT_EQ(m.SetId("inner0000002"), 0);
    ASSERT_EQ(m.SetField("id", kOtherRoom), 0);
    Sql().clear();
    ASSERT_EQ(InsertNewRow(&m), 0);
    EXPECT_EQ(Column(kOtherRoom, "inner0000002", "created_by"), "-");
    for (const std::string& s : Sql()) EXPECT_EQ(s.find("created_by"), std::string::npos) << s;

    // An update of a member that was not loaded keeps the stored creator.
    ASSERT_EQ(Db().Exec("UPDATE TM_CHAT_MEMBER SET created_by = 'maker0000001' WHERE id = 'room00000001' AND"
                        " sid_assign = 'inner0000001'"),
              "");
    ChatIoChatMember change;
    ASSERT_EQ(change.SetField("id", kRoom), 0);
    ASSERT_EQ(change.SetField("message", "renamed"), 0);
    ASSERT_EQ(change.Update("inner0000001"), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Column(kRoom, "inner0000001", "message_"), "renamed");
    EXPECT_EQ(Column(kRoom, "inner0000001", "created_by"), "maker0000001");
}

TEST_F(MemberTest, ChecksBeforeAWrite) {
    struct Case {
        const char* user;
        const char* permission;
        int code;
        const char* stored;  // permission_ of the row written
    };
    const Case cases[] = {
        {"inner0000002", "manager", 0, "m"},
        {"inner0000002", "reader", 0, "r"},
        {"guest0000001", "manager", -90000004, nullptr},
        {"guest0000001", "reader", 0, "r"},
        {"guest0000001", "member", 0, "n"},
        {"bot000000001", "manager", 0, "n"},
        {"bot000000001", "reader", 0, "n"},
        // A deleted user is found all the same.
        {"gone00000001", "manager", 0, "m"},
        {"nobody000001", "manager", -110, nullptr},
        {"nobody000001", "member", 0, "n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InsertMember(c.user, c.permission), c.code) << c.user << " " << c.permission;
        EXPECT_EQ(Column(kOtherRoom, c.user, "permission_"), c.stored ? c.stored : "") << c.user;
        ASSERT_EQ(Db().Exec(std::string("DELETE FROM TM_CHAT_MEMBER WHERE id='") + kOtherRoom +
                            "' AND sid_assign='" + c.user + "'"),
                  "");
    }

    // Missing values and a missing user factory.
    struct Missing {
        const char* field;
        const char* value;
        int code;
    };
    ChatIoChatMember noRoom;
    ASSERT_EQ(noRoom.SetId("inner0000002"), 0);
    EXPECT_EQ(InsertNewRow(&noRoom), -10006);
    ChatIoChatMember noRead;
    ASSERT_EQ(noRead.SetId("inner0000002"), 0);
    ASSERT_EQ(noRead.SetField("id", kOtherRoom), 0);
    noRead.ReadMessageId().Clear();
    EXPECT_EQ(InsertNewRow(&noRead), -10006);
    ChatIoChatMember noPermission;
    ASSERT_EQ(noPermission.SetId("inner0000002"), 0);
    ASSERT_EQ(noPermission.SetField("id", kOtherRoom), 0);
    noPermission.Permission().CQ5String::Clear();
    EXPECT_EQ(InsertNewRow(&noPermission), -10006);
    member_->noUser = true;
    EXPECT_EQ(InsertMember("inner0000002", "manager"), -10);
    EXPECT_EQ(InsertMember("inner0000002", "member"), 0);
}

TEST_F(MemberTest, DeleteNeedsTheRoom) {
    ChatIoChatMember m;
    diag_.Clear();
    EXPECT_EQ(m.Delete("inner0000001"), -99);
    comDBRollback(0);
    EXPECT_TRUE(diag_.LoggedBy("ChatIoChatMember"));
    EXPECT_EQ(Counters(kRoom, "inner0000001"), "10|20|30|40");
    EXPECT_EQ(Counters(kOtherRoom, "inner0000001"), "5|5|5|5");

    ASSERT_EQ(m.SetField("id", kOtherRoom), 0);
    ASSERT_EQ(m.Delete("inner0000001"), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Counters(kOtherRoom, "inner0000001"), "none");
    EXPECT_EQ(Counters(kRoom, "inner0000001"), "10|20|30|40");
}

// A record that made an all-members pass and has the mode switched off
// works by the member's key again, as a fresh one would.
TEST_F(MemberTest, ARecordReusedAfterAnAllMembersLoadKeysByTheMember) {
    ChatIoChatMember m;
    m.SetAllMembers(true);
    ASSERT_EQ(m.LoadById(kRoom), 0);
    EXPECT_STREQ(m.ChatId().Get(), kRoom);
    m.SetAllMembers(false);

    EXPECT_EQ(m.LoadById("guest0000001"), 0);
    EXPECT_STREQ(m.State().Get(), "u");
    EXPECT_STREQ(m.UnreadContactCount().Get(), "3");

    EXPECT_EQ(m.Delete("inner0000002"), 0);
    EXPECT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Counters(kRoom, "inner0000002"), "none");
    EXPECT_EQ(Counters(kRoom, "inner0000001"), "10|20|30|40");
    EXPECT_EQ(Counters(kRoom, "guest0000001"), "1|2|3|4");
}

TEST_F(MemberTest, InsertAcceptedManager) {
    ChatIoChatMember m;
    ASSERT_EQ(m.InsertAcceptedManager(kOtherRoom, "inner0000002"), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT concat_ws('|', state_, permission_, coalesce(message_, '-')) FROM TM_CHAT_MEMBER"
                " WHERE id='room00000002' AND sid_assign='inner0000002'"),
              "a|m|-");
    // The permission rules hold for this record class.
    ChatIoChatMember guest;
    EXPECT_EQ(guest.InsertAcceptedManager(kOtherRoom, "guest0000001"), -90000004);
    comDBRollback(0);
    ChatIoChatMember none;
    EXPECT_EQ(none.InsertAcceptedManager(kOtherRoom, nullptr), -99);
}

TEST_F(MemberTest, FactoriesMakeAndReleaseRecords) {
    ChatIoChatMember m;
    ChatIoChat* room = m.NewChat();
    ASSERT_NE(room, nullptr);
    m.ReleaseChat(room);
    m.ReleaseChat(nullptr);
    ChatIoChatMember* other = m.NewMember();
    ASSERT_NE(other, nullptr);
    m.ReleaseMember(other);
    m.ReleaseMember(nullptr);
}

// ---- counters ----

TEST_F(MemberTest, AMessageRaisesTheUnreadCounters) {
    struct Case {
        const char* kind;
        bool excludeSender;
        bool allStates;
        const char* signedIn;
        // inner0000001 (sender when signed in), guest0000001 (unconfirmed)
        const char* sender;
        const char* guest;
    };
    const Case cases[] = {
        {"s", true, false, "inner0000001", "10|20|30|40", "1|2|3|4"},
        {"s", true, true, "inner0000001", "10|20|30|40", "1|3|3|4"},
        {"s", false, false, "inner0000001", "10|21|30|40", "1|2|3|4"},
        {"c", true, false, "", "10|20|31|40", "1|2|3|4"},
        {"m", true, true, "", "11|20|30|40", "2|2|3|4"},
        {nullptr, false, false, "", "11|20|30|40", "1|2|3|4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind ? c.kind : "(null)") + (c.excludeSender ? " exclude" : "") +
                     (c.allStates ? " all" : "") + " [" + c.signedIn + "]");
        chat_->signedIn = c.signedIn;
        ChatIoChatMember m;
        ASSERT_EQ(m.IncrementUnread(kRoom, c.kind, c.excludeSender, c.allStates), 0);
        ASSERT_EQ(comDBCommit(), 0);
        EXPECT_EQ(Counters(kRoom, "inner0000001"), c.sender);
        EXPECT_EQ(Counters(kRoom, "guest0000001"), c.guest);
        // At the bound nothing changes; other rooms are left alone.
        EXPECT_EQ(Counters(kRoom, "inner0000002"), "999999999|999999999|999999999|999999999");
        EXPECT_EQ(Counters(kOtherRoom, "inner0000001"), "5|5|5|5");
        ASSERT_EQ(Db().Exec(Rows()), "");
    }
    // The changed rows get the object's time.
    ChatIoChatMember m;
    ASSERT_EQ(m.IncrementUnread(kRoom, "m", false, false), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Column(kRoom, "inner0000001", "updated_time"), m.GetUpdatedTime());
    EXPECT_EQ(Column(kRoom, "inner0000002", "updated_time"), "old");
    // No row to change is no failure.
    EXPECT_EQ(m.IncrementUnread("noroom000001", "m", false, false), 0);
}

TEST_F(MemberTest, AMentionRaisesTheMentionedMembersOnly) {
    chat_->signedIn = "inner0000001";
    ChatIoChatMember m;
    ASSERT_EQ(m.IncrementMentions(kRoom, "msg000000001"), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Counters(kRoom, "inner0000001"), "10|20|30|40") << "the signed-in user";
    EXPECT_EQ(Counters(kRoom, "guest0000001"), "1|2|3|5") << "any state";
    EXPECT_EQ(Counters(kRoom, "inner0000002"), "999999999|999999999|999999999|999999999");
    EXPECT_EQ(Counters(kRoom, "bot000000001"), "0|0|0|0") << "mentioned in another message";
    EXPECT_EQ(Column(kRoom, "guest0000001", "updated_time"), m.GetUpdatedTime());

    chat_->signedIn = "";
    ASSERT_EQ(m.IncrementMentions(kRoom, "msg000000001"), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Counters(kRoom, "inner0000001"), "10|20|30|41");
    EXPECT_EQ(Counters(kOtherRoom, "inner0000001"), "5|5|5|5");
}

TEST_F(MemberTest, AReadLowersTheReadersCounters) {
    struct Case {
        const char* label;
        bool touchTime;
        std::vector<int> amounts;  // empty: none given
        const char* counters;
        bool timeWritten;
    };
    // inner0000001 holds plain 10, system 20, contact 30, mention 40; the
    // amounts are contact, plain, system, mention.
    const Case cases[] = {
        {"amounts", false, {3, 2, 1, 4}, "8|19|27|36", false},
        {"more than held", false, {100, 100, 100, 100}, "0|0|0|0", false},
        {"exactly held", false, {30, 10, 20, 40}, "0|0|0|0", false},
        {"first negative", false, {-1, 0, 0, 0}, "0|0|0|0", false},
        {"later negative", false, {0, -5, 0, 0}, "10|20|30|40", false},
        {"none given", false, {}, "0|0|0|0", false},
        {"touch", true, {3, 2, 1, 4}, "10|20|30|40", true},
    };
    chat_->signedIn = "inner0000001";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ChatIoChatMember m;
        ASSERT_EQ(m.SetReadPosition(kRoom, "msg000000009", c.touchTime, c.amounts.empty() ? nullptr : c.amounts.data(),
                                    false),
                  0);
        ASSERT_EQ(comDBCommit(), 0);
        EXPECT_EQ(Counters(kRoom, "inner0000001"), c.counters);
        EXPECT_EQ(Column(kRoom, "inner0000001", "read_message_id"), "msg000000009");
        EXPECT_EQ(Column(kRoom, "inner0000001", "updated_time"), c.timeWritten ? m.GetUpdatedTime() : "old");
        EXPECT_EQ(Counters(kOtherRoom, "inner0000001"), "5|5|5|5");
        EXPECT_EQ(Counters(kRoom, "inner0000002"), "999999999|999999999|999999999|999999999");
        ASSERT_EQ(Db().Exec(Rows()), "");
    }
}

TEST_F(MemberTest, AReadKeepsAMessageCountedSinceTheLoad) {
    chat_->signedIn = "inner0000001";
    ChatIoChatMember reader;
    ASSERT_EQ(reader.SetField("id", kRoom), 0);
    ASSERT_EQ(reader.LoadById("inner0000001"), 0);
    ASSERT_STREQ(reader.UnreadCount().Get(), "10");
    // Another process counts a message for this member meanwhile.
    ASSERT_EQ(Db().Exec("UPDATE TM_CHAT_MEMBER SET unread_count = unread_count + 1"
                        " WHERE id='room00000001' AND sid_assign='inner0000001'"),
              "");
    // The reader has read what it held.
    const int amounts[] = {30, 10, 20, 40};
    ASSERT_EQ(reader.SetReadPosition(kRoom, "msg000000009", false, amounts, false), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Counters(kRoom, "inner0000001"), "1|0|0|0");
}

TEST_F(MemberTest, AReadChangesOnlyTheSignedInAcceptedRow) {
    const int amounts[] = {1, 1, 1, 1};
    ChatIoChatMember m;
    // Without a signed-in user nothing is sent.
    Sql().clear();
    EXPECT_EQ(m.SetReadPosition(kRoom, "msg000000009", false, amounts, false), 0);
    EXPECT_EQ(m.SetReadPosition(kRoom, "msg000000009", false, amounts, true), 0);
    EXPECT_FALSE(WasSent("UPDATE TM_CHAT_MEMBER"));

    // An unconfirmed member's read counts only with all states.
    chat_->signedIn = "guest0000001";
    ASSERT_EQ(m.SetReadPosition(kRoom, "msg000000009", false, amounts, false), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Counters(kRoom, "guest0000001"), "1|2|3|4");
    ASSERT_EQ(m.SetReadPosition(kRoom, "msg000000009", false, amounts, true), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Counters(kRoom, "guest0000001"), "0|1|2|3");
    EXPECT_EQ(Counters(kRoom, "inner0000001"), "10|20|30|40");
}

TEST_F(MemberTest, ClearUnread) {
    ChatIoChatMember m;
    ASSERT_EQ(m.SetField("id", kRoom), 0);
    Sql().clear();
    EXPECT_EQ(m.ClearUnread(), 0);
    EXPECT_FALSE(WasSent("UPDATE TM_CHAT_MEMBER"));

    for (const char* user : {"inner0000001", "guest0000001"}) {
        chat_->signedIn = user;
        ASSERT_EQ(m.ClearUnread(), 0);
        ASSERT_EQ(comDBCommit(), 0);
    }
    EXPECT_EQ(Counters(kRoom, "inner0000001"), "0|0|0|0");
    EXPECT_EQ(Counters(kRoom, "guest0000001"), "1|2|3|4") << "not accepted";
    EXPECT_EQ(Counters(kOtherRoom, "inner0000001"), "5|5|5|5");
    EXPECT_EQ(Column(kRoom, "inner0000001", "updated_time"), "old");
}

}  // namespace
