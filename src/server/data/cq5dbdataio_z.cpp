// CQ5DataIO::InsertWithNewKey (fresh record keys, the same-millisecond
// retry, and the insert made again with a new key when another process took
// the key) and CQ5Object::LoadById.
//
// Reports under "cq5dbdataio_z"; the key maker's lines (no application
// object, the same key twice) are the application object's, "CMSioObjApp_DB".
#include "data/cq5dbdataio.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "data/cddbconnection.h"
#include "data/cq5datadb.h"
#include "data/cq5object.h"
#include "data/q5appcontext.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "data/q5units.h"
#include "platform/ptime.h"
#include "util/comerrlog.h"
#include "util/comid.h"
#include "util/comlog.h"

namespace {

const char kUnit[] = "cq5dbdataio_z";
const char* const kAppUnit = q5unit::kAppDB;
const int kLineLoadSetId = 149;
const int kLineLoadBegin = 156;
const int kLineLoadRead = 163;
const int kLineMakeKey = 201;
const int kLineKeyRetries = 224;
const int kLineNewKeySetId = 250;
const int kLineNewKeyBegin = 257;
const int kLineNewKeyDuplicate = 271;
const int kLineNewKeyInsert = 286;
const int kLineNoApp = 501;
const int kLineSameKey = 516;
const int kLineSavepoint = 255;
const int kLineSavepointRollback = 274;
const int kLineKeyTaken = 277;
const int kLineSavepointRelease = 290;

// The insert of a fresh key runs inside a savepoint of its own.
const char kSavepointSet[] = "SAVEPOINT q5_new_key";
const char kSavepointRollback[] = "ROLLBACK TO SAVEPOINT q5_new_key";
const char kSavepointRelease[] = "RELEASE SAVEPOINT q5_new_key";

// The decimal form of the last key issued in the process (at most 31
// characters). It belongs with the one application object; the data layer
// keeps it here because two inserts in the same millisecond are the only
// thing it serves.
const int kLastKeySize = 32;
char g_lastKey[kLastKeySize] = {};

CQ5KeyWaitFn g_wait = nullptr;

// 0 when decimal differs from the last key issued (it then becomes the last
// key); -6100001 when it is the same; -99 without application object.
int CheckNewKey(const char* decimal, const char* key) {
    if (!q5App()) {
        comErrLog("[%s][%d]", kAppUnit, kLineNoApp);
        return objcode::kMissing;
    }
    if (strcmp(decimal, g_lastKey) == 0) {
        comErrLog("[%s:%d]key[%s:%s]", kAppUnit, kLineSameKey, decimal, g_lastKey);
        comLog("dupkey[%s][%s]\n", key, g_lastKey);
        return objcode::kKeyCollision;
    }
    snprintf(g_lastKey, sizeof g_lastKey, "%s", decimal);
    return 0;
}

void Wait(unsigned msec) {
    if (g_wait) {
        g_wait(msec);
    } else {
        platform::SleepMsec(msec);
    }
}

// A fresh key into key: the clock's, made anew (after a wait) while it is
// the last key this process issued. 0, or -99 when no key can be made.
int MakeFreshKey(char* key) {
    char decimal[kLastKeySize] = {};
    if (comMakeTimeKey(key, decimal) != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineMakeKey, objcode::kMissing);
        return objcode::kMissing;
    }
    int r = CheckNewKey(decimal, key);
    for (int tries = 0; r != 0 && tries < CQ5DataIO::kKeyRetries; ++tries) {
        Wait(CQ5DataIO::kKeyRetryWaitMs);
        if (comMakeTimeKey(key, decimal) != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineMakeKey, objcode::kMissing);
            return objcode::kMissing;
        }
        r = CheckNewKey(decimal, key);
        if (r != 0 && tries + 1 == CQ5DataIO::kKeyRetries) {
            // The key is used all the same; the table's unique key decides.
            comErrLog("[%s:%d] ret[%d] key[%s]", kUnit, kLineKeyRetries, r, key);
        }
    }
    return 0;
}

// Whether the insert runs where a savepoint can be set: an open connection
// whose changing statements run in a transaction. Without transaction
// control a failed INSERT has changed nothing anyway.
bool CanSetSavepoint() {
    if (!q5App()) return false;
    CdDBConnection* conn = comDBGetConnection();
    return conn && conn->IsOpen() && conn->IsTransactionControlOn();
}

