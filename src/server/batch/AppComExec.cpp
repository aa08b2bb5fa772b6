#include "batch/appcomexec.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "app/cmsioobj.h"
#include "batch/cmsioobjapp.h"
#include "platform/pfile.h"
#include "util/comcodes.h"
#include "util/comerrlog.h"
#include "util/comexec.h"
#include "util/comfile.h"
#include "util/comtime.h"
#include "util/wqfileio.h"

namespace {

using batchunit::kAppComExec;
const int kLineReadFailed = 192;
const int kLineWriteFailed = 310;
const int kLineNoProgram = 406;
const int kLineTooManyOptions = 433;
const int kLineNotRun = 469;

const char kResultKey[] = "result";
const char kStartDateKey[] = "startdate";
const char kExecResultLine[] = "ERROR[exec]";
const char kHomeOption[] = "-h";

// A status file: a file object named relative to the data directory, and a
// reader/writer that tries its lock once and never waits.
struct StatusFile {
    CMSioObj obj;
    WQFileIO io;
    StatusFile() {
        io.retry = 1;
        io.sleepSec = 0;
    }
};

// The part of path before its last '\', '/' or ':' (at most kDirSize - 1
// bytes); "" without one. The program gets it as one argument, without
// quotes: there is no command line whose parsing would remove them.
std::string directoryOf(const std::string& path) {
    size_t sep = path.find_last_of("\\/:");
    if (sep == std::string::npos) return "";
    return path.substr(0, std::min(sep, static_cast<size_t>(AppComExec::kDirSize - 1)));
}

// The name and value of option item i; false for an item without either,
// which ends the options.
bool optionAt(WQNVList* options, int i, const char** name, const char** value) {
    void* v = nullptr;
    *name = options->NameAt(i);
    if (!*name || !**name || options->GetValue(i, &v) != 0 || !v) return false;
    *value = static_cast<const char*>(v);
    return **value != 0;
}

// The line of a program that did not run, with each argument it was given.
void reportNotRun(int result, int exitCode, int sysError, const std::vector<const char*>& args) {
    comErrLog("[%s:%d] ret[%d] err[%d:%d]", kAppComExec, kLineNotRun, result, exitCode, sysError);
    for (size_t i = 0; i < args.size() && args[i]; ++i) comErrLog("[%d][%s]", static_cast<int>(i), args[i]);
}

}  // namespace

AppComExec::AppComExec() = default;

AppComExec::~AppComExec() = default;

int AppComExec::Exec(WQNVList* options) {
    const char* program = GetProgramName();
    if (!program) {
        comErrLog("[%s:%d]", kAppComExec, kLineNoProgram);
        return batchcode::kMissing;
    }
    CMSioObjApp* app = CMSioObjApp::Global();
    std::string path = std::string(app ? app->GetHomeDirText() : "") + program;
    // The process runner starts only an absolute path (it never searches
    // PATH), so a relative home directory is taken against the current
    // directory, as this run's own files are.
    std::string absolute;
    int absError = -platform::AbsolutePath(path.c_str(), &absolute);
    if (absError == 0) path = absolute;
    std::string dir = directoryOf(path);
    std::vector<const char*> args = {path.c_str(), kHomeOption, dir.c_str()};
    WQNVList* list = options ? options : &options_;
    const char* name = nullptr;
    const char* value = nullptr;
    for (int i = 0, pairs = 0; optionAt(list, i, &name, &value); ++i, ++pairs) {
        if (pairs == kMaxOptionPairs) {
            comErrLog("[%s:%d]cnt[%d]", kAppComExec, kLineTooManyOptions, static_cast<int>(args.size()));
            return batchcode::kMissing;
        }
        args.push_back(name);
        args.push_back(value);
    }
    args.push_back(nullptr);
    if (absError != 0) {
        reportNotRun(comcode::kFailed, 0, absError, args);
        return batchcode::kProgramNotRun;
    }
    int exitCode = 0;
    int sysError = 0;
    int r = comExecProcess(args.data(), wait_ != 0, &exitCode, &sysError);
    if (r == 0) return 0;
    reportNotRun(r, exitCode, sysError, args);
    return batchcode::kProgramNotRun;
}

int AppComExec::AddOptions(WQNVList* /*list*/) { return 0; }

int AppComExec::ReadResult(const char* name, CQ5String* value) {
    if (!name || !*name) return batchcode::kResultRead;
    StatusFile file;
    int r = file.obj.SetName(name, false);
    if (r == 0) r = file.io.Read(&file.obj, true);
    if (r == WQFileIO::kReadWhileBusy) return busyResult_;
    if (r == WQFileIO::kNotFound) return batchcode::kResultRead;
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]errno[%d]filename[%s]", kAppComExec, kLineReadFailed, r, errno, name);
        return batchcode::kResultUnreadable;
    }
    WQNVList* items = file.obj.List();
    const char* result = items ? items->FindText(kResultKey) : nullptr;
    if (value) value->Set(result);
    return batchcode::kResultRead;
}

int AppComExec::WriteResult(const char* name, int code) {
    if (!name || !*name) return 0;
    StatusFile file;
    char path[WQFileIO::kPathSize];
    int r = file.obj.SetName(name, false);
    if (r == 0) r = file.obj.GetPath(path, sizeof path);
    if (r != 0) return r;
    std::string dir = directoryOf(path);
    if (!dir.empty() && !comDirExists(dir.c_str())) comDirCreateAll(path, false);
    char text[16];
    snprintf(text, sizeof text, "%d", code);
    char stamp[kComStampSize];
    comGetDateTime(stamp, true);
    r = file.obj.SetValue(kResultKey, text, nullptr);
    if (r == 0) r = file.obj.SetValue(kStartDateKey, stamp, nullptr);
    // The lock is kept until file goes at the end of this call.
    if (r == 0) r = file.io.Write(&file.obj, true);
    if (r != 0)
        comErrLog("[%s:%d] ret=[%d] errno=[%d] path[%s]", kAppComExec, kLineWriteFailed, r, errno, path);
    if (CMSioObjApp* app = CMSioObjApp::Global()) app->FlushErrorLog(kExecResultLine);
    return r;
}

const char* AppComExec::GetProgramName() { return programName_.IsEmpty() ? nullptr : programName_.Get(); }

const char* AppComExec::GetStatusName() { return statusName_.IsEmpty() ? nullptr : statusName_.Get(); }

const char* AppComExec::GetCgiStatusName() {
    return cgiStatusName_.IsEmpty() ? nullptr : cgiStatusName_.Get();
}
