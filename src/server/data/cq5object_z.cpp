// CQ5Object: the load/save protocol of the record base (times, keys, SELECT,
// insert, update, delete and dependent records).
//
// Reports under "cq5object_z"; the failed update-or-insert of a dependent
// record is a line of the statement sets' unit "cq5dbdataio", and a failed
// SELECT is reported by comExecSqlFailed under "cq5datadb".
#include "data/cq5object.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"
#include "util/comtime.h"

namespace {

const char kUnit[] = "cq5object_z";
const int kLineReadTimes = 90;
const int kLineBuildSelect = 402;
const int kLineExecSelect = 423;
const int kLineSaveSetField = 635;
const int kLineSaveRecord = 661;
const int kLineKeyPrefix = 700;
const int kLineKeyBind = 709;
const int kLineUnsupported = 742;
const int kLineOrder = 777;
const int kLineInsertNumeric = 813;
const int kLineInsert = 820;
const int kLineUpdateNumeric = 856;
const int kLineUpdateSetId = 864;
const int kLineUpdateBegin = 875;
const int kLineUpdateWrite = 886;
const int kLineDeleteSetId = 923;
const int kLineDeleteBegin = 934;
const int kLineDeleteWrite = 945;
const int kLineValidate = 964;
const int kLineBindColumns = 972;
const int kLineBindTimes = 979;
const int kLineReadKey = 1026;

const char kAsc[] = "asc";
const char kDesc[] = "desc";

// The record's statement index belongs to the set of one call.
struct IndexReset {
    // The destructor runs on whichever return is taken, so the index is back at -1 even after a
    // failed step. Where the guard is declared before the CQ5DataIO, it fires after that object is
    // gone.
    CQ5Object* record;
    ~IndexReset() { record->SetStatementIndex(-1); }
};

}  // namespace

// Fills only the side that is null or empty and keeps a time that is already set. The arguments
// are copied into strings first because BindTimes passes the record's own buffers, which CopyTime
// then writes to.
void CQ5Object::SetTimes(const char* created, const char* updated) {
    std::string c = created ? created : "";
    std::string u = updated ? updated : "";
    // One clock reading serves both sides, so a record with neither time set gets the same stamp
    // in both.
    if (c.empty() || u.empty()) {
        char now[kComStampSize];
        comGetDateTime(now, false);
        if (c.empty()) c = now;
        if (u.empty()) u = now;
    }
    CopyTime(created_time_, c.c_str());
    CopyTime(updated_time_, u.c_str());
}

// Completes the times before binding, so a blank one goes out as the current time. The
// created_time column is bound only when BindsCreatedTime agrees, while updated_time is bound in
// either case.
int CQ5Object::BindTimes(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    SetTimes(created_time_, updated_time_);
    if (BindsCreatedTime(statement)) {
        int r = statement->SetItem("created_time", created_time_);
        if (r != 0) return r;
    }
    return statement->SetItem("updated_time", updated_time_);
}

int CQ5Object::ReadTimes(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    CQ5String value;
    // A failed read of created_time ends the method only for codes that EndsRead picks out. With
    // other codes created_time_ stays as it was and updated_time is still tried.
    int r = statement->GetItem("created_time", &value);
    if (r == 0) {
        CopyTime(created_time_, value.Get());
    } else if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineReadTimes, r);
        return r;
    }
    CQ5String updated;
    // A failure here is not reported: updated_time_ keeps its value and the method still returns
    // 0.
    if (statement->GetItem("updated_time", &updated) == 0) CopyTime(updated_time_, updated.Get());
    return 0;
}

int CQ5Object::ExecSelect(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // Building must come first, since both ways of running the statement below take their text
    // from sqlText.
    int r = statement->BuildSelect(nullptr, false);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]errno[%d]", kUnit, kLineBuildSelect, r, errno);
        return r;
    }
    // A null or empty parameter means a statement without parameters. That path runs comDBExecute
    // and hands a failure to comExecSqlFailed together with the SQL text.
    const char* param = GetSelectParam(statement);
    if (param && *param) {
        r = comExecSql(statement->sqlText.c_str(), param, nullptr, 0);
    } else {
        r = comDBExecute(statement->sqlText.c_str(), nullptr, nullptr, 0);
        if (r != 0) comExecSqlFailed(r, statement->sqlText.c_str());
    }
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineExecSelect, r);
    return r;
}

int CQ5Object::ReadKey(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = statement->GetValue(&id_, keyColumn_);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineReadKey, r);
    return r;
}

