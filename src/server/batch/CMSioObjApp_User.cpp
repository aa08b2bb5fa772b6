// The application object's user factory (the chat product's too) and its
// login user.
//
// Reports under the unit "CMSioObjApp".
#include "batch/cmsioobjapp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/cq5user.h"
#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/chatioobjapp.h"
#include "chat/chatiouser.h"
#include "util/comerrlog.h"
#include "util/comlog.h"

namespace {

using batchunit::kCMSioObjApp;

// Reporting places of this unit.
const int kLineLoginNoApp = 3611;
const int kLineLoginNoId = 3615;
const int kLineLoginNoUser = 3625;

// The lock-retry log of the login user is per-id log 1.
const int kLockLogId = 1;

// Whether an id may name the login user: a record id (at most 12 bytes, no
// quote) that is also a plain piece of a file name, since it goes into the
// lock-retry log's path and the log file names.
bool UsableUserId(const char* id) {
    CQ5Id value;
    if (!id || !*id || value.Set(id) != 0) return false;
    if (strchr(id, '/') || strchr(id, '\\')) return false;
    return strcmp(id, ".") != 0 && strcmp(id, "..") != 0;
}

}  // namespace

CQ5User* CMSioObjApp::NewUser() { return new (std::nothrow) CQ5User(); }

CQ5User* ChatIoObjApp::NewUser() { return new (std::nothrow) ChatIoUser(); }

void CMSioObjApp::ReleaseUser(CQ5User* user) { delete user; }

CQ5User* CMSioObjApp::NewLoginUser() {
    CMSioObjApp* app = Global();
    if (!app) return nullptr;
    CQ5User* user = app->NewUser();
    if (user) user->SetJoinGroup(true);
    return user;
}

void CMSioObjApp::FreeUser(CQ5User** user) {
    if (!user || !*user) return;
    CMSioObjApp* app = Global();
    if (app) {
        app->ReleaseUser(*user);
    } else {
        delete *user;
    }
    *user = nullptr;
}

void CMSioObjApp::ForwardFreeUser(CQ5User** user) {
    CMSioObjApp* app = Global();
    if (app) {
        app->FreeUser(user);
    } else {
        FreeUser(user);
    }
}

int CMSioObjApp::LoadLoginUser(const char* userId) {
    if (!Global()) {
        comErrLog("[%s:%d]", kCMSioObjApp, kLineLoginNoApp);
        return batchcode::kMissing;
    }
    if (!UsableUserId(userId)) {
        comErrLog("[%s:%d]", kCMSioObjApp, kLineLoginNoId);
        return batchcode::kMissing;
    }
    CQ5User* present = loginUser_.release();
    FreeUser(&present);
    loginUser_.reset(NewLoginUser());
    if (!loginUser_) {
        comErrLog("[%s:%d] errno=[%d]", kCMSioObjApp, kLineLoginNoUser, errno);
        return batchcode::kNoMemory;
    }
    loginUser_->SetJoinGroup(true);
    loginUser_->SetFullRecord(false);
    // A missing or inactive user leaves the record without name.
    loginUser_->LoadById(userId);
    int r = StoreText(&loginUserId_, userId);
    if (r != 0) return r;
    if (!locklog_.IsEmpty()) {
        comLogIdFree();
        const std::string path = std::string(locklog_.Get()) + userId + ".txt";
        // A path over the per-id limit stays unregistered.
        comLogIdRegister(kLockLogId, path.c_str());
    }
    return 0;
}
