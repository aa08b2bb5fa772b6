// The language list and the time-zone cache of the application object, and
// the checks of a language id and a daylight-saving value.
#include "batch/cmsioobjapp.h"

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "app/apptype.h"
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
