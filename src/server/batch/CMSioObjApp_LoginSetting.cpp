// The login settings of the application object: made on first use, loaded
// from TM_LOGIN_SETTING (an empty table is no error) and kept until Close;
// a failed attempt keeps its code for LoginSettingFailure.
#include "batch/cmsioobjapp.h"

#include <new>

#include "app/appiologinsetting.h"
#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {
using batchunit::kCMSioObjAppLoginSetting;
constexpr int kLineCreate = 30;
constexpr int kLineLoad = 36;
}  // namespace

void CMSioObjApp::DeleteLoginSetting() { loginSetting_.reset(); }

int CMSioObjApp::CreateLoginSetting() {
    DeleteLoginSetting();
    loginSetting_.reset(new (std::nothrow) AppIoLoginSetting());
    return loginSetting_ ? 0 : batchcode::kNoMemory;
}

AppIoLoginSetting* CMSioObjApp::GetLoginSetting() {
    if (loginSetting_) return loginSetting_.get();
    int r = CreateLoginSetting();
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kCMSioObjAppLoginSetting, kLineCreate, r);
        loginSettingFailure_ = r;
        return nullptr;
    }
    r = loginSetting_->Load();
    if (r != 0 && r != objcode::kNoRow) {
        comErrLog("[%s:%d] ret=[%d]", kCMSioObjAppLoginSetting, kLineLoad, r);
        // A record that could not be read holds no policy: asked again, the
        // row is read again. Until then the failure is kept, so that a new
        // password is refused rather than let through unchecked.
        DeleteLoginSetting();
        loginSettingFailure_ = r;
        return nullptr;
    }
    loginSettingFailure_ = 0;
    return loginSetting_.get();
}
