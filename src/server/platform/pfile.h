// Files, directories and lock files of the platform layer.
//
// Paths: '/' and '\' both separate directories (the suite builds paths either
// way); every path given here has its '\' turned into '/' before it reaches
// the system. Failures come back as -errno so callers never read a stale
// global; errno itself is also left set for the callers that report it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Who may use a file or directory that a call creates: everyone the umask
// lets in (the suite's data files), or its owner alone (the logs, which hold
// the server's error texts and the statements' parameters), whatever the
// umask would let others have. The umask can still take more away.
enum class Access { kEveryone, kOwnerOnly };

// The path as the system sees it: every '\' becomes '/'.
std::string NativePath(const char* path);

// *out = path made absolute against the current directory: a path that
// begins with '/' or '\' as it stands, any other one after the current
// directory and a '/'. Nothing else is rewritten or resolved ("." and "..",
// symbolic links and '\' stay as they are). 0, or -errno of getcwd (-ENOENT
// when the current directory has been removed, -EACCES); -EINVAL for an
// empty or missing path. *out is left alone on a failure.
int AbsolutePath(const char* path, std::string* out);

// ---- lock files --------------------------------------------------------
// A lock is an open descriptor of the lock file with a flock(2) on it.
// kRead opens an existing file read-only and takes LOCK_SH; kWrite and
// kShare open read-write, create the file (0666 before umask) and take
// LOCK_EX. Every try uses LOCK_NB, never waits; the descriptor is
// close-on-exec and a symbolic link at the path is not followed. The lock
// lives as long as the descriptor, so it dies with its process.
enum class LockKind { kRead, kWrite, kShare };

constexpr int kNoLock = -1;

// A descriptor >= 0 holding the lock, or -errno: -EWOULDBLOCK when another
// handle holds a conflicting lock, -EISDIR when the path is a directory,
// otherwise the errno of the open or the flock.
int LockFileTry(const char* path, LockKind kind);
// Closes a descriptor from LockFileTry (kNoLock is ignored).
void LockFileClose(int fd);

// An exclusive lock on a directory itself (flock(2) on a descriptor of the
// directory, so no file is made in it and none is left): the one owner of
// that descriptor, closing it (and so releasing the lock) when destroyed.
// Lock waits as long as another handle holds the lock (a signal caught
// meanwhile does not end the wait); the lock dies with its process (a child
// forked while it is held shares it until the child ends or execs). A
// symbolic link at the path is not followed (-ENOTDIR), as ListDir. It holds
// off only other DirectoryLocks of the same directory; a port without
// flock(2) on directories would lock a file of the directory instead.
class DirectoryLock {
public:
    DirectoryLock() = default;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock() { Unlock(); }

