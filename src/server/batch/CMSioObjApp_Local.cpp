// Languages and word files of the application object: the current language,
// the language list, the locale and page words, and the language of the
// error texts when a run fails without a database connection.
#include <cstring>
#include <new>

#include "batch/cmsioobjapp.h"
#include "batch/zi18nlang.h"
#include "data/cddbconnection.h"
#include "util/comerrlog.h"
#include "util/wqfileio.h"

namespace {

const char kUnit[] = "CMSioObjApp";
const char kLocalUnit[] = "CMSioObjApp_Local";
const char kHtmlUnit[] = "CMSioObjApp_Html";
const int kUnknownLanguage = -70011;
const int kNoLoginUser = -11002;
const int kPathSize = 1024;

}  // namespace

int CMSioObjApp::CreateLangList() {
    if (langList_) return 0;
    langList_.reset(new (std::nothrow) Zi18nLangList());
    return langList_ ? 0 : -10;
}

void CMSioObjApp::DeleteLangList() {
    currentLanguage_ = nullptr;
    langList_.reset();
}

int CMSioObjApp::SetLanguage(const char* id) {
    int r = CreateLangList();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, 1413, r);
        return r;
    }
    Zi18nLang* lang = langList_->Get(id);
    if (!lang) {
        comErrLog("[%s:%d]", kUnit, 1418);
        return kUnknownLanguage;
    }
    currentLanguage_ = lang;
    return 0;
}

Zi18nLang* CMSioObjApp::GetLanguage() {
    if (currentLanguage_) return currentLanguage_;
    // No login-user record is held by this object, so the settings decide.
    comErrLog("[%s][%d][%d]", kLocalUnit, 170, kNoLoginUser);
    const char* id = GetDefaultLanguage();
    if (!id || !*id) {
        comErrLog("[%s][%d]", kLocalUnit, 1654);
        return nullptr;
    }
    WQString copy;
    copy.Set(id);
    int r = SetLanguage(copy.Get());
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kLocalUnit, 1660, r);
        return nullptr;
    }
    return currentLanguage_;
}

const char* CMSioObjApp::GetLanguageId() {
    return currentLanguage_ ? currentLanguage_->GetId() : kFallbackLanguage;
}

int CMSioObjApp::LoadLanguageResource(const char* name) {
    Zi18nLang* lang = GetLanguage();
    if (!lang) {
        comErrLog("[%s:%d]", kUnit, 794);
        return kUnknownLanguage;
    }
    int r = lang->LoadLocaleFile(name);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, 800, r);
        return r;
    }
    return 0;
}

int CMSioObjApp::LoadLanguageWords(const char* file) { return LoadLanguageResource(file); }

const char* CMSioObjApp::GetLanguageWord(const char* name) {
    if (!currentLanguage_ || !currentLanguage_->HasLocaleWords()) {
        comErrLog("[%s][%d]", kUnit, 903);
        return nullptr;
    }
    return currentLanguage_->FindLocaleWord(name);
}

const char* CMSioObjApp::GetWord(const char* name) { return GetLanguageWord(name); }

const char* CMSioObjApp::GetSeparatorText() {
    return currentLanguage_ ? currentLanguage_->GetColon() : " : ";
}

int CMSioObjApp::ReadDefaultLanguage(WQString* out) {
    if (!out) return -1;
    out->Clear();
    const char* dir = dbdirdata_.Get();
    size_t n = strlen(dir);
    WQString path;
    path.Format("%s%s%s", dir, (n && dir[n - 1] != '/') ? "/" : "", "deflang");
    if (path.Length() >= static_cast<size_t>(kPathSize)) return -1;
    WQioObjList file;
    if (file.SetPath(path.Get(), nullptr) != 0) return -1;
    WQFileIO reader;
    reader.noLock = 1;
    reader.Read(&file);
    WQNVList* items = file.List();
    if (items && items->Count() > 0) {
        const char* name = items->NameAt(0);
        const char* value = items->ValueTextAt(0);
        if (name && *name && value) out->Set(value);
    }
    return out->IsEmpty() ? -1 : 0;
}

void CMSioObjApp::PrepareErrorLanguage() {
    CdDBConnection* conn = GetDBConnection();
    if (conn && conn->IsOpen()) return;

    Zi18nLang* lang = GetLanguage();
    if (lang) {
        if (lang->GetFormatXTimeSymd2()) return;
    } else {
        comErrLog("[%s][%d]", kLocalUnit, 281);
    }

    WQString id;
    if (ReadDefaultLanguage(&id) != 0 || SetLanguage(id.Get()) != 0) {
        id.Set(GetLanguageId());
        SetLanguage(id.Get());
    }

    const char* pageWords = ErrorPageWordsName();
    lang = GetLanguage();
    if (!lang) {
        comErrLog("[%s][%d]", kHtmlUnit, 341);
        return;
    }
    if (pageWords) {
        int r = lang->LoadWords(pageWords);
        if (r != 0) comErrLog("[%s][%d]ret[%d]", kHtmlUnit, 349, r);
    } else if (CXioLocaleWord* words = lang->GetWords()) {
        WQString name;
        name.Set(words->FileName());
        int r = name.IsEmpty() ? 0 : lang->LoadWords(name.Get());
        if (r != 0) comErrLog("[%s][%d]ret[%d]", kHtmlUnit, 359, r);
    }
}
