#include "batch/zappbat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "batch/cmsioobjapp.h"
#include "batch/comtimelog.h"
#include "batch/ziobatchobj.h"
#include "batch/zioobjtraceconf.h"
#include "data/cddbconnection.h"
#include "data/q5comdb.h"
#include "platform/pfile.h"
#include "platform/ptime.h"
#include "util/comconsole.h"
#include "util/comerrlog.h"
#include "util/comfile.h"

namespace {

const char kUnit[] = "ZAppBat";
const char kHomeCheckFile[] = "local/appcomlang.txt";
const int kPathSize = 1024;

const char* const kOptionNames[] = {"-h", "-s", nullptr};
const unsigned char kOptionRequired[] = {1, 0, 0};

void utcStamp(char* out, size_t size) {
    platform::DateTime t = platform::UtcNow();
    snprintf(out, size, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

ZAppBat::ZAppBat() {
    usage_.Set("Invalid argument.\n");
    statusName_.Set("status");
    statusWriter_.retry = 1;
    statusWriter_.sleepSec = 0;
}

ZAppBat::~ZAppBat() = default;

int ZAppBat::FindOption(const char* name, const char** value) {
    void* v = nullptr;
    int r = options_.Find(name, &v);
    if (r == 1 && value) *value = static_cast<const char*>(v);
    return r;
}

int ZAppBat::ParseOptions(int argc, char** argv, const char* const* names, const unsigned char* required) {
    for (int i = 0; names && names[i]; ++i) {
        const char* name = names[i];
        int j = 1;
        while (j < argc && strcmp(argv[j], name) != 0) ++j;
        bool req = required && required[i];
        if (j >= argc - 1) {
            if (!req) continue;
            comErrLog("[%s:%d] ret[%d]arg[%s]", kUnit, 203, -10006, name);
            comConsolePrintf("%s", usage_.Get());
            return -10006;
        }
        const char* value = argv[j + 1];
        // The home directory must fit its 2048-byte buffer; a longer one is as
        // unusable as an empty one.
        if (req && (value[0] == 0 || value[0] == '-' ||
                    (strcmp(name, "-h") == 0 && strlen(value) >= static_cast<size_t>(kHomeDirSize)))) {
            comErrLog("[%s:%d] ret[%d]", kUnit, 221, -10006);
            comConsolePrintf("%s", usage_.Get());
            return -10006;
        }
        if (options_.Add(name, value, static_cast<int>(strlen(value) + 1)) != 0) {
            int e = errno;
            comErrLog("[%s:%d] ret[%d]", kUnit, 230, -10);
            comConsolePrintf("malloc error=[%d]\n", e);
            return -10;
        }
    }
    return 0;
}

int ZAppBat::ParseArgs(int argc, char** argv) {
    int r = ParseOptions(argc, argv, kOptionNames, kOptionRequired);
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, 648, r);
    return r;
}

int ZAppBat::GetHomeDir(char* out) {
    const char* v = nullptr;
    if (FindOption("-h", &v) == 1 && v && strlen(v) < static_cast<size_t>(kHomeDirSize)) {
        memcpy(out, v, strlen(v) + 1);
        return 0;
    }
    comErrLog("[%s:%d] ret[%d]", kUnit, 275, -10006);
    comConsolePrintf("%s", "No such directry.\n");
    return 1;
}

const char* ZAppBat::GetHomeCheckFile() { return kHomeCheckFile; }

int ZAppBat::CheckHomeDir() {
    CMSioObjApp* app = CMSioObjApp::Global();
    const char* home = app ? app->GetHomeDirText() : "";
    if (app && home[0]) {
        char path[kPathSize];
        int n = snprintf(path, sizeof path, "%s%s", home, GetHomeCheckFile());
        if (n >= 0 && n < kPathSize && platform::PathExists(path)) return 0;
        comErrLog("[%s:%d] ret=[%d] errno[%d]path[%s]", kUnit, 335, 0, errno, path);
    } else {
        comErrLog("[%s:%d] errno[%d]", kUnit, 323, errno);
    }
    message_.Format("[-h]: No such directory. path=[%s]", home);
    comConsolePrintf("%s\n", message_.Get());
    return 1;
}

int ZAppBat::SetStatusDirFromOption() {
    const char* v = nullptr;
    int r = FindOption("-s", &v);
    if (r == 1) {
        statusDir_.Set(v);
        return 0;
    }
    comErrLog("[%s:%d] ret[%d]", kUnit, 377, r);
    return r;
}

int ZAppBat::Init(int argc, char** argv) {
    int r = ParseArgs(argc, argv);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, 577, r);
    } else if ((r = CMSApp::Init(argc, argv)) != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, 585, r);
        comConsolePrintf("Init error[%d]\n", r);
    } else if ((r = CheckHomeDir()) != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, 594, r);
    } else {
        const char* v = nullptr;
        int f = FindOption("-s", &v);
        if (f != 0 && f != 1) {
            r = f;
            comErrLog("[%s:%d] ret[%d] errno:[%d]", kUnit, 603, f, errno);
            comConsolePrintf("Init error[%d]\n", f);
        } else {
            statusDir_.Set(f == 1 ? v : "");
            r = WriteStart();
            if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, 615, r);
        }
    }
    if (r == 0) return 0;
    const char* prog = (argc > 0 && argv[0] && argv[0][0]) ? argv[0] : "";
    ReportError(0, r, prog, nullptr);
    return 1;
}

