// The recount's two statements: the page of room ids and the per-room UPDATE,
// which goes to the server a page at a time.
#include "batch/chatbattallyroom.h"

#include <cstdio>

#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "data/cq5datadb.h"
#include "data/cxiolcstring.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

using batchunit::kChatBatTallyroomSql;

const int kLineSelect = 40;
const int kLineSelectRead = 48;
const int kLineUpdateNoId = 71;
const int kLineUpdate = 105;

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

ChatBatTallyroom::Page ChatBatTallyroom::SelectChatIds(const char* afterId) {
    Page page;
    char sql[kSqlSize];
    // The first page has no condition, so that an empty id still comes
    // first and stops the run; every later one walks the key from the last
    // id read, which costs the same on any page.
    if (afterId) {
        snprintf(sql, sizeof sql, "SELECT %s FROM %s WHERE %s > $1 ORDER BY %s LIMIT 100", "id", "TM_CHAT", "id",
                 "id");
    } else {
        snprintf(sql, sizeof sql, "SELECT %s FROM %s ORDER BY %s LIMIT 100", "id", "TM_CHAT", "id");
    }
    int r = comExecSql(sql, afterId, nullptr, 0);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kChatBatTallyroomSql, kLineSelect, r);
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
    if (r == objcode::kNoRow) return page;  // past the last row: the page is whole
    comErrLog("[%s:%d] ret[%d]", kChatBatTallyroomSql, kLineSelectRead, r);
    page.code = r;
    return page;
}

int ChatBatTallyroom::UpdateChatTotalSize(const char* roomId) {
    if (!roomId || !*roomId) {
        comErrLog("[%s:%d]", kChatBatTallyroomSql, kLineUpdateNoId);
        return batchcode::kMissing;
    }
    int r = comExecSql(kUpdateTotalSize, roomId, nullptr, 0);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kChatBatTallyroomSql, kLineUpdate, r);
        return r;
    }
    return 0;
}

int ChatBatTallyroom::UpdateChatTotalSizes(const std::vector<std::string>& ids, size_t* failedAt) {
    // The rooms before an empty id go together; the empty id then fails as
    // UpdateChatTotalSize fails it.
    size_t usable = 0;
    while (usable < ids.size() && !ids[usable].empty()) ++usable;
    if (usable > 0) {
        std::vector<const char*> params;
        params.reserve(usable);
        for (size_t i = 0; i < usable; ++i) params.push_back(ids[i].c_str());
        int at = 0;
        int r = comExecSqlEach(kUpdateTotalSize, params.data(), 1, static_cast<int>(usable), &at);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kChatBatTallyroomSql, kLineUpdate, r);
            *failedAt = static_cast<size_t>(at);
            return r;
        }
    }
    *failedAt = usable;
    if (usable == ids.size()) return 0;
    return UpdateChatTotalSize("");
}
