// The language list, the time-zone cache and the time-zone index of the
// application object, and the checks of a language id, a time-zone id and a
// daylight-saving value.
#include "batch/cmsioobjapp.h"

#include <strings.h>

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "app/apptype.h"
#include "app/cxiocindextimezone.h"
#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/zi18nlang.h"
#include "batch/zi18ntzlist.h"
#include "batch/zioobjlanglist.h"
#include "util/comerrlog.h"
#include "util/comtext.h"

namespace {
using batchunit::kCMSioObjAppLocalInfo;
const int kLineLangListRead = 208;
const int kLineFindLoad = 280;
const int kLineFindNoMatch = 392;
const int kLineDstMin = 428;
const int kLineIndexNew = 63;
const int kLineIndexLoad = 71;
const int kLineZoneIndex = 153;
const int kLineZoneLoad = 321;
const int kLineZoneNoMatch = 334;
}  // namespace

int CMSioObjApp::ReadLangList() {
    if (langListFile_) return 0;
    std::unique_ptr<ZioObjLangList> list(new (std::nothrow) ZioObjLangList(homeDir_.Get()));
    int r = list ? list->Read() : batchcode::kNoMemory;
    if (r == 0) langListFile_ = std::move(list);
    return r;
}

int CMSioObjApp::LoadLangList() {
    int r = ReadLangList();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]", kCMSioObjAppLocalInfo, kLineLangListRead, r, errno);
        return batchcode::kUnknownLanguage;
    }
    return 0;
}

const char* CMSioObjApp::ListSpelling(const char* id) {
    if (!id || !*id || ReadLangList() != 0) return id;
    const char* found = langListFile_->FindNoCase(id);
    return found && zi18nIsUsableLangId(found) ? found : id;
}

void CMSioObjApp::FreeLangList() { langListFile_.reset(); }

const char* CMSioObjApp::FindLanguage(const char* id) {
    if (!id || !*id) return nullptr;
    int r = LoadLangList();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kCMSioObjAppLocalInfo, kLineFindLoad, r);
        return nullptr;
    }
    // An id becomes part of file paths: one that could leave the language
    // directories is unknown, whatever the list holds.
    const char* found = zi18nIsUsableLangId(id) ? langListFile_->FindNoCase(id) : nullptr;
    if (!found || !zi18nIsUsableLangId(found)) {
        comErrLog("[%s:%d]langid[%s]", kCMSioObjAppLocalInfo, kLineFindNoMatch, id);
        return nullptr;
    }
    return found;
}

int CMSioObjApp::GetDstMinutes(const char* text) {
    // The conversion is the value types' own; a text that it would refuse
    // is refused here first, under this unit's line and without the value
    // types' one.
    if (text && *text && !comIsInteger(text)) {
        comErrLog("[%s:%d]dstmin[%s]", kCMSioObjAppLocalInfo, kLineDstMin, text);
        return batchcode::kFailed;
    }
    return appDstMinutes(text);
}

int CMSioObjApp::CreateTZList() {
    if (tzList_) return 0;
    tzList_.reset(new (std::nothrow) Zi18nTZList());
    return tzList_ ? 0 : batchcode::kNoMemory;
}

void CMSioObjApp::DeleteTZList() { tzList_.reset(); }

CXioCIndexTimeZone* CMSioObjApp::NewTimeZoneIndex() { return new (std::nothrow) CXioCIndexTimeZone(); }

int CMSioObjApp::LoadTimeZoneIndex() {
    if (tzIndex_) return 0;
    std::unique_ptr<CXioCIndexTimeZone> index(NewTimeZoneIndex());
    if (!index) {
        comErrLog("[%s:%d]\n", kCMSioObjAppLocalInfo, kLineIndexNew);
        return batchcode::kNoMemory;
    }
    // With the display names.
    index->SetFullRecord(true);
    int r = index->Load();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kCMSioObjAppLocalInfo, kLineIndexLoad, r);
        return r;
    }
    tzIndex_ = std::move(index);
    return 0;
}

void CMSioObjApp::FreeTimeZoneIndex() { tzIndex_.reset(); }

const char* CMSioObjApp::FindTimeZone(const char* id) {
    if (!id || !*id) return nullptr;
    int r = LoadTimeZoneIndex();
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kCMSioObjAppLocalInfo, kLineZoneIndex, r);
        comErrLog("[%s][%d]ret[%d]", kCMSioObjAppLocalInfo, kLineZoneLoad, r);
        return nullptr;
    }
    for (int i = 0; i < tzIndex_->GetCount(); ++i) {
        const CQ5Object* zone = tzIndex_->GetItem(i);
        if (zone && strcasecmp(zone->GetId(), id) == 0) return zone->GetId();
    }
    comErrLog("[%s:%d]tzid[%s]", kCMSioObjAppLocalInfo, kLineZoneNoMatch, id);
    return nullptr;
}