int ZAppBat::OpenDB() {
    int r = OpenConnection();
    if (r != 0) {
        comErrLog("[%s][%d] ret=[%d]", kUnit, 801, r);
        return r;
    }
    // This program never sets the delay-trace flag; a program that does has
    // every statement of its run collected for End's trace flush.
    if (delayTrace_) {
        r = StartDelayTrace();
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kUnit, 812, r);
            return r;
        }
    }
    r = ApplyLoginOptions();
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, 825, r);
        return r;
    }
    r = LoadLocale();
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, 832, r);
        return r;
    }
    return 0;
}

int ZAppBat::StartDelayTrace() {
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app) {
        comErrLog("[%s][%d]", "CMSioObjApp_DelayTrace", 24);
        return -99;
    }
    int r = app->LoadTraceConf();
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", "CMSioObjApp_DelayTrace", 30, r);
        return r;
    }
    if (ZioObjTraceConf* conf = app->TraceConf()) conf->Start();
    if (CdDBConnection* conn = app->GetDBConnection())
        conn->SetStatementHook([](const char* sql) { CMSioObjApp::DelayTraceCallback(sql); });
    return 0;
}

int ZAppBat::ApplyLoginOptions() {
    // "-login" and "-lang" are not registered by this program, so they are
    // never in the option list.
    const char* v = nullptr;
    int r = FindOption("-login", &v);
    if (r != 0 && r != 1) {
        comErrLog("[%s:%d] ret[%d]errno[%d]", kUnit, 978, r, errno);
        return -10;
    }
    if (r == 1 && v && *v) {
        comErrLog("[%s:%d] ret[%d] uid[%s]", kUnit, 992, -11002, v);
        return -11002;
    }
    r = FindOption("-lang", &v);
    if (r == 0 || r == 1) return 0;
    comErrLog("[%s:%d] ret[%d]errno[%d]", kUnit, 1006, r, errno);
    return -10;
}

int ZAppBat::End(int code) {
    FlushDelayTrace();
    int r = FinishTransaction(code);
    if (r != 0) {
        WriteResult(-1000004);
        PrintError(-1000004);
        return -1000004;
    }
    PrepareErrorLanguage(code);
    WriteResult(code);
    PrintError(code);
    return 0;
}

int ZAppBat::PrintError(int code) {
    if (code == 0) return 0;
    CMSioObjApp* app = CMSioObjApp::Global();
    char letter = 0;
    WQString text;
    if (app) app->GetMessageText(code, &letter, &text);
    ReportError(letter, code, nullptr, text.Get());
    return 0;
}

void ZAppBat::Exit(int code) {
    if (statusObj_) {
        char stamp[32];
        utcStamp(stamp, sizeof stamp);
        if (statusObj_->SetValue("enddate", stamp, nullptr) == 0) statusWriter_.Write(statusObj_.get(), true, false);
    }
    comTimeLogEnd("%s", "");
    CMSioObjApp* app = CMSioObjApp::Global();
    if (app) {
        app->Close();
        app->DeleteGlobal();
    }
    CloseStatusObject();
}

int ZAppBat::OpenStatusObject() {
    if (statusDir_.IsEmpty()) {
        comErrLog("[%s:%d] errno=[%d]", kUnit, 889, -10006);
        return 1;
    }
    if (statusObj_) return 0;
    auto obj = std::make_unique<ZioBatchObj>(statusName_.Get());
    int r = obj->SetDirectory(statusDir_.Get());
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, 909, r);
        return 1;
    }
    statusObj_ = std::move(obj);
    return 0;
}

