// What the groupware records need of the process-wide application object,
// beyond what the data layer needs (data/q5appcontext.h). The application
// object (batch layer) implements it; the records of app/ (and, through the
// chat layer's own interface, those of chat/) reach it with appContext(),
// never by including the batch layer.
//
// Every operation has a harmless default (none, empty or -99), so that a
// test context overrides only what its test needs. Each group of operations
// is kept in its own section; a record type adds its section beside the
// others.
#pragma once
#include "data/q5appcontext.h"

class AppIoLoginSetting;
class AppIoSetting;
class CQ5Groups;
class CQ5String;
class CQ5User;
class WQString;

class AppContext : public Q5AppContext {
public:
    ~AppContext() override = default;

    // ---- directories ----
    // The file directory path of name ("<dbdirfile><name>"), with a trailing
    // separator when addSep: 0, -11 when it does not fit outSize, -99.
    virtual int GetFilePathIn(const char* /*name*/, char* /*out*/, int /*outSize*/, bool /*addSep*/) {
        return -99;
    }
    // The bucket directory of a storage number under subDir: 0 or a code.
    virtual int GetBucketDir(const char* /*number*/, const char* /*subDir*/, WQString* /*out*/, bool /*addSep*/) {
        return -99;
    }
    // A user's directories under "<dbdirdata>user/" and "<dbdirfile>user/".
    virtual int GetUserDataDir(const char* /*id*/, WQString* /*out*/, bool /*addSep*/) { return -99; }
    virtual int GetUserFileDir(const char* /*id*/, WQString* /*out*/, bool /*addSep*/) { return -99; }
    // The configured directories, each with its trailing separator; "" when
    // unknown.
    virtual const char* GetDBDirData() { return ""; }
    virtual const char* GetDBDirFile() { return ""; }
    virtual const char* GetHomeDirPath() { return ""; }
    virtual const char* GetDocRoot() { return ""; }
    // ---- end of directories ----

    // ---- program names ----
    virtual const char* MainProgramName() { return ""; }
    virtual const char* ReferProgramName() { return ""; }
    virtual const char* SecondReferProgramName() { return ""; }
    // ---- end of program names ----

    // ---- pass phrases (never logged; "" when not configured) ----
    virtual const char* StoredPwdPassPhrase() { return ""; }
    virtual const char* ProxyPwdPassPhrase() { return ""; }
    virtual const char* TokenHmacKeyText() { return ""; }
    // ---- end of pass phrases ----

    // ---- system settings and language ----
    // The system settings record, loading it when there is none: nullptr
    // when it cannot be had.
    virtual AppIoSetting* GetSystemSettings() { return nullptr; }
    // The language of a run that has no other.
    static constexpr char kFallbackLanguage[] = "ja_JP";
    // The current language's id ("ja_JP" without one).
    virtual const char* GetCurrentLanguageId() { return kFallbackLanguage; }
    // ---- end of system settings and language ----

    // ---- user factory ----
    // A new user record of the program's user class, or nullptr; the caller
    // hands it back through ReleaseUser.
    virtual CQ5User* NewUser() { return nullptr; }
    // Deletes a record made by NewUser (null is ignored).
    virtual void ReleaseUser(CQ5User* /*user*/) {}
    // The login user (the signed-in user's record), owned by the
    // application object; nullptr while none is loaded.
    virtual CQ5User* GetLoginUser() { return nullptr; }
    // ---- end of user factory ----

    // ---- groups ----
    // The groups above the organisation code held by code (its parent level
    // and every level above it, in code order), cached by the parent code;
    // the application object owns the list, which the next call may
    // replace. nullptr when they cannot be had.
    virtual CQ5Groups* LoadGroup(const CQ5String* /*code*/) { return nullptr; }
    // ---- end of groups ----

    // ---- login settings ----
    // The login and password-policy settings, loading them when there are
    // none: nullptr when they cannot be had.
    virtual AppIoLoginSetting* GetLoginSetting() { return nullptr; }
    // Why GetLoginSetting gave nullptr: the code of the failed attempt to
    // make or read the settings, or 0 when there are none to be had (no
    // settings were ever asked for, or this context keeps none). Settings
    // that failed to load are no empty policy: a new password cannot be
    // checked against them.
    virtual int LoginSettingFailure() { return 0; }
    // ---- end of login settings ----
};

// The application object as the groupware layer sees it: nullptr while
// there is none, or when the installed context is only a data-layer one.
AppContext* appContext();
