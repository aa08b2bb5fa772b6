/*
 * Runs statements on the application object's connection and turns driver codes into the codes the
 * callers test. A statement leaves its result on the connection, so comDBCheckResult, comDBGetItem
 * and comDBNext work on the state that the last comDBExecute left there. Unexpected driver
 * failures are logged through comErrLogDB, which adds the connection's own status and message,
 * while outcomes such as a duplicate key are returned without a log line.
 */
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

const int kErrLogDBBuffer = 8192;
const int kDbMessageLimit = 4095;
const int kLockSqlSize = 1024;
const int kColumnNameBuffer = 128;

const char kSqlTraceOn[] = "ALTER SESSION SET sql_trace=true";
const char kSqlTraceOff[] = "ALTER SESSION SET sql_trace=false";

// The `sqltrace` switch. The application object keeps it as a flag and
// reports it as a number ("1" on, "0" off); the configuration text "true"
// that sets the flag counts as on too.
bool SqlTraceOn(Q5AppContext* app) {
    const char* v = app ? app->GetConfigText("sqltrace") : nullptr;
    if (!v || !*v) return false;
    if (strcmp(v, "true") == 0) return true;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    // The whole text has to be a number: "1" is on, "0" is off, and "1x" or "yes" count as off.
    return end != v && *end == '\0' && n != 0;
}

// The line argument names the caller's place in the log. Without an application object two lines
// appear, one from comDBGetConnection and one from here.
CdDBConnection* ConnectionOrLog(int line) {
    CdDBConnection* conn = comDBGetConnection();
    if (!conn) comErrLog("[%s:%d]", kUnit, line);
    return conn;
}

}  // namespace

CdDBConnection* comDBGetConnection() {
    Q5AppContext* app = q5App();
    if (!app) {
        comErrLog("[%s:%d]", kAppUnit, 140);
        return nullptr;
    }
    return app->GetDBConnection();
}

int comErrLogDB(const char* format, ...) {
    char text[kErrLogDBBuffer];
    va_list ap;
    va_start(ap, format);
    // Formatting happens before the connection is asked for, and the result is later passed as a
    // %s argument, so percent signs inside logged SQL are not read as format codes. Longer text is
    // cut to the buffer.
    vsnprintf(text, sizeof text, format ? format : "", ap);
    va_end(ap);
    int dberr = dbcode::kNoConnection;
    const char* dbmsg = "";
    CdDBConnection* conn = comDBGetConnection();
    if (conn) {
        dberr = conn->GetStatus();
        dbmsg = conn->GetErrorText() ? conn->GetErrorText() : "";
    } else {
        // This has to be comErrLog: calling comErrLogDB without a connection would recurse without
        // end.
        comErrLog("[%s:%d]", kUnit, 481);
    }
    return comErrLog("%s dberr=[%d] dbmsg=[%.*s]", text, dberr, kDbMessageLimit, dbmsg);
}

