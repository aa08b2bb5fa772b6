// Contacts against a real server: the contact list of an owner (the other
// members of his one-to-one chats) with its filters, keywords and sorts, the
// owner's right to list another user's contacts, the contact record's two
// reads, and the title of a one-to-one chat through its partner.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/chatcontactsearchcondition.h"
#include "chat/chatiochat.h"
#include "chat/chatiocontactindexlabel.h"
#include "chat/chatiocontactindexsearch.h"
#include "chat/chatiocontactuser.h"
#include "data/cq5datadb.h"
#include "data/cq5index.h"
#include "data/q5comdb.h"
#include "support/chatfixture.h"

namespace {

using Strings = std::vector<std::string>;
using Fields = std::vector<std::pair<const char*, const char*>>;

const char kOwner[] = "own000000001";

// The owner Olive's one-to-one chats: c1 Ann, c2 Bob and c6 Fay are listed
// by default; c3 (Cid, a suspended user) and c4 (Dan, a suspended chat) only
// with include suspended; c5 (a chat in state "1") and c7 (Gus, who has not
// accepted) never; c8 is a group room, c9 a chat of Ann and Bob and c10 one
// of Hal and a user without a name.
// Sort keys: sequences Bob 1, Cid 2, Ann 3, Dan 4, Fay 6; member rows Ann
// and Fay changed at the same time, Bob later; main group: Ann's group
// "Alpha", Bob only a company "Zeta Co", Fay neither.
class ContactTest : public qvtest::ChatDbTest {
protected:
    std::string Rows() override {
        return "DELETE FROM TM_CHAT_MEMBER; DELETE FROM TM_CHAT; DELETE FROM TM_USER; DELETE FROM TM_ATTACH_USER;"
               "DELETE FROM TMPR_CONTACT_LABEL_USER; DELETE FROM TM_GROUP WHERE id <> '000000000000';"
               "INSERT INTO TM_GROUP (id, organization_code, name_) VALUES ('grp000000001', '001', 'Alpha');"
               "INSERT INTO TM_USER (id, name_, login_id_check, email_, other_name, sequence_, user_state,"
               " user_type, main_group, company_name, level_) VALUES"
               " ('own000000001', 'Olive', 'olive', 'olive@mail.example', NULL, 9, '0', 'i', NULL, NULL, '0'),"
               " ('usr000000001', 'Ann', 'ann', 'ann@mail.example', 'a_b', 3, '0', 'i', 'grp000000001', NULL, '0'),"
               " ('usr000000002', 'Bob', 'bob', NULL, 'x%y', 1, '0', 'g', NULL, 'Zeta Co', '0'),"
               " ('usr000000003', 'Cid', 'cid', NULL, NULL, 2, '3', 'i', NULL, NULL, '0'),"
               " ('usr000000004', 'Dan', 'dan', NULL, NULL, 4, '0', 'i', NULL, NULL, '0'),"
               " ('usr000000005', 'Eve', 'eve', NULL, NULL, 5, '0', 'i', NULL, NULL, '0'),"
               " ('usr000000006', 'Fay', 'fay', NULL, 'back\\slash', 6, '0', 'i', NULL, NULL, '0'),"
               " ('usr000000007', 'Gus', 'gus', NULL, NULL, 7, '0', 'i', NULL, NULL, '0'),"
               " ('usr000000008', 'Hal', 'hal', NULL, NULL, 8, '0', 'i', NULL, NULL, '0'),"
               " ('usr000000009', '', 'nameless', NULL, NULL, 10, '0', 'i', NULL, NULL, '0'),"
               " ('adm000000001', 'Ada', 'ada', NULL, NULL, 11, '0', 'i', NULL, NULL, '1');"
               "INSERT INTO TM_CHAT (id, chat_type, chat_state, name_) VALUES"
               " ('c00000000001', 'u', '0', NULL), ('c00000000002', 'u', '0', NULL),"
               " ('c00000000003', 'u', '0', NULL), ('c00000000004', 'u', '3', NULL),"
               " ('c00000000005', 'u', '1', NULL), ('c00000000006', 'u', '0', NULL),"
               " ('c00000000007', 'u', '0', NULL), ('c00000000008', 'g', '0', 'Team'),"
               " ('c00000000009', 'u', '0', NULL), ('c00000000010', 'u', '0', NULL);"
               "INSERT INTO TM_CHAT_MEMBER (id, sid_assign, state_, updated_time, pin_, unread_count) VALUES"
               " ('c00000000001', 'own000000001', 'a', '20240101000000', NULL, 5),"
               " ('c00000000001', 'usr000000001', 'a', '20240101000000', 'pinned', 0),"
               " ('c00000000002', 'own000000001', 'a', '20240101000000', NULL, 0),"
               " ('c00000000002', 'usr000000002', 'a', '20240301000000', '', 0),"
               " ('c00000000003', 'own000000001', 'a', NULL, NULL, 0),"
               " ('c00000000003', 'usr000000003', 'a', NULL, NULL, 0),"
               " ('c00000000004', 'own000000001', 'a', NULL, NULL, 0),"
               " ('c00000000004', 'usr000000004', 'a', NULL, NULL, 0),"
               " ('c00000000005', 'own000000001', 'a', NULL, NULL, 0),"
               " ('c00000000005', 'usr000000005', 'a', NULL, NULL, 0),"
               " ('c00000000006', 'own000000001', 'a', NULL, NULL, 0),"
               " ('c00000000006', 'usr000000006', 'a', '20240101000000', NULL, 0),"
               " ('c00000000007', 'own000000001', 'a', NULL, NULL, 0),"
               " ('c00000000007', 'usr000000007', 'u', NULL, NULL, 0),"
               " ('c00000000008', 'own000000001', 'a', NULL, NULL, 0),"
               " ('c00000000008', 'usr000000008', 'a', NULL, NULL, 0),"
               " ('c00000000009', 'usr000000001', 'a', NULL, NULL, 0),"
               " ('c00000000009', 'usr000000002', 'a', NULL, NULL, 0),"
               " ('c00000000010', 'usr000000008', 'a', NULL, NULL, 0),"
               " ('c00000000010', 'usr000000009', 'a', NULL, NULL, 0);"
               "INSERT INTO TMPR_CONTACT_LABEL_USER (id, sid_assign) VALUES"
               " ('lab000000001', 'usr000000001'), ('lab000000001', 'usr000000006'),"
               " ('lab000000002', 'usr000000002');"
               "INSERT INTO TM_ATTACH_USER (id, sid_attach, physical_name, logical_name, mime_type) VALUES"
               " ('usr000000001', 1, 'attach00001.png', 'ann.png', 'image/png'),"
               " ('usr000000001', 2, 'attach00002.pdf', 'cv.pdf', 'application/pdf')";
    }
    void SetUp() override {
        ChatDbTest::SetUp();
        if (chat_) chat_->signedIn = kOwner;
    }

