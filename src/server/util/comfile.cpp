/*
 * Locks, creates, deletes, measures, copies and reads files through the platform layer, turning
 * its negative results into errno plus a return code. The lock helpers share one retry loop, which
 * creates missing directories for the write and share kinds. Directory creation recurses upward
 * until a level can be made, while deletion recurses down through subdirectories. Callers decide
 * by errno after a failure, so it is set after the logging, which could change it.
 */
#include "util/comfile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/pfile.h"
#include "platform/ptextfile.h"
#include "util/comcodes.h"
#include "util/comlog.h"

namespace {

const char kHookSource[] = "comfile";

// Line numbers that the comfile log hook is given for each diagnostic.
const int kLineDirEmpty = 118;
const int kLineDirCreate = 131;
const int kLineDirCreateAll = 142;
const int kLineDirCreate2 = 151;
const int kLineMkdir = 96;
const int kLineLockDirCreate = 232;
const int kLineLockOpen = 254;
const int kLineLockLoopEnd = 268;

// The log id that receives the lock helpers' RETRY report.
const int kRetryLogId = 1;

// Sharing mode reported in the RETRY line: 0 exclusive writer, 1 otherwise.
const int kRetryModeWrite = 0;
const int kRetryModeShared = 1;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

void sleepSeconds(int sec) {
    if (sec > 0) std::this_thread::sleep_for(std::chrono::seconds(sec));
}

// A lack of permission must not read as "busy" to the callers, which take
// EACCES for a lock held elsewhere.
int notBusy(int e) { return (e == EACCES || e == EAGAIN) ? EPERM : e; }

// The errno behind the calling thread's last failed lock, before notBusy.
thread_local int lockSystemError = 0;

// Ends a lock helper call that failed: errno as the callers read it, and
// the system's own error kept for comLockFileSystemError.
ComLockHandle failLock(int callersErrno, int systemError) {
    lockSystemError = systemError;
    errno = callersErrno;
    return kComInvalidLock;
}

// Chooses the lock kind and the failure behaviour as well: a read lock creates no directories, a
// write lock logs its own lines, and a share lock takes EEXIST from the directory creation as a
// failure.
enum class LockHelper { kRead, kWrite, kShare };

// A failure of the write lock: the com-log line and the file log hook's.
void logLockWrite(const char* what, int line, int e, const char* path) {
    comLog("comLockFileWrite:%s errno[%d] path[%s]\r\n", what, e, path);
    if (ComFileLogHook hook = comGetFileLogHook())
        hook("[%s][%d]comLockFileWrite:%s errno[%d] path[%s]", kHookSource, line, what, e, path);
}

// A directory of the lock file is missing: creates them. False, with the
// errno of the creation, when the lock cannot be tried again.
bool createLockDirs(const char* path, LockHelper helper, int* error) {
    // The lock file's full path can be passed, since comDirCreateAll leaves the part after the
    // last separator alone.
    if (comDirCreateAll(path, false) == 0) return true;
    int de = errno;
    // EEXIST can mean that another process made the directory after the lock attempt failed, so
    // the lock is worth another try.
    if (helper != LockHelper::kShare && de == EEXIST) return true;
    if (helper != LockHelper::kShare) logLockWrite("comDirCreateAll", kLineLockDirCreate, de, path);
    *error = de;
    return false;
}

// Every try found the lock busy: the RETRY report (and the write lock's own
// line); errno EACCES.
ComLockHandle giveUp(const char* path, int tries, int sleepSec, LockHelper helper, int lastError) {
    int mode = kRetryModeShared;
    if (helper == LockHelper::kWrite) {
        mode = kRetryModeWrite;
        logLockWrite("CreateFile roopend", kLineLockLoopEnd, lastError, path);
    }
    char text[kComMaxPath + 160];
    snprintf(text, sizeof text,
             "RETRY[%d] SLEEPTIME[%d] LOCKMODE[%d] ERRNO[%d] WINERRNO[%d]\n                    FILE[%s]\n", tries,
             sleepSec, mode, EACCES, lastError, path);
    comLogById(kRetryLogId, "%s", text);
    return failLock(EACCES, EACCES);
}

// Tries the lock until it is held, fails for good, or the tries are used up. A busy lock and a
// directory creation each cost a try; other errors end the loop at once.
ComLockHandle lockLoop(const char* path, int tries, int sleepSec, LockHelper helper) {
    platform::LockKind kind = helper == LockHelper::kRead    ? platform::LockKind::kRead
                              : helper == LockHelper::kWrite ? platform::LockKind::kWrite
                                                             : platform::LockKind::kShare;
    if (!path) return failLock(EINVAL, EINVAL);
    int lastError = 0;
    bool extraGranted = false;
    int used = 0;
    while (used < tries) {
        int r = platform::LockFileTry(path, kind);
        if (r >= 0) {
            lockSystemError = 0;
            return r;
        }
        int e = -r;
        lastError = e;
        if (e == EWOULDBLOCK) {
            // There is no sleep after the last try: 3 tries with sleepSec 2 sleep twice, 4 seconds
            // in all.
            if (++used < tries) sleepSeconds(sleepSec);
            continue;
        }
        // A reader creates nothing. Callers see ENOENT for both errors, while
        // comLockFileSystemError still tells ENOTDIR apart.
        if (helper == LockHelper::kRead && (e == ENOENT || e == ENOTDIR)) return failLock(ENOENT, e);
        // ENOTDIR is not handled here: a file stands where a directory is needed, and creating
        // directories cannot change that.
        if (helper != LockHelper::kRead && e == ENOENT) {
            int error = 0;
            if (!createLockDirs(path, helper, &error)) return failLock(notBusy(error), error);
            // Creating the directories costs a try, yet the try after the
            // first creation is always made, even when it was the last.
            ++used;
            // With tries 1, used reaches 1 and is set back to 0, so the lock is tried again. The
            // flag allows this once: a second ENOENT leaves used at 1 and the loop ends, even if
            // the directories keep vanishing.
            if (used >= tries && !extraGranted) {
                extraGranted = true;
                --used;
            }
            continue;
        }
        if (helper == LockHelper::kWrite) logLockWrite("CreateFile", kLineLockOpen, e, path);
        return failLock(notBusy(e), e);
    }
    // With tries of 0 or less the loop body does not run, and the report carries a last error of
    // 0.
    return giveUp(path, tries, sleepSec, helper, lastError);
}

// In Shift_JIS the second byte of a character can be 0x5C, the code of the backslash. With sjis
// set, two-byte characters are therefore skipped whole: in 0x95 0x5C the 0x5C does not count as a
// separator.
const char* findLastSeparator(const char* path, bool sjis) {
    if (!path) return nullptr;
    const char* last = nullptr;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
        unsigned char c = *p;
        if (sjis && c >= 0x80) {
            if (c >= 0xA1 && c <= 0xDF) continue;  // one-byte katakana
            // A lead byte directly before the terminating zero has no second byte; skipping one
            // would carry the scan past the end of the string.
            if (p[1] == 0) break;
            ++p;  // second byte of a two-byte character
            continue;
        }
        if (isSeparator(static_cast<char>(c))) last = reinterpret_cast<const char*>(p);
    }
    return last;
}

