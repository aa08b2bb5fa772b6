// Languages and word files of the application object: the current language,
// the language list, the locale and page words, and the language of the
// error texts when a run fails without a database connection.
//
// Reports under three units: "CMSioObjApp" (the language and its locale
// words), "CMSioObjApp_Local" (choosing the language) and "CMSioObjApp_Html"
// (the error pages' words).
#include "batch/cmsioobjapp.h"

#include <cstring>
#include <new>

#include "app/cq5user.h"
#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/zi18nlang.h"
#include "data/cddbconnection.h"
#include "util/comerrlog.h"
#include "util/wqfileio.h"

namespace {

using batchunit::kCMSioObjApp;
using batchunit::kCMSioObjAppHtml;
using batchunit::kCMSioObjAppLocal;

const int kLineSetLanguageList = 1413;
const int kLineSetLanguageUnknown = 1418;
const int kLineResourceNoLanguage = 794;
const int kLineResourceRead = 800;
const int kLineNoLocaleWords = 903;

const int kLineLanguageNoLoginUser = 170;
const int kLineLanguageNoDefault = 1654;
const int kLineLanguageSet = 1660;
const int kLineErrorNoLanguage = 281;

const int kLinePageWordsNoLanguage = 341;
const int kLinePageWordsNamed = 349;
const int kLinePageWordsAgain = 359;

const int kPathSize = 1024;

// Reads the page words of an error page into lang: the named file, or, when
// no name is given, the file read last once more.
void loadErrorPageWords(Zi18nLang* lang, const char* pageWords) {
    if (pageWords) {
        int r = lang->LoadWords(pageWords);
        if (r != 0) comErrLog("[%s][%d]ret[%d]", kCMSioObjAppHtml, kLinePageWordsNamed, r);
    } else if (CXioLocaleWord* words = lang->GetWords()) {
        WQString name;
        name.Set(words->FileName());
        int r = name.IsEmpty() ? 0 : lang->LoadWords(name.Get());
        if (r != 0) comErrLog("[%s][%d]ret[%d]", kCMSioObjAppHtml, kLinePageWordsAgain, r);
    }
}

}  // namespace

int CMSioObjApp::CreateLangList() {
    if (langList_) return 0;
    langList_.reset(new (std::nothrow) Zi18nLangList());
    return langList_ ? 0 : batchcode::kNoMemory;
}

void CMSioObjApp::DeleteLangList() {
    currentLanguage_ = nullptr;
    langList_.reset();
}

int CMSioObjApp::SetLanguage(const char* id) {
    int r = CreateLangList();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kCMSioObjApp, kLineSetLanguageList, r);
        return r;
    }
    // One language for every spelling of its id: the language list's, whose
    // spelling is that of the language's folder.
    Zi18nLang* lang = langList_->Get(ListSpelling(id));
    if (!lang) {
        comErrLog("[%s:%d]", kCMSioObjApp, kLineSetLanguageUnknown);
        return batchcode::kUnknownLanguage;
    }
    currentLanguage_ = lang;
    return 0;
}

Zi18nLang* CMSioObjApp::GetLanguage() {
    if (currentLanguage_) return currentLanguage_;
    // The login user's language, else the settings'.
    const char* id = nullptr;
    if (loginUser_) {
        id = GetUserLanguage(loginUser_.get());
    } else {
        comErrLog("[%s][%d][%d]", kCMSioObjAppLocal, kLineLanguageNoLoginUser, batchcode::kNoLoginUser);
        id = GetDefaultLanguage();
    }
    if (!id || !*id) {
        comErrLog("[%s][%d]", kCMSioObjAppLocal, kLineLanguageNoDefault);
        return nullptr;
    }
    WQString copy;
    copy.Set(id);
    int r = SetLanguage(copy.Get());
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kCMSioObjAppLocal, kLineLanguageSet, r);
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
        comErrLog("[%s:%d]", kCMSioObjApp, kLineResourceNoLanguage);
        return batchcode::kUnknownLanguage;
    }
    int r = lang->LoadLocaleFile(name);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kCMSioObjApp, kLineResourceRead, r);
        return r;
    }
    return 0;
}

int CMSioObjApp::LoadLanguageWords(const char* file) { return LoadLanguageResource(file); }

void CMSioObjApp::ReportNoLocaleWords() { comErrLog("[%s][%d]", kCMSioObjApp, kLineNoLocaleWords); }

const char* CMSioObjApp::GetLanguageWord(const char* name) {
    if (!currentLanguage_ || !currentLanguage_->HasLocaleWords()) {
        ReportNoLocaleWords();
        return nullptr;
    }
    return currentLanguage_->FindLocaleWord(name);
}

const char* CMSioObjApp::GetWord(const char* name) { return GetLanguageWord(name); }

const char* CMSioObjApp::GetSeparatorText() {
    return currentLanguage_ ? currentLanguage_->GetColon() : " : ";
}

int CMSioObjApp::ReadDefaultLanguage(WQString* out) {
    if (!out) return batchcode::kFailed;
    out->Clear();
    const char* dir = dbdirdata_.Get();
    size_t n = strlen(dir);
    WQString path;
    path.Format("%s%s%s", dir, (n && dir[n - 1] != '/') ? "/" : "", "deflang");
    if (path.Length() >= static_cast<size_t>(kPathSize)) return batchcode::kFailed;
    WQioObjList file;
    if (file.SetPath(path.Get(), nullptr) != 0) return batchcode::kFailed;
    WQFileIO reader;
    reader.noLock = 1;
    reader.Read(&file);
    WQNVList* items = file.List();
    if (items && items->Count() > 0) {
        const char* name = items->NameAt(0);
        const char* value = items->ValueTextAt(0);
        if (name && *name && value) out->Set(value);
    }
    return out->IsEmpty() ? batchcode::kFailed : 0;
}

void CMSioObjApp::PrepareErrorLanguage() {
    CdDBConnection* conn = GetDBConnection();
    if (conn && conn->IsOpen()) return;
    if (ErrorLanguageReady()) return;
    ChooseErrorLanguage();
    const char* pageWords = ErrorPageWordsName();
    Zi18nLang* lang = GetLanguage();
    if (!lang) {
        comErrLog("[%s][%d]", kCMSioObjAppHtml, kLinePageWordsNoLanguage);
        return;
    }
    loadErrorPageWords(lang, pageWords);
}

bool CMSioObjApp::ErrorLanguageReady() {
    Zi18nLang* lang = GetLanguage();
    if (!lang) {
        comErrLog("[%s][%d]", kCMSioObjAppLocal, kLineErrorNoLanguage);
        return false;
    }
    return lang->GetFormatXTimeSymd2() != nullptr;
}

void CMSioObjApp::ChooseErrorLanguage() {
    // The data directory's "deflang", else the current language again.
    WQString id;
    if (ReadDefaultLanguage(&id) == 0 && SetLanguage(id.Get()) == 0) return;
    id.Set(GetLanguageId());
    SetLanguage(id.Get());
}
