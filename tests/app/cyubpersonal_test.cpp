// The personal settings record against a real server: each user's own row,
// the user id bound as text (an all-digit id and base-36 keys alike), the
// form field, and the defaults.
#include "app/cyubpersonal.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/cq5datadb.h"
#include "data/q5comdb.h"
#include "support/onerow.h"
#include "support/recorddbtest.h"

namespace {

class PersonalTest : public qvtest::RecordDbTest {
protected:
    std::string Rows() override { return "DELETE FROM TMPR_SETTING"; }
    static int Save(const char* user, const char* color) {
        CyubPersonal p;
        EXPECT_EQ(p.SetUserId(user), 0);
        EXPECT_EQ(p.SetField("menu_color", color), 0);
        return qvtest::WriteRow(&p);
    }
    static std::string Loaded(const char* user, int* code) {
        CyubPersonal p;
        EXPECT_EQ(p.SetUserId(user), 0);
        *code = p.Load();
        return p.MenuColor().Get();
    }
};

TEST_F(PersonalTest, EachUserHasARowOfItsOwn) {
    // An all-digit id, and two base-36 keys with the same leading digit
    // (as numbers both would be 1).
    struct User {
        const char* id;
        const char* color;
        const char* stored;
    };
    const User users[] = {{"123", "green", "gn"}, {"1a2b3c4d5e6f", "red", "rd"}, {"1z0000000000", "pk", "pk"}};
    for (const User& u : users) ASSERT_EQ(Save(u.id, u.color), 0) << u.id;
    EXPECT_EQ(Q("SELECT string_agg(user_id || ':' || menu_color, ',' ORDER BY user_id) FROM TMPR_SETTING"),
              "123:gn,1a2b3c4d5e6f:rd,1z0000000000:pk");
    for (const User& u : users) {
        int code = 0;
        EXPECT_EQ(Loaded(u.id, &code), u.stored) << u.id;
        EXPECT_EQ(code, 0);
    }

    // An update changes that user's row alone, selected by its text id.
    Sql().clear();
    ASSERT_EQ(Save("123", "black"), 0);
    const std::vector<std::string>& sql = Sql();
    ASSERT_GE(sql.size(), 2u);
    EXPECT_EQ(sql[0], "SELECT * FROM TMPR_SETTING WHERE user_id='123' FOR UPDATE");
    EXPECT_EQ(sql[1].rfind("UPDATE TMPR_SETTING SET menu_color='bk',updated_time='", 0), 0) << sql[1];
    EXPECT_NE(sql[1].find("' WHERE user_id='123'"), std::string::npos) << sql[1];
    EXPECT_EQ(Q("SELECT string_agg(menu_color, ',' ORDER BY user_id) FROM TMPR_SETTING"), "bk,rd,pk");

    // The load binds the id as $1.
    Sql().clear();
    int code = 0;
    EXPECT_EQ(Loaded("1a2b3c4d5e6f", &code), "rd");
    EXPECT_EQ(Sql().back(), "SELECT * FROM TMPR_SETTING WHERE user_id=$1");
}

TEST_F(PersonalTest, UserWithoutRowKeepsTheDefault) {
    ASSERT_EQ(Save("123", "green"), 0);
    int code = 0;
    EXPECT_EQ(Loaded("12", &code), "bl");
    EXPECT_EQ(code, -110);

    CyubPersonal none;
    EXPECT_EQ(none.Load(), -99) << "no user id";
    EXPECT_EQ(qvtest::WriteRow(&none), -99);
    EXPECT_TRUE(diag_.Logged("[cyubpersonal_db:"));
}

TEST_F(PersonalTest, FormFieldAndClear) {
    CyubPersonal p;
    EXPECT_STREQ(p.MenuColor().Get(), "bl");
    EXPECT_EQ(p.SetField("MENU_COLOR", "green"), 0);
    EXPECT_STREQ(p.MenuColor().Get(), "gn");
    EXPECT_EQ(p.SetField("color", "red"), -70);
    EXPECT_EQ(p.SetField(nullptr, "red"), -70);
    EXPECT_EQ(p.SetField("menu_color", "purple"), -10007);
    EXPECT_STREQ(p.MenuColor().Get(), "bl");
    ASSERT_EQ(p.SetField("menu_color", "or"), 0);
    ASSERT_EQ(p.SetUserId("u1"), 0);
    p.Clear();
    EXPECT_STREQ(p.MenuColor().Get(), "bl");
    EXPECT_STREQ(p.UserId().Get(), "u1");
    std::string table;
    EXPECT_EQ(p.GetTableName(&table), 0);
    EXPECT_EQ(table, "TMPR_SETTING");
    CQ5DataDB insert;
    insert.kind = kStmtInsert;
    EXPECT_EQ(p.GetSelectParam(&insert), nullptr);
}

}  // namespace
