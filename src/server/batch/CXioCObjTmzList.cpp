#include "batch/cxiocobjtmzlist.h"

#include "batch/batchcodes.h"
#include "batch/cmsioobjapp.h"
#include "batch/zi18nlang.h"
#include "util/wqfileio.h"

namespace {

const char* languageOf(const char* languageId) {
    if (languageId) return languageId;
    CMSioObjApp* app = CMSioObjApp::Global();
    return app ? app->GetLanguageId() : CMSioObjApp::kFallbackLanguage;
}
}  // namespace

CXioCObjTmzList::CXioCObjTmzList(const char* languageId)
    : CMSioObjMsg(languageId), usableLanguage_(zi18nIsUsableLangId(languageOf(languageId))) {
    SetName(kFileName, false);
}

CXioCObjTmzList::~CXioCObjTmzList() = default;

int CXioCObjTmzList::Read() {
    // The language id is part of the path: one that could leave the
    // language directories is never opened.
    if (!usableLanguage_) return batchcode::kMissing;
    WQFileIO reader;
    reader.noLock = 1;
    return reader.Read(this);
}

const char* CXioCObjTmzList::FindName(const char* zoneId) { return FindText(zoneId); }
