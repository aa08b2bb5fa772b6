// The statement helpers on the global connection (q5comdb.h).
//
// Reports under "Q5ComDB"; the lines of a missing application object and of
// the auto-commit switch are the application object's, "CMSioObjApp_DB".
#include "data/q5comdb.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "data/cddbconnection.h"
#include "data/cq5string.h"
#include "data/q5appcontext.h"
#include "data/q5dbcodes.h"
#include "data/q5objcodes.h"
#include "data/q5units.h"
#include "data/q5valuecodes.h"
#include "util/comerrlog.h"

namespace {

const char* const kUnit = q5unit::kComDB;
const char* const kAppUnit = q5unit::kAppDB;

// Lines of the statement helpers' diagnostics, under kUnit.
const int kLineErrLogNoConnection = 481;
// Printed as [unit:number] to identify a message. The values are constants rather than source
// positions, so moving code leaves the logged numbers unchanged.
const int kLineOpenConnection = 178;
const int kLineOpenFailed = 192;
const int kLineSqlTraceRefused = 207;
const int kLineExecuteConnection = 1188;
const int kLineExecuteTimeoutSelect = 1223;
const int kLineExecuteNumericRange = 1238;
const int kLineExecuteNumberFormat = 1242;
const int kLineExecuteBadCharacter = 1246;
const int kLineExecuteBadXml = 1254;
const int kLineExecuteFailed = 1259;
const int kLineNextConnection = 1071;
const int kLineNextFailed = 1091;
const int kLineCheckConnection = 1128;
const int kLineCheckNotOpen = 1137;
const int kLineGetItemArgument = 859;
const int kLineGetItemConnection = 867;
const int kLineGetItemSet = 925;
const int kLineGetItemNoResult = 883;
const int kLineGetItemNoColumn = 902;
const int kLineGetItemFailed = 913;
const int kLineColumnConnection = 969;
const int kLineColumnNoResult = 977;
const int kLineColumnName = 990;
const int kLineColumnNameNoResult = 994;
const int kLineColumnSet = 1033;
const int kLineColumnValueNoResult = 1009;
const int kLineColumnValue = 1023;
const int kLineFreeConnection = 779;
const int kLineFreeFailed = 785;
const int kLineCommitConnection = 424;
const int kLineCommitFailed = 433;
const int kLineRollbackFailed = 386;
const int kLineLockConnection = 581;
const int kLineLockNoTable = 586;
const int kLineLockTimeout = 619;
const int kLineLockFailed = 631;
// Lines written under the application object's unit.
const int kLineNoApp = 140;
const int kLineAutoCommitNoConnection = 323;
const int kLineAutoCommitInTransaction = 329;

const int kErrLogDBBuffer = 8192;
const int kDbMessageLimit = 4095;
const int kLockSqlSize = 1024;
const int kColumnNameBuffer = 128;

const char kSqlTraceOn[] = "ALTER SESSION SET sql_trace=true";
const char kSqlTraceOff[] = "ALTER SESSION SET sql_trace=false";

bool SqlTraceOn(Q5AppContext* app) { return CdDBConnection::SqlTraceSwitchOn(app); }

// Logs the calling helper's own number when there is no connection, so the log tells which
// operation met it. A missing application object adds comDBGetConnection's line before it.
CdDBConnection* ConnectionOrLog(int line) {
    CdDBConnection* conn = comDBGetConnection();
    if (!conn) comErrLog("[%s:%d]", kUnit, line);
    return conn;
}

// comDBExecute's translation of the driver code c of the statement sql,
// with its diagnostic line where the code has one.
int TranslateExecuteCode(int c, const char* sql) {
    int line = 0;
    int result = 0;
    // The cases that return at once tell the caller by code alone; those that set line go on to
    // the log call below.
    switch (c) {
    case 0: return 0;
    // A statement that touched no row is not a plain success: the caller gets kNoRow and decides
    // whether that matters.
    case dbcode::kNoRowTouched: return objcode::kNoRow;
    case dbcode::kDuplicateKey: return objcode::kDuplicate;
    case dbcode::kStringTooLong: return q5code::kTooLong;
    case dbcode::kNullNotAllowed: return q5code::kRequired;
    case dbcode::kForeignKey: return dbcode::kDbForeignKey;
    case dbcode::kTimeoutChange: return dbcode::kDbTimeoutChange;
    case dbcode::kTimeoutSelect: line = kLineExecuteTimeoutSelect; result = dbcode::kDbTimeoutSelect; break;
    case dbcode::kNumericRange: line = kLineExecuteNumericRange; result = q5code::kTooManyDigits; break;
    case dbcode::kNumberFormat: line = kLineExecuteNumberFormat; result = dbcode::kNumberText; break;
    case dbcode::kBadCharacter: line = kLineExecuteBadCharacter; result = q5code::kBrokenUtf8; break;
    case dbcode::kBadXml: line = kLineExecuteBadXml; result = dbcode::kDbBadXml; break;
    default: line = kLineExecuteFailed; result = dbcode::kDbFailure; break;
    }
    comErrLogDB("[%s:%d]ret[%d]sql[%s]", kUnit, line, c, sql ? sql : "");
    return result;
}

}  // namespace

