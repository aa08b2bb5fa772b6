// CQ5DataIO: the statements of one operation, their preparation, row locks,
// execution and the reading of result rows into records.
//
// Reports under "cq5dbdataio"; ReadOne's missing connection is a line of the
// statement helpers' unit "Q5ComDB", and a failed statement is reported by
// comExecSqlFailed under "cq5datadb".
#include "data/cq5dbdataio.h"

#include <new>
#include <optional>
#include <string>

#include "data/cddbconnection.h"
#include "data/cq5object.h"
#include "data/q5comdb.h"
#include "data/q5data_db.h"
#include "data/q5objcodes.h"
#include "data/q5units.h"
#include "util/comerrlog.h"

namespace {

const char* const kUnit = q5unit::kDataIO;
const char* const kComDBUnit = q5unit::kComDB;

const int kLinePrepareNone = 242;
const int kLinePrepareTable = 250;
const int kLinePrepareWhere = 257;
const int kLineReadTable = 300;
const int kLineReadWhere = 308;
const int kLineInsertStart = 741;
const int kLineInsertPrepare = 749;
const int kLineUpdateSetId = 815;     // the key could not be set: nothing is locked
const int kLineUpdateStart = 821;
const int kLineUpdateNoKey = 828;     // empty key: no lock, no write
const int kLineUpdateBindKey = 835;   // BindKey failed: the statement is dropped
const int kLineUpdatePrepare = 842;
const int kLineUpdateBefore = 850;
const int kLineUpdateLock = 866;
const int kLineChangeStart = 964;
const int kLineChangePrepare = 972;
const int kLineChangeLock = 995;
const int kLineByKeyStart = 1099;
const int kLineByKeySelect = 1106;
const int kLineByKeyPrepare = 1115;
const int kLineByKeyBind = 1134;
const int kLineReadStart = 1202;
const int kLineReadSelect = 1212;
const int kLineReadPrepare = 1221;
const int kLineExecNoKey = 1290;      // UPDATE or DELETE by an empty key, or DELETE of every row, refused
const int kLineExecWholeTable = 1293;  // UPDATE without a condition refused
const int kLineKeyedExec = 1465;
const int kLineSidExec = 1546;
const int kLineWithIdSetId = 1634;
const int kLineWithIdBefore = 1660;
const int kLineWithIdBind = 1667;
const int kLineWithIdExec = 1685;
const int kLineUpdSetId = 1946;
const int kLineUpdBefore = 1953;
const int kLineUpdBind = 1960;
const int kLineUpdExec = 1975;
const int kLineDeleteExec = 2047;
const int kLineReadOneNoConn = 820;
const int kLineReadOneSelect = 2184;
const int kLineReadOneCheck = 2192;
const int kLineTargetRead = 2217;
const int kLineTargetAfter = 2223;
const int kLineRecordRead = 2244;
const int kLineRecordAfter = 2251;
const int kLineSimple = 2374;
const int kLineSimpleBind = 2430;
const int kLineSimpleExec = 2443;
const int kLineUoiBind = 2610;
const int kLineUoiInsertBind = 2634;
const int kLineUoiHook = 2690;
const int kLineUoiResult = 2696;
const int kLineChangeOrInsert = 2581;
const int kLineDeleteWhere = 2923;
const int kLineDeleteWhereWhole = 2909;

// Only these kinds lock rows and need a condition; selects and inserts pass both checks untouched.
bool IsChange(int kind) { return kind == kStmtUpdate || kind == kStmtDelete; }

// An UPDATE or DELETE without any condition would change every row of the
// table: only a statement whose record marked it so may run (-99 otherwise,
// with the reporting place's line).
int RefuseWholeTable(const CQ5DataDB* statement, int line) {
    if (!IsChange(statement->kind) || statement->HasConditions() || statement->wholeTable) return 0;
    comErrLog("[%s:%d] ret=[%d]", kUnit, line, objcode::kMissing);
    return objcode::kMissing;
}

// The id's text as a copy, so that a record's SetId may be handed its own id.
std::string IdText(const CQ5Id* id) { return id ? std::string(id->Get()) : std::string(); }

}  // namespace

CQ5DataIO::CQ5DataIO() = default;

CQ5DataIO::~CQ5DataIO() { FreeAll(); }

// The list owns the statements, so pointers obtained from StatementOf end here. Records keep their
// index until it is set again.
void CQ5DataIO::FreeAll() { statements_.clear(); }

