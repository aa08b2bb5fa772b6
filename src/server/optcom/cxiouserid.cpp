// CXioUserId: the user record's key binding and id lookups.
//
// Reports under "..\optcom\cxiouserid".
#include "optcom/cxiouserid.h"

#include "data/cq5datadb.h"
#include "data/cq5number.h"
#include "data/cq5object.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

// Chooses the key condition for a user statement and copies the id of a fetched row into the
// record. The two stored keys steer both halves: they must be filled through the accessors before
// a bind, and a read does nothing while its key is empty. Failed binds and reads are mostly logged
// with the unit name and a fixed place number, then returned to the caller.
const char* const kUnit = kCXioUserIdUnit;

// Reporting places of this unit.
constexpr int kLineBindKey = 58;
constexpr int kLineLoginNoKey = 81;
constexpr int kLineLoginNoColumn = 86;
constexpr int kLineLoginSet = 93;
constexpr int kLineEmailNoKey = 112;
constexpr int kLineEmailSet = 119;
constexpr int kLineLoginRead = 141;
constexpr int kLineEmailRead = 166;

}  // namespace

CXioUserId::CXioUserId() = default;
CXioUserId::~CXioUserId() = default;

int CXioUserId::BindKey(CQ5Object* record, CQ5DataDB* statement, const CQ5Id* idValue,
                        const char* keyColumn) {
    if (!record || !statement) return objcode::kMissing;
    int r;
    // The e-mail key is only tested here, never bound: with a login key but no e-mail key, an
    // update is still keyed by id.
    if (!loginKey_.IsEmpty() && statement->kind != kStmtInsert && !emailKey_.IsEmpty()) {
        r = BindLoginKey(statement, keyColumn);
    } else {
        // The qualified name bypasses virtual dispatch, so a record whose override calls this
        // method does not recurse.
        r = record->CQ5Object::BindKey(statement, idValue);
    }
    // A BindLoginKey failure that was already logged there is logged again here.
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineBindKey, r);
    return r;
}

int CXioUserId::BindLoginKey(CQ5DataDB* statement, const char* keyColumn) {
    if (loginKey_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineLoginNoKey);
        return objcode::kMissing;
    }
    if (!keyColumn || !*keyColumn) {
        comErrLog("[%s:%d]", kUnit, kLineLoginNoColumn);
        return objcode::kMissing;
    }
    if (!statement) return objcode::kMissing;
    int r = comItemSet(keyColumn, loginKey_.Get(), &statement->eqList, kCondEscaped);
    if (r != 0)
        comErrLog("[%s:%d] ret[%d]col[%s]key[%s]", kUnit, kLineLoginSet, r, keyColumn, loginKey_.Get());
    return r;
}

int CXioUserId::BindEmailKey(CQ5DataDB* statement) {
    if (emailKey_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineEmailNoKey);
        return objcode::kMissing;
    }
    if (!statement) return objcode::kMissing;
    int r = comItemSet(kEmailColumn, emailKey_.Get(), &statement->eqList, kCondEscaped);
    if (r != 0) comErrLog("[%s:%d] ret:[%d] key:[%s]", kUnit, kLineEmailSet, r, emailKey_.Get());
    return r;
}

int CXioUserId::ReadId(CQ5DataDB* statement, CQ5Object* record) {
    if (!statement || !record) return objcode::kMissing;
    CQ5Id id;
    int r = statement->GetItem(kIdColumn, &id);
    // SetId runs only after a successful GetItem, so a failed column read leaves the record's id
    // unchanged.
    return r != 0 ? r : record->SetId(id.Get());
}

int CXioUserId::ReadIdByLoginKey(CQ5DataDB* statement, CQ5Object* record) {
    // Returning 0 here means no id was read, and null arguments go unreported.
    if (loginKey_.IsEmpty()) return 0;
    int r = ReadId(statement, record);
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineLoginRead, r);
    return r;
}

int CXioUserId::ReadIdByEmailKey(CQ5DataDB* statement, CQ5Object* record) {
    // The key only enables the read; the row is not compared with it.
    if (emailKey_.IsEmpty()) return 0;
    int r = ReadId(statement, record);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineEmailRead, r);
    return r;
}
