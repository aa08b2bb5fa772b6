// The frame of the batch programs. Its delay-trace start reports under the
// unit "CMSioObjApp_DelayTrace".
#include "batch/zappbat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "app/cq5user.h"
#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/cmsioobjapp.h"
#include "batch/ziobatchobj.h"
#include "batch/zioobjtraceconf.h"
#include "data/cddbconnection.h"
#include "data/q5comdb.h"
#include "data/q5dbcodes.h"
#include "platform/pfile.h"
#include "platform/ptime.h"
#include "util/comconsole.h"
#include "util/comerrlog.h"
#include "util/comfile.h"

namespace {

using batchunit::kCMSioObjAppDelayTrace;
using batchunit::kZAppBat;

// Reporting places of this unit.
const int kLineOptionMissing = 203;
const int kLineOptionValue = 221;
const int kLineOptionKeep = 230;
const int kLineHomeOption = 275;
const int kLineHomeNoDir = 323;
const int kLineHomeNoCheckFile = 335;
const int kLineStatusDirOption = 377;
const int kLineWriteStartOpen = 417;
const int kLineWriteStart = 452;
const int kLineInitArgs = 577;
const int kLineInitFrame = 585;
const int kLineInitHome = 594;
const int kLineInitStatusOption = 603;
const int kLineInitWriteStart = 615;
const int kLineParseArgs = 648;
const int kLineWritableArgument = 750;
const int kLineWritablePath = 758;
const int kLineWritableWrite = 773;
const int kLineOpenDBConnect = 801;
const int kLineOpenDBTrace = 812;
const int kLineOpenDBLogin = 825;
const int kLineOpenDBLocale = 832;
const int kLineNoStatusDir = 889;
const int kLineStatusDir = 909;
const int kLineLoginOption = 978;
const int kLineLoginLoad = 986;
const int kLineLoginUser = 992;
const int kLineLoginNoName = 997;
const int kLineLangOption = 1006;
const int kLineListOption = 1068;
const int kLineListNoFile = 1080;
const int kLineListDir = 1098;
const int kLineListWritable = 1112;

// CMSioObjApp_DelayTrace's places.
const int kLineTraceNoApp = 24;
const int kLineTraceConf = 30;

const char kHomeCheckFile[] = "local/appcomlang.txt";
const int kPathSize = 1024;
const int kStampSize = 32;
const int kCodeTextSize = 16;

// Matched by index with kOptionRequired below: "-h" must be given, "-s" may be left out. The null
// ends the loop in ParseOptions, so a new option goes before it and needs its flag at the same
// index.
const char* const kOptionNames[] = {"-h", "-s", nullptr};
const unsigned char kOptionRequired[] = {1, 0, 0};

// Writes UTC as 14 digits without separators: 5 March 2024, 07:08:09 gives "20240305070809". With
// the terminating zero that takes 15 bytes, well within kStampSize.
void utcStamp(char* out, size_t size) {
    platform::DateTime t = platform::UtcNow();
    snprintf(out, size, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// An option that is missing or unusable: the line, then the usage text.
int refuseOption(const WQString& usage) {
    comConsolePrintf("%s", usage.Get());
    return batchcode::kRequired;
}

// "Init error[%d]" on the console.
void printInitError(int code) { comConsolePrintf("Init error[%d]\n", code); }

}  // namespace

ZAppBat::ZAppBat() {
    usage_.Set("Invalid argument.\n");
    statusName_.Set("status");
    statusWriter_.retry = 1;
    statusWriter_.sleepSec = 0;
}

ZAppBat::~ZAppBat() = default;

// Returns the list's own code, and sets *value just when the option is found. In the other cases
// the caller's pointer keeps its old content, which is why callers start it at nullptr. The text
// belongs to options_, so it must not be freed.
int ZAppBat::FindOption(const char* name, const char** value) {
    void* v = nullptr;
    int r = options_.Find(name, &v);
    if (r == batchcode::kListFound && value) *value = static_cast<const char*>(v);
    return r;
}

// Looks up each wanted name in argv and keeps the word after its first occurrence in options_.
// Words that match no name are passed over without an error. The first refused option ends the
// parse, and the options kept before it stay in the list.
int ZAppBat::ParseOptions(int argc, char** argv, const char* const* names, const unsigned char* required) {
    for (int i = 0; names && names[i]; ++i) {
        const char* name = names[i];
        int j = 1;
        while (j < argc && strcmp(argv[j], name) != 0) ++j;
        bool req = required && required[i];
        // Covers two cases at once: j == argc when the name is not there, and j == argc - 1 when
        // it is the last word and has no value. For {"prog", "-h"}, argc is 2 and j stops at 1, so
        // "-h" counts as missing. An optional name is then skipped.
        if (j >= argc - 1) {
            if (!req) continue;
            comErrLog("[%s:%d] ret[%d]arg[%s]", kZAppBat, kLineOptionMissing, batchcode::kRequired, name);
            return refuseOption(usage_);
        }
        // The test above leaves j < argc - 1, so this element exists. Just the required options
        // have their value examined below; an optional one is kept as given.
        const char* value = argv[j + 1];
        // The home directory must fit its 2048-byte buffer; a longer one is as
        // unusable as an empty one.
        if (req && (value[0] == 0 || value[0] == '-' ||
                    (strcmp(name, "-h") == 0 && strlen(value) >= static_cast<size_t>(kHomeDirSize)))) {
            comErrLog("[%s:%d] ret[%d]", kZAppBat, kLineOptionValue, batchcode::kRequired);
            return refuseOption(usage_);
        }
        // The length includes the terminating zero, so that FindOption can hand the stored bytes
        // back as a C string.
        if (options_.Add(name, value, static_cast<int>(strlen(value) + 1)) != 0) {
            // errno is saved first because the logging call may change it before the console line
            // is printed.
            int e = errno;
            comErrLog("[%s:%d] ret[%d]", kZAppBat, kLineOptionKeep, batchcode::kNoMemory);
            comConsolePrintf("malloc error=[%d]\n", e);
            return batchcode::kNoMemory;
        }
    }
    return 0;
}

int ZAppBat::ParseArgs(int argc, char** argv) {
    int r = ParseOptions(argc, argv, kOptionNames, kOptionRequired);
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kZAppBat, kLineParseArgs, r);
    return r;
}

// out must have room for kHomeDirSize bytes; the length test leaves space for the terminating
// zero. On failure out is not touched, so the caller must look at the return value before using
// it.
int ZAppBat::GetHomeDir(char* out) {
    const char* v = nullptr;
    if (FindOption("-h", &v) == batchcode::kListFound && v && strlen(v) < static_cast<size_t>(kHomeDirSize)) {
        memcpy(out, v, strlen(v) + 1);
        return 0;
    }
    comErrLog("[%s:%d] ret[%d]", kZAppBat, kLineHomeOption, batchcode::kRequired);
    comConsolePrintf("%s", "No such directry.\n");
    return batchcode::kStepFailed;
}

const char* ZAppBat::GetHomeCheckFile() { return kHomeCheckFile; }

// Accepts the home directory if the check file exists below it. The two parts are joined with
// nothing between them, so the home text has to end in a separator: "/srv/app/" gives
// "/srv/app/local/appcomlang.txt". It asks the global application object for the home, not the
// option list, and so runs after the frame's Init.
int ZAppBat::CheckHomeDir() {
    CMSioObjApp* app = CMSioObjApp::Global();
    const char* home = app ? app->GetHomeDirText() : "";
    if (app && home[0]) {
        char path[kPathSize];
        int n = snprintf(path, sizeof path, "%s%s", home, GetHomeCheckFile());
        // A home too long for the run's paths is as unusable as a missing one.
        int e = ENAMETOOLONG;
        if (strlen(home) <= CMSioObjApp::kMaxHomeLength && n >= 0 && n < kPathSize) {
            if (platform::PathExists(path)) return 0;
            // Replaces ENAMETOOLONG after a failed lookup, so the log tells a path that was too
            // long from one that was not found.
            e = errno;
        }
        comErrLog("[%s:%d] ret=[%d] errno[%d]path[%s]", kZAppBat, kLineHomeNoCheckFile, 0, e, path);
    } else {
        comErrLog("[%s:%d] errno[%d]", kZAppBat, kLineHomeNoDir, errno);
    }
    message_.Format("[-h]: No such directory. path=[%s]", home);
    comConsolePrintf("%s\n", message_.Get());
    return batchcode::kStepFailed;
}

// Stricter than Init about "-s": here an absent option is logged and the list's code is returned,
// while Init goes on with an absent one.
int ZAppBat::SetStatusDirFromOption() {
    const char* v = nullptr;
    int r = FindOption("-s", &v);
    if (r == batchcode::kListFound) {
        statusDir_.Set(v);
        return 0;
    }
    comErrLog("[%s:%d] ret[%d]", kZAppBat, kLineStatusDirOption, r);
    return r;
}

// Runs the steps in a chain in which the first failure skips the rest. Arguments come first
// because the later steps look options up, and the home check follows the frame's Init. r keeps
// the failing step's own code for ReportError, but the caller gets kStepFailed whichever step it
// was.
int ZAppBat::Init(int argc, char** argv) {
    int r = ParseArgs(argc, argv);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kZAppBat, kLineInitArgs, r);
    } else if ((r = CMSApp::Init(argc, argv)) != 0) {
        comErrLog("[%s:%d] ret[%d]", kZAppBat, kLineInitFrame, r);
        printInitError(r);
    } else if ((r = CheckHomeDir()) != 0) {
        comErrLog("[%s:%d] ret[%d]", kZAppBat, kLineInitHome, r);
    } else {
        const char* v = nullptr;
        int f = FindOption("-s", &v);
        // Absent and found are both normal answers for "-s"; another code means that the lookup
        // itself failed, and this ends the start.
        if (f != batchcode::kListAbsent && f != batchcode::kListFound) {
            r = f;
            comErrLog("[%s:%d] ret[%d] errno:[%d]", kZAppBat, kLineInitStatusOption, f, errno);
            printInitError(f);
        } else {
            statusDir_.Set(f == batchcode::kListFound ? v : "");
            r = WriteStart();
            if (r != 0) comErrLog("[%s:%d] ret[%d]", kZAppBat, kLineInitWriteStart, r);
        }
    }
    if (r == 0) return 0;
    const char* prog = (argc > 0 && argv[0] && argv[0][0]) ? argv[0] : "";
    ReportError(0, r, prog, nullptr);
    return batchcode::kStepFailed;
}

