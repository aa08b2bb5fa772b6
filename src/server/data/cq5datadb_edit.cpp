// CQ5DataDB::Count: the number of rows matching a statement's conditions.
#include "data/cq5datadb.h"

#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "data/cq5number.h"
#include "data/q5comdb.h"
#include "data/q5data_db.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5datadb_edit";
const int kLineBuild = 417;

}  // namespace

int CQ5DataDB::Count(const char* column, const char* firstParam) {
    std::optional<std::string> text;
    try {
        DataItemList entry;
        // An empty or null column falls back to "id", so Count("kind", p) selects count(kind) and
        // Count(nullptr, p) selects count(id).
        entry.Append(std::string("count(") + (column && *column ? column : "id") + ")", "", kCondEscaped);
        text = q5sqlMakeSelect(table.Get(), &entry, &gtList, &ltList, &eqList, &neList, &likeList,
                               &inList, &existsList, &groupByList, nullptr, false);
    } catch (const std::bad_alloc&) {
        // Running out of memory ends in the same state as a builder that returned no text, so both
        // cases give kTextTooLong.
        text.reset();
    }
    if (!text) {
        comErrLog("[%s:%d]", kUnit, kLineBuild);
        return objcode::kTextTooLong;
    }
    sqlText = std::move(*text);

    // firstParam is handed on untouched for the execution; only the text is built here, and it
    // stays in sqlText afterwards.
    int r = comDBExecute(sqlText.c_str(), firstParam, nullptr, 0);
    if (r != 0) {
        comExecSqlFailed(r, sqlText.c_str());
        return r;
    }
    CQ5Int count;
    count.SetByteLimit(kCountByteLimit);
    r = FetchField(nullptr, &count);
    if (r != 0) return r;
    // The count and the error codes share one return value, so a caller must test for the codes
    // before using the number.
    return atoi(count.Get());
}