int CQ5DataIO::AddStatement() {
    try {
        statements_.push_back(std::make_unique<CQ5DataDB>());
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    return 0;
}

// Finds the statement a record points to. A null record gives kMissing, a negative index
// kNoStatement, and an index past the end or to an emptied slot kBadIndex. The negative case is
// tested first because the later cast to size_t would turn it into a huge number.
CQ5DataDB* CQ5DataIO::StatementOf(const CQ5Object* record, int* code) const {
    int c = 0;
    CQ5DataDB* s = nullptr;
    if (!record) {
        c = objcode::kMissing;
    } else if (record->GetStatementIndex() < 0) {
        c = objcode::kNoStatement;
    } else if (record->GetStatementIndex() >= GetCount() ||
               !statements_[static_cast<size_t>(record->GetStatementIndex())]) {
        c = objcode::kBadIndex;
    } else {
        s = statements_[static_cast<size_t>(record->GetStatementIndex())].get();
    }
    if (code) *code = c;
    return s;
}

int CQ5DataIO::DropStatement(CQ5Object* record) {
    int code = 0;
    if (!StatementOf(record, &code)) {
        // Even when there is nothing to drop, the record is detached, so a stale index cannot meet
        // a later statement.
        if (record) record->SetStatementIndex(-1);
        return code;
    }
    size_t index = static_cast<size_t>(record->GetStatementIndex());
    // The slot is emptied but kept, because other records hold indexes behind it. With three
    // statements, dropping index 1 leaves index 2 valid; only the last slot is really removed.
    statements_[index].reset();
    if (index + 1 == statements_.size()) statements_.pop_back();
    record->SetStatementIndex(-1);
    return 0;
}

int CQ5DataIO::StartStatement(CQ5Object* record, int line) {
    if (!record) return objcode::kMissing;
    // The first statement starts from an empty list; later ones are appended behind those still in
    // use.
    if (!initialized_) {
        FreeAll();
        initialized_ = true;
    }
    // The index is taken before the append: with two statements present the record gets 2, the
    // place the new one will fill.
    record->SetStatementIndex(GetCount());
    int r = AddStatement();
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, line, r);
    return r;
}

int CQ5DataIO::PrepareStatement(CQ5Object* record, CQ5DataDB* statement, int kind) {
    // The result of an earlier statement is released before the record sets up a new one.
    comDBFreeResult();
    if (!statement || !record) {
        comErrLog("[%s:%d]", kUnit, kLinePrepareNone);
        return objcode::kMissing;
    }
    // The kind is set before SetTable and SetWhere, so those hooks can already tell which
    // operation they serve.
    statement->kind = kind;
    // The record's permission is copied into the statement because RefuseWholeTable later sees
    // only the statement.
    statement->wholeTable = record->WritesWholeTable();
    int r = record->SetTable(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLinePrepareTable, r);
        return r;
    }
    r = record->SetWhere(statement);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLinePrepareWhere, r);
    return r;
}

int CQ5DataIO::PrepareRead(CQ5Object* record, CQ5DataDB* statement) {
    comDBFreeResult();
    if (!statement || !record) {
        comErrLog("[%s:%d]", kUnit, kLinePrepareNone);
        return objcode::kMissing;
    }
    // A select needs no whole-table permission, so that mark is not set here, unlike in
    // PrepareStatement.
    statement->kind = kStmtSelect;
    int r = record->SetTable(statement);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineReadTable, r);
        return r;
    }
    r = record->SetWhere(statement);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineReadWhere, r);
    return r;
}

int CQ5DataIO::BeginRead(CQ5Object* record) {
    int r = StartStatement(record, kLineReadStart);
    if (r != 0) return r;
    CQ5DataDB* s = StatementOf(record);
    // Tells ReadOne not to fetch the key separately before reading the record's columns.
    s->readFlag = true;
    r = record->SelectColumns(s);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineReadSelect, r);
        // A failed start detaches the record, so a later call gets kNoStatement instead of a
        // half-prepared select.
        DropStatement(record);
        return r;
    }
    r = PrepareRead(record, s);
    if (r != 0) {
        DropStatement(record);
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineReadPrepare, r);
        return r;
    }
    // For a select this returns 0 without running anything; the select itself is run by ReadOne.
    return LockForChange(s);
}

