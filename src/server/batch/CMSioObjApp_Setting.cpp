// The settings record of the application object. Stand-in until the chat
// settings record arrives: nothing is read from TM_SETTING.
#include "batch/cmsioobjapp.h"

int CMSioObjApp::LoadSettings() { return 0; }

// Without a settings record there is no configured language.
const char* CMSioObjApp::GetDefaultLanguage() { return nullptr; }