// Whether the record's table holds a row with that key: a duplicate on the
// insert of a fresh key is then the key's, not another unique column's.
bool KeyIsTaken(const CQ5DataIO& io, const CQ5Object* record, const char* key) {
    const CQ5DataDB* statement = io.StatementOf(record);
    if (!statement || statement->table.IsEmpty()) return false;
    std::string sql =
        std::string("SELECT 1 FROM ") + statement->table.Get() + " WHERE " + record->GetKeyColumn() + "=$1";
    bool taken = comDBExecute(sql.c_str(), key, nullptr, 0) == 0 && comDBCheckResult() == 0;
    comDBFreeResult();
    return taken;
}

// The savepoint statements of one insert; their failure is reported and
// handed back.
int SavepointStep(const char* sql, int line) {
    int r = comDBExecute(sql, nullptr, nullptr, 0);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, line, r);
    return r;
}

}  // namespace

void cq5SetKeyWaitForTest(CQ5KeyWaitFn wait) { g_wait = wait; }

int CQ5DataIO::InsertNewKeyOnce(CQ5Object* record, const char* key) {
    int r = record->SetId(key);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineNewKeySetId, r);
        return r;
    }
    r = BeginInsert(record);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineNewKeyBegin, r);
        return r;
    }
    return InsertWithId(record, key);
}

int CQ5DataIO::InsertWithNewKey(CQ5Object* record) {
    if (!record) return objcode::kMissing;
    char key[kComIdKeyLength + 1] = {};
    int r = MakeFreshKey(key);
    if (r != 0) return r;
    // Another process may take the same key in the same millisecond: the
    // insert then runs again with a new key. The savepoint takes back only
    // the refused insert, so the caller's transaction goes on.
    const bool savepoint = CanSetSavepoint();
    if (savepoint) {
        r = SavepointStep(kSavepointSet, kLineSavepoint);
        if (r != 0) return r;
    }
    bool keyTaken = false;
    bool rolledBack = false;  // the last insert's work taken back
    bool rollbackTried = false;
    for (int attempt = 1;; ++attempt) {
        rolledBack = false;
        rollbackTried = false;
        r = InsertNewKeyOnce(record, key);
        if (r != objcode::kDuplicate) break;
        rollbackTried = savepoint;
        rolledBack = savepoint && SavepointStep(kSavepointRollback, kLineSavepointRollback) == 0;
        if (savepoint && !rolledBack) break;
        keyTaken = KeyIsTaken(*this, record, key);
        if (!keyTaken || attempt == kKeyClashTries) break;
        comErrLog("[%s:%d]ret[%d]key[%s]", kUnit, kLineKeyTaken, r, key);
        int made = MakeFreshKey(key);
        if (made != 0) {
            r = made;
            break;
        }
    }
    // A failed insert is taken back whole, so the transaction is as the
    // caller had it (a savepoint that cannot be rolled back to goes with the
    // caller's rollback).
    if (savepoint && r != 0 && !rollbackTried) {
        rolledBack = SavepointStep(kSavepointRollback, kLineSavepointRollback) == 0;
    }
    if (savepoint && (r == 0 || rolledBack)) {
        int released = SavepointStep(kSavepointRelease, kLineSavepointRelease);
        if (r == 0) r = released;
    }
    if (r == 0) return 0;
    if (r == objcode::kDuplicate && keyTaken) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineNewKeyDuplicate, r);
        return objcode::kKeyCollision;
    }
    comErrLog("[%s:%d]ret[%d]", kUnit, kLineNewKeyInsert, r);
    return r;
}

int CQ5Object::LoadById(const char* idText) {
    Clear();
    int r = SetId(idText);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineLoadSetId, r);
        return r;
    }
    CQ5DataIO io;
    r = io.BeginReadByKey(this);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineLoadBegin, r);
        SetStatementIndex(-1);
        return r;
    }
    r = io.ReadOne(this);
    if (r != 0 && r != objcode::kNoRow) comErrLog("[%s:%d]ret[%d]", kUnit, kLineLoadRead, r);
    SetStatementIndex(-1);  // the set ends with this call
    return r;
}