CdDBConnection* comDBGetConnection() {
    Q5AppContext* app = q5App();
    if (!app) {
        comErrLog("[%s:%d]", kAppUnit, kLineNoApp);
        return nullptr;
    }
    return app->GetDBConnection();
}

// Logs the message with the connection's status and error text as they stand now, so call it right
// after the failing operation, before another statement can replace them. Without a connection the
// line is still written, with kNoConnection and an empty message.
int comErrLogDB(const char* format, ...) {
    char text[kErrLogDBBuffer];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format ? format : "", ap);
    va_end(ap);
    int dberr = dbcode::kNoConnection;
    const char* dbmsg = "";
    CdDBConnection* conn = comDBGetConnection();
    if (conn) {
        dberr = conn->GetStatus();
        dbmsg = conn->GetErrorText() ? conn->GetErrorText() : "";
    } else {
        comErrLog("[%s:%d]", kUnit, kLineErrLogNoConnection);
    }
    // The finished text is passed as an argument, not as the format: SQL such as LIKE 'a%' would
    // otherwise be read as a conversion.
    return comErrLog("%s dberr=[%d] dbmsg=[%.*s]", text, dberr, kDbMessageLimit, dbmsg);
}

// Does nothing when the connection is already open, even if the arguments name another host or
// user. A failed open gives one of the two kDbOpen codes, whereas a refused trace switch closes
// the connection and gives the untranslated driver code.
int comDBOpen(const char* host, const char* dbname, const char* port, const char* user,
              const char* password) {
    if (!user || !*user) return objcode::kMissing;
    CdDBConnection* conn = ConnectionOrLog(kLineOpenConnection);
    if (!conn) return dbcode::kNoConnection;
    if (conn->IsOpen()) return 0;

    Q5AppContext* app = q5App();
    const char* trace = app ? app->GetConfigText("tracefname") : nullptr;
    conn->SetTraceFile(trace ? trace : "");
    const char* timeoutText = app ? app->GetConfigText("dbtimeout") : nullptr;
    // A missing or empty setting gives -1, the value the connection's own time-out fields start
    // with; text without a leading number gives 0.
    int timeout = (timeoutText && *timeoutText) ? atoi(timeoutText) : -1;

    int c = conn->Open(user, password, host, dbname, port, timeout);
    if (c != 0) {
        // The password is never part of the line.
        comErrLog("[%s:%d] iret=[%d] open=[%s:%s:%s:%s] db=[%d:%s]", kUnit, kLineOpenFailed, c, user,
                  host ? host : "", dbname ? dbname : "", port ? port : "", conn->GetStatus(),
                  conn->GetErrorText());
        return c == dbcode::kConnectRetriesFailed ? dbcode::kDbOpenRetriesFailed
                                                  : dbcode::kDbOpenFailed;
    }
    // SqlTraceOn is false for a null application object, so app can be used untested from here on.
    if (!SqlTraceOn(app)) return 0;

    // The trace switch belongs to another database product: a PostgreSQL
    // server rejects it, and the connection is closed again. The refusal is
    // reported with the server's text of it, before the switch-off below
    // puts its own refusal in the connection's error text.
    c = conn->Execute(kSqlTraceOn, nullptr, nullptr, nullptr, 0);
    if (c == 0) {
        comDBCommit();
        return 0;
    }
    comErrLogDB("[%s:%d]ret[%d]sql[%s]", kUnit, kLineSqlTraceRefused, c, kSqlTraceOn);
    CdDBConnection* again = app->GetDBConnection();
    if (!again) return c;
    if (SqlTraceOn(app) && again->Execute(kSqlTraceOff, nullptr, nullptr, nullptr, 0) == 0) {
        comDBCommit();
    }
    // Left open, the connection would make the next comDBOpen return 0 at its IsOpen test although
    // this call failed.
    again->Close();
    return c;
}

