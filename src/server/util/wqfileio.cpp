#include "util/wqfileio.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/pfile.h"
#include "platform/ptextfile.h"
#include "util/comerrlog.h"
#include "util/comlog.h"
#include "util/wqioobj.h"
#include "util/wqstring.h"

namespace {

const char kUnit[] = "wqfileio";
const int kLineNotReadBack = 272;

const char kLockSuffix[] = ".lk";
const char kBackupSuffix[] = ".bk";

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// path + a three-byte suffix must stay below kPathSize bytes.
bool suffixFits(const char* path) {
    return strlen(path) + sizeof kLockSuffix - 1 < static_cast<size_t>(WQFileIO::kPathSize);
}

bool isMissing(int e) { return e == ENOENT || e == ENOTDIR || e == EBADF; }

bool isBusy(int e) { return e == EACCES || e == EAGAIN; }

// The text a value becomes on disk (before text mode): each line feed ends
// the line and the next part begins with a TAB; a CR before a LF is dropped.
void appendValue(std::string* out, const char* value) {
    for (const char* p = value; *p; ++p) {
        if (*p == '\r' && p[1] == '\n') continue;
        out->push_back(*p);
        if (*p == '\n') out->push_back('\t');
    }
}

// Whether a read gives back text, the part of an item's line before the
// separator, as the item's name: a separator or LF in it would split it, a
// line that begins with a TAB is a continuation, a '#' first or after a
// blank or TAB makes the line a comment, and trailing blanks, TABs and CRs
// are cut.
bool nameReadsBack(const std::string& text, char separator) {
    if (text.find(separator) != std::string::npos || text.find('\n') != std::string::npos) return false;
    if ((text.empty() && separator == '\t') || (!text.empty() && text[0] == '\t')) return false;
    size_t hash = text.find('#');
    if (hash != std::string::npos && (hash == 0 || text[hash - 1] == ' ' || text[hash - 1] == '\t'))
        return false;
    return text.empty() || !isTrimmed(text.back());
}

// Whether a read gives back value as written, a CR LF counting as its line
// end: every line loses its trailing blanks, TABs and CRs (a continuation
// line that is a TAB alone stands for an empty line), and on the first line
// a '#' after a TAB starts a note when it is the line's first '#'.
bool valueReadsBack(const char* value) {
    if (!value) return true;
    const std::string text = value;
    size_t start = 0;
    for (bool first = true;; first = false) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
        size_t hash = line.find('#');
        if (first && hash != std::string::npos && hash > 0 && line[hash - 1] == '\t') return false;
        if (!line.empty() && isTrimmed(line.back())) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Appends the gathered continuation text to the last item; -7 (no item yet)
// drops it.
int appendPending(WQioObj* obj, std::string* pending) {
    if (pending->empty()) return 0;
    int r = obj->AppendToLast(pending->c_str());
    pending->clear();
    return (r == 0 || r == WQioObjList::kNoItem) ? 0 : r;
}

}  // namespace

WQFileIO::~WQFileIO() = default;

void WQFileIO::ReleaseLock() { lock_.Reset(); }

void WQFileIO::SetSeparator(char c) { separator = c; }

void WQFileIO::TrimRight(char* text) {
    if (!text) return;
    size_t n = strlen(text);
    while (n > 0 && isTrimmed(text[n - 1])) text[--n] = 0;
}

int WQFileIO::TakeWriteLock(const char* lockPath) {
    lock_.Reset(lockMode ? comLockFileShare(lockPath, retry, sleepSec) : comLockFileWrite(lockPath, retry, sleepSec));
    if (lock_.IsHeld()) return 0;
    int code = isBusy(errno) ? kBusy : kWriteLockFailed;
    // The helper's errno only tells busy from failed; the caller is left
    // with what the system said, for its message.
    errno = comLockFileSystemError();
    return code;
}

int WQFileIO::Lock(WQioObj* obj) {
    if (!obj) return kNullObject;
    char path[kPathSize];
    int r = obj->GetPath(path, sizeof path);
    if (r != 0) return r;
    if (!suffixFits(path)) return kBadPath;
    ReleaseLock();
    std::string lockPath = std::string(path) + kLockSuffix;
    return TakeWriteLock(lockPath.c_str());
}

int WQFileIO::Read(WQioObj* obj, bool allowBusy, bool keepLock, bool keepHash) {
    if (!obj) return kNullObject;
    readResult = 0;
    char path[kPathSize];
    int r = obj->GetPath(path, sizeof path);
    if (r != 0) return r;
    if (!noLock) {
        r = TakeReadLock(path, allowBusy);
        if (r != 0) return r;
    }

    std::string bytes;
    r = platform::ReadAll(platform::NativePath(path).c_str(), &bytes);
    if (r != 0) {
        if (isMissing(-r)) {
            if (!noLock && !keepLock) ReleaseLock();
            return kNotFound;
        }
        return kOpenFailed;
    }
    // Text mode: every CR LF is a line end before any rule of the format
    // sees the line.
    r = ParseText(obj, platform::FromTextMode(bytes), keepHash);
    if (r != 0) return r;

    if (!noLock && !keepLock) ReleaseLock();
    return readResult;
}

int WQFileIO::TakeReadLock(const char* path, bool allowBusy) {
    if (allowBusy) {
        retry = 1;
        sleepSec = 0;
    }
    if (!suffixFits(path)) return kBadPath;
    ReleaseLock();
    std::string lockPath = std::string(path) + kLockSuffix;
    lock_.Reset(comLockFileRead(lockPath.c_str(), retry, sleepSec));
    if (lock_.IsHeld()) return 0;
    int e = errno;
    int code = isMissing(e) ? kNotFound : isBusy(e) ? kBusy : kReadLockFailed;
    if (!(allowBusy && code == kBusy)) return code;
    readResult = kReadWhileBusy;
    return 0;
}

int WQFileIO::ParseText(WQioObj* obj, const std::string& text, bool keepHash) {
    // Lines are handed to the parser whole, however long they are. The
    // section text lives for the whole read; only a LineHook changes it.
    WQString section;
    std::string pending;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        size_t stop = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(pos, stop - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        int r = ParseLine(obj, line.data(), keepHash, &section, &pending);
        if (r != 0) {
            appendPending(obj, &pending);
            return r;
        }
    }
    return appendPending(obj, &pending);
}

int WQFileIO::ParseLine(WQioObj* obj, char* line, bool keepHash, WQString* section, std::string* pending) {
    int r = obj->LineHook(line, section);
    if (r == 1) return 0;
    if (r != 0) return r;

    if (line[0] == '\t') {
        std::string more = "\n";
        more += line + 1;
        if (line[1] != 0) {
            while (!more.empty() && isTrimmed(more.back())) more.pop_back();
        }
        *pending += more;
        return 0;
    }

    char* sep = strchr(line, separator);
    char* hash = strchr(line, '#');
    if (hash && (!sep || hash < sep) && (hash == line || hash[-1] == ' ' || hash[-1] == '\t')) return 0;
    if (!sep) return 0;

    *sep = 0;
    char* name = line;
    TrimRight(name);
    char* value = sep + 1;
    if (!keepHash) {
        char* note = strchr(value, '#');
        if (note && note > value && note[-1] == '\t') *note = 0;
    }
    TrimRight(value);
    r = appendPending(obj, pending);
    if (r != 0) return r;
    return obj->SetValue(name, value, section->Get());
}

int WQFileIO::Write(WQioObj* obj, bool keepLock, bool failIfExists) {
    if (!obj) return kNullObject;
    char path[kPathSize];
    int r = obj->GetPath(path, sizeof path);
    if (r != 0) return r;
    if (platform::IsDirectory(path)) return kBadPath;
    // Refused before the lock and the backup file: nothing is written.
    r = CheckItems(obj, path);
    if (r != 0) return r;

    if (!(keepLock && HoldsLock())) {
        if (!suffixFits(path)) return kBadPath;
        ReleaseLock();
        std::string lockPath = std::string(path) + kLockSuffix;
        r = TakeWriteLock(lockPath.c_str());
        if (r != 0) return r;
    }
    if (!suffixFits(path)) return kBadPath;
    if (failIfExists && platform::PathExists(path)) {
        ReleaseLock();
        return kExists;
    }

    std::string backup = std::string(path) + kBackupSuffix;
    platform::NoFollowFile out;
    if (out.Open(backup.c_str()) != 0) return kOpenFailed;
    std::string content = FormatItems(obj);
    std::string bytes = platform::TextModeBytes(content.data(), content.size());
    if (out.Write(bytes.data(), bytes.size()) != 0) {
        out.Close();
        return kWriteError;
    }
    if (out.Close() != 0) return kWriteError;

    r = ReplaceWithBackup(backup.c_str(), path);
    if (r != 0) return r;
    if (!keepLock) ReleaseLock();
    return 0;
}

int WQFileIO::CheckItems(WQioObj* obj, const char* path) const {
    for (int i = 0;; ++i) {
        const char* name = nullptr;
        const char* value = nullptr;
        const char* section = nullptr;
        if (obj->GetItem(i, &name, &value, &section) != 0) return 0;
        if (!name) continue;
        std::string text = section && section[0] ? std::string("[") + section + "]" + name : name;
        if (nameReadsBack(text, separator) && valueReadsBack(value)) continue;
        // The name says which item; its value stays out of the log, for it
        // may be anything.
        comErrLog("[%s:%d] ret=[%d] item[%d] name[%s] path[%s]", kUnit, kLineNotReadBack, kNotReadBack, i,
                  name, path);
        return kNotReadBack;
    }
}

std::string WQFileIO::FormatItems(WQioObj* obj) const {
    std::string content;
    for (int i = 0;; ++i) {
        const char* name = nullptr;
        const char* value = nullptr;
        const char* section = nullptr;
        if (obj->GetItem(i, &name, &value, &section) != 0) break;
        if (!name) continue;
        if (section && section[0]) {
            content += '[';
            content += section;
            content += ']';
        }
        content += name;
        content += separator;
        if (value) appendValue(&content, value);
        content += '\n';
    }
    return content;
}

int WQFileIO::ReplaceWithBackup(const char* backup, const char* path) {
    // The rename replaces the file in one step; nothing at the path is ever
    // removed first, so a failure leaves the old file whole.
    int r = platform::RenameFile(backup, path);
    if (r == 0) return 0;
    int e = -r;
    if (e == EEXIST || e == ENOTEMPTY || e == EISDIR) comLog("rename[%s->%s] errno=[%d]\n", backup, path, e);
    return e == EEXIST ? kExists : kRenameFailed;
}

int WQFileIO::Delete(WQioObj* obj, bool keepLock, bool removeLock) {
    if (!obj) return kNullObject;
    char path[kPathSize];
    int r = obj->GetPath(path, sizeof path);
    if (r != 0) return r;
    std::string lockPath = std::string(path) + kLockSuffix;
    if (!(keepLock && HoldsLock())) {
        if (!suffixFits(path)) return kBadPath;
        ReleaseLock();
        r = TakeWriteLock(lockPath.c_str());
        if (r != 0) return r;
    }
    platform::RemoveFile(path);
    if (keepLock) return 0;
    ReleaseLock();
    if (removeLock) platform::RemoveFile(lockPath.c_str());
    return 0;
}