void logDirEmpty() {
    comLog("dircreate dir empty\r\n");
    if (ComFileLogHook hook = comGetFileLogHook()) hook("[%s][%d]dircreate dir empty", kHookSource, kLineDirEmpty);
}

// Does a name match prefix* / *.ext / prefix*.ext?
bool matchesPattern(const std::string& name, const char* prefix, const char* ext) {
    size_t pl = prefix ? strlen(prefix) : 0;
    if (pl && name.compare(0, pl, prefix) != 0) return false;
    if (ext && ext[0]) {
        std::string tail = std::string(".") + ext;
        // Prefix and extension must not overlap: prefix "a.b" with ext "b" refuses the name "a.b",
        // because 3 is less than 3 + 2. The check also keeps the subtraction below from wrapping.
        if (name.size() < pl + tail.size()) return false;
        if (name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
    }
    return true;
}

}  // namespace

ComLockHandle comLockFileRead(const char* path, int tries, int sleepSec) {
    return lockLoop(path, tries, sleepSec, LockHelper::kRead);
}

ComLockHandle comLockFileWrite(const char* path, int tries, int sleepSec) {
    return lockLoop(path, tries, sleepSec, LockHelper::kWrite);
}

ComLockHandle comLockFileShare(const char* path, int tries, int sleepSec) {
    return lockLoop(path, tries, sleepSec, LockHelper::kShare);
}

void comLockFileClose(ComLockHandle lock) { platform::LockFileClose(lock); }

int comLockFileSystemError() { return lockSystemError; }

const char* comFindLastSeparator(const char* path, bool sjis) { return findLastSeparator(path, sjis); }

// The cast adds no new right to write: the result points into path, which this overload takes as
// writable.
char* comFindLastSeparator(char* path, bool sjis) { return const_cast<char*>(findLastSeparator(path, sjis)); }