int comDBExecute(const char* sql, const char* firstParam, const char* const* params, int paramCount) {
    CdDBConnection* conn = ConnectionOrLog(kLineExecuteConnection);
    if (!conn) return dbcode::kNoConnection;
    return TranslateExecuteCode(conn->Execute(sql, firstParam, nullptr, params, paramCount), sql);
}

// The lists lie one after another in params, paramCount texts each. The first list that does not
// give 0 stops the run, and one that touched no row counts as such. Lists before it have been
// executed and are not undone here.
int comDBExecuteEach(const char* sql, const char* const* params, int paramCount, int count, int* failedAt) {
    int ignored = 0;
    if (!failedAt) failedAt = &ignored;
    *failedAt = 0;
    // Each statement is one that comDBExecute would run: the same line
    // when there is no connection, the same translation of its code.
    CdDBConnection* conn = ConnectionOrLog(kLineExecuteConnection);
    if (!conn) return dbcode::kNoConnection;
    return TranslateExecuteCode(conn->ExecuteEach(sql, params, paramCount, count, failedAt), sql);
}

int comDBNext() {
    CdDBConnection* conn = ConnectionOrLog(kLineNextConnection);
    if (!conn) return dbcode::kNoConnection;
    // Testing the end before the move gives kNoRow without a log line and leaves kDbRead for a
    // move that failed. Whether the new position holds a row is not tested here; comDBCheckResult
    // answers that.
    if (conn->IsEnd()) return objcode::kNoRow;
    int c = conn->NextRow();
    if (c != 0) {
        comErrLogDB("[%s:%d]ret[%d]", kUnit, kLineNextFailed, c);
        return dbcode::kDbRead;
    }
    return 0;
}

int comDBCheckResult() {
    CdDBConnection* conn = ConnectionOrLog(kLineCheckConnection);
    if (!conn) return dbcode::kNoConnection;
    if (!conn->IsOpen()) {
        comErrLog("[%s:%d]", kUnit, kLineCheckNotOpen);
        return dbcode::kDbNoResult;
    }
    return conn->IsEnd() ? objcode::kNoRow : 0;
}

int comDBGetItem(const char* name, CQ5String* value) {
    if (!name || !value) {
        comErrLog("[%s:%d]", kUnit, kLineGetItemArgument);
        return objcode::kMissing;
    }
    CdDBConnection* conn = ConnectionOrLog(kLineGetItemConnection);
    if (!conn) return dbcode::kNoConnection;
    std::unique_ptr<char[]> text;
    int c = conn->GetValueByName(text, name);
    if (c == 0) {
        // SQL NULL arrives as a null pointer and is stored as an empty text, so the caller cannot
        // tell the two apart.
        const char* t = text ? text.get() : "";
        int r = value->SetLen(t, static_cast<int>(strlen(t)));
        if (r != 0) comErrLog("[%s:%d]ret[%d]errno[%d]name[%s]", kUnit, kLineGetItemSet, r, errno, name);
        return r;
    }
    if (c == dbcode::kNotConnected) {
        comErrLog("[%s:%d][%s]", kUnit, kLineGetItemNoResult, name);
        return dbcode::kDbNoResult;
    }
    if (c == dbcode::kNoRowOrColumn) {
        // The driver has one code for a missing row and a missing column. IsEnd separates them: at
        // the end the row is missing, otherwise the column name is unknown.
        if (conn->IsOpen() && conn->HasResult()) return conn->IsEnd() ? objcode::kNoRow : objcode::kNoColumn;
        comErrLog("[%s:%d]", kUnit, kLineGetItemNoColumn);
        return dbcode::kDbNoResult;
    }
    comErrLogDB("[%s:%d] name[%s] ret[%d]", kUnit, kLineGetItemFailed, name, c);
    return dbcode::kDbRead;
}

