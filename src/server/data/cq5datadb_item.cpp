// CQ5DataDB: reading the current result row into value objects, and
// comSelectCount.
#include "data/cq5datadb.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "data/cq5date.h"
#include "data/cq5flag.h"
#include "data/cq5number.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5datadb_item";
const int kLineLCString = 100;
const int kLineInt = 141;
const int kLineDate = 182;
const int kLineId = 225;
const int kLineString = 268;
const int kLineCurrent = 306;
const int kLineFetchField = 343;
const int kLineCountTable = 384;
const int kLineCountMemory = 401;
const int kLineCountRead = 437;
// Each reading place has its own number here, so that a log entry names the overload or function
// that failed.
const int kLineValue = 534;
const size_t kCountSqlExtra = 1024;

// -110 (no row) and -111 (no such column) are ordinary answers of a read.
bool Quiet(int r) { return r == 0 || r == objcode::kNoRow || r == objcode::kNoColumn; }

}  // namespace

// All GetItem overloads and GetValue end here. They differ only in the line they report, so a
// change to the error handling affects them together.
int CQ5DataDB::ReadColumn(const char* name, CQ5String* value, int line) {
    int r = comDBGetItem(name, value);
    if (!Quiet(r)) comErrLog("[%s:%d]name[%s]ret[%d]", kUnit, line, name ? name : "", r);
    return r;
}

int CQ5DataDB::GetItem(const char* name, CXioLCString* value) { return ReadColumn(name, value, kLineLCString); }
int CQ5DataDB::GetItem(const char* name, CQ5Int* value) { return ReadColumn(name, value, kLineInt); }
int CQ5DataDB::GetItem(const char* name, CQ5DateStr* value) { return ReadColumn(name, value, kLineDate); }
int CQ5DataDB::GetItem(const char* name, CQ5Id* value) { return ReadColumn(name, value, kLineId); }
int CQ5DataDB::GetItem(const char* name, CQ5String* value) { return ReadColumn(name, value, kLineString); }

int CQ5DataDB::GetValue(CQ5String* value, const char* name) {
    // Only a null name means "id"; an empty name is passed on as it is.
    return ReadColumn(name ? name : "id", value, kLineValue);
}

int CQ5DataDB::GetCurrent(char* nameBuffer, CQ5String* value) {
    int r = comDBGetNextColumn(nameBuffer, value);
    if (!Quiet(r)) comErrLog("[%s:%d]ret[%d]", kUnit, kLineCurrent, r);
    return r;
}

// Performs the same read as GetCurrent but reports its own line, so a log shows which of the two
// callers failed.
int CQ5DataDB::FetchField(char* nameBuffer, CQ5String* value) {
    int r = comDBGetNextColumn(nameBuffer, value);
    if (!Quiet(r)) comErrLog("[%s:%d]ret[%d]", kUnit, kLineFetchField, r);
    return r;
}

// Counts without a CQ5DataDB object. The result is the count or an error code, so callers must
// tell the two apart.
int comSelectCount(const char* table, const char* where, const char* column) {
    if (!table || !*table) {
        comErrLog("[%s][%d]", kUnit, kLineCountTable);
        return objcode::kMissing;
    }
    if (!column || !*column) column = "id";
    std::string sql;
    try {
        size_t len = strlen(table) + strlen(column) + (where ? strlen(where) : 0) + kCountSqlExtra;
        sql.reserve(len);
        // The parts are joined as they stand. Table "t" with where "kind=1" and no column gives
        // "select count(id) from t where kind=1"; the caller leaves out the word "where" itself.
        sql = std::string("select count(") + column + ") from " + table;
        if (where && *where) sql += std::string(" where ") + where;
    } catch (const std::bad_alloc&) {
        comErrLog("[%s][%d]len[%d]errno[%d]", kUnit, kLineCountMemory,
                  static_cast<int>(strlen(table) + strlen(column) + kCountSqlExtra), ENOMEM);
        return objcode::kNoMemory;
    }
    int r = comExecSql(sql.c_str(), nullptr, nullptr, 0);
    if (r != 0) return r;
    CQ5Int count;
    count.SetByteLimit(CQ5DataDB::kCountByteLimit);
    r = comDBGetNextColumn(nullptr, &count);
    if (r == 0) {
        // One value is all that is wanted from this result, so it is released before returning.
        comDBFreeResult();
        return atoi(count.Get());
    }
    // No row and no such column go back to the caller without a log entry, as in the other reads.
    if (!Quiet(r)) comErrLog("[%s:%d]ret[%d]", kUnit, kLineCountRead, r);
    return r;
}