// The order matters: the trace hooks into the open connection, and the locale is loaded last
// because "-lang" may just have changed the user's language. Starting the trace before the login
// step lets the hook see statements issued from there on. A failing step returns its code at once,
// and the steps before it are not undone here.
int ZAppBat::OpenDB() {
    int r = OpenConnection();
    if (r != 0) {
        comErrLog("[%s][%d] ret=[%d]", kZAppBat, kLineOpenDBConnect, r);
        return r;
    }
    // This program never sets the delay-trace flag; a program that does has
    // every statement of its run collected for End's trace flush.
    if (delayTrace_) {
        r = StartDelayTrace();
        if (r != 0) {
            comErrLog("[%s:%d] ret=[%d]", kZAppBat, kLineOpenDBTrace, r);
            return r;
        }
    }
    r = ApplyLoginOptions();
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kZAppBat, kLineOpenDBLogin, r);
        return r;
    }
    r = LoadLocale();
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kZAppBat, kLineOpenDBLocale, r);
        return r;
    }
    return 0;
}

// Loads the trace settings, starts them and routes the connection's statements to
// DelayTraceCallback. Without an application object or with unreadable settings it fails; a null
// TraceConf or connection is passed over and still returns 0.
int ZAppBat::StartDelayTrace() {
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app) {
        comErrLog("[%s][%d]", kCMSioObjAppDelayTrace, kLineTraceNoApp);
        return batchcode::kMissing;
    }
    int r = app->LoadTraceConf();
    if (r != 0) {
        comErrLog("[%s][%d]ret[%d]", kCMSioObjAppDelayTrace, kLineTraceConf, r);
        return r;
    }
    if (ZioObjTraceConf* conf = app->TraceConf()) conf->Start();
    if (CdDBConnection* conn = app->GetDBConnection())
        conn->SetStatementHook([](const char* sql) { CMSioObjApp::DelayTraceCallback(sql); });
    return 0;
}