int comDBOpen(const char* host, const char* dbname, const char* port, const char* user,
              const char* password) {
    if (!user || !*user) return objcode::kMissing;
    CdDBConnection* conn = ConnectionOrLog(178);
    if (!conn) return dbcode::kNoConnection;
    // An open connection is kept as it is; the trace file, the timeout and the trace switch are
    // not applied again.
    if (conn->IsOpen()) return 0;

    Q5AppContext* app = q5App();
    const char* trace = app ? app->GetConfigText("tracefname") : nullptr;
    conn->SetTraceFile(trace ? trace : "");
    const char* timeoutText = app ? app->GetConfigText("dbtimeout") : nullptr;
    // -1 is passed on when no timeout is configured.
    int timeout = (timeoutText && *timeoutText) ? atoi(timeoutText) : -1;

    int c = conn->Open(user, password, host, dbname, port, timeout);
    if (c != 0) {
        // The password is never part of the line.
        comErrLog("[%s:%d] iret=[%d] open=[%s:%s:%s:%s] db=[%d:%s]", kUnit, 192, c, user,
                  host ? host : "", dbname ? dbname : "", port ? port : "", conn->GetStatus(),
                  conn->GetErrorText());
        return c == dbcode::kConnectRetriesFailed ? dbcode::kDbOpenRetriesFailed
                                                  : dbcode::kDbOpenFailed;
    }
    if (!SqlTraceOn(app)) return 0;

    // The trace switch belongs to another database product: a PostgreSQL
    // server rejects it, and the connection is closed again.
    c = conn->Execute(kSqlTraceOn, nullptr, nullptr, nullptr, 0);
    if (c == 0) {
        comDBCommit();
        return 0;
    }
    // app cannot be null here, since SqlTraceOn gives false for a null application object and the
    // function has already returned in that case.
    CdDBConnection* again = app->GetDBConnection();
    if (!again) return c;
    if (SqlTraceOn(app) && again->Execute(kSqlTraceOff, nullptr, nullptr, nullptr, 0) == 0) {
        comDBCommit();
    }
    again->Close();
    // The driver code of the rejected statement is returned untranslated, unlike the codes for a
    // failed open.
    return c;
}

// The first group of cases returns at once, since callers are expected to handle these outcomes.
// The second group sets a place and a result and falls through to the log call below:
// kNumericRange, for example, logs place 1238 and returns kTooManyDigits. The logged line holds
// the SQL text but not the bound parameters.
int comDBExecute(const char* sql, const char* firstParam, const char* const* params, int paramCount) {
    CdDBConnection* conn = ConnectionOrLog(1188);
    if (!conn) return dbcode::kNoConnection;
    int c = conn->Execute(sql, firstParam, nullptr, params, paramCount);
    int line = 0;
    int result = 0;
    switch (c) {
    case 0: return 0;
    case dbcode::kNoRowTouched: return objcode::kNoRow;
    case dbcode::kDuplicateKey: return objcode::kDuplicate;
    case dbcode::kStringTooLong: return q5code::kTooLong;
    case dbcode::kNullNotAllowed: return q5code::kRequired;
    case dbcode::kForeignKey: return dbcode::kDbForeignKey;
    case dbcode::kTimeoutChange: return dbcode::kDbTimeoutChange;
    case dbcode::kTimeoutSelect: line = 1223; result = dbcode::kDbTimeoutSelect; break;
    case dbcode::kNumericRange: line = 1238; result = q5code::kTooManyDigits; break;
    case dbcode::kNumberFormat: line = 1242; result = dbcode::kNumberText; break;
    case dbcode::kBadCharacter: line = 1246; result = q5code::kBrokenUtf8; break;
    case dbcode::kBadXml: line = 1254; result = dbcode::kDbBadXml; break;
    default: line = 1259; result = dbcode::kDbFailure; break;
    }
    comErrLogDB("[%s:%d]ret[%d]sql[%s]", kUnit, line, c, sql ? sql : "");
    return result;
}

int comDBNext() {
    CdDBConnection* conn = ConnectionOrLog(1071);
    if (!conn) return dbcode::kNoConnection;
    // The end is tested before the step and not after it, so 0 says that the step was made.
    // comDBCheckResult tells whether a row is there now.
    if (conn->IsEnd()) return objcode::kNoRow;
    int c = conn->NextRow();
    if (c != 0) {
        comErrLogDB("[%s:%d]ret[%d]", kUnit, 1091, c);
        return dbcode::kDbRead;
    }
    return 0;
}

int comDBCheckResult() {
    CdDBConnection* conn = ConnectionOrLog(1128);
    if (!conn) return dbcode::kNoConnection;
    if (!conn->IsOpen()) {
        comErrLog("[%s:%d]", kUnit, 1137);
        return dbcode::kDbNoResult;
    }
    return conn->IsEnd() ? objcode::kNoRow : 0;
}

