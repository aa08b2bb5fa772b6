#include "util/comlog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/ptextfile.h"
#include "platform/ptime.h"
#include "util/comcodes.h"
#include "util/comtime.h"

namespace {

const int kMessageBuffer = kComLogMessageMax + 1;  // 8192 bytes
const int kStampBuffer = 32;

struct LogIdEntry {
    int id;
    char path[kComLogIdPathMax + 1];
};

bool g_on = false;
std::string g_path;
std::vector<LogIdEntry> g_ids;
ComFileLogHook g_fileHook = nullptr;

// Formats into the fixed message buffer; longer output is cut.
size_t formatMessage(char (&buf)[kMessageBuffer], const char* format, va_list ap) {
    int n = vsnprintf(buf, sizeof buf, format ? format : "", ap);
    if (n < 0) {
        buf[0] = 0;
        return 0;
    }
    return static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
}

// Appends the local stamp, a blank and the text to the com-log path. One
// open, write and close per line: a caller that changes the path between
// calls redirects the following lines. Failures, a lack of memory for a
// long text included, lose the line and are only returned. Every file the
// com log's writer makes (the com log, and the error log, the time log and
// the trace that borrow it) is its owner's alone: they hold the server's
// error texts and the statements' parameters; and a link in a log's place
// is not followed, so that no one who may write the log folder can send
// them to a file of his choice.
int appendStamped(const char* text, size_t length) {
    char stamp[kStampBuffer];
    comGetLogTime(stamp, sizeof stamp);
    try {
        std::string line(stamp);
        line.push_back(' ');
        line.append(text, length);
        return platform::AppendLog(g_path.c_str(), line.data(), line.size());
    } catch (const std::bad_alloc&) {
        return comcode::kNoMemory;
    }
}

}  // namespace

int comLog(const char* format, ...) {
    if (!g_on || g_path.empty()) return comcode::kMissing;
    char msg[kMessageBuffer];
    va_list ap;
    va_start(ap, format);
    size_t len = formatMessage(msg, format, ap);
    va_end(ap);
    return appendStamped(msg, len);
}

int comLogText(const char* text, size_t length) {
    if (!g_on || g_path.empty() || !text) return comcode::kMissing;
    return appendStamped(text, length);
}

bool comLogCanWrite(const char* path) { return path && *path && platform::AppendLog(path, "", 0) == 0; }

int comLogById(int id, const char* format, ...) {
    const char* path = nullptr;
    for (const LogIdEntry& e : g_ids) {
        if (e.id == id) {
            path = e.path;
            break;
        }
    }
    if (!path || !path[0]) return 0;
    platform::DateTime d = platform::LocalNow();
    char stamp[kStampBuffer];
    snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d ", d.year, d.month, d.day, d.hour,
             d.minute, d.second);
    char msg[kMessageBuffer];
    va_list ap;
    va_start(ap, format);
    size_t len = formatMessage(msg, format, ap);
    va_end(ap);
    std::string line(stamp);
    line.append(msg, len);
    int r = platform::AppendText(path, line.data(), line.size());
    return r < 0 ? r : 0;
}

int comLogIdRegister(int id, const char* path) {
    if (!path) return comcode::kMissing;
    // A cut path would send the lines to some other file: refuse it.
    if (strlen(path) > static_cast<size_t>(kComLogIdPathMax)) return comcode::kTooLong;
    for (LogIdEntry& e : g_ids) {
        if (e.id == id) {
            snprintf(e.path, sizeof e.path, "%s", path);
            return 0;
        }
    }
    LogIdEntry e{};
    e.id = id;
    snprintf(e.path, sizeof e.path, "%s", path);
    try {
        g_ids.push_back(e);
    } catch (...) {
        return comcode::kNoRoom;
    }
    return 0;
}

void comLogIdFree() {
    g_ids.clear();
    g_ids.shrink_to_fit();
}

void comLogSetTarget(bool on, const char* path) {
    // The path may be the one comLogGetPath handed out: copy before assigning.
    std::string copy = path ? path : "";
    g_path.swap(copy);
    g_on = on;
}

bool comLogIsOn() { return g_on; }

const char* comLogGetPath() { return g_path.c_str(); }

void comSetFileLogHook(ComFileLogHook hook) { g_fileHook = hook; }

ComFileLogHook comGetFileLogHook() { return g_fileHook; }
