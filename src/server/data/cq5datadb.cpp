// CQ5DataDB: construction, item setting, row stepping, the statement texts
// and comExecSql.
#include "data/cq5datadb.h"

#include <new>
#include <optional>
#include <string>

#include "data/q5comdb.h"
#include "data/q5data_db.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5datadb";
const int kLineNextRow = 100;
// Both execute functions log through comExecSqlFailed, so this number does not tell which of them
// ran the statement.
const int kLineExec = 315;

}  // namespace

CQ5DataDB::CQ5DataDB() = default;

// Only the members added by this class are handled here; the base destructor then frees the rows
// and common lists.
CQ5DataDB::~CQ5DataDB() {
    sqlText.clear();
    inList.Clear();
    existsList.Clear();
    groupByList.Clear();
}

int CQ5DataDB::SetItem(const char* name, const char* value, bool /*emptyIsNull*/,
                       const char* /*position*/, bool /*positionByName*/) {
    std::string text;
    try {
        for (const char* p = value ? value : ""; *p; ++p) {
            // "a\r\nb" is stored as "a\nb", and a value of nothing but CRs becomes an empty item.
            if (*p != '\r') text += *p;
        }
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    // The base version is named explicitly, since a plain call would recurse. The base setters
    // such as SetItemRaw and SetItemFrom arrive here through the virtual call.
    return CQ5Data::SetItem(name, text.c_str(), false, nullptr, false);
}

// First and Next step through rows here, while in CQ5Data they step through the items of one row.
// This one reports 0 even when there are no rows.
int CQ5DataDB::First() {
    Rewind();
    return 0;
}

int CQ5DataDB::Next() { return NextRow(); }

// FreeRows reaches this override through the virtual call, so it empties these three lists as
// well.
int CQ5DataDB::ClearConditions() {
    CQ5Data::ClearConditions();
    inList.Clear();
    existsList.Clear();
    groupByList.Clear();
    return 0;
}

bool CQ5DataDB::HasConditions() const {
    // Select columns, ORDER BY and GROUP BY are left out because they do not restrict which rows a
    // statement touches.
    return !(gtList.IsEmpty() && ltList.IsEmpty() && eqList.IsEmpty() && neList.IsEmpty() &&
             likeList.IsEmpty() && inList.IsEmpty() && existsList.IsEmpty());
}

int CQ5DataDB::FirstRow() {
    Rewind();
    return 0;
}

int CQ5DataDB::NextRow() {
    // This advances the connection's result, not the in-memory rows that Rewind works on.
    int r = comDBNext();
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineNextRow, r);
    return r;
}

int CQ5DataDB::FetchNext() { return NextRow(); }

int CQ5DataDB::BuildSelect(std::string* out, bool distinct) {
    std::optional<std::string> text =
        q5sqlMakeSelect(table.Get(), &selectList, &gtList, &ltList, &eqList, &neList, &likeList,
                        &inList, &existsList, &groupByList, &orderByList, distinct);
    // On failure the previous text in sqlText or *out is left as it was.
    if (!text) return objcode::kTextTooLong;
    (out ? *out : sqlText) = std::move(*text);
    return 0;
}

int CQ5DataDB::BuildSelectForUpdate(std::string* out) {
    if (table.IsEmpty()) return objcode::kTextTooLong;
    // PostgreSQL rejects FOR UPDATE together with GROUP BY or DISTINCT, so the group list is
    // passed as null and distinct as false, even if groupByList has entries.
    std::optional<std::string> text =
        q5sqlMakeSelect(table.Get(), &selectList, &gtList, &ltList, &eqList, &neList, &likeList,
                        &inList, &existsList, nullptr, &orderByList, false);
    if (!text) return objcode::kTextTooLong;
    try {
        (out ? *out : sqlText) = *text + " FOR UPDATE";
    } catch (const std::bad_alloc&) {
        return objcode::kTextTooLong;
    }
    return 0;
}

int CQ5DataDB::BuildDelete(std::string* out) {
    if (table.IsEmpty()) return objcode::kTextTooLong;
    std::optional<std::string> where =
        q5sqlMakeWhere(&gtList, &ltList, &eqList, &neList, &likeList, &inList, &existsList);
    if (!where) return objcode::kTextTooLong;
    try {
        std::string text = std::string("DELETE FROM ") + table.Get();
        // The condition text comes without its keyword: "id = 5" on table T gives "DELETE FROM T
        // WHERE id = 5". With no conditions the text deletes every row, so callers need
        // HasConditions and wholeTable to tell whether that is intended.
        if (!where->empty()) text += " WHERE " + *where;
        (out ? *out : sqlText) = std::move(text);
    } catch (const std::bad_alloc&) {
        return objcode::kTextTooLong;
    }
    return 0;
}

int comExecSql(const char* sql, const char* firstParam, const char* const* params, int paramCount) {
    int r = comDBExecute(sql, firstParam, params, paramCount);
    // The code is returned unchanged after logging. Parameter values are not part of the log line.
    if (r != 0) comExecSqlFailed(r, sql);
    return r;
}

int comExecSqlEach(const char* sql, const char* const* params, int paramCount, int count, int* failedAt) {
    int r = comDBExecuteEach(sql, params, paramCount, count, failedAt);
    // The log line does not say which execution failed; that is left to failedAt, which is handed
    // on to comDBExecuteEach.
    if (r != 0) comExecSqlFailed(r, sql);
    return r;
}

void comExecSqlFailed(int code, const char* sql) {
    // A null pointer must not reach the %s conversion, so it is replaced by an empty text.
    comErrLog("[%s:%d]ret[%d]sql[%s]", kUnit, kLineExec, code, sql ? sql : "");
}