    // The names of the contacts a list reads with these fields, in order;
    // *code (when given) takes the load's result.
    static Strings Names(const Fields& fields, ChatIoContactIndexSearch* given = nullptr, int* code = nullptr) {
        ChatIoContactIndexSearch own;
        ChatIoContactIndexSearch* list = given ? given : &own;
        for (const auto& f : fields) EXPECT_EQ(list->SetField(f.first, f.second), 0) << f.first;
        int r = list->Load();
        if (code) {
            *code = r;
        } else {
            EXPECT_EQ(r, 0);
        }
        Strings out;
        for (int i = 0; i < list->GetCount(); ++i) out.push_back(list->Contact(i)->Name().Get());
        return out;
    }
};

TEST_F(ContactTest, DefaultListReadsTheOwnersActiveContactsWithTheirRows) {
    ChatIoContactIndexSearch list;
    ASSERT_EQ(list.Load(), 0);
    ASSERT_EQ(list.GetCount(), 3);
    struct Row {
        const char* user;
        const char* chat;
        const char* name;
        const char* type;
        const char* group;
        const char* company;
        int icons;
    };
    // Sorted by the users' sequence.
    const Row rows[] = {
        {"usr000000002", "c00000000002", "Bob", "g", "", "Zeta Co", 0},
        {"usr000000001", "c00000000001", "Ann", "i", "grp000000001", "", 1},
        {"usr000000006", "c00000000006", "Fay", "i", "", "", 0},
    };
    for (int i = 0; i < 3; ++i) {
        ChatIoContactUser* c = list.Contact(i);
        ASSERT_NE(c, nullptr);
        SCOPED_TRACE(rows[i].user);
        EXPECT_STREQ(c->GetId(), rows[i].user);
        EXPECT_STREQ(c->ChatId().Get(), rows[i].chat);
        EXPECT_STREQ(c->Name().Get(), rows[i].name);
        EXPECT_STREQ(c->UserState().Get(), "0");
        EXPECT_STREQ(c->UserType().Get(), rows[i].type);
        EXPECT_STREQ(c->MainGroup().Get(), rows[i].group);
        EXPECT_STREQ(c->CompanyName().Get(), rows[i].company);
        EXPECT_STREQ(c->State().Get(), "a");
        EXPECT_EQ(c->Attachments().Count(), rows[i].icons) << "only the icon, attachment 1";
    }
    EXPECT_STREQ(list.Contact(1)->Attachments().At(0)->logical_name.Get(), "ann.png");
    EXPECT_STREQ(list.Contact(0)->GetUpdatedTime(), "20240301000000");

    // Counting runs over the same FROM and WHERE.
    ChatIoContactIndexSearch counted;
    EXPECT_EQ(counted.CountInDb(), 3);
}

TEST_F(ContactTest, SuspendedUsersAndChatsOnlyWithIncludeSuspended) {
    EXPECT_EQ(Names({}), (Strings{"Bob", "Ann", "Fay"}));
    ChatIoContactIndexSearch list;
    ASSERT_EQ(list.GetCondition(), 0);
    list.ContactCondition()->SetIncludeSuspended(true);
    // Eve's chat is in state "1" and Gus has not accepted: never listed.
    EXPECT_EQ(Names({}, &list), (Strings{"Bob", "Cid", "Ann", "Dan", "Fay"}));

    // A caller may ask for another member state.
    ChatIoContactIndexSearch unconfirmed;
    ASSERT_EQ(unconfirmed.GetCondition(), 0);
    unconfirmed.ContactCondition()->MemberState().Set("u");
    EXPECT_EQ(Names({}, &unconfirmed), (Strings{"Gus"}));
}

TEST_F(ContactTest, LabelChatAndChatListFilters) {
    EXPECT_EQ(Names({{"label_id", "lab000000001"}}), (Strings{"Ann", "Fay"}));
    EXPECT_EQ(Names({{"label_id", "lab000000009"}}), Strings{});
    EXPECT_EQ(Names({{"chat_id", "c00000000002"}}), (Strings{"Bob"}));
    // Ann's chat with Bob is not the owner's.
    EXPECT_EQ(Names({{"chat_id", "c00000000009"}}), Strings{});

    struct Case {
        Strings chats;
        Strings names;
    };
    const Case cases[] = {
        {{"c00000000001"}, {"Ann"}},
        {{"c00000000001", "c00000000006", "c00000000008"}, {"Ann", "Fay"}},
    };
    for (const Case& c : cases) {
        CQ5Index chats;
        for (const std::string& id : c.chats) ASSERT_EQ(chats.AddByKey(id.c_str(), false), 0);
        ChatIoContactIndexSearch list;
        ASSERT_EQ(list.SetConditionRequest(&chats), 0);
        EXPECT_EQ(Names({}, &list), c.names) << c.chats.size();
    }
    // A chat id wins over the list.
    CQ5Index chats;
    ASSERT_EQ(chats.AddByKey("c00000000001", false), 0);
    ChatIoContactIndexSearch list;
    ASSERT_EQ(list.SetConditionRequest(&chats), 0);
    EXPECT_EQ(Names({{"chat_id", "c00000000006"}}, &list), (Strings{"Fay"}));
}

// Ids are values, not SQL: one that reads like a clause of the statement
// changes neither what the list finds nor what it counts (the count, and the
// total of a paged read).
TEST_F(ContactTest, CountIsTheNumberOfContactsFoundWhateverTheIdsHold) {
    ASSERT_EQ(Db().Exec("INSERT INTO TM_CHAT (id, chat_type, chat_state) VALUES"
                        " (' GROUP BY x', 'u', '0'), ('c ORDER BY 1', 'u', '0');"
                        "INSERT INTO TM_CHAT_MEMBER (id, sid_assign, state_) VALUES"
                        " (' GROUP BY x', 'own000000001', 'a'), (' GROUP BY x', 'usr000000008', 'a'),"
                        " ('c ORDER BY 1', 'own000000001', 'a'), ('c ORDER BY 1', 'usr000000005', 'a');"
                        "INSERT INTO TMPR_CONTACT_LABEL_USER (id, sid_assign) VALUES"
                        " (' GROUP BY x', 'usr000000001'), ('l ORDER BY 1', 'usr000000006'),"
                        // Gus has not accepted his chat: the WHERE leaves him out.
                        " (' GROUP BY x', 'usr000000007'), ('l ORDER BY 1', 'usr000000007')"),
              "");
    struct Case {
        const char* field;
        const char* value;
        Strings names;
    };
    const Case cases[] = {
        {"chat_id", " GROUP BY x", {"Hal"}},
        {"chat_id", "c ORDER BY 1", {"Eve"}},
        {"label_id", " GROUP BY x", {"Ann"}},
        {"label_id", "l ORDER BY 1", {"Fay"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " [" + c.value + "]");
        EXPECT_EQ(Names({{c.field, c.value}}), c.names);
        ChatIoContactIndexSearch counted;
        ASSERT_EQ(counted.SetField(c.field, c.value), 0);
        EXPECT_EQ(counted.CountInDb(), static_cast<int>(c.names.size()));
        ChatIoContactIndexSearch paged;
        paged.SetPage(0, 2);
        EXPECT_EQ(Names({{c.field, c.value}}, &paged), c.names);
        EXPECT_EQ(paged.GetTotal(), static_cast<int>(c.names.size()));
    }
}

TEST_F(ContactTest, KeywordsMatchNameEmailAndOtherNameLiterally) {
    struct Case {
        const char* q;
        Strings names;
    };
    // The word's own "%", "_" and backslash match only themselves.
    const Case cases[] = {
        {"ANN", {"Ann"}},
        {"_", {"Ann"}},
        {"%", {"Bob"}},
        {"\\", {"Fay"}},
        {"k\\s", {"Fay"}},
        {"bob fay", {"Bob", "Fay"}},
        {"mail.example", {"Ann"}},
        {"\xE3\x80\x80 ", {"Bob", "Ann", "Fay"}},
        {"nobody", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Names({{"q", c.q}}), c.names) << c.q;

    // The e-mail address is searched only where it may be shown, and not
    // in assistant mode.
    chat_->hiddenItem = "email";
    EXPECT_EQ(Names({{"q", "mail.example"}}), Strings{});
    chat_->hiddenItem.clear();
    ChatIoContactIndexSearch assistant;
    ASSERT_EQ(assistant.GetCondition(), 0);
    assistant.ContactCondition()->SetAssistantMode(true);
    ASSERT_EQ(assistant.SetField("q", "mail.example"), 0);
    ASSERT_EQ(assistant.Load(), 0);
    EXPECT_EQ(assistant.GetCount(), 0);

    // A word of 499 bytes is refused.
    ChatContactSearchCondition condition;
    CQ5DataDB statement;
    EXPECT_EQ(condition.KeywordCondition(&statement, std::string(498, 'a').c_str()), 0);
    EXPECT_EQ(condition.KeywordCondition(&statement, std::string(499, 'a').c_str()), -99);
    EXPECT_EQ(condition.KeywordCondition(&statement, nullptr), -99);
}

TEST_F(ContactTest, AssistantModeListsTheAssistantChats) {
    ASSERT_EQ(Db().Exec("INSERT INTO TM_USER (id, name_, login_id_check, email_, sequence_, user_state, user_type)"
                        " VALUES ('ast000000001', 'Aide', '*ast000000001', 'aide@mail.example', 12, '0', 'a');"
                        "INSERT INTO TM_CHAT (id, chat_type, chat_state) VALUES ('c00000000011', 't', '0');"
                        "INSERT INTO TM_CHAT_MEMBER (id, sid_assign, state_) VALUES"
                        " ('c00000000011', 'own000000001', 'a'), ('c00000000011', 'ast000000001', 'a')"),
              "");
    struct Case {
        bool assistant;
        const char* q;
        Strings names;
    };
    const Case cases[] = {
        {true, nullptr, {"Aide"}},
        {true, "aide", {"Aide"}},           // by name
        {true, "ann", {}},                  // a one-to-one contact is none here
        {true, "mail.example", {}},         // no e-mail search
        {false, nullptr, {"Bob", "Ann", "Fay"}},
        {false, "aide", {}},
    };
    for (const Case& c : cases) {
        ChatIoContactIndexSearch list;
        ASSERT_EQ(list.GetCondition(), 0);
        list.ContactCondition()->SetAssistantMode(c.assistant);
        Fields fields;
        if (c.q) fields.push_back({"q", c.q});
        EXPECT_EQ(Names(fields, &list), c.names) << c.assistant << " " << (c.q ? c.q : "");
    }
}

TEST_F(ContactTest, SortsWithTheirNullsOrderAndTheSequenceAsTieBreak) {
    struct Case {
        const char* sort;
        const char* order;
        Strings names;
    };
    const Case cases[] = {
        {"", "", {"Bob", "Ann", "Fay"}},
        {"", "desc", {"Fay", "Ann", "Bob"}},
        {"name_", "asc", {"Bob", "Ann", "Fay"}},  // any other sort name: the sequence
        {"updated_time", "desc", {"Bob", "Ann", "Fay"}},
        {"updated_time", "asc", {"Ann", "Fay", "Bob"}},
        {"main_group", "asc", {"Fay", "Ann", "Bob"}},
        {"main_group", "desc", {"Bob", "Ann", "Fay"}},
        {"main_group", "DESC", {"Fay", "Ann", "Bob"}},  // only "desc" descends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sort) + " " + c.order);
        ChatIoContactIndexSearch list;
        Strings names = Names({{"sort_name", c.sort}, {"order", c.order}}, &list);
        EXPECT_EQ(names, c.names);
    }
    // The sequence breaks ties: Ann and Fay changed at the same time.
    Sql().clear();
    EXPECT_EQ(Names({{"sort_name", "updated_time"}, {"order", "desc"}}).size(), 3u);
    ASSERT_FALSE(Sql().empty());
    EXPECT_NE(Sql().back().find("ORDER BY m.updated_time DESC,u.sequence_"), std::string::npos) << Sql().back();
    Sql().clear();
    Names({{"sort_name", "main_group"}});
    ASSERT_FALSE(Sql().empty());
    EXPECT_NE(Sql().back().find("ORDER BY COALESCE(g.name_,u.company_name) NULLS FIRST,u.sequence_"),
              std::string::npos)
        << Sql().back();
}

TEST_F(ContactTest, OwnerIsRequiredAndAnotherUsersListOnlyForAnAdministrator) {
    // Without a signed-in user and user_id nothing runs.
    chat_->signedIn.clear();
    Sql().clear();
    int code = 0;
    EXPECT_EQ(Names({}, nullptr, &code), Strings{});
    EXPECT_EQ(code, -99);
    EXPECT_TRUE(Sql().empty());
    EXPECT_TRUE(diag_.Logged("[ChatContactSearchCondition:151]"));
    ChatIoContactIndexSearch uncounted;
    EXPECT_EQ(uncounted.CountInDb(), -99);

    // System code (no signed-in user) names any owner.
    EXPECT_EQ(Names({{"user_id", kOwner}}), (Strings{"Bob", "Ann", "Fay"}));

    struct Case {
        const char* signedIn;
        bool admin;
        const char* userId;
        int code;
        Strings names;
    };
    const Case cases[] = {
        {"usr000000001", false, kOwner, -10008, {"Bob", "Olive"}},      // refused: his own stay
        {"usr000000001", false, "usr000000001", 0, {"Bob", "Olive"}},  // his own contacts
        {"usr000000001", false, "", 0, {"Bob", "Olive"}},              // no user_id: his own
        {"adm000000001", true, kOwner, 0, {"Bob", "Ann", "Fay"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signedIn) + " " + c.userId);
        chat_->signedIn = c.signedIn;
        chat_->admin = c.admin;
        ChatIoContactIndexSearch list;
        EXPECT_EQ(list.SetField("user_id", c.userId), c.code);
        ASSERT_EQ(list.Load(), 0);
        Strings names;
        for (int i = 0; i < list.GetCount(); ++i) names.push_back(list.Contact(i)->Name().Get());
        EXPECT_EQ(names, c.names);
    }
    EXPECT_TRUE(diag_.Logged("[ChatContactSearchCondition:118] ret=[-10008]name[user_id]val[own000000001]"));
}

TEST_F(ContactTest, SignedInIdTextIsWrittenAsALiteral) {
    // A login user id text (no user loaded) may hold a quote.
    chat_->signedIn = "o'brien";
    Sql().clear();
    EXPECT_EQ(Names({}), Strings{});
    ASSERT_FALSE(Sql().empty());
    EXPECT_NE(Sql().back().find("m.sid_assign='o''brien'"), std::string::npos) << Sql().back();
}

TEST_F(ContactTest, ContactRecordReadsByContactOrByChat) {
    // By contact: his row in the one-to-one chat with the owner.
    ChatIoContactUser ann;
    ASSERT_EQ(ann.OwnerId().Set(kOwner), 0);
    ASSERT_EQ(ann.LoadById("usr000000001"), 0);
    EXPECT_STREQ(ann.ChatId().Get(), "c00000000001");
    EXPECT_STREQ(ann.GetId(), "usr000000001");
    EXPECT_STREQ(ann.Pin().Get(), "1");
    EXPECT_STREQ(ann.GetUpdatedTime(), "20240101000000");

    struct Case {
        const char* contact;
        bool anyState;
        int code;
        const char* chat;
        const char* pin;
    };
    const Case cases[] = {
        {"usr000000002", false, 0, "c00000000002", "0"},  // pin_ empty
        {"usr000000004", false, -110, "", "0"},           // a suspended chat
        {"usr000000004", true, 0, "c00000000004", "0"},
        {"usr000000008", false, -110, "", "0"},           // a group room
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contact);
        ChatIoContactUser contact;
        contact.OwnerId().Set(kOwner);
        contact.SetAnyChatState(c.anyState);
        EXPECT_EQ(contact.LoadById(c.contact), c.code);
        if (c.code == 0) {
            EXPECT_STREQ(contact.ChatId().Get(), c.chat);
        }
        EXPECT_STREQ(contact.Pin().Get(), c.pin);
    }

    // By chat: the other member.
    std::string partner;
    EXPECT_EQ(chatFindChatPartner(kOwner, "c00000000006", &partner), 0);
    EXPECT_EQ(partner, "usr000000006");
    EXPECT_EQ(chatFindChatPartner("usr000000001", "c00000000009", &partner), 0);
    EXPECT_EQ(partner, "usr000000002");
    EXPECT_EQ(chatFindChatPartner(kOwner, "c00000000099", &partner), -110);
    EXPECT_EQ(chatFindChatPartner("", "c00000000006", &partner), -99);

    // Without owner, and for a write: -99.
    ChatIoContactUser nobody;
    EXPECT_EQ(nobody.LoadById("usr000000001"), -99);
    ChatIoContactUser writer;
    writer.OwnerId().Set(kOwner);
    ASSERT_EQ(writer.SetField("id", "c00000000001"), 0);
    writer.SetId("usr000000001");
    EXPECT_EQ(writer.Update("usr000000001"), -99);
}

// Only a member of a chat is told its partner: one who has accepted, or one
// invited who has not answered yet (the invitation names who it is from);
// one who declined or only asked to join is not, nor anyone else. The state
// of the partner's own row does not matter.
TEST_F(ContactTest, OnlyAMemberOfAChatIsToldItsPartner) {
    ASSERT_EQ(Db().Exec("INSERT INTO TM_CHAT (id, chat_type, chat_state) VALUES ('c00000000011', 'u', '0'),"
                        " ('c00000000012', 'u', '0');"
                        "INSERT INTO TM_CHAT_MEMBER (id, sid_assign, state_) VALUES"
                        " ('c00000000011', 'usr000000004', 'a'), ('c00000000011', 'usr000000005', 'd'),"
                        " ('c00000000012', 'usr000000004', 'a'), ('c00000000012', 'usr000000008', 'r')"),
              "");
    struct Case {
        const char* asker;
        const char* chat;
        int code;
        const char* partner;
    };
    const Case cases[] = {
        {kOwner, "c00000000001", 0, "usr000000001"},
        {"usr000000001", "c00000000001", 0, kOwner},
        {"usr000000002", "c00000000001", -110, ""},  // no member
        {"usr000000009", "c00000000009", -110, ""},
        {"adm000000001", "c00000000001", -110, ""},  // an administrator is no member either
        {"usr000000007", "c00000000007", 0, kOwner},  // invited, not yet answered
        {kOwner, "c00000000007", 0, "usr000000007"},
        {"usr000000005", "c00000000011", -110, ""},  // declined
        {"usr000000004", "c00000000011", 0, "usr000000005"},
        {"usr000000008", "c00000000012", -110, ""},  // asked to join
        {"usr000000004", "c00000000012", 0, "usr000000008"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.asker) + " in " + c.chat);
        std::string partner = "unchanged";
        EXPECT_EQ(chatFindChatPartner(c.asker, c.chat, &partner), c.code);
        EXPECT_EQ(partner, c.partner);
    }

    // The title of the room for a user who is no member names nobody.
    app_->SetWord("chattitlecontact", "Contact");
    for (const char* signedIn : {"usr000000002", "usr000000005"}) {
        SCOPED_TRACE(signedIn);
        chat_->signedIn = signedIn;
        ChatIoChat room;
        ASSERT_EQ(room.SetField("chat_type", "u"), 0);
        ASSERT_EQ(room.SetId(std::string(signedIn) == "usr000000002" ? "c00000000001" : "c00000000011"), 0);
        CQ5String title;
        EXPECT_EQ(room.GetTitle(&title), -110);
        EXPECT_STREQ(title.Get(), "");
    }
}

TEST_F(ContactTest, ContactRecordKeepsAMemoAndMakesItsLabelList) {
    ChatIoContactUser contact;
    EXPECT_EQ(contact.SetField("MESSAGE", "a note"), 0);
    EXPECT_STREQ(contact.Memo().Get(), "a note");
    EXPECT_STREQ(contact.Message().Get(), "") << "the memo is not the member's message";
    EXPECT_EQ(contact.SetField("permission", "m"), 0);
    EXPECT_EQ(contact.SetField("no_such_field", "x"), -70);
    EXPECT_EQ(contact.LabelIndex(), nullptr);
    ASSERT_EQ(contact.GetLabelIndex(), 0);
    ChatIoContactIndexLabel* labels = contact.LabelIndex();
    ASSERT_NE(labels, nullptr);
    ASSERT_EQ(contact.GetLabelIndex(), 0);
    EXPECT_EQ(contact.LabelIndex(), labels);
    contact.ReleaseLabelIndex();
    EXPECT_EQ(contact.LabelIndex(), nullptr);
}

TEST_F(ContactTest, TitlesOfRooms) {
    app_->SetWord("chattitleroom", "Room");
    app_->SetWord("chattitlecontact", "Contact");
    app_->SetWord("chattitlemyroom", "My chat");
    app_->SetWord("comdatanothing", "(none)");
    struct Case {
        const char* signedIn;
        const char* type;
        const char* id;
        const char* name;
        int code;
        const char* title;
    };
    const Case cases[] = {
        {kOwner, "g", "c00000000008", "Team", 0, "Room : Team"},
        {kOwner, "u", "c00000000001", "", 0, "Contact : Ann"},
        {"usr000000001", "u", "c00000000009", "", 0, "Contact : Bob"},
        {"usr000000008", "u", "c00000000010", "", 0, "Contact : (none)"},  // a partner without name
        {kOwner, "u", "c00000000003", "", -110, ""},                       // a suspended partner
        {kOwner, "u", "c00000000099", "", -110, ""},                       // no partner
        {"", "u", "c00000000001", "", -11002, ""},                         // no signed-in user
        {"", "s", "c00000000099", "", 0, "My chat"},
        {"", "t", "c00000000099", "", 0, "My chat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        chat_->signedIn = c.signedIn;
        ChatIoChat room;
        ASSERT_EQ(room.SetField("chat_type", c.type), 0);
        ASSERT_EQ(room.SetField("name", c.name), 0);
        ASSERT_EQ(room.SetId(c.id), 0);
        CQ5String title;
        EXPECT_EQ(room.GetTitle(&title), c.code);
        if (c.code == 0) {
            EXPECT_STREQ(title.Get(), c.title);
        }
    }
    EXPECT_TRUE(diag_.Logged("[ChatIoChat:619]ret[-110]contact[usr000000003]"));
    EXPECT_TRUE(diag_.Logged("[ChatIoChat:611]ret[-110]chat_type[user]"));

    // A missing word is empty.
    CQ5String title;
    ChatIoChat room;
    ASSERT_EQ(room.SetField("chat_type", "s"), 0);
    app_->SetWord("chattitlemyroom", "");
    ASSERT_EQ(room.GetTitle(&title), 0);
    EXPECT_STREQ(title.Get(), "");
}

}  // namespace