int ZAppBat::ApplyLoginOptions() {
    // A program that registers "-login" (and "-lang") runs as that user;
    // this one registers neither, so they are never in the option list.
    const char* v = nullptr;
    // A code that is neither absent nor found is a failed lookup and goes back as kNoMemory, with
    // the list's own code in the log.
    int r = FindOption("-login", &v);
    if (r != batchcode::kListAbsent && r != batchcode::kListFound) {
        comErrLog("[%s:%d] ret[%d]errno[%d]", kZAppBat, kLineLoginOption, r, errno);
        return batchcode::kNoMemory;
    }
    CMSioObjApp* app = CMSioObjApp::Global();
    // An empty "-login" value loads no user, just as if the option were absent.
    if (r == batchcode::kListFound && v && *v) {
        r = app ? app->LoadLoginUser(v) : batchcode::kMissing;
        if (r != 0) {
            comErrLog("[%s:%d] ret[%d] uid[%s]", kZAppBat, kLineLoginLoad, r, v);
            return r;
        }
        // app is not null here: without it r became kMissing and the function has already
        // returned.
        CQ5User* user = app->GetLoginUser();
        if (!user) {
            comErrLog("[%s:%d] ret[%d] uid[%s]", kZAppBat, kLineLoginUser, batchcode::kNoLoginUser, v);
            return batchcode::kNoLoginUser;
        }
        // No such user, or one not in service.
        if (user->Name().IsEmpty()) {
            comErrLog("[%s:%d] uid[%s]", kZAppBat, kLineLoginNoName, v);
            return batchcode::kNoLoginUser;
        }
    }
    // v may still hold the login name at this point. That does no harm, because the absent case
    // returns before v is read again and a found option overwrites it.
    r = FindOption("-lang", &v);
    if (r == batchcode::kListAbsent) return 0;
    if (r != batchcode::kListFound) {
        comErrLog("[%s:%d] ret[%d]errno[%d]", kZAppBat, kLineLangOption, r, errno);
        return batchcode::kNoMemory;
    }
    // The language goes to whatever login user the application has, whether or not "-login" was
    // given. With no user or an empty value the option has no effect, and that is not an error.
    CQ5User* user = app ? app->GetLoginUser() : nullptr;
    if (user && v && *v) user->LanguageId().Set(v);
    return 0;
}

