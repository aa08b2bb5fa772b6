// The recount's two statements: the page of room ids and the per-room UPDATE.
#include <cstdio>

#include "batch/chatbattallyroom.h"
#include "data/cq5datadb.h"
#include "data/cxiolcstring.h"
#include "data/q5comdb.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatBatTallyroom_sql";
const int kSqlSize = 1024;

// The room id is the one parameter, $1, in all six places that compare with it.
const char kUpdateTotalSize[] =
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

static_assert(sizeof kUpdateTotalSize <= kSqlSize, "the UPDATE must fit its statement buffer");

}  // namespace

ChatBatTallyroom::Page ChatBatTallyroom::SelectChatIds(int offset) {
    Page page;
    char sql[kSqlSize];
    snprintf(sql, sizeof sql, "SELECT %s FROM %s ORDER BY %s LIMIT 100 OFFSET %d", "id", "TM_CHAT", "id", offset);
    int r = comExecSql(sql, nullptr, nullptr, 0);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, 40, r);
        page.code = r;
        return page;
    }
    CQ5DataDB stmt;
    CXioLCString id;
    for (;;) {
        r = stmt.GetItem("id", &id);
        if (r != 0) break;
        page.ids.emplace_back(id.Get());
        stmt.NextRow();  // a failed move is logged there; the next read tells
    }
    if (r == -110) return page;
    comErrLog("[%s:%d] ret[%d]", kUnit, 48, r);
    page.code = r;
    return page;
}

int ChatBatTallyroom::UpdateChatTotalSize(const char* roomId) {
    if (!roomId || !*roomId) {
        comErrLog("[%s:%d]", kUnit, 71);
        return -99;
    }
    int r = comExecSql(kUpdateTotalSize, roomId, nullptr, 0);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, 105, r);
        return r;
    }
    return 0;
}