int CQ5DataIO::BeginReadByKey(CQ5Object* record) {
    int r = StartStatement(record, kLineByKeyStart);
    if (r != 0) return r;
    CQ5DataDB* s = StatementOf(record);
    r = record->SelectColumns(s);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineByKeySelect, r);
        DropStatement(record);
        return r;
    }
    r = PrepareRead(record, s);
    if (r != 0) {
        DropStatement(record);
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineByKeyPrepare, r);
        return r;
    }
    // The key is added after the record's own conditions and comes from the id the record holds,
    // so the id must be set before this call.
    r = record->BindKey(s, &record->IdValue());
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineByKeyBind, r);
        return r;
    }
    return LockForChange(s);
}

int CQ5DataIO::BeginInsert(CQ5Object* record) {
    int r = StartStatement(record, kLineInsertStart);
    if (r != 0) return r;
    // Prepares the table and conditions only. Values are bound and the insert is run by a later
    // step, such as InsertWithId.
    r = PrepareStatement(record, StatementOf(record), kStmtInsert);
    if (r != 0) {
        DropStatement(record);
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineInsertPrepare, r);
    }
    return r;
}

int CQ5DataIO::BeginUpdate(CQ5Object* record, const CQ5Id* idValue) {
    if (!record) return objcode::kMissing;
    // The key must be the one asked for: a refused id would leave the
    // previous one in place and lock (and later change) another row.
    int r = record->SetId(IdText(idValue).c_str());
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineUpdateSetId, r);
        // The record may still point to an earlier statement. Detaching it keeps a following
        // UpdateWithId or Delete from running that one.
        record->SetStatementIndex(-1);
        return r;
    }
    // A null idValue arrives here as an empty text, so it is refused together with an empty id,
    // before any statement exists.
    if (record->IdValue().IsEmpty()) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineUpdateNoKey, objcode::kMissing);
        record->SetStatementIndex(-1);
        return objcode::kMissing;
    }
    r = StartStatement(record, kLineUpdateStart);
    if (r != 0) return r;
    CQ5DataDB* s = StatementOf(record);
    // Set ahead of PrepareStatement because BindKey runs first and receives the statement as an
    // update.
    s->kind = kStmtUpdate;
    r = record->BindKey(s, &record->IdValue());
    if (r != 0) {
        // A statement of kind 2 without its key must not stay behind.
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineUpdateBindKey, r);
        DropStatement(record);
        return r;
    }
    r = PrepareStatement(record, s, kStmtUpdate);
    if (r != 0) {
        DropStatement(record);
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineUpdatePrepare, r);
        return r;
    }
    // The hook runs before the lock, so conditions it adds also narrow the rows that are locked.
    r = record->BeforeUpdate(s);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineUpdateBefore, r);
        DropStatement(record);
        return r;
    }
    r = LockForChange(s);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineUpdateLock, r);
        DropStatement(record);
    }
    return r;
}

// Prepares a change without a key: the rows are those named by the record's own conditions.
// UpdateOrInsert or DeleteWhere then does the writing.
int CQ5DataIO::BeginChange(CQ5Object* record) {
    int r = StartStatement(record, kLineChangeStart);
    if (r != 0) return r;
    CQ5DataDB* s = StatementOf(record);
    r = PrepareStatement(record, s, kStmtUpdate);
    if (r != 0) {
        DropStatement(record);
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineChangePrepare, r);
        return r;
    }
    r = LockForChange(s);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineChangeLock, r);
        DropStatement(record);
    }
    return r;
}

int CQ5DataIO::LockForChange(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    if (!IsChange(statement->kind)) return 0;
    // Builds the locking select into sqlText from the table and conditions gathered so far, so it
    // must come after them. Such row locks last until the transaction ends, and the write belongs
    // in the same one.
    int r = statement->BuildSelectForUpdate();
    if (r != 0) return r;
    return comExecSql(statement->sqlText.c_str(), nullptr, nullptr, 0);
}

