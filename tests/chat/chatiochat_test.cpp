// The chat room record against a real server: what a new room holds and how
// its row is written and read, the rules applied before a write (downloads,
// private rooms, reactions, the system's download check of group rooms, the
// icon of group rooms only), the columns written as NULL, and rows whose
// total_size is NULL.
#include "chat/chatiochat.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "data/q5comdb.h"
#include "support/chatfixture.h"
#include "support/oneimagecases.h"

namespace {

// Every column of a room row but the times, "|"-separated, NULL as "-".
const char kRow[] =
    "SELECT concat_ws('|', coalesce(chat_type,'-'), coalesce(manager_permit,'-'), coalesce(public_,'-'),"
    " coalesce(chat_state,'-'), coalesce(allow_show_member,'-'), coalesce(allow_upload,'-'),"
    " coalesce(allow_download,'-'), coalesce(allow_download_external,'-'), coalesce(allow_download_mobile,'-'),"
    " coalesce(allow_add_task,'-'), coalesce(allow_add_schedule,'-'), coalesce(allow_add_question,'-'),"
    " coalesce(allow_add_reminder,'-'), coalesce(allow_send_message,'-'), coalesce(allow_use_reaction,'-'),"
    " coalesce(allow_use_reaction_member,'-'), coalesce(allow_add_topic,'-'), coalesce(allow_leave_room,'-'),"
    " coalesce(name_,'-'), coalesce(memo_,'-'), coalesce(created_by,'-'), coalesce(total_size_limit::text,'-'),"
    " coalesce(total_size::text,'-'), coalesce(total_member::text,'-'), coalesce(exist_invited_user,'-'),"
    " coalesce(release_to_specified_group,'-'), coalesce(category_id,'-')) FROM TM_CHAT WHERE id = '";

class RoomTest : public qvtest::ChatDbTest {
protected:
    std::string Rows() override {
        // Rooms written before their size was first counted hold NULL.
        return "ALTER TABLE TM_CHAT ALTER COLUMN total_size DROP NOT NULL;"
               "DELETE FROM TM_CHAT; DELETE FROM TM_CHAT_ICON;"
               "INSERT INTO TM_CHAT (id, chat_type, manager_permit, public_, chat_state, allow_download,"
               " allow_download_external, allow_download_mobile, allow_use_reaction, allow_use_reaction_member,"
               " name_, memo_, created_by, total_size_limit, total_size, total_member, category_id) VALUES"
               " ('1tq518vgqm01', 'g', '0', '1', '3', '2', '1', '0', '1', '1', 'Team', 'notes', 'user00000001',"
               " 500, 123456789012, 7, 'cat000000001'),"
               " ('1tq518vgqm02', 's', '1', '0', '0', '2', '2', '2', '0', '0', 'Mine', NULL, 'user00000001',"
               " NULL, NULL, 1, 'cat000000002')";
    }
    std::string Row(const std::string& id) { return Q(kRow + id + "'"); }
    // A new room of that type with the form fields set, inserted: its row.
    std::string Insert(const char* type, const std::vector<std::pair<const char*, const char*>>& fields,
                       int code = 0) {
        ChatIoChat room;
        EXPECT_EQ(room.SetField("chat_type", type), 0);
        EXPECT_EQ(room.SetField("name", "Room"), 0);
        for (const auto& f : fields) EXPECT_EQ(room.SetField(f.first, f.second), 0) << f.first;
        EXPECT_EQ(room.InsertNew(), code);
        if (code != 0) return "";
        EXPECT_EQ(comDBCommit(), 0);
        return Row(room.GetId());
    }
};

TEST_F(RoomTest, NewRoomIsWrittenInColumnOrder) {
    ChatIoChat room;
    EXPECT_STREQ(room.ChatType().Get(), "g");
    EXPECT_FALSE(room.DownloadChanged());
    ASSERT_EQ(room.SetField("name", "Room"), 0);
    ASSERT_EQ(room.InsertNew(), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Row(room.GetId()), "g|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|Room|-|-|-|0|0|0|0|-");

    // Read back: the stored texts, the size beyond the int range too.
    ChatIoChat read;
    ASSERT_EQ(read.LoadById("1tq518vgqm01"), 0);
    const std::pair<CQ5String*, const char*> expected[] = {
        {&read.ChatType(), "g"},       {&read.ManagerPermit(), "0"},         {&read.ChatState(), "3"},
        {&read.AllowDownloadExternal(), "1"}, {&read.AllowUseReactionMember(), "1"}, {&read.Name(), "Team"},
        {&read.Memo(), "notes"},       {&read.CreatedBy(), "user00000001"},  {&read.TotalSizeLimit(), "500"},
        {&read.TotalSize(), "123456789012"}, {&read.TotalMember(), "7"},    {&read.CategoryId(), "cat000000001"},
    };
    for (const auto& e : expected) EXPECT_STREQ(e.first->Get(), e.second);
    EXPECT_STREQ(read.GetDisplayName(), "Team");
    EXPECT_EQ(read.LoadById("nosuchroom00"), -110);
}

TEST_F(RoomTest, FormFields) {
    struct Case {
        const char* name;
        const char* value;
        int code;
        bool download;  // the download change is marked
    };
    const Case cases[] = {
        {"ALLOW_DOWNLOAD", "allow_image", 0, true},
        {"allow_download_mobile", "0", 0, true},
        {"allow_download_external", "maybe", -10007, false},
        {"public", "on", 0, false},
        {"public_", "1", -70, false},
        {"chat_state", "1", -70, false},
        {"total_size", "1", -70, false},
        {"created_by", "u", -70, false},
        {"total_size_limit", "100000", -63, false},
        {"allow_use_reaction_member", "sender_only", 0, false},
        {"chat_type", "nothing", -10007, false},
        {nullptr, "x", -70, false},
    };
    for (const Case& c : cases) {
        ChatIoChat room;
        diag_.Clear();
        EXPECT_EQ(room.SetField(c.name, c.value), c.code) << (c.name ? c.name : "(null)");
        EXPECT_EQ(room.DownloadChanged(), c.download) << (c.name ? c.name : "(null)");
        // Unknown names are not logged.
        if (c.code == -70) {
            EXPECT_FALSE(diag_.LoggedBy("ChatIoChat"));
        }
    }
    ChatIoChat room;
    ASSERT_EQ(room.SetField("allow_download", "deny"), 0);
    room.ClearFields();
    EXPECT_TRUE(room.DownloadChanged()) << "kept by a clear";
}

TEST_F(RoomTest, WritesApplyTheRoomRules) {
    struct Case {
        const char* type;
        std::vector<std::pair<const char*, const char*>> fields;
        const char* row;
    };
    const Case cases[] = {
        // Downloads: "deny" denies all three; "allow_image" lowers an "allow".
        {"u",
         {{"allow_download", "deny"}, {"allow_download_external", "allow"}, {"allow_download_mobile", "allow"}},
         "u|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|Room|-|-|-|0|0|0|0|-"},
        {"u",
         {{"allow_download", "allow_image"}, {"allow_download_external", "allow"},
          {"allow_download_mobile", "deny"}},
         "u|1|0|0|0|0|1|1|0|0|0|0|0|0|0|0|0|0|Room|-|-|-|0|0|0|0|-"},
        {"u",
         {{"allow_download", "allow"}, {"allow_download_external", "allow_image"},
          {"allow_download_mobile", "allow"}},
         "u|1|0|0|0|0|2|1|2|0|0|0|0|0|0|0|0|0|Room|-|-|-|0|0|0|0|-"},
        // A private room: managed by its managers, released to no group.
        {"g", {{"public", "0"}, {"manager_permit", "0"}, {"release_to_specified_group", "1"}},
         "g|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|Room|-|-|-|0|0|0|0|-"},
        {"g", {{"public", "1"}, {"manager_permit", "0"}, {"release_to_specified_group", "1"}},
         "g|0|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|Room|-|-|-|0|0|0|1|-"},
        // Reaction members only while reactions are on.
        {"g", {{"allow_use_reaction", "0"}, {"allow_use_reaction_member", "on"}},
         "g|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|Room|-|-|-|0|0|0|0|-"},
        {"g", {{"allow_use_reaction", "1"}, {"allow_use_reaction_member", "sender_only"}},
         "g|1|0|0|0|0|0|0|0|0|0|0|0|0|1|1|0|0|Room|-|-|-|0|0|0|0|-"},
        // The limit: "-1" is none (NULL); the category only for group rooms.
        {"g", {{"total_size_limit", "-1"}, {"category_id", "cat000000009"}},
         "g|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|Room|-|-|-|0|0|0|0|cat000000009"},
        {"s", {{"total_size_limit", "500"}, {"category_id", "cat000000009"}, {"memo", "m"}},
         "s|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|Room|m|-|500|0|0|0|0|-"},
    };
    for (const Case& c : cases) EXPECT_EQ(Insert(c.type, c.fields), c.row) << c.row;

    // A group room needs a name; a room a type (a row can hold none).
    ChatIoChat unnamed;
    EXPECT_EQ(unnamed.InsertNew(), -10006);
    EXPECT_TRUE(diag_.Logged("[ChatIoChat:426]"));
    ChatIoChat noType;
    noType.ChatType().CQ5String::Set("");
    EXPECT_EQ(noType.ValidateForWrite(nullptr), -10006);
    comDBRollback(0);
}

TEST_F(RoomTest, SystemChecksTheChangedDownloadsOfGroupRoomsOnly) {
    // The system allows images only.
    ASSERT_EQ(chat_->settings->SetField("allow_download", "allow_image"), 0);
    EXPECT_EQ(Insert("g", {{"allow_download", "allow"}}, -90000403), "");
    EXPECT_TRUE(diag_.Logged("[ChatIoChat:462]ret[-90000403]"));
    comDBRollback(0);
    EXPECT_NE(Insert("u", {{"allow_download", "allow"}}), "");
    EXPECT_NE(Insert("g", {{"allow_download", "allow_image"}}), "");

    // Unchanged permissions are not checked: a room read with "allow" is
    // written back.
    ChatIoChat read;
    ASSERT_EQ(read.LoadById("1tq518vgqm01"), 0);
    ASSERT_EQ(read.SetField("name", "Team 2"), 0);
    EXPECT_EQ(read.Update(read.GetId()), 0);
    comDBRollback(0);

    // Without a settings record a changed group room cannot be checked.
    chat_->settings.reset();
    EXPECT_EQ(Insert("g", {{"allow_download", "deny"}}, -2000001), "");
    comDBRollback(0);
}

TEST_F(RoomTest, UpdatesWriteEmptiedColumnsAsNull) {
    ChatIoChat room;
    ASSERT_EQ(room.LoadById("1tq518vgqm01"), 0);
    ASSERT_EQ(room.SetField("memo", ""), 0);
    ASSERT_EQ(room.SetField("total_size_limit", "-1"), 0);
    ASSERT_EQ(room.Update(room.GetId()), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Row("1tq518vgqm01"), "g|0|1|3|0|0|2|1|0|0|0|0|0|0|1|1|0|0|Team|-|user00000001|-|123456789012|7|0|0|"
                                   "cat000000001");

    // A row that held NULL as its size writes NULL back; the category of a
    // room that is no group room is left as it is.
    ChatIoChat own;
    ASSERT_EQ(own.LoadById("1tq518vgqm02"), 0);
    EXPECT_STREQ(own.TotalSize().Get(), "");
    ASSERT_EQ(own.SetField("name", "Mine 2"), 0);
    ASSERT_EQ(own.Update(own.GetId()), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Row("1tq518vgqm02"), "s|1|0|0|0|0|2|2|2|0|0|0|0|0|0|0|0|0|Mine 2|-|user00000001|-|-|1|0|0|cat000000002");
}

TEST_F(RoomTest, OnlyGroupRoomsCarryAnIcon) {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ + "/up");
    const std::string upload = dir_ + "/up/icon.png";
    std::ofstream(upload, std::ios::binary) << "png";
    const std::string second = dir_ + "/up/other.png";
    std::ofstream(second, std::ios::binary) << "png2";