// The return value tells whether the frame's End succeeded, not how the run went: an error code
// passed in is recorded and printed, yet 0 comes back. A failed commit replaces the run's code in
// both places. The result is just set in the status object here, so End has to come before Exit,
// which writes it.
int ZAppBat::End(int code) {
    // The frame's End fails only for a failed commit.
    if (CMSApp::End(code) != 0) {
        WriteResult(dbcode::kDbCommitFailed);
        PrintError(dbcode::kDbCommitFailed);
        return dbcode::kDbCommitFailed;
    }
    WriteResult(code);
    PrintError(code);
    return 0;
}

// Code 0 prints nothing. Without an application object the code is still reported, with letter 0
// and an empty text. The return value is 0 in either case.
int ZAppBat::PrintError(int code) {
    if (code == 0) return 0;
    CMSioObjApp* app = CMSioObjApp::Global();
    char letter = 0;
    WQString text;
    if (app) app->GetMessageText(code, &letter, &text);
    ReportError(letter, code, nullptr, text.Get());
    return 0;
}

// Adds the end date and writes the status object, which carries along the result and message that
// End has set. Without a status object, as after a failed WriteStart, the write is skipped. The
// object is released after the frame's Exit.
void ZAppBat::Exit(int code) {
    if (statusObj_) {
        char stamp[kStampSize];
        utcStamp(stamp, sizeof stamp);
        if (statusObj_->SetValue("enddate", stamp, nullptr) == 0) statusWriter_.Write(statusObj_.get(), true, false);
    }
    CMSApp::Exit(code);
    CloseStatusObject();
}

void ZAppBat::ReportNoStatusDir() {
    comErrLog("[%s:%d] errno=[%d]", kZAppBat, kLineNoStatusDir, batchcode::kRequired);
}

// May be called again: an object that is already open is kept. A new one moves into statusObj_
// after its directory was accepted, so the other methods can take a non-null statusObj_ as ready
// for use.
int ZAppBat::OpenStatusObject() {
    if (statusDir_.IsEmpty()) {
        ReportNoStatusDir();
        return batchcode::kStepFailed;
    }
    if (statusObj_) return 0;
    auto obj = std::make_unique<ZioBatchObj>(statusName_.Get());
    int r = obj->SetDirectory(statusDir_.Get());
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kZAppBat, kLineStatusDir, r);
        return batchcode::kStepFailed;
    }
    statusObj_ = std::move(obj);
    return 0;
}

void ZAppBat::CloseStatusObject() { statusObj_.reset(); }

// Writes the start date at once, so a status file that cannot be written stops the run in Init,
// before the database is opened.
int ZAppBat::WriteStart() {
    int r = OpenStatusObject();
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kZAppBat, kLineWriteStartOpen, r);
        return r;
    }
    // The path is copied out up front because the failure message below needs it; the zero fill
    // keeps it printable even if GetPath writes nothing.
    char path[kPathSize] = {0};
    statusObj_->GetPath(path, sizeof path);
    char stamp[kStampSize];
    utcStamp(stamp, sizeof stamp);
    r = statusObj_->SetValue("startdate", stamp, nullptr);
    if (r == 0) r = statusWriter_.Write(statusObj_.get(), true, false);
    if (r == 0) return 0;
    // Saved before logging, which may change errno; the console line must show the code of the
    // failed write.
    int e = errno;
    comErrLog("[%s:%d] ret=[%d] errno=[%d]path[%s]", kZAppBat, kLineWriteStart, r, e, path);
    const char* detail = e ? strerror(e) : "";
    comConsolePrintf("[%s] Failed to lock the file. path[%s] ret[%d] errno[%d]detail[%s]", "-s", path, r, e,
                     detail ? detail : "");
    // Dropping the object makes WriteResult and Exit pass over the status file after a failed
    // start.
    CloseStatusObject();
    return r;
}

