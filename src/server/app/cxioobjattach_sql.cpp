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

namespace {

const char kUnit[] = "cxioobjattach_sql";
const int kLineTable = 37;
const int kLineExec = 52;
const int kLineRead = 61;
const int kLineNumbersExec = 78;
const int kLineNumbersRead = 86;
const int kLineOwnerTable = 104;
const int kLineOwnerLock = 115;
const int kLineOwnerTableLock = 135;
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

int CXioObjAttach::SaveTicket(std::string* txid, std::string* order) {
    // Both in one round trip; the caller's transaction holds the record's
    // row, so the orders of the record's committed saves are their commit
    // order.
    int r =
        comDBExecute("SELECT txid_current()::text AS txid, nextval('tm_attach_save_seq')::text AS save_order",
                     nullptr, nullptr, 0);
    CQ5String id, number;
    if (r == 0) r = comDBGetItem("txid", &id);
    if (r == 0) r = comDBGetItem("save_order", &number);
    comDBFreeResult();
    if (r == 0 && (id.IsEmpty() || number.IsEmpty())) r = objcode::kNoRow;
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineTxid, r);
        return r;
    }
    *txid = id.Get();
    *order = number.Get();
    return 0;
}

int CXioObjAttach::LockOwnerRow(bool* found) {
    if (found) *found = false;
    if (!*GetId()) return 0;
    CQ5DataDB statement;
    int r = SetTable(&statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineOwnerTable, r);
        return r;
    }
    // The table and the key column are the record class's own texts; the id
    // goes as $1.
    std::string sql = std::string("SELECT 1 AS locked FROM ") + statement.table.Get() + " WHERE " +
                      GetKeyColumn() + "=$1 FOR UPDATE";
    r = comDBExecute(sql.c_str(), GetId(), nullptr, 0);
    const bool row = r == 0 && comDBCheckResult() == 0;
    comDBFreeResult();
    if (r == objcode::kNoRow) return 0;  // no row to hold: nothing to serialise with
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineOwnerLock, r);
    if (found) *found = row;
    return r;
}

int CXioObjAttach::LockOwnerTable() {
    CQ5DataDB statement;
    int r = SetTable(&statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineOwnerTable, r);
        return r;
    }
    // The table is the record class's own text. EXCLUSIVE waits for every
    // transaction that writes or locks a row of it, and holds off the next
    // ones: an insert of the record, and the row lock a save takes.
    std::string sql = std::string("LOCK TABLE ") + statement.table.Get() + " IN EXCLUSIVE MODE";
    r = comDBExecute(sql.c_str(), nullptr, nullptr, 0);
    comDBFreeResult();
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineOwnerTableLock, r);
    return r;
}

int CXioObjAttach::TransactionStatus(const std::string& txid, std::string* out) {
    // Never an error inside the caller's transaction: an id the server would
    // not read as one is not sent, and one this cluster has not reached yet
    // (a marker from another or a restored cluster) is not given to
    // txid_status, which would fail on it.
    out->clear();
    if (!q5attachIsTransactionId(txid)) return 0;
    const char sql[] =
        "SELECT CASE WHEN $1::bigint < txid_snapshot_xmax(txid_current_snapshot())"
        " THEN coalesce(txid_status($1::bigint), '') ELSE 'future' END AS status";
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
