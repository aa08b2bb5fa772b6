// Catalogue lookups of the application object: a code's text in the current
// language and its class letter.
#include <cstdio>
#include <cstring>

#include "batch/cmsioobjapp.h"
#include "batch/zi18nlang.h"
#include "util/comerrlog.h"

namespace {
const char kUnit[] = "CMSioObjApp_Message";
const int kNotFound = -20;
// A text carries a class letter only as letter, ':' and at least one more byte.
const size_t kLetterFormMin = 3;
}  // namespace

int CMSioObjApp::GetMessage(const char* key, const char** out, const char* name) {
    if (!key || !out) {
        comErrLog("[%s][%d]", kUnit, 156);
        return -99;
    }
    if (!currentLanguage_) {
        comErrLog("[%s][%d]", kUnit, 162);
        return -10;
    }
    *out = nullptr;
    CMSioObjMsg* catalogue = currentLanguage_->GetCatalogue(name);
    const char* text = catalogue ? catalogue->FindText(key) : nullptr;
    if (text) {
        *out = text;
        return 0;
    }
    comErrLog("[%s][%d]ret[%d]errno[%s]", kUnit, 171, kNotFound, key);
    return kNotFound;
}

int CMSioObjApp::GetMessageText(int code, char* letter, WQString* text) {
    if (letter) *letter = 0;
    if (text) text->Clear();
    char key[16];
    snprintf(key, sizeof key, "%d", code);
    const char* found = nullptr;
    if (GetMessage(key, &found, nullptr) == 0 && found) {
        if (strlen(found) < kLetterFormMin || found[1] != ':') {
            if (text) text->Set(found);
        } else {
            if (letter) *letter = found[0];
            if (text) text->Set(found + 2);
        }
        return 0;
    }
    // An unknown code reads as its own number, and is kept so that the next
    // lookup finds it.
    if (!currentLanguage_) {
        comErrLog("[%s][%d]", kUnit, 100);
        return -10;
    }
    CMSioObjMsg* catalogue = currentLanguage_->GetCatalogue(nullptr);
    if (!catalogue) {
        comErrLog("[%s][%d]", kUnit, 105);
        return -10;
    }
    catalogue->SetValue(key, key, nullptr);
    if (text) text->Set(key);
    return 0;
}
