/*
 * Collects time-stamped trace lines in memory and writes them out only when a run took long
 * enough. SetValue takes the limit and the switch from the settings, Start notes the time, AddLine
 * gathers text in buffer_, and Flush compares the elapsed time with tracelimitsec_ before it
 * writes. While traceinvalid_ is set, these last three do nothing.
 */
#include "batch/zioobjtraceconf.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "platform/ptextfile.h"
#include "util/comerrlog.h"
#include "util/comfile.h"
#include "util/comlog.h"
#include "util/comtime.h"

namespace {

using batchunit::kZioObjTraceConf;
using batchcode::kNoMemory;
const int kLineSetValue = 40;
const int kLineStamp = 98;
const int kLineText = 103;
const int kLineNewline = 108;
const int kStampSize = 32;
// Only this value of "traceinvalid" switches tracing off.
const int kTraceOff = 1;
const int kMsecPerSecond = 1000;

// The value's leading integer, 0 when it has none, clamped to int.
int intValue(const char* value) {
    if (!value) return 0;
    long v = strtol(value, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Makes sure the directory that will hold path exists.
void ensureParentDir(const char* path) {
    const char* slash = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') slash = p;
    // For "/var/log/a.txt" the last slash is at 8, which gives the directory "/var/log".
    if (!slash || slash == path) return;  // no directory part, or the root
    size_t n = static_cast<size_t>(slash - path);
    if (n > static_cast<size_t>(ZioObjTraceConf::kDirMax)) return;
    std::string dir(path, n);
    if (comDirExists(dir.c_str())) return;
    comDirCreateAll(dir.c_str(), false);
    comDirCreate(dir.c_str());
}

}  // namespace

ZioObjTraceConf::ZioObjTraceConf() { SetName(kFileName, false); }

ZioObjTraceConf::~ZioObjTraceConf() = default;

int ZioObjTraceConf::SetValue(const char* name, const char* value, const char* section) {
    // The base class gets each setting first; if it fails, the numeric members below keep their
    // old values.
    int r = CMSioObj::SetValue(name, value, section);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d] errno=[%d]", kZioObjTraceConf, kLineSetValue, r, errno);
        return kNoMemory;
    }
    if (!name) return 0;
    if (strcmp(name, "tracedelday") == 0) {
        tracedelday_ = intValue(value);
    } else if (strcmp(name, "tracelimitsec") == 0) {
        tracelimitsec_ = intValue(value);
    } else if (strcmp(name, "traceinvalid") == 0) {
        // "1" switches tracing off; "0", "2" or a text without a number leave it on.
        traceinvalid_ = intValue(value) == kTraceOff;
    } else if (strcmp(name, "errordelday") == 0) {
        errordelday_ = intValue(value);
    }
    return 0;
}

void ZioObjTraceConf::Start() {
    if (traceinvalid_) return;
    startMsec_ = comNowMsec();
}

int ZioObjTraceConf::AddLine(const char* text) {
    if (traceinvalid_) return 0;
    char stamp[kStampSize] = {0};
    comGetLogTime(stamp, sizeof stamp);
    if (buffer_.Append(stamp) != 0 || buffer_.Append(" ") != 0) {
        comErrLog("[%s:%d]", kZioObjTraceConf, kLineStamp);
        return kNoMemory;
    }
    if (buffer_.Append(text ? text : "") != 0) {
        comErrLog("[%s:%d]", kZioObjTraceConf, kLineText);
        return kNoMemory;
    }
    if (buffer_.Append("\n") != 0) {
        comErrLog("[%s:%d]", kZioObjTraceConf, kLineNewline);
        return kNoMemory;
    }
    return 0;
}

void ZioObjTraceConf::Flush(const char* path) {
    // A start time of 0 counts as not started.
    if (traceinvalid_ || startMsec_ == 0) return;
    long long elapsed = static_cast<long long>(comNowMsec() - startMsec_);
    // The division drops the fraction: with a limit of 3, 2999 msec gives 2 and returns, while
    // 3000 msec gives 3 and is written. An early return keeps the collected lines in buffer_.
    if (elapsed / kMsecPerSecond < tracelimitsec_) return;
    if (!path) path = "";
    if (*path) ensureParentDir(path);

    bool wasOn = comLogIsOn();
    // The path is copied into a string, because the pointer need not stay valid once the target
    // changes below.
    std::string previous = comLogGetPath() ? comLogGetPath() : "";
    comLogSetTarget(true, path);
    comLog("[%lld]msec\n", elapsed);
    if (*path && buffer_.Length() > 0) platform::AppendText(path, buffer_.Get(), buffer_.Length());
    buffer_.Clear();
    // Puts the log back as it was, so that later lines don't land in the trace file.
    comLogSetTarget(wasOn, previous.c_str());
}

int ZioObjTraceConf::GetTraceDelDay() { return tracedelday_; }

int ZioObjTraceConf::GetErrorDelDay() { return errordelday_; }