// Reads column 0 of the current row and leaves the cursor where it is. Either output may be null;
// a given nameBuffer needs room for kColumnNameBuffer bytes and may already be filled when reading
// the value fails.
int comDBGetNextColumn(char* nameBuffer, CQ5String* value) {
    CdDBConnection* conn = ConnectionOrLog(kLineColumnConnection);
    if (!conn) return dbcode::kNoConnection;
    if (!conn->IsOpen() || !conn->HasResult()) {
        comErrLog("[%s:%d]", kUnit, kLineColumnNoResult);
        return dbcode::kDbNoResult;
    }
    if (conn->IsEnd()) return objcode::kNoRow;
    char name[kColumnNameBuffer];
    int c = conn->GetFieldName(name, sizeof name, 0);
    if (c != 0) {
        comErrLogDB("[%s:%d] cnt[%d] ret[%d]", kUnit, kLineColumnName, 0, c);
        if (conn->IsOpen()) return conn->IsEnd() ? objcode::kNoRow : objcode::kNoColumn;
        comErrLog("[%s:%d]", kUnit, kLineColumnNameNoResult);
        return dbcode::kDbNoResult;
    }
    if (nameBuffer) snprintf(nameBuffer, kColumnNameBuffer, "%s", name);
    std::unique_ptr<char[]> text;
    c = conn->GetValueByIndex(text, 0, nullptr);
    switch (c) {
    case 0: {
        if (!value) return 0;
        // Unlike in comDBGetItem, SQL NULL reaches the value as a null pointer, and the value's
        // class decides what becomes of it.
        int r = value->Set(text ? text.get() : nullptr);
        if (r != 0) comErrLog("[%s:%d]ret[%d]errno[%d]", kUnit, kLineColumnSet, r, errno);
        return r;
    }
    case dbcode::kNotConnected:
        comErrLog("[%s:%d][%d]", kUnit, kLineColumnValueNoResult, 0);
        return dbcode::kDbNoResult;
    case dbcode::kNoRowTouched: return objcode::kNoRow;
    case dbcode::kNoRowOrColumn: return objcode::kNoColumn;
    default:
        comErrLogDB("[%s:%d] cnt[%d] ret[%d]", kUnit, kLineColumnValue, 0, c);
        return dbcode::kDbRead;
    }
}

void comDBFreeResult() {
    CdDBConnection* conn = ConnectionOrLog(kLineFreeConnection);
    if (!conn) return;
    int c = conn->ClearResult();
    if (c != 0) comErrLogDB("[%s:%d]ret[%d]", kUnit, kLineFreeFailed, c);
}

int comDBCommit() {
    CdDBConnection* conn = ConnectionOrLog(kLineCommitConnection);
    if (!conn) return dbcode::kNoConnection;
    int c = conn->Commit();
    if (c == 0) return 0;
    comErrLogDB("[%s:%d]ret[%d]", kUnit, kLineCommitFailed, c);
    // kDbCommitFailed does not prove that the work is undone: a checked end hook that fails after
    // a successful COMMIT also makes Commit return non-zero.
    return c == dbcode::kCommitRolledBack ? dbcode::kDbCommitRolledBack : dbcode::kDbCommitFailed;
}

