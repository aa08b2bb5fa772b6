// Languages, word files and message catalogues of the application object.
// Stand-ins until the language and catalogue classes arrive: no language is
// loaded and every code has an empty text.
#include "batch/cmsioobjapp.h"

int CMSioObjApp::LoadLanguageWords(const char*) { return 0; }
int CMSioObjApp::SetLanguage(const char*) { return 0; }
void CMSioObjApp::PrepareErrorLanguage() {}

int CMSioObjApp::GetMessageText(int code, char* letter, WQString* text) {
    if (letter) *letter = 0;
    if (text) text->Set("");
    return 0;
}

const char* CMSioObjApp::GetWord(const char*) { return nullptr; }
