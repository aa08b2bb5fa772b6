// The frame base. Init also writes two lines of the application object's
// unit "CMSioObjApp", the connection open one of "Q5ComDB" and the error
// language one of "CMSioObjApp_DB"; FormatErrorNumber the login settings'
// line of "CMSioObjApp_LoginSetting" without an application object.
#include "batch/cmsapp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/appcodes.h"
#include "app/appiologinsetting.h"
#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/cmsioobjapp.h"
#include "batch/comtimelog.h"
#include "batch/zioobjtraceconf.h"
#include "data/cddbconnection.h"
#include "data/q5comdb.h"
#include "data/q5dbcodes.h"
#include "util/comerrlog.h"

namespace {

using batchunit::kCMSApp;

// Printed after the unit name in the log lines below. They are fixed constants, so moving code
// does not change them.
const int kLineHomeDir = 115;
const int kLineHome = 122;
const int kLineOpen = 260;
const int kLineSettings = 189;
const int kLineComWords = 201;
const int kLineLocaleWords = 209;
const int kLineCommit = 304;
const int kLineResult = 491;

// The application object's places.
const int kLineAppNoObject = 1519;
const int kLineAppConfig = 1526;
const int kLineAppNoObjectForLanguage = 140;
// The statement helpers' place of a failed open.
const int kLineComDBOpen = 274;

// The login settings asked for while there is no application object.
const int kLineLoginSettingNoApp = 23;

// The login settings' count that a password-rule code is about, or null for
// any other code.
const CQ5String* policyCountOf(const AppIoLoginSetting& policy, int code) {
    switch (code) {
    case appcode::kTooFewDigits:
        return &policy.PassDigitCredit();
    case appcode::kTooFewUpper:
        return &policy.PassUpperCredit();
    case appcode::kTooFewLower:
        return &policy.PassLowerCredit();
    case appcode::kTooFewSymbols:
        return &policy.PassOtherCredit();
    case appcode::kTooFewChanged:
        return &policy.PassDifferentModify();
    default:
        return nullptr;
    }
}

// The home directory and configuration step of Init failed.
void reportHomeFailed(int code) { comErrLog("[%s:%d] iret=[%d]", kCMSApp, kLineHome, code); }

}  // namespace

CMSApp::CMSApp() : fallbackLanguage_(CMSioObjApp::kFallbackLanguage) {}

CMSApp::~CMSApp() = default;

int CMSApp::EmptyHook() { return 0; }

// Each step runs only if the one before returned 0, but End and Exit run even after a failed Init,
// so both must cope without an application object or connection.
int CMSApp::Main(int argc, char** argv) {
    int r = Init(argc, argv);
    if (r == 0) r = OpenDB();
    if (r == 0) r = Run();
    // kStepFailed reaches End as 0, so the work done so far is committed instead of rolled back.
    int e = End(r == batchcode::kStepFailed ? 0 : r);
    Exit(e);
    return e;
}

int CMSApp::Init(int argc, char** argv) {
    int r = CreateAppObject();
    if (r != 0) return r;
    char home[kHomeDirSize] = {0};
    r = GetHomeDir(home);
    if (r != 0) {
        comErrLog("[%s:%d] iret=[%d]", kCMSApp, kLineHomeDir, r);
        return r;
    }
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app) {
        comErrLog("[%s:%d]", batchunit::kCMSioObjApp, kLineAppNoObject);
        reportHomeFailed(batchcode::kMissing);
        return batchcode::kMissing;
    }
    // SetHomeDir must come before LoadConfig: it sets the default data and file directories, which
    // the configuration may then replace. In the other order the defaults would overwrite the
    // configured ones.
    r = app->SetHomeDir(home);
    if (r != 0) {
        reportHomeFailed(r);
        return r;
    }
    r = app->LoadConfig();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", batchunit::kCMSioObjApp, kLineAppConfig, r);
        reportHomeFailed(r);
        return r;
    }
    // The log names come from the configuration, so the program name is added only after loading.
    // The com log is pointed at its file last, once that name is complete. With no arguments the
    // configured names stay as they are.
    if (argc > 0) {
        app->SetProgramName(argv[0]);
        app->AppendProgramName(app->TraceFileName());
        app->AppendProgramName(app->TimeLogName());
        app->AppendProgramName(app->ErrLogFileName());
        app->PointComLogAtItsFile();
    }
    comTimeLogStart();
    return 0;
}

