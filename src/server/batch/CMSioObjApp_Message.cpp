// Catalogue lookups of the application object: a code's text in the current
// language and its class letter.
#include "batch/cmsioobjapp.h"

#include <cstdio>
#include <cstring>

#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/zi18nlang.h"
#include "util/comerrlog.h"

namespace {
using batchunit::kCMSioObjAppMessage;
const int kLineNoArgument = 156;
const int kLineNoLanguage = 162;
const int kLineNotFound = 171;
const int kLineKeepNoLanguage = 100;
const int kLineKeepNoCatalogue = 105;
// A text carries a class letter only as letter, ':' and at least one more byte.
const size_t kLetterFormMin = 3;
const int kCodeTextSize = 16;
}  // namespace

int CMSioObjApp::GetMessage(const char* key, const char** out, const char* name) {
    if (!key || !out) {
        comErrLog("[%s][%d]", kCMSioObjAppMessage, kLineNoArgument);
        return batchcode::kMissing;
    }
    if (!currentLanguage_) {
        comErrLog("[%s][%d]", kCMSioObjAppMessage, kLineNoLanguage);
        return batchcode::kNoLanguage;
    }
    *out = nullptr;
    CMSioObjMsg* catalogue = currentLanguage_->GetCatalogue(name);
    const char* text = catalogue ? catalogue->FindText(key) : nullptr;
    if (text) {
        *out = text;
        return 0;
    }
    comErrLog("[%s][%d]ret[%d]errno[%s]", kCMSioObjAppMessage, kLineNotFound, batchcode::kNoText, key);
    return batchcode::kNoText;
}

int CMSioObjApp::GetMessageText(int code, char* letter, WQString* text) {
    if (letter) *letter = 0;
    if (text) text->Clear();
    // A connected run whose settings could not be read has no language
    // yet: its message speaks the one a run without a connection takes
    // ("deflang", else ja_JP), never an empty text.
    if (!currentLanguage_) ChooseErrorLanguage();
    char key[kCodeTextSize];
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
        comErrLog("[%s][%d]", kCMSioObjAppMessage, kLineKeepNoLanguage);
        return batchcode::kNoLanguage;
    }
    CMSioObjMsg* catalogue = currentLanguage_->GetCatalogue(nullptr);
    if (!catalogue) {
        comErrLog("[%s][%d]", kCMSioObjAppMessage, kLineKeepNoCatalogue);
        return batchcode::kNoMemory;
    }
    catalogue->SetValue(key, key, nullptr);
    if (text) text->Set(key);
    return 0;
}
