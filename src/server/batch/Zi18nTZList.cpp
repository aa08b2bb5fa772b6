/*
 * Looks up time zones by id and keeps each result: an id already in the list is answered at once,
 * otherwise a CXioLCTimeZone record is loaded, its offset is copied into a new Zi18nTZ, and that
 * entry is appended. The record lives only as long as the lookup, while the entries stay until the
 * list deletes them.
 */
#include "batch/zi18ntzlist.h"

#include <cstring>
#include <memory>
#include <new>

#include "app/cxiolctimezone.h"
#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

using batchunit::kZi18nTZList;
const int kLineNewRecord = 201;
const int kLineLoad = 214;
const int kLineAdd = 232;

void reportNotLoaded(int code) { comErrLog("[%s][%d]ret=[%d]", kZi18nTZList, kLineLoad, code); }

void reportNotAdded(int code) { comErrLog("[%s][%d]ret=[%d]", kZi18nTZList, kLineAdd, code); }

// Cuts by bytes so that the closing zero fits: with size 8, a text of 10 bytes keeps 7. Null gives
// an empty string, and size must be at least 1.
void copyCut(char* out, size_t size, const char* text) {
    size_t n = text ? strlen(text) : 0;
    if (n >= size) n = size - 1;
    if (n) memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace

Zi18nTZ::Zi18nTZ(const char* id, const char* offset) {
    copyCut(id_, sizeof id_, id);
    copyCut(offset_, sizeof offset_, offset);
}

const char* Zi18nTZ::GetId() { return id_; }
const char* Zi18nTZ::GetOffset() { return offset_; }

Zi18nTZList::Zi18nTZList() = default;

Zi18nTZList::~Zi18nTZList() { DeleteAllItems(); }

void Zi18nTZList::FreeValue(void* value) { delete static_cast<Zi18nTZ*>(value); }

CXioLCTimeZone* Zi18nTZList::NewTimeZone() { return new (std::nothrow) CXioLCTimeZone(); }

void Zi18nTZList::FreeTimeZone(CXioLCTimeZone* record) { delete record; }

Zi18nTZ* Zi18nTZList::Get(const char* id) {
    if (!id) id = "";
    void* found = nullptr;
    if (Find(id, &found) == batchcode::kListFound && found) return static_cast<Zi18nTZ*>(found);

    // The record is the list's to free, through its own hook.
    auto freeRecord = [this](CXioLCTimeZone* record) { FreeTimeZone(record); };
    std::unique_ptr<CXioLCTimeZone, decltype(freeRecord)> record(NewTimeZone(), freeRecord);
    if (!record) {
        comErrLog("[%s][%d]", kZi18nTZList, kLineNewRecord);
        return nullptr;
    }
    // An empty id skips the load. kNoRow is let through, so an unknown id can still take the
    // default zone's offset below.
    if (*id) {
        int r = record->LoadZone(id);
        if (r != 0 && r != objcode::kNoRow) {
            reportNotLoaded(r);
            return nullptr;
        }
    }
    if (!*record->GetOffset()) {
        int r = record->SetDefaultZone();
        if (r != 0) {
            reportNotLoaded(r);
            return nullptr;
        }
    }
    std::unique_ptr<Zi18nTZ> zone(new (std::nothrow) Zi18nTZ(id, record->GetOffset()));
    record.reset();
    if (!zone) {
        reportNotAdded(batchcode::kNoMemory);
        return nullptr;
    }
    // Inserting at Count() appends. The unique_ptr keeps the entry until the insert has succeeded,
    // so a failure deletes it on return.
    int r = InsertAt(id, zone.get(), static_cast<int>(sizeof(Zi18nTZ)), Count(), true);
    if (r != 0) {
        reportNotAdded(r);
        return nullptr;
    }
    return zone.release();  // the list owns it now
}