int CMSApp::OpenConnection() {
    comTimeLogStart();
    CMSioObjApp* app = CMSioObjApp::Global();
    int r;
    if (app) {
        WQString port;
        // A refused setting stops here, before any attempt to connect. The port comes back as a
        // plain number or empty: "05432" becomes "5432", while "0" and "70000" are refused.
        r = app->CheckConnectionSettings(&port);
        if (r == 0) {
            // The password is null when none is configured, which differs from a configured empty
            // one.
            r = comDBOpen(app->GetDBHost(), app->GetDBName(), port.Get(), app->GetDBUser(),
                          app->GetDBPassword());
        }
    } else {
        r = comDBOpen(nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // Refused settings and a failed open share this path, so both leave the same two lines in the
    // log.
    if (r != 0) {
        comErrLog("[%s:%d] iret=[%d]", batchunit::kQ5ComDB, kLineComDBOpen, r);
        comErrLog("[%s:%d] ret=[%d]", kCMSApp, kLineOpen, r);
        return r;
    }
    comTimeLogEnd("%s", "DB open");
    return 0;
}

int CMSApp::OpenDB() { return OpenConnection(); }

int CMSApp::LoadLocale() {
    CMSioObjApp* app = CMSioObjApp::Global();
    // Without an application object there is nowhere to load words into, and that counts as
    // success.
    if (!app) return 0;
    int r = app->LoadSettings();
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kCMSApp, kLineSettings, r);
        return r;
    }
    r = app->LoadLanguageWords("com");
    if (r != 0) {
        // The switch to the fallback language is not undone, so "com_locale" below is loaded with
        // it too. Only "com" gets this second try.
        app->SetLanguage(fallbackLanguage_);
        r = app->LoadLanguageWords("com");
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kCMSApp, kLineComWords, r);
            return r;
        }
    }
    r = app->LoadLanguageWords("com_locale");
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]file[%s]", kCMSApp, kLineLocaleWords, r, "com_locale");
        return r;
    }
    return 0;
}

// Rolls back for a nonzero code, otherwise commits. Only a failed commit gives a nonzero result; a
// rollback's own outcome is not looked at.
int CMSApp::FinishTransaction(int code) {
    CMSioObjApp* app = CMSioObjApp::Global();
    if (code != 0) {
        comDBRollback(nullptr);
        return 0;
    }
    CdDBConnection* conn = app ? app->PeekDBConnection() : nullptr;
    // A transaction lost with its session is committed too: that commit
    // fails, and the run reports it instead of success.
    if (conn && (conn->IsOpen() || conn->HasLostTransaction())) {
        int r = comDBCommit();
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kCMSApp, kLineCommit, r);
            // Callers get this one code for any failed commit; the database layer's own code
            // appears only in the log line.
            return dbcode::kDbCommitFailed;
        }
    }
    return 0;
}

void CMSApp::FlushDelayTrace() {
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app || !app->TraceConf()) return;
    char path[CMSioObjApp::kLogPathSize];
    // A path that cannot be built skips the trace without an error, so it never changes the run's
    // result.
    if (app->MakeLogPath("trace", path) == 0) app->TraceConf()->Flush(path);
}

// Must run before Exit, whose Close deletes the trace configuration and the connection used here.
// A failed commit returns at once, without preparing the error language; otherwise the result is
// 0, even after a rollback.
int CMSApp::End(int code) {
    FlushDelayTrace();
    int r = FinishTransaction(code);
    if (r != 0) return r;
    PrepareErrorLanguage(code);
    return 0;
}

void CMSApp::Exit(int code) {
    comTimeLogEnd("%s", "");
    CMSioObjApp* app = CMSioObjApp::Global();
    if (app) {
        app->Close();
        app->DeleteGlobal();
    }
}

void CMSApp::PrepareErrorLanguage(int code) {
    if (code == 0) return;
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app) {
        comErrLog("[%s:%d]", batchunit::kCMSioObjAppDB, kLineAppNoObjectForLanguage);
        return;
    }
    app->PrepareErrorLanguage();
}

// Writes the text for an error into out. For a password-rule code it is tmpl with the configured
// count filled in: a count of "8" puts 8 in place of "number". In all other cases it is the code
// in decimal.
void CMSApp::FormatErrorNumber(const char* tmpl, int code, char* out, int outSize) {
    if (!out || outSize <= 0) return;
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app) comErrLog("[%s:%d]", batchunit::kCMSioObjAppLoginSetting, kLineLoginSettingNoApp);
    AppIoLoginSetting* policy = app ? app->GetLoginSetting() : nullptr;
    const CQ5String* count = policy && tmpl ? policyCountOf(*policy, code) : nullptr;
    if (count) {
        // The rule's number, as the page's template shows it.
        char number[16];
        snprintf(number, sizeof number, "%d", atoi(count->Get()));
        // Names and values are parallel lists that both end with null, so a new entry must go into
        // both at the same position.
        const char* names[] = {"number", nullptr};
        const char* values[] = {number, nullptr};
        if (comExpandTemplate(tmpl, names, values, out, outSize) == 0) return;
    }
    // Also reached when the template cannot be expanded, and then replaces whatever that attempt
    // left in out. A number too long for outSize is cut but still terminated.
    snprintf(out, static_cast<size_t>(outSize), "%d", code);
}

void CMSApp::ReportError(char letter, int code, const char* programPath, const char* text) {
    CMSioObjApp* app = CMSioObjApp::Global();
    WQString line;
    if (text) {
        comErrLog("[%s:%d] code=[%d]", kCMSApp, kLineResult, code);
        // A text without a letter leaves a blank, never a NUL byte, in the file.
        line.Format("ERROR[%s] %d:%c:%s\r\n", programPath ? programPath : "", code,
                    letter ? letter : ' ', text);
    }
    // Runs for a null text too, with an empty line.
    if (app) app->FlushErrorLog(text ? line.Get() : "");
}