    // 0 once the lock is held, or -errno (-ENOENT, -ENOTDIR, ...); -EBUSY
    // when this handle holds it already.
    int Lock(const char* dir);
    // As Lock, but waiting at most waitMs milliseconds (0 or less: one try):
    // the lock is tried without blocking (LOCK_NB), again after pauses of 1
    // to 16 ms, until it is had or the time is up (-ETIMEDOUT). Once had, the
    // directory at the path must still be the one locked (the same device and
    // inode): one removed or replaced meanwhile is let go and the path tried
    // again, so two holders of the path's lock never hold different
    // directories; none at the path any more gives -ENOENT. 0 or -errno as
    // Lock.
    int LockWithin(const char* dir, int waitMs);
    void Unlock();
    bool IsHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// ---- directories -------------------------------------------------------
// mkdir with mode 0777 (before umask), 0700 for kOwnerOnly. 0 or -errno.
int MakeDir(const char* path, Access access = Access::kEveryone);
// rmdir. 0 or -errno.
int RemoveDir(const char* path);

struct DirEntry {
    std::string name;
    bool isDir = false;   // a symbolic link is never a directory here
    int64_t size = 0;     // bytes of a regular file, else 0
};
// The entries of a directory except "." and "..", in no set order. A
// symbolic link at path itself is not followed (-ENOTDIR). 0 or -errno.
int ListDir(const char* path, std::vector<DirEntry>* out);

// ---- files -------------------------------------------------------------
// True when there is an entry of that name (stat, links followed).
bool PathExists(const char* path);
// True when path is a directory (links followed).
bool IsDirectory(const char* path);
// Size in bytes of a regular file (links followed), opened for reading
// (others may read and write meanwhile); -EISDIR for a directory, -EINVAL
// for any other entry that is no regular file (a FIFO, device or socket is
// never opened), -EACCES for a file that may not be read. 0 or -errno.
int FileSize(const char* path, int64_t* size);
// Copies the bytes of the regular file from to a new file to, failing when
// to exists (-EEXIST): the destination is created with O_CREAT|O_EXCL (so a
// symbolic link at to is never followed), mode 0666 before umask,
// close-on-exec. A destination left incomplete by a failed read or write is
// removed again. -EINVAL when from is no regular file. 0 or -errno.
int CopyFileNoReplace(const char* from, const char* to);
// unlink. 0 or -errno.
int RemoveFile(const char* path);
// rename(2): replaces a file at to atomically. 0 or -errno.
int RenameFile(const char* from, const char* to);
// True when path itself is a symbolic link (lstat: its last component is
// not followed; the directories above it are).
bool IsSymbolicLink(const char* path);

// rename(2) that never replaces an entry: -EEXIST when to exists
// (renameat2 with RENAME_NOREPLACE; where the file system lacks the flag, a
// file is linked to the new name and unlinked from the old one). 0 or
// -errno.
int RenameNoReplace(const char* from, const char* to);

// ---- entries under a name of their own -----------------------------------
// The new names below are stem followed by ".<process id>.<n>" for the first
// n that no entry has (so they lie in the directory of stem); at most
// kNewNameTries names are tried, each by an operation that never replaces an
// entry, so a name taken meanwhile is skipped (-EEXIST tries the next n).
constexpr int kNewNameTries = 1000;
// Copies the regular file from to a new file named as above, created as
// CopyFileNoReplace creates its destination (O_CREAT|O_EXCL, so nothing is
// replaced and a symbolic link is never followed; mode 0666 before umask; a
// partial copy is removed). *made receives its path. 0 or -errno (-EEXIST
// when every name was taken).
int CopyFileToNewName(const char* from, const char* stem, std::string* made);
// Renames the entry from to a new name as above (RenameNoReplace). *made
// receives the path. 0 or -errno.
int RenameToNewName(const char* from, const char* stem, std::string* made);
// A second name for the entry from (link(2) without following a symbolic
// link at from: a link is linked itself), new as above. from keeps its name.
// *made receives the path. 0 or -errno (-EPERM, -ENOTSUP/-EOPNOTSUPP,
// -EMLINK or -EXDEV where the file system gives no second name to it,
// -EEXIST when every name was taken).
int LinkToNewName(const char* from, const char* stem, std::string* made);
// A new directory named as above (MakeDir). *made receives the path. 0 or
// -errno.
int MakeDirUnderNewName(const char* stem, std::string* made);

// A file written in one piece: created or truncated without following a
// symbolic link at the path (O_NOFOLLOW), close-on-exec, mode 0666 before
// umask. Open, then Write any number of times, then Close (which flushes
// the data to the disk before closing).
class NoFollowFile {
public:
    NoFollowFile() = default;
    NoFollowFile(const NoFollowFile&) = delete;
    NoFollowFile& operator=(const NoFollowFile&) = delete;
    ~NoFollowFile();

    int Open(const char* path);                 // 0 or -errno
    int Write(const char* data, size_t len);    // 0 or -errno (raw bytes)
    int Close();                                // 0 or -errno
    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// ---- errno -------------------------------------------------------------
int ErrNo();
void SetErrNo(int e);

}  // namespace platform
