// CQ5Object: construction, the id and the simple defaults of the record base.
#include "data/cq5object.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cq5object";
const int kLineNoTable = 319;
const int kLineNoId = 622;
const int kLineBadId = 629;

}  // namespace

CQ5Object::CQ5Object() {
    id_.SetWidth(CQ5Id::kKeyWidth);
    id_.SetByteLimit(kIdByteLimit);
}

CQ5Object::~CQ5Object() { id_.Clear(); }

// SetInt ends in the id's own Set, so with the default width the number is kept as a text id, 42
// as "42".
void CQ5Object::SetIdInt(int n) { id_.SetInt(n); }

int CQ5Object::SetId(const char* text) {
    if (!text) {
        comErrLog("[%s:%d]", kUnit, kLineNoId);
        return objcode::kMissing;
    }
    // An empty text is not refused here: for a text id it empties the key. Only a null pointer
    // counts as missing.
    int r = id_.Set(text);
    if (r != 0) comErrLog("[%s][%d]ret[%d]id[%s]", kUnit, kLineBadId, r, text);
    return r;
}

// atoi reads leading digits only: "12ab" gives 12, "abc" and "" give 0. Text ids therefore cannot
// be told apart by this number.
int CQ5Object::GetIdInt() const { return atoi(id_.Get()); }
const char* CQ5Object::GetId() const { return id_.Get(); }
int CQ5Object::SetField(const char* /*name*/, const char* /*value*/) { return objcode::kUnknownField; }
void CQ5Object::SetFullRecord(bool full) { fullRecord_ = full; }
bool CQ5Object::IsFullRecord() const { return fullRecord_; }
const char* CQ5Object::GetDisplayName() const { return nullptr; }
void CQ5Object::ClearFields() {}

void CQ5Object::ClearTimes() {
    created_time_[0] = '\0';
    updated_time_[0] = '\0';
}

void CQ5Object::Clear() {
    // ClearFields is virtual, so a record's own members are reset by its override. The base steps
    // leave the id and the key column alone.
    ClearFields();
    ClearTimes();
}

int CQ5Object::SetTable(CQ5DataDB* /*statement*/) {
    // A record class that does not override this fails with a code instead of producing a
    // statement without a table.
    comErrLog("[%s:%d]", kUnit, kLineNoTable);
    return objcode::kNoTable;
}

// The hooks from here on answer 0 for success, so a record overrides only those it needs.
int CQ5Object::SetWhere(CQ5DataDB* /*statement*/) { return 0; }
bool CQ5Object::IsDistinct() const { return false; }
int CQ5Object::OnInserted(CQ5DataDB* /*statement*/) { return 0; }
int CQ5Object::OnUpdated(CQ5DataDB* /*statement*/) { return 0; }
int CQ5Object::OnDeleted(CQ5DataDB* /*statement*/) { return 0; }
int CQ5Object::AfterRead(CQ5DataDB* /*statement*/) { return 0; }
int CQ5Object::BeforeWrite(CQ5DataDB* /*statement*/) { return 0; }
int CQ5Object::BindColumns(CQ5DataDB* /*statement*/) { return 0; }
int CQ5Object::ReadFrom(CQ5DataDB* /*statement*/) { return 0; }
bool CQ5Object::OnExecuted(CQ5DataDB* /*statement*/) { return false; }
int CQ5Object::SelectColumns(CQ5DataDB* /*statement*/) { return 0; }
bool CQ5Object::IsSelectDone() const { return false; }
bool CQ5Object::ReservedFlag() const { return false; }
const char* CQ5Object::GetSelectParam(CQ5DataDB* /*statement*/) { return nullptr; }
int CQ5Object::BeforeUpdate(CQ5DataDB* /*statement*/) { return 0; }

int CQ5Object::GetKeyPrefix(char* buffer) {
    // The buffer arrives holding the statement kind, which would otherwise be taken as the prefix.
    if (buffer) buffer[0] = '\0';
    return 0;
}

bool CQ5Object::IsValid() const { return false; }
void CQ5Object::ClearUpdated() { updated_time_[0] = '\0'; }
int CQ5Object::ValidateForWrite(CQ5DataDB* /*statement*/) { return 0; }

bool CQ5Object::BindsCreatedTime(CQ5DataDB* statement) {
    // Only an insert writes the creation time; a null statement gives false.
    return statement && statement->kind == kStmtInsert;
}

bool CQ5Object::SameId(const CQ5String* value) const {
    // A null value counts as "" and so equals an empty id.
    return strcmp(value ? value->Get() : "", id_.Get()) == 0;
}

void CQ5Object::SetKeyColumn(const char* name) {
    // Longer names are cut to 63 characters, and null becomes "".
    snprintf(keyColumn_, sizeof keyColumn_, "%s", name ? name : "");
}

void CQ5Object::CopyTime(char* member, const char* text) {
    // member is a pointer, so sizeof would not give the array's size; the target must have
    // kTimeSize bytes.
    snprintf(member, kTimeSize, "%s", text ? text : "");
}