void ZAppBat::CloseStatusObject() { statusObj_.reset(); }

int ZAppBat::WriteStart() {
    int r = OpenStatusObject();
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, 417, r);
        return r;
    }
    char path[kPathSize] = {0};
    statusObj_->GetPath(path, sizeof path);
    char stamp[32];
    utcStamp(stamp, sizeof stamp);
    r = statusObj_->SetValue("startdate", stamp, nullptr);
    if (r == 0) r = statusWriter_.Write(statusObj_.get(), true, false);
    if (r == 0) return 0;
    int e = errno;
    comErrLog("[%s:%d] ret=[%d] errno=[%d]path[%s]", kUnit, 452, r, e, path);
    const char* detail = e ? strerror(e) : "";
    comConsolePrintf("[%s] Failed to lock the file. path[%s] ret[%d] errno[%d]detail[%s]", "-s", path, r, e,
                     detail ? detail : "");
    CloseStatusObject();
    return r;
}

void ZAppBat::WriteResult(int code) {
    if (!statusObj_) return;
    char num[16];
    snprintf(num, sizeof num, "%d", code);
    statusObj_->SetValue("result", num, nullptr);
    if (code >= 0) return;
    WQString text;
    char letter = 0;
    CMSioObjApp* app = CMSioObjApp::Global();
    if (app) {
        app->GetMessageText(code, &letter, &text);
        const char* detail = app->GetDetailText();
        if (detail && *detail) {
            text.Append("\n");
            text.Append(detail);
        }
    }
    statusObj_->SetValue("message", text.Get(), nullptr);
}

int ZAppBat::PrepareListDir(char* out, int outSize) {
    if (out && outSize > 0) out[0] = 0;
    const char* v = nullptr;
    int r = FindOption("-l", &v);
    if (r != 0 && r != 1) {
        comErrLog("[%s:%d] ret[%d]errno[%d]", kUnit, 1068, r, errno);
        return -10;
    }
    if (r == 0 || !v || !*v) return 0;
    if (listFileName_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, 1080);
        return -99;
    }
    WQString dir;
    dir.Set(v);
    size_t n = dir.Length();
    if (n && (v[n - 1] == '/' || v[n - 1] == '\\')) dir.SetN(v, static_cast<int>(n - 1));
    r = comDirMake(dir.Get());
    if (r != 0) {
        int e = errno;
        comErrLog("[%s:%d] ret=[%d] errno=[%d]", kUnit, 1098, r, e);
        comConsolePrintf("[%s] Failed to create the directory. path[%s] ret[%d] errno[%d]detail[%s]", "-l",
                         dir.Get(), r, e, e ? strerror(e) : "");
        return -11;
    }
    snprintf(out, static_cast<size_t>(outSize), "%s/%s", dir.Get(), listFileName_.Get());
    platform::RemoveFile(out);
    r = CheckWritable("-l", out, false);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, 1112, r);
    return r;
}

int ZAppBat::CheckWritable(const char* optionName, const char* path, bool keepLock) {
    if (!optionName || !path) {
        comErrLog("[%s:%d] arg[%s] val[%s]", kUnit, 750, optionName ? optionName : "", path ? path : "");
        comConsolePrintf("%s", "Argument error.\n");
        return -99;
    }
    if (strlen(path) >= static_cast<size_t>(kPathSize)) {
        comErrLog("[%s:%d] ret[%d] path[%s]", kUnit, 758, -1, path);
        comConsolePrintf("Save path error. path=[%s]\n", path);
        return -1;
    }
    WQioObjList obj;
    obj.SetPath(path, nullptr);
    obj.SetValue("message", "file check.", nullptr);
    WQFileIO writer;
    int r = writer.Write(&obj, true, false);
    if (r != 0) {
        int e = errno;
        comErrLog("[%s:%d] ret=[%d] errno=[%d]", kUnit, 773, r, e);
        comConsolePrintf("[%s] Failed to create the file. path[%s] ret[%d] errno[%d]detail[%s]", optionName, path,
                         r, e, e ? strerror(e) : "");
        return r;
    }
    writer.ReleaseLock();
    writer.Delete(&obj, false, true);
    return 0;
}
