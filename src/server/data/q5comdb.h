// Statement helpers on the application object's one connection. They open it,
// run a statement, step through the result, read a column into a value
// object, commit, roll back and lock a table, and translate the connection's
// driver codes (-10xx) into the database-layer codes (q5dbcodes.h). Every
// failure writes a diagnostic line; -2000001 when there is no connection.
#pragma once
#include <cstddef>
#include <string>

class CdDBConnection;
class CQ5String;

// The application object's connection, created through its factory on first
// use; null (with a diagnostic line) without application object.
CdDBConnection* comDBGetConnection();

// Opens the connection with the configured `dbtimeout`, `tracefname` and
// `sqltrace`; 0 when already open. -99 for a missing user; -1000001,
// -1000002; with the `sqltrace` switch on, the code of the rejected trace
// statement.
int comDBOpen(const char* host, const char* dbname, const char* port, const char* user,
              const char* password);
// One statement: firstParam (or null) is $1, then the paramCount texts of
// params (a null or empty one is bound as SQL NULL).
int comDBExecute(const char* sql, const char* firstParam, const char* const* params, int paramCount);
// sql once for each of count parameter lists, in order, as comDBExecute
// would run it with each: list i is the paramCount texts at params + i *
// paramCount, its first text given as firstParam. Stops at the first that
// does not give 0 and returns its code, translated and logged as
// comDBExecute does, with its index in *failedAt (count when all gave 0).
// A changing statement inside a transaction goes to the server in one
// batch; on any failure the caller rolls the transaction back.
int comDBExecuteEach(const char* sql, const char* const* params, int paramCount, int count, int* failedAt);
// The current row one on; -110 when there was none left.
int comDBNext();
// 0 when the current row exists, -110 without result or row.
int comDBCheckResult();
// Column `name` of the current row into value (SQL NULL reads as empty).
int comDBGetItem(const char* name, CQ5String* value);
// The first column of the current row into value; its name into nameBuffer
// (128 bytes) when one is given.
int comDBGetNextColumn(char* nameBuffer, CQ5String* value);
void comDBFreeResult();
int comDBCommit();
void comDBRollback(int hookArgument = 0);
// The rollback without a hook argument.
inline void comDBRollback(std::nullptr_t) { comDBRollback(0); }
// An exclusive lock of a table named by the program's own code.
int comDBLockTable(const char* table);
// Automatic transactions on or off; refused (-1000012) inside a transaction.
int comDBSetAutoCommit(bool on);
// The last statement on the connection failed because the server broke a
// deadlock it was part of (comDBExecute gives the general -1000006 for it).
// Its transaction is aborted.
bool comDBIsDeadlock();
// The quoted list of an organisation code and all its parent levels:
// '001002003','001002','001'. out is emptied first.
int comDBQuoteList(const char* code, std::string* out);

// comErrLog with the connection's error: "%s dberr=[%d] dbmsg=[%s]".
int comErrLogDB(const char* format, ...) __attribute__((format(printf, 1, 2)));
