// The language list and the time-zone cache of the application object, and
// the checks of a language id and a daylight-saving value.
#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "batch/cmsioobjapp.h"
#include "batch/zi18nlang.h"
#include "batch/zi18ntzlist.h"
#include "batch/zioobjlanglist.h"
#include "util/comerrlog.h"
#include "util/comtext.h"

namespace {
const char kUnit[] = "CMSioObjApp_LocalInfo";
const int kLineLangListRead = 208;
const int kLineFindLoad = 280;
const int kLineFindNoMatch = 392;
const int kLineDstMin = 428;
const int kUnknownLanguage = -70011;
const int kNoMemory = -10;
const int kDstOnMinutes = 60;

// Whether an integer text is not 0; any length of digits is fine.
bool nonZero(const char* text) {
    for (const char* p = text; *p; ++p)
        if (*p >= '1' && *p <= '9') return true;
    return false;
}
}  // namespace

int CMSioObjApp::LoadLangList() {
    if (langListFile_) return 0;
    std::unique_ptr<ZioObjLangList> list(new (std::nothrow) ZioObjLangList(homeDir_.Get()));
    int r = list ? list->Read() : kNoMemory;
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]", kUnit, kLineLangListRead, r, errno);
        return kUnknownLanguage;
    }
    langListFile_ = std::move(list);
    return 0;
}

void CMSioObjApp::FreeLangList() { langListFile_.reset(); }

const char* CMSioObjApp::FindLanguage(const char* id) {
    if (!id || !*id) return nullptr;
    int r = LoadLangList();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineFindLoad, r);
        return nullptr;
    }
    // An id becomes part of file paths: one that could leave the language
    // directories is unknown, whatever the list holds.
    const char* found = zi18nIsUsableLangId(id) ? langListFile_->FindNoCase(id) : nullptr;
    if (!found || !zi18nIsUsableLangId(found)) {
        comErrLog("[%s:%d]langid[%s]", kUnit, kLineFindNoMatch, id);
        return nullptr;
    }
    return found;
}

int CMSioObjApp::GetDstMinutes(const char* text) {
    if (!text || !*text) return 0;
    if (comIsInteger(text)) return nonZero(text) ? kDstOnMinutes : 0;
    comErrLog("[%s:%d]dstmin[%s]", kUnit, kLineDstMin, text);
    return -1;
}

int CMSioObjApp::CreateTZList() {
    if (tzList_) return 0;
    tzList_.reset(new (std::nothrow) Zi18nTZList());
    return tzList_ ? 0 : kNoMemory;
}

void CMSioObjApp::DeleteTZList() { tzList_.reset(); }
