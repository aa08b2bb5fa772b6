#include "batch/cxiolocaleword.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch/cmsioobjapp.h"
#include "util/comerrlog.h"

namespace {
const char kUnit[] = "LCCXioLocaleWord";
}

CXioLocaleWord::CXioLocaleWord(const char* languageId) {
    languageId_.Set(languageId ? languageId : CMSioObjApp::kFallbackLanguage);
    CMSioObjApp* app = CMSioObjApp::Global();
    dir_.Set(app && app->GetPageDir() ? app->GetPageDir() : "");
}

CXioLocaleWord::~CXioLocaleWord() = default;

int CXioLocaleWord::GetName(char* out, int size) {
    if (name_.IsEmpty() || !out || size <= 0) return -99;
    int n = strstr(name_.Get(), "comlang") ? snprintf(out, static_cast<size_t>(size), "lang/%s", name_.Get())
                                           : snprintf(out, static_cast<size_t>(size), "lang/%s/%s",
                                                      languageId_.Get(), name_.Get());
    if (n < 0 || n >= size) {
        out[0] = 0;
        return -11;
    }
    return 0;
}

int CXioLocaleWord::SetFile(const char* name) {
    if (!name) {
        comErrLog("[%s:%d]", kUnit, 114);
        return -99;
    }
    void* v = nullptr;
    if (loaded_.Find(name, &v) == 1) return 0;
    int r = SetName(name, false);
    if (r == 0) r = loaded_.Add(name, nullptr, 0);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]fname[%s]", kUnit, 132, r, errno, name);
        return -10;
    }
    return 1;
}