    ChatIoChat chat;
    ASSERT_EQ(chat.SetField("chat_type", "u"), 0);
    ASSERT_EQ(chat.AddFile(upload.c_str(), "icon.png", "image/png", -1), 0);
    EXPECT_EQ(chat.InsertNew(), -90000055);
    EXPECT_TRUE(diag_.Logged("[ChatIoChat:493] chat_type:[u]"));
    comDBRollback(0);

    // The icon is attachment 1; a second one replaces it.
    ChatIoChat room;
    ASSERT_EQ(room.SetField("name", "Pictured"), 0);
    ASSERT_EQ(room.AddFile(upload.c_str(), "icon.png", "image/png", 7), 0);
    ASSERT_EQ(room.InsertNew(), 0);
    ASSERT_EQ(comDBCommit(), 0);
    const std::string icons = "SELECT string_agg(sid_attach || ':' || logical_name, ',') FROM TM_CHAT_ICON WHERE id = '" +
                              std::string(room.GetId()) + "'";
    EXPECT_EQ(Q(icons), "1:icon.png");
    ChatIoChat again;
    ASSERT_EQ(again.LoadById(room.GetId()), 0);
    ASSERT_EQ(again.Attachments().Count(), 1);
    ASSERT_EQ(again.AddFile(second.c_str(), "other.png", "image/png", -1), 0);
    EXPECT_EQ(again.Attachments().Count(), 1);
    ASSERT_EQ(again.Update(again.GetId()), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q(icons), "1:other.png");
    WQString iconDir;
    ASSERT_EQ(again.GetAttachDir(&iconDir), 0);
    EXPECT_EQ(std::string(iconDir.Get()).rfind(dir_ + "/file/room/", 0), 0u) << iconDir.Get();
    EXPECT_TRUE(fs::exists(std::string(iconDir.Get()) + "/attach00001.png"));
}

