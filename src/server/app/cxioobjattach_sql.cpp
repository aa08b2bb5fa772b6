// CXioObjAttach: the sum of the record's attachment sizes. Reports under
// "cxioobjattach_sql".
#include "app/cxioobjattach.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "data/cq5datadb.h"
#include "data/cq5string.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"
#include "yubcom/cq5attach.h"

namespace {

const char kUnit[] = "cxioobjattach_sql";
const int kLineTable = 37;
const int kLineExec = 52;
const int kLineRead = 61;
const int kLineNumbersExec = 78;
const int kLineNumbersRead = 86;
const int kLineWritersExec = 104;
const int kLineWritersRead = 115;
const int kLineTxid = 128;
const int kLineTxidStatus = 141;

}  // namespace

double CXioObjAttach::SumFileSize() {
    CQ5DataDB statement;
    int r = SetAttachTable(&statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineTable, r);
        return r;
    }
    // The table is the record class's own text; the id goes as $1.
    std::string sql = std::string("SELECT SUM(file_size) AS file_size FROM ") + statement.table.Get() + " WHERE id=$1";
    r = comDBExecute(sql.c_str(), GetId(), nullptr, 0);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineExec, r);
        return r;
    }
    CQ5String sum;
    r = comDBGetItem("file_size", &sum);
    comDBFreeResult();
    if (r == objcode::kNoRow) return 0;
    if (r != 0) {
        comErrLog("[%s][%d][%d][%s]", kUnit, kLineRead, r, sql.c_str());
        return r;
    }
    return strtod(sum.Get(), nullptr);  // an empty sum (no rows) reads as 0
}

int CXioObjAttach::StoredNumbers(std::vector<int>* out) {
    out->clear();
    if (!*GetId()) return 0;  // a new record has no rows yet
    CQ5DataDB statement;
    int r = SetAttachTable(&statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineTable, r);
        return r;
    }
    // The table and the key column are the record class's own texts; the id
    // goes as $1.
    std::string sql = std::string("SELECT sid_attach FROM ") + statement.table.Get() + " WHERE " + GetKeyColumn() +
                      "=$1";
    r = comDBExecute(sql.c_str(), GetId(), nullptr, 0);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineNumbersExec, r);
        return r;
    }
    for (r = comDBCheckResult(); r == 0;) {
        CQ5String number;
        r = comDBGetItem("sid_attach", &number);
        if (r != 0) break;
        out->push_back(atoi(number.Get()));
        r = comDBNext();
        if (r == 0) r = comDBCheckResult();
    }
    comDBFreeResult();
    if (r == objcode::kNoRow) return 0;
    comErrLog("[%s][%d][%d][%s]", kUnit, kLineNumbersRead, r, sql.c_str());
    return r;
}

int q5attachReadRows(const std::string& table, const std::string& keyColumn, const std::string& id,
                     std::vector<CQ5AttachRow>* out) {
    out->clear();
    if (id.empty()) return 0;  // a new record has no rows yet
    if (table.empty() || keyColumn.empty()) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineTable, objcode::kNoTable);
        return objcode::kNoTable;
    }
    // The table and the key column are the record class's own texts; the id
    // goes as $1.
    std::string sql = "SELECT sid_attach, xmin::text AS writer, physical_name FROM " + table + " WHERE " +
                      keyColumn + "=$1";
    int r = comDBExecute(sql.c_str(), id.c_str(), nullptr, 0);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineWritersExec, r);
        return r;
    }
    for (r = comDBCheckResult(); r == 0;) {
        CQ5String number, writer, physical;
        r = comDBGetItem("sid_attach", &number);
        if (r == 0) r = comDBGetItem("writer", &writer);
        if (r == 0) r = comDBGetItem("physical_name", &physical);
        if (r != 0) break;
        out->push_back({atoi(number.Get()), writer.Get(), physical.Get()});
        r = comDBNext();
        if (r == 0) r = comDBCheckResult();
    }
    comDBFreeResult();
    if (r == objcode::kNoRow) return 0;
    comErrLog("[%s][%d][%d][%s]", kUnit, kLineWritersRead, r, sql.c_str());
    return r;
}

CQ5AttachRowReader CXioObjAttach::RowReader() {
    CQ5DataDB statement;
    std::string table = SetAttachTable(&statement) == 0 ? statement.table.Get() : "";
    std::string key = GetKeyColumn(), id = GetId();
    return [table, key, id](std::vector<CQ5AttachRow>* out) { return q5attachReadRows(table, key, id, out); };
}

int CXioObjAttach::TransactionId(std::string* out) {
    int r = comDBExecute("SELECT txid_current()::text AS txid", nullptr, nullptr, 0);
    CQ5String value;
    if (r == 0) r = comDBGetItem("txid", &value);
    comDBFreeResult();
    if (r == 0 && value.IsEmpty()) r = objcode::kNoRow;
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineTxid, r);
        return r;
    }
    *out = value.Get();
    return 0;
}

int CXioObjAttach::TransactionStatus(const std::string& txid, std::string* out) {
    // Never an error inside the caller's transaction: an id the server would
    // not read as one is not sent, and one this cluster has not reached yet
    // (a marker from another cluster) reads as unknown.
    out->clear();
    if (!q5attachIsTransactionId(txid)) return 0;
    const char sql[] =
        "SELECT CASE WHEN $1::bigint < txid_snapshot_xmax(txid_current_snapshot())"
        " THEN txid_status($1::bigint) END AS status";
    int r = comDBExecute(sql, txid.c_str(), nullptr, 0);
    CQ5String value;
    if (r == 0) r = comDBGetItem("status", &value);
    comDBFreeResult();
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineTxidStatus, r);
        return r;
    }
    *out = value.Get();
    return 0;
}
