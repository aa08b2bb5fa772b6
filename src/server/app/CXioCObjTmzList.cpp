#include "app/cxiocobjtmzlist.h"

#include "app/appcontext.h"
#include "data/q5objcodes.h"
#include "util/wqfileio.h"

namespace {
const char* languageOf(const char* languageId) {
    if (languageId) return languageId;
    AppContext* app = appContext();
    return app ? app->GetCurrentLanguageId() : AppContext::kFallbackLanguage;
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
    if (!usableLanguage_) return objcode::kMissing;
    WQFileIO reader;
    reader.noLock = 1;
    return reader.Read(this);
}

const char* CXioCObjTmzList::FindName(const char* zoneId) { return FindText(zoneId); }
