// The suite's schema: the recount's UPDATE runs on it, sums every kind of
// storage of one room only, and reaches every table through an index.
#include <string>

#include <gtest/gtest.h>

#include "support/pgfixture.h"

namespace {

// The recount's statement for one room, the room id as $1.
const char kRecount[] =
    "UPDATE TM_CHAT SET total_size = ("
    "COALESCE((SELECT SUM(message_size) FROM TT_CHAT_MSG WHERE chat_id = $1), 0)"
    " + COALESCE((SELECT SUM(file_size) FROM TT_FILE WHERE chat_id = $1), 0)"
    " + COALESCE((SELECT SUM(file_size) FROM TT_TASK a JOIN TT_ATTACH_TASK b ON a.id = b.id"
    " WHERE chat_id = $1), 0)"
    " + COALESCE((SELECT SUM(file_size) FROM TT_SCHEDULE a JOIN TT_ATTACH_SCHEDULE b ON a.id = b.id"
    " WHERE chat_id = $1), 0)"
    " + COALESCE((SELECT SUM(file_size) FROM TT_CHAT_INFO a JOIN TT_ATTACH_CHATINFO b ON a.id = b.id"
    " WHERE chat_id = $1), 0)"
    ") WHERE id = $1";

class SchemaTest : public qvtest::PgTest {};

TEST_F(SchemaTest, RecountSumsOneRoomsStorage) {
    ASSERT_EQ(Db().Exec("INSERT INTO TM_CHAT (id) VALUES ('room1'), ('room2'), ('empty');"
                        "INSERT INTO TT_CHAT_MSG (id, chat_id, message_size) VALUES ('m1', 'room1', 1),"
                        " ('m2', 'room1', 2), ('m3', 'room2', 1000);"
                        "INSERT INTO TT_FILE (id, chat_id, file_size) VALUES ('f1', 'room1', 10);"
                        "INSERT INTO TT_TASK (id, chat_id) VALUES ('t1', 'room1'), ('t2', 'room2');"
                        "INSERT INTO TT_ATTACH_TASK (id, attach_no, file_size) VALUES ('t1', 1, 100),"
                        " ('t1', 2, 200), ('t2', 1, 5000);"
                        "INSERT INTO TT_SCHEDULE (id, chat_id) VALUES ('s1', 'room1');"
                        "INSERT INTO TT_ATTACH_SCHEDULE (id, attach_no, file_size) VALUES ('s1', 1, 1000);"
                        "INSERT INTO TT_CHAT_INFO (id, chat_id) VALUES ('i1', 'room1');"
                        "INSERT INTO TT_ATTACH_CHATINFO (id, attach_no, file_size) VALUES ('i1', 1, 10000000000);"
                        "PREPARE recount(varchar) AS " +
                        std::string(kRecount) +
                        ";"
                        "EXECUTE recount('room1'); EXECUTE recount('empty')"),
              "");
    EXPECT_EQ(Db().Query("SELECT total_size FROM TM_CHAT WHERE id = 'room1'"), "10000001313");
    EXPECT_EQ(Db().Query("SELECT total_size FROM TM_CHAT WHERE id = 'empty'"), "0");
    EXPECT_EQ(Db().Query("SELECT total_size FROM TM_CHAT WHERE id = 'room2'"), "0") << "not recounted";
    Db().Exec("DEALLOCATE recount");
}

TEST_F(SchemaTest, RecountReachesEveryTableThroughAnIndex) {
    // With sequential scans priced out, any table without a usable index
    // still shows a Seq Scan in the plan; with bitmap scans priced out too
    // (an empty table invites them), an index that carries what a sum needs
    // shows as an index-only scan.
    ASSERT_EQ(Db().Exec("SET enable_seqscan = off; SET enable_bitmapscan = off; PREPARE recount_plan(varchar) AS " + std::string(kRecount)),
              "");
    std::string error;
    ASSERT_EQ(Db().Exec("CREATE TEMP TABLE plan_lines (line text);"
                        "DO $$ DECLARE r record; BEGIN "
                        "FOR r IN EXECUTE 'EXPLAIN EXECUTE recount_plan(''room1'')' LOOP "
                        "INSERT INTO plan_lines VALUES (r.\"QUERY PLAN\"); END LOOP; END $$"),
              "");
    std::string plan = Db().Query("SELECT string_agg(line, E'\\n') FROM plan_lines", &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(plan.find("Seq Scan"), std::string::npos) << plan;
    // Each sum reads its rows from an index alone, never from the table.
    for (const char* index : {"tt_chat_msg_chat_id_size", "tt_file_chat_id_size", "tt_task_chat_id_id",
                              "tt_attach_task_id_size", "tt_schedule_chat_id_id", "tt_attach_schedule_id_size",
                              "tt_chat_info_chat_id_id", "tt_attach_chatinfo_id_size"}) {
        EXPECT_NE(plan.find(std::string("Index Only Scan using ") + index + " "), std::string::npos)
            << index << "\n" << plan;
    }
    EXPECT_NE(plan.find("tm_chat_pkey"), std::string::npos) << plan;
    Db().Exec("DEALLOCATE recount_plan; RESET enable_seqscan; RESET enable_bitmapscan; DROP TABLE plan_lines");
}

TEST_F(SchemaTest, SettingsRowHoldsEveryColumnOfTheSettingsRecords) {
    ASSERT_EQ(Db().Exec("INSERT INTO TM_SETTING (time_zone_id, language_id, DST_, pass_max_days, menu_color,"
                        " user_hidden_item, full_browser_path, help_url, allow_create_room_users,"
                        " limit_edit_message, total_size_limit, presence_refresh_time, assistant_use,"
                        " skind, updated_time)"
                        " VALUES ('JST', 'ja_JP', 0, 90, 'bl', 'photo,email,main_group,assign_group,gender,birthday',"
                        " repeat('u', 300), repeat('h', 300), 'e', 5, 99999, 10, '0', 'x', '20240101000000')"),
              "");
    EXPECT_EQ(Db().Query("SELECT count(*) FROM TM_SETTING"), "1");
    Db().Exec("DELETE FROM TM_SETTING");
}

}  // namespace
