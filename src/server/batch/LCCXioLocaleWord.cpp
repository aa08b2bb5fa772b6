// CXioLocaleWord, the page words; reports as "LCCXioLocaleWord".
#include "batch/cxiolocaleword.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/cmsioobjapp.h"
#include "util/comerrlog.h"

namespace {
using batchunit::kLCCXioLocaleWord;
const int kLineNoName = 114;
const int kLineRecordName = 132;
}  // namespace

// A null languageId falls back to kFallbackLanguage, and dir_ becomes empty when there is no
// application object or page directory.
CXioLocaleWord::CXioLocaleWord(const char* languageId) {
    languageId_.Set(languageId ? languageId : CMSioObjApp::kFallbackLanguage);
    CMSioObjApp* app = CMSioObjApp::Global();
    dir_.Set(app && app->GetPageDir() ? app->GetPageDir() : "");
}

CXioLocaleWord::~CXioLocaleWord() = default;

// A name containing "comlang" sits directly under lang/, another one under its language: name
// "index" for language "xx" gives "lang/xx/index".
int CXioLocaleWord::GetName(char* out, int size) {
    if (name_.IsEmpty() || !out || size <= 0) return batchcode::kMissing;
    int n = strstr(name_.Get(), "comlang") ? snprintf(out, static_cast<size_t>(size), "lang/%s", name_.Get())
                                           : snprintf(out, static_cast<size_t>(size), "lang/%s/%s",
                                                      languageId_.Get(), name_.Get());
    // snprintf returns the length it wanted, so n == size already means a cut path; the buffer is
    // emptied rather than left holding part of one.
    if (n < 0 || n >= size) {
        out[0] = 0;
        return batchcode::kTooLong;
    }
    return 0;
}

// Returns 0 for a name already in loaded_ and kReadNow when the caller has to read the file
// itself.
int CXioLocaleWord::SetFile(const char* name) {
    if (!name) {
        comErrLog("[%s:%d]", kLCCXioLocaleWord, kLineNoName);
        return batchcode::kMissing;
    }
    void* v = nullptr;
    if (loaded_.Find(name, &v) == batchcode::kListFound) return 0;
    int r = SetName(name, false);
    // The name is recorded before the caller reads the file, so a second request for it returns 0
    // without another read.
    if (r == 0) r = loaded_.Add(name, nullptr, 0);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]fname[%s]", kLCCXioLocaleWord, kLineRecordName, r, errno, name);
        return batchcode::kNoMemory;
    }
    return batchcode::kReadNow;
}