// Binds the key column together with a prefix. The buffer starts as the decimal text of the
// statement's kind, so if GetKeyPrefix leaves it alone, kind 3 gives the prefix "3".
int CQ5Object::BindKey(CQ5DataDB* statement, const CQ5Id* idValue) {
    if (!statement) return objcode::kMissing;
    char prefix[kKeyPrefixSize];
    snprintf(prefix, sizeof prefix, "%d", statement->kind);
    int r = GetKeyPrefix(prefix);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineKeyPrefix, r);
        return r;
    }
    // GetKeyPrefix may have written to the buffer, so the last byte is forced to zero before it is
    // used as a string.
    prefix[kKeyPrefixSize - 1] = '\0';
    // A null idValue selects the record's own id_.
    r = statement->SetKeyQualified(keyColumn_, idValue ? idValue : &id_, prefix);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineKeyBind, r);
    return r;
}

// Validation comes before the first bind, then the columns, then the times. The first failure
// stops the sequence, and binds already made are not undone here.
int CQ5Object::BindAll(CQ5DataDB* statement) {
    int r = ValidateForWrite(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineValidate, r);
        return r;
    }
    r = BindColumns(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineBindColumns, r);
        return r;
    }
    r = BindTimes(statement);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineBindTimes, r);
    return r;
}

int CQ5Object::RejectUnsupported() {
    comErrLog("[%s:%d]", kUnit, kLineUnsupported);
    return objcode::kUnsupported;
}

// Null or empty means "asc". The comparison is exact, so "DESC" is refused with kBadOrder and
// order_ keeps its earlier value.
int CQ5Object::SetOrder(const char* direction) {
    if (!direction || !*direction) direction = kAsc;
    if (strcmp(direction, kAsc) != 0 && strcmp(direction, kDesc) != 0) {
        comErrLog("[%s:%d]order[%s]", kUnit, kLineOrder, direction);
        return objcode::kBadOrder;
    }
    snprintf(order_, sizeof order_, "%s", direction);
    return 0;
}

// Clear runs before the read begins, so a failed load does not bring back what it removed.
// Failures are passed on without a line from this unit.
int CQ5Object::Load() {
    IndexReset reset{this};
    Clear();
    CQ5DataIO io;
    int r = io.BeginRead(this);
    if (r != 0) return r;
    return io.ReadOne(this);
}

int CQ5Object::InsertNew() {
    IndexReset reset{this};
    // An id of width 0 is refused before any statement set is created.
    if (id_.GetWidth() == 0) {
        comErrLog("[%s:%d]", kUnit, kLineInsertNumeric);
        return objcode::kMissing;
    }
    CQ5DataIO io;
    int r = io.InsertWithNewKey(this);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineInsert, r);
    return r;
}

// The width test looks at id_ as it is before idText is applied. SetId must then precede
// BeginUpdate, because that call and UpdateWithId both take the id from id_.
int CQ5Object::Update(const char* idText) {
    IndexReset reset{this};
    if (id_.GetWidth() == 0) {
        comErrLog("[%s:%d]", kUnit, kLineUpdateNumeric);
        return objcode::kMissing;
    }
    int r = SetId(idText);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineUpdateSetId, r);
        return r;
    }
    CQ5DataIO io;
    r = io.BeginUpdate(this, &id_);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineUpdateBegin, r);
        return r;
    }
    r = io.UpdateWithId(this, &id_);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineUpdateWrite, r);
    return r;
}

int CQ5Object::Delete(const char* idText) {
    IndexReset reset{this};
    int r = SetId(idText);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineDeleteSetId, r);
        return r;
    }
    CQ5DataIO io;
    // Deleting starts with the same BeginUpdate call as Update, and the two calls must use one
    // CQ5DataIO.
    r = io.BeginUpdate(this, &id_);
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, kLineDeleteBegin, r);
        return r;
    }
    r = io.Delete(this, &id_);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineDeleteWrite, r);
    return r;
}

// Saves the records in array order and stops at the first failure. With three records and a
// failure in the second, the first has been saved, the third is untouched, and nothing is rolled
// back here. A count below 1 succeeds even when records is null.
int CQ5Object::SaveRecords(void* /*reserved*/, int count, CQ5Object* const* records, bool insertOnly) {
    if (count < 1) return 0;
    if (!records) return objcode::kMissing;
    // One statement set serves the whole loop, while the guard inside the loop resets each
    // record's index as soon as its turn ends.
    CQ5DataIO io;
    for (int i = 0; i < count; ++i) {
        CQ5Object* rec = records[i];
        if (!rec) return objcode::kMissing;
        IndexReset reset{rec};
        // Dependent records carry the owner's id in their "id" column.
        int r = rec->SetField("id", GetId());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]key[%s]", kUnit, kLineSaveSetField, r, GetId());
            return r;
        }
        if (insertOnly) {
            r = io.InsertSimple(rec);
        } else {
            r = io.ChangeOrInsert(rec);
        }
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineSaveRecord, r);
            return r;
        }
    }
    return 0;
}
