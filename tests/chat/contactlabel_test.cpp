// Contact labels against a real server: the colour's default and limit, the
// names unique per owner, the access update that writes its time alone,
// lists of one owner's labels (required) joined with their contacts, and
// the sort by name or by access time.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/chatcontactlabelssearchcondition.h"
#include "chat/chatiocontactindexlabel.h"
#include "chat/chatiocontactlabel.h"
#include "data/q5comdb.h"
#include "support/recorddbtest.h"

namespace {

using Strings = std::vector<std::string>;

class ContactLabelTest : public qvtest::RecordDbTest {
protected:
    std::string Rows() override {
        return "DELETE FROM TMPR_CONTACT_LABEL; DELETE FROM TMPR_CONTACT_LABEL_USER;"
               "INSERT INTO TMPR_CONTACT_LABEL (id, user_id, name_, color_, access_time) VALUES"
               " ('lab000000001', 'u1', 'Work', '000000', '20240105000000'),"
               " ('lab000000002', 'u1', 'family', 'ffffff', NULL),"
               " ('lab000000003', 'u1', 'Golf', NULL, '20240101000000'),"
               " ('lab000000004', 'u1', 'x_y', '123456', NULL),"
               " ('lab000000005', 'u2', 'Work', '654321', NULL);"
               "INSERT INTO TMPR_CONTACT_LABEL_USER (id, sid_assign) VALUES"
               " ('lab000000001', 'c1'), ('lab000000001', 'c2'), ('lab000000003', 'c1'),"
               " ('lab000000005', 'c1')";
    }
    // id:name:colour of the labels a list of owner u1 reads with the fields.
    static Strings List(const std::vector<std::pair<const char*, const char*>>& fields) {
        ChatIoContactIndexLabel list;
        EXPECT_EQ(list.SetField("user_id", "u1"), 0);
        for (const auto& f : fields) EXPECT_EQ(list.SetField(f.first, f.second), 0) << f.first;
        EXPECT_EQ(list.Load(), 0);
        Strings out;
        for (int i = 0; i < list.GetCount(); ++i) {
            const ChatIoContactLabel* l = list.Label(i);
            out.push_back(std::string(l->GetId()) + ":" + l->Name().Get() + ":" + l->Color().Get());
        }
        return out;
    }
};

TEST_F(ContactLabelTest, NewLabelTakesTheDefaultColourAndItsOwner) {
    ChatIoContactLabel l;
    EXPECT_STREQ(l.Color().Get(), "fb4c2f");
    l.UserId().Set("u3");
    ASSERT_EQ(l.SetField("NAME", "Clients"), 0);
    ASSERT_EQ(l.InsertNew(), 0);
    ASSERT_EQ(comDBCommit(), 0);
    const std::string where = " FROM TMPR_CONTACT_LABEL WHERE id = '" + std::string(l.GetId()) + "'";
    EXPECT_EQ(Q("SELECT user_id || ':' || name_ || ':' || color_" + where), "u3:Clients:fb4c2f");
    EXPECT_EQ(Q("SELECT access_time IS NULL" + where), "t");

    // Seven characters at most; a refused colour leaves the value.
    struct Case {
        const char* color;
        int code;
        const char* kept;
    };
    const Case cases[] = {
        {"abcdefg", 0, "abcdefg"},
        {"abcdefgh", -62, "fb4c2f"},
        {"\xE8\x89\xB2\xE8\x89\xB2\xE8\x89\xB2\xE8\x89\xB2\xE8\x89\xB2\xE8\x89\xB2\xE8\x89\xB2", 0,
         "\xE8\x89\xB2\xE8\x89\xB2\xE8\x89\xB2\xE8\x89\xB2\xE8\x89\xB2\xE8\x89\xB2\xE8\x89\xB2"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        ChatIoContactLabel v;
        EXPECT_EQ(v.SetField("Color", c.color), c.code) << c.color;
        EXPECT_STREQ(v.Color().Get(), c.kept) << c.color;
    }
    EXPECT_TRUE(diag_.Logged("[ChatIoContactLabel:52]ret[-62]name[Color]val[abcdefgh]"));

    // An emptied colour is written as NULL; a load reads the colour back.
    ASSERT_EQ(l.SetField("color", ""), 0);
    ASSERT_EQ(l.Update(l.GetId()), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT color_ IS NULL" + where), "t");
    ChatIoContactLabel read;
    read.UserId().Set("u1");
    ASSERT_EQ(read.LoadById("lab000000004"), 0);
    EXPECT_STREQ(read.GetDisplayName(), "x_y");
    EXPECT_STREQ(read.Color().Get(), "123456");
    EXPECT_EQ(read.LoadById("lab000000005"), -110) << "another owner's label";
}

TEST_F(ContactLabelTest, NamesAreUniqueAmongTheOwnersLabels) {
    ChatIoContactLabel dup;
    dup.UserId().Set("u1");
    ASSERT_EQ(dup.SetField("name", "Work"), 0);
    Sql().clear();
    EXPECT_EQ(dup.InsertNew(), -6102000);
    EXPECT_STREQ(dup.GetId(), "lab000000001");
    // The check reads the label table alone, by the exact name and owner:
    // the first statement after the insert's savepoint.
    ASSERT_GE(Sql().size(), 2u);
    EXPECT_EQ(Sql()[1], "SELECT id FROM TMPR_CONTACT_LABEL WHERE name_='Work' AND user_id='u1'");
    comDBRollback(0);

    // Another case is another name; another owner may use the same one.
    for (const char* owner_name : {"u1:work", "u3:Work"}) {
        std::string s = owner_name;
        ChatIoContactLabel l;
        l.UserId().Set(s.substr(0, 2).c_str());
        ASSERT_EQ(l.SetField("name", s.substr(3).c_str()), 0);
        EXPECT_EQ(l.InsertNew(), 0) << owner_name;
    }
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT count(*) FROM TMPR_CONTACT_LABEL WHERE lower(name_) = 'work'"), "4");

    // Without an owner no list can be read for the check.
    ChatIoContactLabel nobody;
    ASSERT_EQ(nobody.SetField("name", "Lonely"), 0);
    EXPECT_EQ(nobody.InsertNew(), -99);
    EXPECT_TRUE(diag_.Logged("[ChatContactLabelsSearchCondition:31]"));

    // The name is required and no other field is known.
    ChatIoContactLabel l;
    EXPECT_EQ(l.SetField("name", ""), -10006);
    EXPECT_EQ(l.SetField("colour", "x"), -70);
    EXPECT_TRUE(diag_.Logged("[ChatIoContactLabel:58]ret[-70]"));
    EXPECT_EQ(l.BindColumns(nullptr), -99);
}

TEST_F(ContactLabelTest, AccessUpdateWritesItsTimeAlone) {
    // Neither name nor colour is checked or written, even when empty.
    ChatIoContactLabel l;
    l.UserId().Set("u1");
    ASSERT_EQ(l.AccessTime().Set("2024-03-04T05:06:07"), 0);
    ASSERT_EQ(l.SetField("color", ""), 0);
    Sql().clear();
    ASSERT_EQ(l.Update("lab000000002"), 0);
    ASSERT_EQ(comDBCommit(), 0);
    for (const std::string& s : Sql()) {
        EXPECT_EQ(s.find("name_"), std::string::npos) << s;
        EXPECT_EQ(s.find("color_"), std::string::npos) << s;
    }
    EXPECT_EQ(Q("SELECT name_ || ':' || color_ || ':' || access_time FROM TMPR_CONTACT_LABEL"
                " WHERE id = 'lab000000002'"),
              "family:ffffff:20240304050607");
    // The record forgot the written access time: the next save of the same
    // object is an ordinary one, a rename with its name check.
    EXPECT_STREQ(l.AccessTime().Get(), "");
    ASSERT_EQ(l.SetField("name", "Golf"), 0);
    EXPECT_EQ(l.Update("lab000000002"), -6102000) << "the name check ran";
    comDBRollback(0);
    ASSERT_EQ(l.SetField("name", "Kin"), 0);
    ASSERT_EQ(l.SetField("color", "00ff00"), 0);
    ASSERT_EQ(l.Update("lab000000002"), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT name_ || ':' || color_ || ':' || access_time FROM TMPR_CONTACT_LABEL"
                " WHERE id = 'lab000000002'"),
              "Kin:00ff00:20240304050607");
    // Another owner's label is not touched; a refused access update keeps
    // its time for another try.
    ChatIoContactLabel other;
    other.UserId().Set("u2");
    ASSERT_EQ(other.AccessTime().Set("20240304050607"), 0);
    EXPECT_NE(other.Update("lab000000002"), 0);
    comDBRollback(0);
    EXPECT_STREQ(other.AccessTime().Get(), "20240304050607");
    // An ordinary write of a label without a name fails.
    ChatIoContactLabel noName;
    noName.UserId().Set("u1");
    EXPECT_EQ(noName.Update("lab000000002"), -10006);
}

TEST_F(ContactLabelTest, ListsHoldALabelOncePerContact) {
    // (The server sorts in the C collation.)
    EXPECT_EQ(List({}), (Strings{"lab000000003:Golf:", "lab000000001:Work:000000", "lab000000001:Work:000000",
                                 "lab000000002:family:ffffff", "lab000000004:x_y:123456"}));
    EXPECT_EQ(Sql().back(),
              "SELECT l.id,l.name_,l.color_ FROM TMPR_CONTACT_LABEL l left outer join TMPR_CONTACT_LABEL_USER itm"
              " on itm.id=l.id WHERE l.user_id='u1' ORDER BY name_,l.id");
    // The labels of one contact.
    EXPECT_EQ(List({{"sid_assign", "c1"}}), (Strings{"lab000000003:Golf:", "lab000000001:Work:000000"}));
    EXPECT_EQ(List({{"sid_assign", "c2"}}), (Strings{"lab000000001:Work:000000"}));
    // Keyword words on the name, in any case; "_" matched literally.
    EXPECT_EQ(List({{"q", "GOLF fam"}}), (Strings{"lab000000003:Golf:", "lab000000002:family:ffffff"}));
    EXPECT_EQ(List({{"q", "_"}}), (Strings{"lab000000004:x_y:123456"}));

    // Without an owner nothing is read.
    ChatIoContactIndexLabel none;
    Sql().clear();
    EXPECT_EQ(none.Load(), -99);
    EXPECT_TRUE(Sql().empty());
    EXPECT_EQ(none.CountInDb(), -99);
    EXPECT_FALSE(none.IsCountMode());
}

TEST_F(ContactLabelTest, SortByNameOrAccessTime) {
    struct Case {
        const char* sortName;
        const char* order;
        Strings ids;
    };
    const Case cases[] = {
        // Never accessed first when ascending, last when descending; ties
        // by label id.
        {"ACCESS_TIME", "asc", {"lab000000002", "lab000000004", "lab000000003", "lab000000001", "lab000000001"}},
        {"access_time", "desc", {"lab000000001", "lab000000001", "lab000000003", "lab000000002", "lab000000004"}},
        // Contact label lists never count: "count" sorts by name.
        {"count", "desc", {"lab000000004", "lab000000002", "lab000000001", "lab000000001", "lab000000003"}},
        {"", "", {"lab000000003", "lab000000001", "lab000000001", "lab000000002", "lab000000004"}},
    };
    for (const Case& c : cases) {
        Strings got;
        for (const std::string& s : List({{"sort_name", c.sortName}, {"order", c.order}}))
            got.push_back(s.substr(0, 12));
        EXPECT_EQ(got, c.ids) << c.sortName << " " << c.order;
    }
    List({{"sort_name", "access_time"}, {"order", "desc"}});
    EXPECT_EQ(Sql().back().find(" GROUP BY"), std::string::npos);
    EXPECT_NE(Sql().back().find("ORDER BY access_time DESC NULLS LAST,l.id"), std::string::npos) << Sql().back();
}

}  // namespace