int comDirCreate(const char* path, platform::Access access) {
    errno = 0;
    int r = platform::MakeDir(path ? path : "", access);
    if (r == 0) return 0;
    int e = -r;
    // These two are ordinary outcomes for comDirCreateAll, a missing parent and a directory
    // already there, so they are returned through errno but not logged.
    if (e != ENOENT && e != EEXIST) {
        comLog("_mkdir[%s] errno=[%d]\n", path ? path : "", e);
        if (ComFileLogHook hook = comGetFileLogHook())
            hook("[%s][%d]_mkdir[%s] errno=[%d]", kHookSource, kLineMkdir, path ? path : "", e);
    }
    errno = e;
    return comcode::kFailed;
}

// Creates the directories before the last separator, not the last part itself: "/a/b/c" makes
// "/a/b". The parent is tried directly first; only ENOENT leads to the recursion, which makes the
// upper levels before the parent is tried again. A parent that already exists gives -1 with errno
// EEXIST, so callers must tell that case from a real failure.
int comDirCreateAll(const char* path, bool sjis, platform::Access access) {
    if (!path) {
        logDirEmpty();
        errno = ENOENT;
        return comcode::kFailed;
    }
    // The terminating zero counts towards the limit, so the longest accepted path has kComMaxPath
    // - 1 characters.
    if (strlen(path) >= static_cast<size_t>(kComMaxPath)) {
        errno = ENAMETOOLONG;
        return comcode::kFailed;
    }
    const char* sep = comFindLastSeparator(path, sjis);
    // A path such as "a" or "/a" has no parent to create. This test also ends the recursion, which
    // drops one part of the path at each level.
    if (!sep || sep == path) {
        logDirEmpty();
        errno = ENOENT;
        return comcode::kFailed;
    }
    std::string parent(path, static_cast<size_t>(sep - path));
    int r = comDirCreate(parent.c_str(), access);
    if (r == 0) return 0;
    int e = errno;
    if (e != ENOENT) {
        if (e != EEXIST) {
            comLog("dircreateall:dircreate path[%s] ret[%d] errno[%d]\r\n", parent.c_str(), r, e);
            if (ComFileLogHook hook = comGetFileLogHook())
                hook("[%s][%d]dircreateall:dircreate path[%s] ret[%d] errno[%d]", kHookSource, kLineDirCreate,
                     parent.c_str(), r, e);
        }
        errno = e;
        return comcode::kFailed;
    }
    r = comDirCreateAll(parent.c_str(), sjis, access);
    if (r != 0) {
        e = errno;
        // EEXIST from the recursion means that the upper level has appeared since the first
        // attempt, so the parent can still be made below.
        if (e != EEXIST) {
            if (e != ENOENT) {
                comLog("dircreateall:dircreateall path[%s] ret[%d] errno[%d]\r\n", parent.c_str(), r, e);
                if (ComFileLogHook hook = comGetFileLogHook())
                    hook("[%s][%d]dircreateall:dircreateall path[%s] ret[%d] errno[%d]", kHookSource,
                         kLineDirCreateAll, parent.c_str(), r, e);
            }
            errno = e;
            return r;
        }
    }
    r = comDirCreate(parent.c_str(), access);
    if (r != 0) {
        e = errno;
        comLog("dircreateall:dircreate2 path[%s]cbasepath[%s] ret[%d] errno[%d]\r\n", parent.c_str(), path, r, e);
        if (ComFileLogHook hook = comGetFileLogHook())
            hook("[%s][%d]dircreateall:dircreate2 path[%s]cbasepath[%s] ret[%d] errno[%d]", kHookSource,
                 kLineDirCreate2, parent.c_str(), path, r, e);
        errno = e;
    }
    return r;
}

int comDirExists(const char* path) {
    if (!path || !path[0]) return 0;
    std::string p = path;
    // One trailing separator is dropped, so "/a/" is looked up as "/a". A lone "/" becomes empty
    // and gives 0.
    if (isSeparator(p.back())) p.pop_back();
    if (p.empty()) return 0;
    return platform::PathExists(p.c_str()) ? 1 : 0;
}

int comDirMake(const char* path) {
    if (comDirExists(path)) return 0;
    if (comDirCreateAll(path, false) != 0 && errno != EEXIST) return comcode::kDirNotMade;
    // The call above made only the part before the last separator. For "/a/b" the directory itself
    // is still to be made; for "/a/b/" it exists by now, and the check avoids a second creation
    // that would fail with EEXIST.
    if (!comDirExists(path) && comDirCreate(path) != 0) return comcode::kDirNotMade;
    return 0;
}