// A failed rollback is logged but not returned, so the caller's earlier error code stays the one
// to report.
void comDBRollback(int hookArgument) {
    CdDBConnection* conn = comDBGetConnection();
    if (!conn) return;
    int c = conn->Rollback(hookArgument);
    if (c != 0) comErrLogDB("[%s:%d]ret[%d]", kUnit, kLineRollbackFailed, c);
}

// PostgreSQL holds this lock until the transaction ends, and plain reads of the table go on
// meanwhile. The two time-out codes let a caller tell a long wait from other failures.
int comDBLockTable(const char* table) {
    CdDBConnection* conn = ConnectionOrLog(kLineLockConnection);
    if (!conn) return dbcode::kNoConnection;
    if (!table) {
        comErrLog("[%s:%d]", kUnit, kLineLockNoTable);
        return objcode::kMissing;
    }
    char sql[kLockSqlSize];
    // A table name cannot be bound as $1, so it enters the text as given and must already be a
    // valid SQL name.
    snprintf(sql, sizeof sql, "LOCK TABLE %s IN EXCLUSIVE MODE", table);
    int c = conn->Execute(sql, nullptr, nullptr, nullptr, 0);
    if (c == 0) return 0;
    if (c == dbcode::kTimeoutSelect) {
        comErrLogDB("[%s:%d]ret[%d]sql[%s]", kUnit, kLineLockTimeout, c, sql);
        return dbcode::kDbTimeoutSelect;
    }
    if (c == dbcode::kTimeoutChange) return dbcode::kDbTimeoutChange;
    comErrLogDB("[%s][%d]ret[%d]", kUnit, kLineLockFailed, c);
    return dbcode::kDbFailure;
}

// With on true, changing statements gather in a transaction that waits for comDBCommit or
// comDBRollback; with false, statements commit themselves.
int comDBSetAutoCommit(bool on) {
    Q5AppContext* app = q5App();
    CdDBConnection* conn = app ? app->PeekDBConnection() : nullptr;
    if (!conn) {
        comErrLog("[%s:%d]", kAppUnit, kLineAutoCommitNoConnection);
        return objcode::kMissing;
    }
    // With control off the connection calls new end hooks at once as committed, so switching
    // inside a transaction would run them while its work was still open.
    if (conn->IsInTransaction()) {
        comErrLog("[%s:%d]ret[%d]", kAppUnit, kLineAutoCommitInTransaction, dbcode::kInTransaction);
        return dbcode::kDbInTransaction;
    }
    conn->SetTransactionControlOff(!on);
    return 0;
}

// Looks at the status the connection holds now, so ask before a rollback or another statement can
// replace it. No connection counts as no deadlock.
bool comDBIsDeadlock() {
    Q5AppContext* app = q5App();
    CdDBConnection* conn = app ? app->PeekDBConnection() : nullptr;
    return conn && conn->GetStatus() == dbcode::kStatusDeadlock;
}

// Lists a level code and its ancestors, longest first, in quotes and separated by commas. With A
// and B each standing for one level's digits, AB gives 'AB','A'. An empty code gives an empty list
// and 0; a refused code gives its return code and an empty list.
int comDBQuoteList(const char* code, std::string* out) {
    if (!out) return objcode::kMissing;
    out->clear();
    CQ5ConstIDStr level;
    int r = level.Set(code);
    if (r != 0) return r;
    std::string list;
    while (!level.IsEmpty()) {
        list += list.empty() ? "'" : ",'";
        list += level.Get();
        list += "'";
        std::string parent(level.Get());
        // Cuts one level off the end. A text shorter than a level becomes empty instead of
        // wrapping the unsigned size, and the empty level ends the loop.
        parent.resize(parent.size() >= static_cast<size_t>(CQ5ConstIDStr::kLevelDigits)
                          ? parent.size() - CQ5ConstIDStr::kLevelDigits
                          : 0);
        r = level.Set(parent.c_str());
        // A refused parent stops the walk; the levels gathered so far are still handed out along
        // with the code.
        if (r != 0) break;
    }
    *out = std::move(list);
    return r == 0 ? 0 : r;
}