// Binds the key if one is given, builds the text for the statement's kind, runs it and tells
// afterRecord. It takes no lock itself; the Begin methods do that beforehand.
int CQ5DataIO::ExecStatement(CQ5DataDB* statement, const CQ5Id* keyValue, bool insert,
                             CQ5Object* afterRecord, CQ5Object* keyRecord) {
    if (!statement) return objcode::kMissing;
    if (insert) statement->kind = kStmtInsert;
    // Both are needed to bind a key. A caller passing null for either relies on conditions the
    // statement already has.
    if (keyValue && keyRecord) {
        // An empty key is refused only for updates and deletes. An insert may have one, as when
        // InsertWithId is called without an id.
        if (IsChange(statement->kind) && keyValue->IsEmpty()) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, kLineExecNoKey, objcode::kMissing);
            return objcode::kMissing;
        }
        int r = keyRecord->BindKey(statement, keyValue);
        if (r != 0) return r;
    }

    Q5SqlParams params;
    std::optional<std::string> text;
    // Only the items of row 0 are written. A statement without a row gives null, which the cases
    // below treat like an empty list.
    CQ5DataRow* row = statement->GetRow(0);
    const DataItemList* items = row ? &row->items : nullptr;
    switch (statement->kind) {
    case kStmtInsert:
        // An insert also takes columns from eqList, where conditions become values. A key set
        // there is enough for an insert without other items.
        if ((!items || items->IsEmpty()) && statement->eqList.IsEmpty()) return objcode::kNoRow;
        text = q5sqlMakeInsert(statement->table.Get(), items, &statement->eqList, params);
        if (!text) return objcode::kTextTooLong;
        break;
    case kStmtUpdate: {
        // An update with nothing to set gives kNoRow, the same code UpdateOrInsert takes as its
        // signal to insert.
        if (!items || items->IsEmpty()) return objcode::kNoRow;
        int refused = RefuseWholeTable(statement, kLineExecWholeTable);
        if (refused != 0) return refused;
        // The builder fills params to match the text it returns, so the two have to be executed
        // together.
        text = q5sqlMakeUpdate(statement->table.Get(), items, &statement->gtList, &statement->ltList,
                               &statement->eqList, &statement->neList, &statement->likeList,
                               &statement->inList, &statement->existsList, params);
        if (!text) return objcode::kTextTooLong;
        break;
    }
    case kStmtDelete: {
        // A record's DELETE names its rows: one without any condition (no
        // key given, and none from the record's conditions) would empty the
        // table. Emptying a table is DeleteAllInDb's, or DeleteWhere's for a
        // list that marks it as a whole-table write, never a record's DELETE.
        if (!statement->HasConditions()) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, kLineExecNoKey, objcode::kMissing);
            return objcode::kMissing;
        }
        std::string del;
        int r = statement->BuildDelete(&del);
        if (r != 0) return r;
        text = std::move(del);
        break;
    }
    default:
        // A select, or a kind that was not set, cannot be run here.
        return objcode::kMissing;
    }

    // For a delete params is still empty, since BuildDelete returns the text alone.
    int r = comDBExecute(text->c_str(), nullptr, params.data(), static_cast<int>(params.size()));
    if (r != 0) {
        comExecSqlFailed(r, text->c_str());
        return r;
    }
    // The hook runs only after a successful execution.
    if (afterRecord) afterRecord->OnExecuted(statement);
    return 0;
}

// Reads one row. The first call runs the select if no result is open; later calls find the open
// result and go straight to reading. The record owns the statement, and the values go into target
// when one is given.
int CQ5DataIO::ReadOne(CQ5Object* record, CQ5Object* target) {
    int r = 0;
    CQ5DataDB* s = StatementOf(record, &r);
    if (!s) return r;

    CdDBConnection* conn = comDBGetConnection();
    // A missing connection is only reported at this point; the code goes on to ExecSelect, whose
    // result decides what is returned.
    if (!conn) comErrLog("[%s:%d]", kComDBUnit, kLineReadOneNoConn);
    if (!conn || !conn->HasResult()) {
        // A select already marked as done is not run again, even when no result is open.
        if (!record->IsSelectDone()) {
            r = record->ExecSelect(s);
            if (r != 0) {
                comErrLog("[%s][%d][%d]", kUnit, kLineReadOneSelect, r);
                return r;
            }
            r = comDBCheckResult();
            // An empty result is an ordinary answer, so it is returned without a log entry.
            if (r == objcode::kNoRow) return r;
            if (r != 0) {
                comErrLog("[%s][%d][%d]", kUnit, kLineReadOneCheck, r);
                return r;
            }
        }
    }

    CQ5Object* into = target ? target : record;
    // When the flag is not set, the key is settled before the other columns are read. A record
    // with id 15 passes 15 to the target; one without an id has the key read from the row.
    if (!s->readFlag) {
        if (target) {
            // The key of the row, or the record's own when it has one.
            r = record->IdValue().IsEmpty() ? target->ReadKey(s)
                                            : target->SetId(IdText(&record->IdValue()).c_str());
            if (r != 0) return r;
        } else if (record->IdValue().IsEmpty()) {
            r = record->ReadKey(s);
            if (r != 0) return r;
        }
    }
    // A record that wants no columns is finished once its key is known.
    if (!into->IsReadColumns()) return 0;
    r = into->ReadFrom(s);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, target ? kLineTargetRead : kLineRecordRead, r);
        return r;
    }
    // Runs only after all columns were read without error, so the hook can rely on a filled
    // record.
    r = into->AfterRead(s);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, target ? kLineTargetAfter : kLineRecordAfter, r);
    return r;
}

