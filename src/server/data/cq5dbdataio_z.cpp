// CQ5DataIO::InsertWithNewKey (fresh record keys and the same-millisecond
// retry) and CQ5Object::LoadById.
//
// Reports under "cq5dbdataio_z"; the key maker's lines (no application
// object, the same key twice) are the application object's, "CMSioObjApp_DB".
#include "data/cq5dbdataio.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "data/cq5object.h"
#include "data/q5appcontext.h"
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

}  // namespace

void cq5SetKeyWaitForTest(CQ5KeyWaitFn wait) { g_wait = wait; }

int CQ5DataIO::InsertWithNewKey(CQ5Object* record) {
    if (!record) return objcode::kMissing;
    char key[kComIdKeyLength + 1] = {};
    char decimal[kLastKeySize] = {};
    if (comMakeTimeKey(key, decimal) != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineMakeKey, objcode::kMissing);
        return objcode::kMissing;
    }
    int r = CheckNewKey(decimal, key);
    for (int tries = 0; r != 0 && tries < kKeyRetries; ++tries) {
        Wait(kKeyRetryWaitMs);
        if (comMakeTimeKey(key, decimal) != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineMakeKey, objcode::kMissing);
            return objcode::kMissing;
        }
        r = CheckNewKey(decimal, key);
        if (r != 0 && tries + 1 == kKeyRetries) {
            // The key is used all the same; the table's unique key decides.
            comErrLog("[%s:%d] ret[%d] key[%s]", kUnit, kLineKeyRetries, r, key);
        }
    }

    r = record->SetId(key);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineNewKeySetId, r);
        return r;
    }
    r = BeginInsert(record);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineNewKeyBegin, r);
        return r;
    }
    r = InsertWithId(record, key);
    if (r == 0) return 0;
    if (r == objcode::kDuplicate) {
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