namespace {

// comDeleteDir on a path that could not be listed (error e): a file there is
// removed, and a missing path counts as deleted.
int deleteUnlisted(const char* path, int e) {
    if (e == ENOENT || e == ENOTDIR) {
        int u = platform::RemoveFile(path);
        // ENOTDIR: a file stands where a directory of the path should
        // be, so nothing is there to delete (as a missing path).
        if (u == 0 || u == -ENOENT || u == -ENOTDIR) return 0;
        int ue = -u;
        if (e == ENOENT)
            comLog("ERROR_PATH_NOT_FOUND delete dir:unilnk path[%s] errno[%d]\r\n", path, ue);
        else
            comLog("ERROR_DIRECTORY delete dir:unilnk path[%s] errno[%d]\r\n", path, ue);
        errno = ue;
        return comcode::kFailed;
    }
    std::string pattern = std::string(path) + "/*.*";
    comLog("delete dir:FindFirstFile path[%s] lasterror[%d]\r\n", pattern.c_str(), e);
    errno = e;
    return comcode::kFailed;
}

// One entry of a directory that comDeleteDir empties: a directory is deleted
// as a whole (with the filter only when deep), a file removed. 0, or -1 with
// errno.
int deleteEntry(const char* path, const platform::DirEntry& de, const ComDeleteFilter& filter,
                bool tolerant, bool deep) {
    std::string entryPath = std::string(path) + "/" + de.name;
    if (de.isDir) {
        // Without deep the filter judges only the entries of the top directory; a subdirectory it
        // accepts is then emptied with no filter at all.
        static const ComDeleteFilter kNone;
        return comDeleteDir(entryPath.c_str(), deep ? filter : kNone, tolerant, deep);
    }
    int r = platform::RemoveFile(entryPath.c_str());
    if (r == 0) return 0;
    comLog("delete dir:unilnk path[%s] errno[%d]\r\n", entryPath.c_str(), -r);
    errno = -r;
    return comcode::kFailed;
}

}  // namespace

// Deletes the entries the filter accepts, then the directory itself; subdirectories come back here
// through deleteEntry. A filter result of false keeps the entry. Unless tolerant lets an error
// pass, the first failure stops the work, and what was deleted until then stays deleted.
int comDeleteDir(const char* path, const ComDeleteFilter& filter, bool tolerant, bool deep) {
    if (!path || !path[0]) return comcode::kNullArgument;
    if (strlen(path) >= static_cast<size_t>(kComMaxPath)) {
        errno = ENAMETOOLONG;
        return comcode::kFailed;
    }
    std::vector<platform::DirEntry> entries;
    // The whole listing is taken before anything is removed, so the deletions do not disturb the
    // walk over it.
    int r = platform::ListDir(path, &entries);
    if (r != 0) return deleteUnlisted(path, -r);
    bool kept = false;
    for (const platform::DirEntry& de : entries) {
        ComDirEntry rec{de.name.c_str(), !de.isDir, de.size};
        if (filter && !filter(de.name.c_str(), !de.isDir, rec)) {
            kept = true;
            continue;
        }
        if (deleteEntry(path, de, filter, tolerant, deep) != 0) {
            // errno was set by the deleteEntry call just made. An entry that is denied or already
            // gone is passed over, and the removal of the directory below settles the result.
            if (tolerant && (errno == EACCES || errno == ENOENT)) continue;
            return comcode::kFailed;
        }
    }
    // An entry kept at this level means the directory cannot be empty, so leaving it in place is
    // success.
    if (kept) return 0;
    r = platform::RemoveDir(path);
    if (r == 0 || r == -ENOENT) return 0;
    int e = -r;
    // The directory may rightly still hold something. With a deep filter, an entry kept inside a
    // subdirectory makes that call return 0, so kept stays false here and RemoveDir then finds the
    // directory not empty.
    if ((e == ENOTEMPTY || e == EACCES || e == EEXIST) && (filter || tolerant)) return 0;
    comLog("delete dir:rmdir path[%s] errno[%d]lasterror[%d]\r\n", path, e, e);
    errno = e;
    return comcode::kFailed;
}