int comDBGetItem(const char* name, CQ5String* value) {
    if (!name || !value) {
        comErrLog("[%s:%d]", kUnit, 859);
        return objcode::kMissing;
    }
    CdDBConnection* conn = ConnectionOrLog(867);
    if (!conn) return dbcode::kNoConnection;
    std::unique_ptr<char[]> text;
    int c = conn->GetValueByName(text, name);
    if (c == 0) {
        // A null text from the connection is stored as an empty string, so callers cannot tell SQL
        // NULL from an empty column by the value.
        const char* t = text ? text.get() : "";
        int r = value->SetLen(t, static_cast<int>(strlen(t)));
        if (r != 0) comErrLog("[%s:%d]ret[%d]errno[%d]name[%s]", kUnit, 925, r, errno, name);
        return r;
    }
    if (c == dbcode::kNotConnected) {
        comErrLog("[%s:%d][%s]", kUnit, 883, name);
        return dbcode::kDbNoResult;
    }
    // One driver code covers three cases, which the connection's state tells apart: no result at
    // all, a result already at its end, or a current row that lacks the named column. The last
    // usually means that the name does not fit the SELECT.
    if (c == dbcode::kNoRowOrColumn) {
        if (conn->IsOpen() && conn->HasResult()) return conn->IsEnd() ? objcode::kNoRow : objcode::kNoColumn;
        comErrLog("[%s:%d]", kUnit, 902);
        return dbcode::kDbNoResult;
    }
    comErrLogDB("[%s:%d] name[%s] ret[%d]", kUnit, 913, name, c);
    return dbcode::kDbRead;
}

// Reads column 0 on each call; there is no column counter, so calling it again without comDBNext
// gives the same column.
int comDBGetNextColumn(char* nameBuffer, CQ5String* value) {
    CdDBConnection* conn = ConnectionOrLog(969);
    if (!conn) return dbcode::kNoConnection;
    if (!conn->IsOpen() || !conn->HasResult()) {
        comErrLog("[%s:%d]", kUnit, 977);
        return dbcode::kDbNoResult;
    }
    if (conn->IsEnd()) return objcode::kNoRow;
    char name[kColumnNameBuffer];
    int c = conn->GetFieldName(name, sizeof name, 0);
    if (c != 0) {
        comErrLogDB("[%s:%d] cnt[%d] ret[%d]", kUnit, 990, 0, c);
        if (conn->IsOpen()) return conn->IsEnd() ? objcode::kNoRow : objcode::kNoColumn;
        comErrLog("[%s:%d]", kUnit, 994);
        return dbcode::kDbNoResult;
    }
    // The name is copied before the value is read, so nameBuffer is filled even when reading the
    // value then fails. snprintf is given 128 bytes, so a smaller buffer would be overrun.
    if (nameBuffer) snprintf(nameBuffer, kColumnNameBuffer, "%s", name);
    std::unique_ptr<char[]> text;
    c = conn->GetValueByIndex(text, 0, nullptr);
    switch (c) {
    case 0: {
        // A null value object is allowed: the caller gets the column name and the return code, and
        // the text is dropped.
        if (!value) return 0;
        int r = value->Set(text ? text.get() : nullptr);
        if (r != 0) comErrLog("[%s:%d]ret[%d]errno[%d]", kUnit, 1033, r, errno);
        return r;
    }
    case dbcode::kNotConnected:
        comErrLog("[%s:%d][%d]", kUnit, 1009, 0);
        return dbcode::kDbNoResult;
    case dbcode::kNoRowTouched: return objcode::kNoRow;
    case dbcode::kNoRowOrColumn: return objcode::kNoColumn;
    default:
        comErrLogDB("[%s:%d] cnt[%d] ret[%d]", kUnit, 1023, 0, c);
        return dbcode::kDbRead;
    }
}

void comDBFreeResult() {
    CdDBConnection* conn = ConnectionOrLog(779);
    if (!conn) return;
    int c = conn->ClearResult();
    // A failure is logged but not returned, so a caller cannot react to it.
    if (c != 0) comErrLogDB("[%s:%d]ret[%d]", kUnit, 785, c);
}

