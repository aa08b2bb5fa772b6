// The system settings record of the application object: made, loaded from
// TM_SETTING (an empty table is no error) and asked for the installation's
// language; and the personal settings record.
//
// Reports under the unit "CMSioObjApp_Office".
#include "batch/cmsioobjapp.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "app/appiosetting.h"
#include "app/cq5user.h"
#include "app/cyubpersonal.h"
#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/chatioobjapp.h"
#include "chat/chatiosetting.h"
#include "data/cddbconnection.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

using batchunit::kCMSioObjAppOffice;
constexpr int kLineEnsure = 54;
constexpr int kLineCreate = 79;
constexpr int kLineLoad = 85;

const char kMailOn[] = "1";

}  // namespace

int CMSioObjApp::CreateSettings() {
    DeleteSettings();
    settings_.reset(new (std::nothrow) AppIoSetting());
    return settings_ ? 0 : batchcode::kNoMemory;
}

int ChatIoObjApp::CreateSettings() {
    DeleteSettings();
    settings_.reset(new (std::nothrow) ChatIoSetting());
    return settings_ ? 0 : batchcode::kNoMemory;
}

void CMSioObjApp::DeleteSettings() { settings_.reset(); }

int CMSioObjApp::CreatePersonal() {
    DeletePersonal();
    // A new record's menu colour is "bl".
    personal_.reset(new (std::nothrow) CyubPersonal());
    return personal_ ? 0 : batchcode::kNoMemory;
}

void CMSioObjApp::DeletePersonal() { personal_.reset(); }

int CMSioObjApp::LoadSettings() {
    int r = CreateSettings();
    if (r != 0) {
        comErrLog("[%s][%d][%d]", kCMSioObjAppOffice, kLineCreate, errno);
        return r;
    }
    r = settings_->Load();
    if (r != 0 && r != objcode::kNoRow) {
        comErrLog("[%s][%d][%d]", kCMSioObjAppOffice, kLineLoad, r);
        DeleteSettings();
        return r;
    }
    // The login user's language first, else the settings'. Its result is
    // not checked; the word files that follow report a language that
    // cannot be used.
    const char* id = GetUserLanguage(loginUser_.get());
    if (id) {
        std::string copy = id;
        SetLanguage(copy.c_str());
    }
    return 0;
}

int CMSioObjApp::EnsureSettings() {
    if (settings_) return 0;
    int r = LoadSettings();
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kCMSioObjAppOffice, kLineEnsure, r);
    return r;
}

bool CMSioObjApp::SettingFlag() {
    return settings_ && strcmp(settings_->MailUse().CQ5String::Get(), kMailOn) == 0;
}

const char* CMSioObjApp::GetDefaultLanguage() {
    // Without an open connection the record cannot be read: a statement
    // tried then only adds lines that read like a second failure (a run
    // that could not connect looks for the language of its error texts).
    // A record read before still answers.
    CdDBConnection* conn = PeekDBConnection();
    if (!settings_ && !(conn && conn->IsOpen())) return nullptr;
    if (EnsureSettings() != 0) return nullptr;
    return settings_->LanguageId().Get();
}

const char* CMSioObjApp::GetUserLanguage(const CQ5User* user) {
    if (user && !user->LanguageId().IsEmpty()) return user->LanguageId().Get();
    return GetDefaultLanguage();
}

AppIoSetting* CMSioObjApp::GetSystemSettings() { return EnsureSettings() == 0 ? settings_.get() : nullptr; }