int comDeleteFiles(const char* dir, const char* prefix, const char* ext, const ComNameFilter& accept) {
    if (!dir) return comcode::kFailed;
    bool hasPrefix = prefix && prefix[0];
    bool hasExt = ext && ext[0];
    // With neither given, matchesPattern would accept every name and the call could empty the
    // whole directory.
    if (!hasPrefix && !hasExt) {
        errno = ENOENT;
        return comcode::kFailed;
    }
    std::vector<platform::DirEntry> entries;
    int r = platform::ListDir(dir, &entries);
    if (r != 0) {
        // A missing directory is success, whereas an existing one without a match ends below with
        // -1 and ENOENT.
        if (r == -ENOENT || r == -ENOTDIR) return 0;
        errno = -r;
        return comcode::kFailed;
    }
    bool any = false;
    for (const platform::DirEntry& de : entries) {
        if (!matchesPattern(de.name, hasPrefix ? prefix : nullptr, hasExt ? ext : nullptr)) continue;
        if (accept && !accept(de.name.c_str())) continue;
        any = true;
        std::string entryPath = std::string(dir) + "/" + de.name;
        if (de.isDir) {
            // A matching subdirectory goes with all its contents; accept was asked about its name
            // only.
            if (comDeleteDir(entryPath.c_str(), ComDeleteFilter(), false, false) != 0)
                return comcode::kFailed;
        } else {
            int u = platform::RemoveFile(entryPath.c_str());
            if (u != 0) {
                errno = -u;
                return comcode::kFailed;
            }
        }
    }
    if (!any) {
        // Nothing matched: as a listing that finds no file.
        errno = ENOENT;
        return comcode::kFailed;
    }
    return 0;
}

// The size is a double, exact up to 2 to the power of 53 bytes; -1.0 marks a failure, with the
// reason in errno.
double comFileSize(const char* path) {
    int64_t size = 0;
    int r = platform::FileSize(path ? path : "", &size);
    if (r == 0) return static_cast<double>(size);
    int e = -r;
    // Both errors are given as ENOENT, the one value comFileReadAll tests to treat a file as
    // missing.
    if (e == ENOENT || e == ENOTDIR) {
        errno = ENOENT;
        return -1.0;
    }
    comLog("size CreateFile path[%s] errno[%d]\r\n", path ? path : "", e);
    errno = (e == EACCES || e == EPERM || e == EISDIR || e == EINVAL) ? EACCES : e;
    return -1.0;
}

namespace {

// The com-log line of a failed copy and errno as the copy helpers leave it.
int copyFailed(const char* from, const char* to, int e) {
    // Logged before the mapping below, so the line keeps the system's own number: EIO, for
    // example, reaches the caller as ENOSPC.
    comLog("copy file:CopyFile path[%s->%s] errno[%d]\r\n", from ? from : "", to ? to : "", e);
    switch (e) {
        case ENOENT:
        case ENOTDIR: errno = ENOENT; break;
        case EACCES:
        case EPERM:
        case EBUSY:
        case ETXTBSY: errno = EACCES; break;
        case EEXIST: errno = EEXIST; break;
        default: errno = ENOSPC; break;
    }
    return comcode::kFailed;
}

}  // namespace

int comCopyFileNoReplace(const char* from, const char* to) {
    int r = platform::CopyFileNoReplace(from ? from : "", to ? to : "");
    return r == 0 ? 0 : copyFailed(from, to, -r);
}

int comCopyFileToNewName(const char* from, const char* stem, std::string* made) {
    int r = platform::CopyFileToNewName(from ? from : "", stem ? stem : "", made);
    // The finished name is not known here on a failure, so the log line shows the stem as the
    // target.
    return r == 0 ? 0 : copyFailed(from, stem, -r);
}

// Returns a zero-terminated buffer from malloc, which the caller must release with free, or
// nullptr on failure. *length is written only on success and is needed when the file may contain
// zero bytes.
char* comFileReadAll(const char* path, size_t* length) {
    if (!path || !path[0]) return nullptr;
    double size = comFileSize(path);
    if (size < 0) {
        // A missing file is not an error here: it gives an empty text of length 0, just as an
        // empty file does.
        if (errno != ENOENT) return nullptr;
        size = 0;
    }
    size_t n = static_cast<size_t>(size);
    std::string bytes;
    if (n > 0) {
        if (platform::ReadAll(platform::NativePath(path).c_str(), &bytes) != 0) return nullptr;
        // Only what the size announced; a file that grows meanwhile is cut.
        if (bytes.size() > n) bytes.resize(n);
        // The translation follows the cut, so the size limit applies to the bytes as stored, and
        // *length, taken afterwards, can differ from the file's size.
        bytes = platform::FromTextMode(bytes);
    }
    // The extra byte holds the terminating zero and keeps the request above 0 for an empty text,
    // where malloc could otherwise return null.
    char* buf = static_cast<char*>(malloc(bytes.size() + 1));
    if (!buf) return nullptr;
    memcpy(buf, bytes.data(), bytes.size());
    buf[bytes.size()] = 0;
    if (length) *length = bytes.size();
    return buf;
}
