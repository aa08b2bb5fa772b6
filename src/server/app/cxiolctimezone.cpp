/*
 * Fills the time-zone record by one of two routes: LoadZone fetches the row by id, and
 * SetDefaultZone writes the built-in values without a query. LoadById is inherited; the overrides
 * SetTable and ReadFrom supply the table name and the offset column. A missing row is returned
 * unlogged, so that the caller can fall back.
 */
#include "app/cxiolctimezone.h"

#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {
const char kUnit[] = "cxiolctimezone";
const int kLineRead = 120;
const int kLineLoad = 165;
const int kLineDefault = 193;
}  // namespace

CXioLCTimeZone::CXioLCTimeZone() {
    IdValue().SetWidth(kIdWidth);
    ClearFields();
}

CXioLCTimeZone::~CXioLCTimeZone() = default;

void CXioLCTimeZone::ClearFields() { TIME_OFFSET_.Clear(); }

int CXioLCTimeZone::PutTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    return statement->table.Set(kTable) == 0 ? 0 : objcode::kNoMemory;
}

int CXioLCTimeZone::SetTable(CQ5DataDB* statement) { return PutTable(statement); }

int CXioLCTimeZone::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    int r = statement->GetItem("TIME_OFFSET", &TIME_OFFSET_);
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineRead, r);
        return r;
    }
    return 0;
}

int CXioLCTimeZone::LoadZone(const char* zoneId) {
    int r = LoadById(zoneId);
    if (r != 0 && r != objcode::kNoRow)
        comErrLog("[%s][%d]ret=[%d]id=[%s]", kUnit, kLineLoad, r, zoneId ? zoneId : "");
    return r;
}

int CXioLCTimeZone::SetDefaultZone() {
    int r = TIME_OFFSET_.Set(kDefaultOffset);
    // The offset goes first, so a failure of the id leaves it already changed.
    if (r == 0) r = IdValue().Set(kDefaultId);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineDefault, r);
    return r;
}