int CQ5DataIO::InsertSimple(CQ5Object* record) {
    int r = BeginInsert(record);
    CQ5DataDB* s = nullptr;
    // The statement is looked up only after a successful start. Otherwise s stays null, the middle
    // part is skipped and the code from BeginInsert is reported at the end.
    if (r == 0) s = StatementOf(record, &r);
    if (s) {
        r = record->BindAll(s);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineSimpleBind, r);
        } else {
            // No key and no records are passed, so neither BindKey nor OnExecuted is called, and
            // there is no OnInserted either.
            r = ExecStatement(s, nullptr, false, nullptr, nullptr);
            if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineSimpleExec, r);
        }
    }
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineSimple, r);
    return r;
}

int CQ5DataIO::InsertWithId(CQ5Object* record, const char* idText) {
    int r = 0;
    CQ5DataDB* s = StatementOf(record, &r);
    if (!s) return r;
    std::string key = idText ? idText : "";
    // The text is copied first because idText may point into the record's own id. A null stays
    // null, so SetId can tell it from an empty text.
    r = record->SetId(idText ? key.c_str() : nullptr);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineWithIdSetId, r);
        return r;
    }
    // Comes before BindAll, so values the hook fills in are still bound into the insert.
    r = record->BeforeWrite(s);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineWithIdBefore, r);
        return r;
    }
    r = record->BindAll(s);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineWithIdBind, r);
        return r;
    }
    // The true flag forces the insert kind whatever the statement was prepared for, and the id
    // just set is bound as its key.
    r = ExecStatement(s, &record->IdValue(), true, record, record);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineWithIdExec, r);
        return r;
    }
    return record->OnInserted(s);
}

int CQ5DataIO::InsertKeyed(CQ5Object* listRecord, const CQ5Id* keyValue, const char* keyColumn) {
    int r = 0;
    CQ5DataDB* s = StatementOf(listRecord, &r);
    if (!s) return r;
    s->kind = kStmtInsert;
    r = listRecord->BindAll(s);
    if (r != 0) return r;
    // In an insert the key serves as a column value, not a condition: a text id goes into eqList,
    // which ExecStatement writes along with the items. A null keyValue is refused by SetKey.
    r = s->SetKey(keyColumn && *keyColumn ? keyColumn : "sid_assign", keyValue);
    if (r != 0) return r;
    r = ExecStatement(s, nullptr, false, nullptr, nullptr);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineKeyedExec, r);
    return r;
}

// Performs the write that BeginUpdate prepared and locked for. It keeps the statement's kind, so
// that must already be an update.
int CQ5DataIO::UpdateWithId(CQ5Object* record, const CQ5Id* idValue) {
    int r = 0;
    CQ5DataDB* s = StatementOf(record, &r);
    if (!s) return r;
    r = record->SetId(IdText(idValue).c_str());
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineUpdSetId, r);
        return r;
    }
    r = record->BeforeWrite(s);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineUpdBefore, r);
        return r;
    }
    r = record->BindAll(s);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineUpdBind, r);
        return r;
    }
    // The id is passed as the key, so an empty one is refused in ExecStatement before any text is
    // built.
    r = ExecStatement(s, &record->IdValue(), false, record, record);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineUpdExec, r);
        return r;
    }
    return record->OnUpdated(s);
}

