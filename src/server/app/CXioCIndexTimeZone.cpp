/*
 * Loads the list of time zones from the database and has display names made for them. ReadFrom
 * adds the ordering and leaves the reading to CQ5DBIndex; Load runs the base load and then, for
 * full records, reads a CXioCObjTmzList once and passes it to each zone. NewItem creates the items
 * as CXioCTimeZone, which the cast in Load relies on.
 */
#include "app/cxiocindextimezone.h"

#include <cerrno>
#include <new>

#include "app/appcodes.h"
#include "app/cxiocobjtmzlist.h"
#include "app/cxioctimezone.h"
#include "data/cq5datadb.h"
#include "data/dataitem.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"
#include "util/wqfileio.h"

namespace {
const char kUnit[] = "cxiocindextimezone";
constexpr int kLineLoad = 186;
constexpr int kLineLoadNames = 199;
constexpr int kLineMakeName = 211;
constexpr int kLineOrderOffset = 253;
constexpr int kLineOrderId = 260;
const char kAscending[] = "asc";
}  // namespace

CXioCIndexTimeZone::CXioCIndexTimeZone() { IdValue().SetWidth(CXioLCTimeZone::kIdWidth); }

// The items are CXioCTimeZone records: freed here, while DeleteItem is still
// this class's.
CXioCIndexTimeZone::~CXioCIndexTimeZone() { ClearFields(); }

int CXioCIndexTimeZone::SetTable(CQ5DataDB* statement) { return CXioLCTimeZone::PutTable(statement); }

int CXioCIndexTimeZone::ReadFrom(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    // Offset first, id second, so zones that share an offset still come in a defined order.
    int r = comItemAppend(kOffsetOrder, kAscending, &statement->orderByList, kCondEscaped);
    if (r != 0) {
        comErrLog("[%s][%d]ret=[%d]errno=[%d]", kUnit, kLineOrderOffset, r, errno);
        return r;
    }
    r = comItemAppend("id", kAscending, &statement->orderByList, kCondEscaped);
    if (r != 0) {
        comErrLog("[%s][%d]ret=[%d]errno=[%d]", kUnit, kLineOrderId, r, errno);
        return r;
    }
    return CQ5DBIndex::ReadFrom(statement);
}

int CXioCIndexTimeZone::Load() {
    int r = CQ5DBIndex::Load();
    if (r != 0) {
        comErrLog("[%s][%d]ret=[%d]errno=[%d]", kUnit, kLineLoad, r, errno);
        return r;
    }
    if (!IsFullRecord()) return 0;
    CXioCObjTmzList names;
    r = names.Read();
    // A missing names file is no error at this point; other read failures are.
    if (r != 0 && r != WQFileIO::kNotFound) {
        comErrLog("[%s][%d]ret=[%d]errno=[%d]", kUnit, kLineLoadNames, r, errno);
        return appcode::kTimeZoneListUnreadable;
    }
    for (int i = 0; i < GetCount(); ++i) {
        auto* zone = static_cast<CXioCTimeZone*>(GetItem(i));
        if (!zone) continue;
        // The first zone without a name ends the load with its code, unlike
        // CXioCTimeZone::LoadById, which only logs it.
        r = zone->MakeTmzName(&names);
        if (r != 0) {
            comErrLog("[%s][%d]ret=[%d]", kUnit, kLineMakeName, r);
            return r;
        }
    }
    return 0;
}

void CXioCIndexTimeZone::DeleteItem(CQ5Object* item) { delete item; }

CQ5Object* CXioCIndexTimeZone::NewItem() {
    // Without memory this gives null instead of throwing, so the result has to be tested.
    CXioCTimeZone* zone = new (std::nothrow) CXioCTimeZone();
    if (zone) zone->ClearFields();
    return zone;
}