// Sets values in memory; the file changes when Exit writes the object. Zero and positive codes
// record just "result". A negative one adds "message": the text for the code, then the detail text
// on a new line if there is one. The longest number, "-2147483648", takes 12 bytes with its zero,
// so kCodeTextSize is enough.
void ZAppBat::WriteResult(int code) {
    if (!statusObj_) return;
    char num[kCodeTextSize];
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

// Return 0 with an empty out means that no list was asked for, so callers must check out as well
// as the code. "-l" is not among this program's kOptionNames; a program that wants a list
// registers it in its own ParseOptions call and sets listFileName_. With "-l" given, out has to be
// a real buffer.
int ZAppBat::PrepareListDir(char* out, int outSize) {
    if (out && outSize > 0) out[0] = 0;
    const char* v = nullptr;
    int r = FindOption("-l", &v);
    if (r != batchcode::kListAbsent && r != batchcode::kListFound) {
        comErrLog("[%s:%d] ret[%d]errno[%d]", kZAppBat, kLineListOption, r, errno);
        return batchcode::kNoMemory;
    }
    if (r == batchcode::kListAbsent || !v || !*v) return 0;
    if (listFileName_.IsEmpty()) {
        comErrLog("[%s:%d]", kZAppBat, kLineListNoFile);
        return batchcode::kMissing;
    }
    WQString dir;
    dir.Set(v);
    size_t n = dir.Length();
    // Takes off one trailing separator, since the join below adds its own: "/tmp/list/" has 10
    // characters, 9 are kept, and the file becomes "/tmp/list/" plus its name.
    if (n && (v[n - 1] == '/' || v[n - 1] == '\\')) dir.SetN(v, static_cast<int>(n - 1));
    r = comDirMake(dir.Get());
    if (r != 0) {
        int e = errno;
        comErrLog("[%s:%d] ret=[%d] errno=[%d]", kZAppBat, kLineListDir, r, e);
        comConsolePrintf("[%s] Failed to create the directory. path[%s] ret[%d] errno[%d]detail[%s]", "-l",
                         dir.Get(), r, e, e ? strerror(e) : "");
        return batchcode::kNoDirectory;
    }
    snprintf(out, static_cast<size_t>(outSize), "%s/%s", dir.Get(), listFileName_.Get());
    // A list left by an earlier run goes first. The result is not looked at, because usually there
    // is nothing to remove; whether the place can be written is decided by the next call.
    platform::RemoveFile(out);
    r = CheckWritable("-l", out, false);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kZAppBat, kLineListWritable, r);
    return r;
}

// Finds out by trying: it writes a one-item object to the path and deletes it again. The path must
// therefore not name a file whose content is still needed. A failure is printed with optionName,
// so the user sees which option to correct.
int ZAppBat::CheckWritable(const char* optionName, const char* path, bool keepLock) {
    if (!optionName || !path) {
        comErrLog("[%s:%d] arg[%s] val[%s]", kZAppBat, kLineWritableArgument, optionName ? optionName : "",
                  path ? path : "");
        comConsolePrintf("%s", "Argument error.\n");
        return batchcode::kMissing;
    }
    // A length of 1023 passes and 1024 is refused, as the terminating zero needs the last of the
    // kPathSize bytes.
    if (strlen(path) >= static_cast<size_t>(kPathSize)) {
        comErrLog("[%s:%d] ret[%d] path[%s]", kZAppBat, kLineWritablePath, batchcode::kFailed, path);
        comConsolePrintf("Save path error. path=[%s]\n", path);
        return batchcode::kFailed;
    }
    WQioObjList obj;
    obj.SetPath(path, nullptr);
    obj.SetValue("message", "file check.", nullptr);
    WQFileIO writer;
    int r = writer.Write(&obj, true, false);
    if (r != 0) {
        int e = errno;
        comErrLog("[%s:%d] ret=[%d] errno=[%d]", kZAppBat, kLineWritableWrite, r, e);
        comConsolePrintf("[%s] Failed to create the file. path[%s] ret[%d] errno[%d]detail[%s]", optionName, path,
                         r, e, e ? strerror(e) : "");
        return r;
    }
    writer.ReleaseLock();
    writer.Delete(&obj, false, true);
    return 0;
}