int CQ5DataIO::UpdateOrInsert(CQ5Object* record) {
    int r = 0;
    CQ5DataDB* s = StatementOf(record, &r);
    if (!s) return r;
    r = record->BindAll(s);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineUoiBind, r);
        return r;
    }
    // No key is passed: the rows are those of the conditions the statement got when it was
    // prepared.
    r = ExecStatement(s, nullptr, false, nullptr, nullptr);
    if (r == 0) return record->OnUpdated(s);
    if (r != objcode::kNoRow) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineUoiResult, r);
        return r;
    }

    // No row matched: insert it through a statement of its own.
    std::unique_ptr<CQ5DataDB> insert;
    try {
        insert = std::make_unique<CQ5DataDB>();
    } catch (const std::bad_alloc&) {
        return objcode::kNoMemory;
    }
    // The record keeps its update statement; this one belongs to the function and is gone when it
    // returns, so hooks must not hold on to it.
    insert->kind = kStmtInsert;
    r = record->BindAll(insert.get());
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineUoiInsertBind, r);
        return r;
    }
    comDBFreeResult();
    int t = record->SetTable(insert.get());
    if (t != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLinePrepareTable, t);
    t = record->SetWhere(insert.get());
    if (t != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLinePrepareWhere, t);
    r = ExecStatement(insert.get(), nullptr, false, nullptr, nullptr);
    if (r != 0) return r;
    // OnUpdated is called after the insert too. A hook that needs to know which happened can look
    // at the statement's kind.
    r = record->OnUpdated(insert.get());
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineUoiHook, r);
        return r;
    }
    comErrLog("[%s:%d] ret=[%d]", kUnit, kLineUoiResult, 0);
    return 0;
}

int CQ5DataIO::ChangeOrInsert(CQ5Object* record) {
    // Locking comes first, so matching rows cannot be changed by others between the lock and the
    // update.
    int r = BeginChange(record);
    if (r != 0) return r;
    r = UpdateOrInsert(record);
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineChangeOrInsert, r);
    return r;
}

int CQ5DataIO::Delete(CQ5Object* record, const CQ5Id* keyValue) {
    int r = 0;
    CQ5DataDB* s = StatementOf(record, &r);
    if (!s) return r;
    // Turns the statement the record already has into a delete, keeping its table and conditions.
    s->kind = kStmtDelete;
    // With a null keyValue only the existing conditions name the rows, and ExecStatement refuses
    // when there are none.
    r = ExecStatement(s, keyValue, false, record, record);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineDeleteExec, r);
        return r;
    }
    return record->OnDeleted(s);
}

int CQ5DataIO::DeleteBySidAssign(CQ5Object* record, const CQ5Id* idValue, const CQ5Id* sidValue) {
    // Locks the row by its id before sid_assign is known to the statement.
    int r = BeginUpdate(record, idValue);
    if (r != 0) return r;
    CQ5DataDB* s = StatementOf(record, &r);
    if (!s) return r;
    // Narrows the delete: the condition on sid_assign is added to the one on the id, so a row with
    // that id but another sid_assign stays.
    r = s->SetKey("sid_assign", sidValue);
    if (r != 0) return r;
    s->kind = kStmtDelete;
    r = ExecStatement(s, nullptr, false, nullptr, nullptr);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineSidExec, r);
    return r;
}

int CQ5DataIO::DeleteWhere(CQ5Object* record) {
    // Prepared as an update so that the matching rows are locked; the kind changes to delete only
    // afterwards.
    int r = BeginChange(record);
    CQ5DataDB* s = nullptr;
    if (r == 0) s = StatementOf(record, &r);
    if (s) {
        s->kind = kStmtDelete;
        // Locking left its select in sqlText. Once cleared, a text found there after a failure can
        // only be the delete.
        s->sqlText.clear();
        r = record->SetTable(s);
        // Each step runs only if the one before succeeded. A delete without conditions goes on
        // only if PrepareStatement recorded the record's whole-table permission.
        if (r == 0) r = RefuseWholeTable(s, kLineDeleteWhereWhole);
        if (r == 0) r = s->BuildDelete();
        if (r == 0) r = comDBExecute(s->sqlText.c_str(), nullptr, nullptr, 0);
        // A refusal leaves the text empty, so only failures that have a statement to show are
        // reported as failed SQL.
        if (r != 0 && !s->sqlText.empty()) {
            comExecSqlFailed(r, s->sqlText.c_str());
        }
    }
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, kLineDeleteWhere, r);
    return r;
}

int CQ5DataIO::MarkUpdate(CQ5Object* record) {
    int r = 0;
    CQ5DataDB* s = StatementOf(record, &r);
    if (!s) return r;
    // Changes only what ExecStatement will build. No row is locked and no condition is added, so
    // both must have been seen to before.
    s->kind = kStmtUpdate;
    return 0;
}

int CQ5DataIO::MarkInsert(CQ5Object* record) {
    int r = 0;
    CQ5DataDB* s = StatementOf(record, &r);
    if (!s) return r;
    // Conditions already in eqList become column values once the statement is an insert.
    s->kind = kStmtInsert;
    return 0;
}
