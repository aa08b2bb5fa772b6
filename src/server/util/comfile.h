// File-system helpers of the foundation library: lock files (the only means
// by which processes of the suite keep each other off a file), directory
// trees, file size and whole-file reads. They report by result and errno and
// write their diagnostics to the com log.
//
// Paths: '/' and '\' separate directories; ':' is an ordinary character and
// there are no drive roots.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/pfile.h"

// A lock is an open handle of the lock file; closing it releases the lock,
// the file stays on disk. A lock dies with its process.
using ComLockHandle = int;
constexpr ComLockHandle kComInvalidLock = -1;

// Longest path (with its zero byte) that the helpers accept.
constexpr int kComMaxPath = 1024;

// The lock helpers try `tries` times, sleeping sleepSec seconds after each
// busy try but the last. They return the handle, or kComInvalidLock with
// errno: EACCES when the tries were used up (the lock is busy), ENOENT when
// the lock file or its directory is missing (read lock only), otherwise the
// reason (never EACCES or EAGAIN: a lack of permission is left as EPERM).
//   read:  shared with other readers; the lock file must exist.
//   write: exclusive; creates the lock file and its missing directories.
//   share: as write (readers are kept out as well); creation failures of
//          its directories end the call at once.
ComLockHandle comLockFileRead(const char* path, int tries, int sleepSec);
ComLockHandle comLockFileWrite(const char* path, int tries, int sleepSec);
ComLockHandle comLockFileShare(const char* path, int tries, int sleepSec);
void comLockFileClose(ComLockHandle lock);
// What the system said when this thread's last lock helper call failed: the
// errno of the call that failed (EACCES for a lock file or directory that
// may not be made, where the helper's errno says EPERM), EACCES when every
// try found the lock busy; 0 after a lock was taken.
int comLockFileSystemError();

// Creates the one directory, for everyone the umask lets in or for its
// owner alone (platform::MakeDir). 0, or -1 with errno.
int comDirCreate(const char* path, platform::Access access = platform::Access::kEveryone);
// Creates the directories above the last separator of path, each as
// comDirCreate does with access. 0 when they exist now; -1 otherwise (errno
// EEXIST when the parent already existed). Paths of kComMaxPath bytes or
// more are refused (errno ENAMETOOLONG).
int comDirCreateAll(const char* path, bool sjis, platform::Access access = platform::Access::kEveryone);
// 0 when the directory path exists afterwards, -3 otherwise.
int comDirMake(const char* path);
// 1 when an entry of that name exists (one trailing '/' or '\' ignored).
int comDirExists(const char* path);

struct ComDirEntry {
    const char* name;
    bool isFile;
    int64_t size;
};
// Returns false for an entry that comDeleteDir must keep.
using ComDeleteFilter = std::function<bool(const char* name, bool isFile, const ComDirEntry& entry)>;

// Deletes a directory tree (or a file at path). filter may keep entries
// (then the directory stays); tolerant skips entries that cannot be removed
// for EACCES or ENOENT; deep hands the filter to the subdirectories.
// A symbolic link inside the tree is removed, never followed.
// 0 or -1; -9 for a null or empty path.
int comDeleteDir(const char* path, const ComDeleteFilter& filter, bool tolerant, bool deep);
// Deletes the entries of dir whose names start with prefix and end with
// "." ext (either may be null), compared case-sensitively, and that accept
// (when given) takes as well. 0, or -1 on the first failure, when no entry
// matches (errno ENOENT), or when neither prefix nor ext is given; 0 when
// dir is missing or is no directory.
using ComNameFilter = std::function<bool(const char* name)>;
int comDeleteFiles(const char* dir, const char* prefix, const char* ext, const ComNameFilter& accept = nullptr);

// Copies the file from to the new file to, failing when to exists (a
// partial copy is removed). 0; or -1 after the com-log line
// "copy file:CopyFile path[from->to] errno[e]" with the system's error, and
// errno 2 (from or a directory missing), 13 (access refused), 17 (to
// exists) or 28 (any other failure).
int comCopyFileNoReplace(const char* from, const char* to);
// The same copy to a new file beside stem, named stem + ".<process id>.<n>"
// (platform::CopyFileToNewName), so that a file is written in full before it
// takes its real name; *made receives the path. 0; or -1 after the com-log
// line (with stem as the destination) and errno as above.
int comCopyFileToNewName(const char* from, const char* stem, std::string* made);

// The size in bytes of a regular file; -1.0 on failure with errno (ENOENT
// for a missing file, EACCES for a directory, any other entry that is no
// regular file, or a file that may not be read).
double comFileSize(const char* path);
// The file's text (read in text mode: a CR before a LF is dropped) in a new
// zero-terminated buffer that the caller frees with free(). A missing file
// reads as ""; nullptr for a null or empty path or an unreadable file. When
// length is given it receives the text's length, which counts a zero byte
// inside the text as text.
char* comFileReadAll(const char* path, size_t* length = nullptr);

// The last '\' or '/' of path (with sjis, not inside a two-byte Shift_JIS
// character), or nullptr.
const char* comFindLastSeparator(const char* path, bool sjis);
char* comFindLastSeparator(char* path, bool sjis);