// An icon given twice before the room's insert: the room is inserted with
// the second one, one row and one file.
TEST_F(RoomTest, AnIconGivenTwiceBeforeTheInsert) {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ + "/up");
    std::ofstream(dir_ + "/up/first.png", std::ios::binary) << "first";
    std::ofstream(dir_ + "/up/second.gif", std::ios::binary) << "second";
    ChatIoChat room;
    ASSERT_EQ(room.SetField("name", "Pictured"), 0);
    ASSERT_EQ(room.AddFile((dir_ + "/up/first.png").c_str(), "first.png", "image/png", -1), 0);
    ASSERT_EQ(room.AddFile((dir_ + "/up/second.gif").c_str(), "second.gif", "image/gif", -1), 0);
    ASSERT_EQ(room.InsertNew(), 0);
    ASSERT_EQ(comDBCommit(), 0);
    EXPECT_EQ(Q("SELECT string_agg(sid_attach || ':' || physical_name || ':' || logical_name, ',') FROM"
                " TM_CHAT_ICON WHERE id = '" + std::string(room.GetId()) + "'"),
              "1:attach00001.gif:second.gif");
    WQString iconDir;
    ASSERT_EQ(room.GetAttachDir(&iconDir), 0);
    std::string names;
    for (const auto& e : fs::directory_iterator(iconDir.Get())) names += e.path().filename().string() + " ";
    EXPECT_EQ(names, "attach00001.gif ");
}

// The icon follows the room's transaction: a failed commit, a rollback or a
// session ended before the commit leaves the stored icon as its row names
// it; a commit leaves only the new icon.
TEST_F(RoomTest, TheIconFollowsTheEndOfTheTransaction) {
    ChatIoChat room;
    ASSERT_EQ(room.LoadById("1tq518vgqm01"), 0);
    qvtest::OneImageRecord rec;
    rec.table = "TM_CHAT_ICON";
    rec.id = room.GetId();
    WQString dir;
    ASSERT_EQ(room.GetAttachDir(&dir), 0);
    rec.dir = dir.Get();
    rec.up = dir_ + "/up";
    rec.load = [&rec]() -> std::unique_ptr<CXioObjAttach> {
        auto r = std::make_unique<ChatIoChat>();
        EXPECT_EQ(r->LoadById(rec.id.c_str()), 0);
        return r;
    };
    rec.write = [&rec](CXioObjAttach* r) { return r->Update(rec.id.c_str()); };
    qvtest::CheckOneImageAgainstTransactionEnds(Db(), rec);
}

}  // namespace
