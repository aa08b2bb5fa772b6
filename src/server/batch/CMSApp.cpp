#include "batch/cmsapp.h"

#include <cstdio>
#include <cstring>

#include "batch/cmsioobjapp.h"
#include "batch/comtimelog.h"
#include "batch/zioobjtraceconf.h"
#include "data/cddbconnection.h"
#include "data/q5comdb.h"
#include "util/comerrlog.h"

namespace {
const char kUnit[] = "CMSApp";
}

CMSApp::CMSApp() = default;

CMSApp::~CMSApp() = default;

int CMSApp::EmptyHook() { return 0; }

int CMSApp::Main(int argc, char** argv) {
    int r = Init(argc, argv);
    if (r == 0) r = OpenDB();
    if (r == 0) r = Run();
    int e = End(r == 1 ? 0 : r);
    Exit(e);
    return e;
}

int CMSApp::Init(int argc, char** argv) {
    int r = CreateAppObject();
    if (r != 0) return r;
    char home[kHomeDirSize] = {0};
    r = GetHomeDir(home);
    if (r != 0) {
        comErrLog("[%s:%d] iret=[%d]", kUnit, 115, r);
        return r;
    }
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app) {
        comErrLog("[%s:%d]", "CMSioObjApp", 1519);
        comErrLog("[%s:%d] iret=[%d]", kUnit, 122, -99);
        return -99;
    }
    r = app->SetHomeDir(home);
    if (r != 0) {
        comErrLog("[%s:%d] iret=[%d]", kUnit, 122, r);
        return r;
    }
    r = app->LoadConfig();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", "CMSioObjApp", 1526, r);
        comErrLog("[%s:%d] iret=[%d]", kUnit, 122, r);
        return r;
    }
    if (argc > 0) {
        app->SetProgramName(argv[0]);
        app->AppendProgramName(app->TraceFileName());
        app->AppendProgramName(app->TimeLogName());
        app->AppendProgramName(app->ErrLogFileName());
        app->PointComLogAtErrLogFile();
    }
    comTimeLogStart();
    return 0;
}

int CMSApp::OpenConnection() {
    comTimeLogStart();
    CMSioObjApp* app = CMSioObjApp::Global();
    int r = app ? comDBOpen(app->GetDBHost(), app->GetDBName(), app->GetDBPort(), app->GetDBUser(),
                            app->GetDBPassword())
                : comDBOpen(nullptr, nullptr, nullptr, nullptr, nullptr);
    if (r != 0) {
        comErrLog("[%s:%d] iret=[%d]", "Q5ComDB", 274, r);
        comErrLog("[%s:%d] ret=[%d]", kUnit, 260, r);
        return r;
    }
    comTimeLogEnd("%s", "DB open");
    return 0;
}

int CMSApp::OpenDB() { return OpenConnection(); }

int CMSApp::LoadLocale() {
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app) return 0;
    int r = app->LoadSettings();
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kUnit, 189, r);
        return r;
    }
    r = app->LoadLanguageWords("com");
    if (r != 0) {
        app->SetLanguage(fallbackLanguage_);
        r = app->LoadLanguageWords("com");
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, 201, r);
            return r;
        }
    }
    r = app->LoadLanguageWords("com_locale");
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]file[%s]", kUnit, 209, r, "com_locale");
        return r;
    }
    return 0;
}

int CMSApp::FinishTransaction(int code) {
    CMSioObjApp* app = CMSioObjApp::Global();
    if (code != 0) {
        comDBRollback(nullptr);
        return 0;
    }
    CdDBConnection* conn = app ? app->PeekDBConnection() : nullptr;
    if (conn && conn->IsOpen()) {
        int r = comDBCommit();
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, 304, r);
            return -1000004;
        }
    }
    return 0;
}

void CMSApp::FlushDelayTrace() {
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app || !app->TraceConf()) return;
    char path[CMSioObjApp::kLogPathSize];
    if (app->MakeLogPath("trace", path) == 0) app->TraceConf()->Flush(path);
}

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
        comErrLog("[%s:%d]", "CMSioObjApp_DB", 140);
        return;
    }
    app->PrepareErrorLanguage();
}

void CMSApp::FormatErrorNumber(const char* tmpl, int code, char* out, int outSize) {
    if (!out || outSize <= 0) return;
    // Without the login settings every code is shown as its number.
    snprintf(out, static_cast<size_t>(outSize), "%d", code);
}

void CMSApp::ReportError(char letter, int code, const char* programPath, const char* text) {
    CMSioObjApp* app = CMSioObjApp::Global();
    WQString line;
    if (text) {
        comErrLog("[%s:%d] code=[%d]", kUnit, 491, code);
        // A text without a letter leaves a blank, never a NUL byte, in the file.
        line.Format("ERROR[%s] %d:%c:%s\r\n", programPath ? programPath : "", code,
                    letter ? letter : ' ', text);
    }
    if (app) app->FlushErrorLog(text ? line.Get() : "");
}