int comDBCommit() {
    CdDBConnection* conn = ConnectionOrLog(424);
    if (!conn) return dbcode::kNoConnection;
    int c = conn->Commit();
    if (c == 0) return 0;
    comErrLogDB("[%s:%d]ret[%d]", kUnit, 433, c);
    // A commit that the driver reports as rolled back gets its own code, so that callers can tell
    // it from other commit failures.
    return c == dbcode::kCommitRolledBack ? dbcode::kDbCommitRolledBack : dbcode::kDbCommitFailed;
}

void comDBRollback(int hookArgument) {
    // The connection is fetched without ConnectionOrLog, so a connection that cannot be had adds
    // no line from here: there is then nothing to roll back.
    CdDBConnection* conn = comDBGetConnection();
    if (!conn) return;
    int c = conn->Rollback(hookArgument);
    if (c != 0) comErrLogDB("[%s:%d]ret[%d]", kUnit, 386, c);
}

int comDBLockTable(const char* table) {
    CdDBConnection* conn = ConnectionOrLog(581);
    if (!conn) return dbcode::kNoConnection;
    if (!table) {
        comErrLog("[%s:%d]", kUnit, 586);
        return objcode::kMissing;
    }
    char sql[kLockSqlSize];
    // A table name cannot be a bound parameter, so it is written into the text. In PostgreSQL the
    // lock needs an open transaction and lasts until that transaction ends; plain SELECTs by
    // others still run meanwhile.
    snprintf(sql, sizeof sql, "LOCK TABLE %s IN EXCLUSIVE MODE", table);
    int c = conn->Execute(sql, nullptr, nullptr, nullptr, 0);
    if (c == 0) return 0;
    if (c == dbcode::kTimeoutSelect) {
        comErrLogDB("[%s:%d]ret[%d]sql[%s]", kUnit, 619, c, sql);
        return dbcode::kDbTimeoutSelect;
    }
    // A timeout of this kind is returned without a log line, as in comDBExecute.
    if (c == dbcode::kTimeoutChange) return dbcode::kDbTimeoutChange;
    comErrLogDB("[%s][%d]ret[%d]", kUnit, 631, c);
    return dbcode::kDbFailure;
}

int comDBSetAutoCommit(bool on) {
    Q5AppContext* app = q5App();
    // Peeking avoids opening a connection merely to change its mode; without one the call fails.
    CdDBConnection* conn = app ? app->PeekDBConnection() : nullptr;
    if (!conn) {
        comErrLog("[%s:%d]", kAppUnit, 323);
        return objcode::kMissing;
    }
    if (conn->IsInTransaction()) {
        comErrLog("[%s:%d]ret[%d]", kAppUnit, 329, dbcode::kInTransaction);
        return dbcode::kDbInTransaction;
    }
    // The connection's switch has the opposite sense: on = true passes false.
    conn->SetTransactionControlOff(!on);
    return 0;
}

int comDBQuoteList(const char* code, std::string* out) {
    if (!out) return objcode::kMissing;
    out->clear();
    // An empty code that Set accepts gives an empty list and 0. PostgreSQL rejects IN (), so a
    // caller has to test for that before building the condition.
    CQ5ConstIDStr level;
    int r = level.Set(code);
    if (r != 0) return r;
    std::string list;
    while (!level.IsEmpty()) {
        list += list.empty() ? "'" : ",'";
        list += level.Get();
        list += "'";
        std::string parent(level.Get());
        // Drops the last level: with three digits per level, 001002003 becomes 001002, then 001,
        // then empty, which ends the loop. The size test keeps the unsigned subtraction from
        // wrapping around.
        parent.resize(parent.size() >= static_cast<size_t>(CQ5ConstIDStr::kLevelDigits)
                          ? parent.size() - CQ5ConstIDStr::kLevelDigits
                          : 0);
        r = level.Set(parent.c_str());
        // The levels gathered so far still reach out, together with the error code.
        if (r != 0) break;
    }
    *out = std::move(list);
    return r == 0 ? 0 : r;
}
