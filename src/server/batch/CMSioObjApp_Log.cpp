// The error log, the time log and the program name of the application object.
#include "batch/cmsioobjapp.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "batch/batchcodes.h"
#include "batch/comtimelog.h"
#include "platform/ptime.h"
#include "util/comcipher.h"
#include "util/comerrlog.h"
#include "util/comfile.h"
#include "util/comlog.h"

namespace {

const int kMessageSize = 8192;
const int kBaseNameSize = 1024;
// A time-log entry's name: its UTC start as "yyyymmddhhmmss".
const size_t kStampLength = 14;

// The com-log target, saved around a redirection.
class SavedTarget {
public:
    SavedTarget() : on_(comLogIsOn()), path_(comLogGetPath() ? comLogGetPath() : "") {}
    void Restore() const { comLogSetTarget(on_, on_ ? path_.c_str() : nullptr); }

private:
    bool on_;
    std::string path_;
};

int errLogSink(const char* line) {
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app) return batchcode::kMissing;
    return app->AppendErrorLine(line);
}

// One stamped com-log write of text and a line feed, whatever its length.
void writeWholeLine(const char* text, size_t length) {
    std::string line;
    try {
        line.reserve(length + 1);
        line.append(text, length);
        line.push_back('\n');
    } catch (const std::bad_alloc&) {
        return;
    }
    comLogText(line.data(), line.size());
}

void stamp14(const platform::DateTime& t, char* out, size_t size) {
    snprintf(out, size, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

// Installs the sink of comErrLog for as long as a global application object exists.
struct ErrLogSinkInstaller {
    ErrLogSinkInstaller() { comSetErrLogSink(errLogSink); }
};
static ErrLogSinkInstaller g_installSink;

int CMSioObjApp::AppendErrorLine(const char* line) {
    std::string enc;
    if (comAesEncryptBase64(errlogpass_.Get(), line, &enc) == 0) {
        while (!enc.empty() && enc.back() == '=') enc.pop_back();
    } else {
        enc.clear();
    }
    int r = errLogBuffer_.Append(enc.c_str());
    if (r != 0) return r;
    if (!errLogBuffer_.IsEmpty()) return errLogBuffer_.Append("\n");
    return 0;
}

int CMSioObjApp::MakeLogPath(const char* kind, char* out) {
    platform::DateTime t = platform::LocalNow();
    WQString tmp;
    GetTmpDir(&tmp, true);
    if (programName_.IsEmpty()) SetProgramName(nullptr);
    const char* uid = loginUserId_.Get();
    int n = snprintf(out, kLogPathSize, "%slog/%s/%04d%02d%02d/%02d/%s%s%s.log", tmp.Get(), kind ? kind : "", t.year,
                     t.month, t.day, t.hour, uid, *uid ? "_" : "", programName_.Get());
    if (n < 0 || n >= kLogPathSize) {
        out[0] = 0;  // a cut path would name another file
        return batchcode::kTooLong;
    }
    return 0;
}

void CMSioObjApp::FlushErrorLog(const char* resultLine) {
    if (errLogBuffer_.IsEmpty()) return;
    char path[kLogPathSize];
    if (MakeLogPath("error", path) != 0) return;
    // The directory: the part before the last separator. What the run makes
    // of it is its user's alone, as the log is.
    const char* sep = comFindLastSeparator(path, false);
    if (sep && static_cast<size_t>(sep - path) < kPathSize - 1) {
        std::string dir(path, static_cast<size_t>(sep - path));
        if (!comDirExists(dir.c_str())) comDirCreateAll(dir.c_str(), false, platform::Access::kOwnerOnly);
        if (!comDirExists(dir.c_str())) comDirCreate(dir.c_str(), platform::Access::kOwnerOnly);
    }
    SavedTarget saved;
    comLogSetTarget(true, path);
    // Two stamped writes, each followed by a line feed: the result line, then
    // every enciphered line. Both go whole: a write cut at the com log's
    // message limit would lose the lines past it and leave one that cannot
    // be deciphered.
    if (resultLine) writeWholeLine(resultLine, strlen(resultLine));
    writeWholeLine(errLogBuffer_.Get(), errLogBuffer_.Length());
    errLogBuffer_.Clear();
    saved.Restore();
}

void CMSioObjApp::SetProgramName(const char* exePath) {
    if (!programName_.IsEmpty()) return;
    platform::DateTime t = platform::LocalNow();
    char now[32];
    stamp14(t, now, sizeof now);
    char base[kBaseNameSize] = "";
    if (exePath) {
        const char* b = exePath;
        for (const char* p = exePath; *p; ++p)
            if (*p == '/' || *p == '\\' || *p == ':') b = p + 1;
        snprintf(base, sizeof base, "%s", b);
        char* exe = strstr(base, ".exe");
        if (exe) *exe = 0;
    }
    programName_.Format("%s_%s_%d_%u", base, now, platform::ProcessId(), platform::TickCount());
}

void CMSioObjApp::AppendProgramName(WQString* member) {
    if (!member || member->IsEmpty()) return;
    char copy[kBaseNameSize];
    snprintf(copy, sizeof copy, "%s", member->Get());
    char* txt = strstr(copy, ".txt");
    if (txt) *txt = 0;
    member->Format("%s_%s.txt", copy, programName_.Get());
}

void CMSioObjApp::PointComLogAtItsFile() {
    // A trace takes the com log's lines from the first one, but only a trace
    // that can be opened: one that cannot (its folder missing, a link in its
    // place) would lose them, the server's refusal of the connect among them,
    // so the com log stays at errlogfname then.
    bool traced = !tracefname_.IsEmpty() && comLogCanWrite(tracefname_.Get());
    const WQString& file = traced ? tracefname_ : errlogfname_;
    comLogSetTarget(!file.IsEmpty(), file.IsEmpty() ? nullptr : file.Get());
}

void comTimeLogStart() {
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app || app->TimeLogName()->IsEmpty()) return;
    char name[32];
    stamp14(platform::UtcNow(), name, sizeof name);
    uint32_t tick = platform::TickCount();
    app->TimeLogStack()->Add(name, &tick, sizeof tick);
}

void comTimeLogEnd(const char* format, ...) {
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app || app->TimeLogName()->IsEmpty()) return;
    char message[kMessageSize];
    va_list ap;
    va_start(ap, format);
    vsnprintf(message, sizeof message, format ? format : "", ap);
    va_end(ap);
    uint32_t now = platform::TickCount();
    WQNVList* stack = app->TimeLogStack();
    int depth = stack->Count();
    char start[64] = "";
    char use[64] = "";
    if (depth > 0) {
        const char* name = stack->NameAt(depth - 1);
        void* v = nullptr;
        stack->GetValue(depth - 1, &v);
        uint32_t began = 0;
        if (v) memcpy(&began, v, sizeof began);
        if (name && strlen(name) == kStampLength) {
            snprintf(start, sizeof start, "start %.2s/%.2s %.2s:%.2s:%.2s ", name + 4, name + 6, name + 8, name + 10,
                     name + 12);
        }
        uint32_t ms = now - began;
        snprintf(use, sizeof use, "use %u:%02u:%02u.%03u", ms / 3600000u, ms / 60000u % 60u, ms / 1000u % 60u,
                 ms % 1000u);
    }
    SavedTarget saved;
    comLogSetTarget(true, app->TimeLogName()->Get());
    comLog("%05d %s%s \"%s\"\n", depth, start, use, message);
    saved.Restore();
    if (depth > 0) stack->DeleteAt(depth - 1);
}
