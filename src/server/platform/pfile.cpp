#include "platform/pfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace platform {

namespace {

int fail() { return -errno; }

// flock(2) on fd, tried again when a signal cuts it short. 0, or -errno
// with fd closed: a lock that is not taken keeps no descriptor.
int flockOrClose(int fd, int op) {
    int r;
    do {
        r = ::flock(fd, op);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return 0;
    int e = errno;
    ::close(fd);
    errno = e;
    return -e;
}

// Copies everything readable from in to out: 0 or the errno of the failure.
int copyBytes(int in, int out) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            off += w;
        }
    }
}

}  // namespace

std::string NativePath(const char* path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

int AbsolutePath(const char* path, std::string* out) {
    if (!path || !*path || !out) return -EINVAL;
    if (path[0] == '/' || path[0] == '\\') {
        *out = path;
        return 0;
    }
    // getcwd needs a buffer of the whole length; grow it until it fits.
    std::vector<char> cwd(256);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return fail();
        cwd.resize(cwd.size() * 2);
    }
    std::string abs = cwd.data();
    if (abs.empty() || abs.back() != '/') abs += '/';
    *out = abs + path;
    return 0;
}

int LockFileTry(const char* path, LockKind kind) {
    std::string p = NativePath(path);
    // O_NONBLOCK: a FIFO planted at the lock path must not hang the run.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    flags |= kind == LockKind::kRead ? O_RDONLY : (O_RDWR | O_CREAT);
    int fd = ::open(p.c_str(), flags, 0666);
    if (fd < 0) return fail();
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -e;
    }
    if (!S_ISREG(st.st_mode)) {  // a directory, FIFO or device is no lock file
        ::close(fd);
        errno = EISDIR;
        return -EISDIR;
    }
    int r = flockOrClose(fd, (kind == LockKind::kRead ? LOCK_SH : LOCK_EX) | LOCK_NB);
    return r == 0 ? fd : r;
}

void LockFileClose(int fd) {
    if (fd >= 0) ::close(fd);
}

int DirectoryLock::Lock(const char* dir) {
    if (fd_ >= 0) return -EBUSY;
    std::string p = NativePath(dir);
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) errno = ENOTDIR;
        return fail();
    }
    int r = flockOrClose(fd, LOCK_EX);
    if (r != 0) return r;
    fd_ = fd;
    return 0;
}

int DirectoryLock::LockWithin(const char* dir, int waitMs) {
    if (fd_ >= 0) return -EBUSY;
    std::string p = NativePath(dir);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    int pauseMs = 1;
    for (bool first = true;; first = false) {
        if (!first && std::chrono::steady_clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return -ETIMEDOUT;
        }
        int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ELOOP) errno = ENOTDIR;
            return fail();
        }
        int r;
        do {
            r = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        if (r == 0) {
            struct stat held, now;
            bool same = ::fstat(fd, &held) == 0 && ::stat(p.c_str(), &now) == 0 &&
                        held.st_dev == now.st_dev && held.st_ino == now.st_ino;
            if (same) {
                fd_ = fd;
                return 0;
            }
            ::close(fd);
            // Removed meanwhile: none to lock; replaced: the new one is tried.
            if (!PathExists(p.c_str())) {
                errno = ENOENT;
                return -ENOENT;
            }
            continue;
        }
        int e = errno;
        ::close(fd);
        if (e != EWOULDBLOCK) {
            errno = e;
            return -e;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) continue;  // the time is up: ends above
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(pauseMs)));
        pauseMs = std::min(pauseMs * 2, 16);
    }
}

void DirectoryLock::Unlock() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int MakeDir(const char* path, Access access) {
    std::string p = NativePath(path);
    const mode_t mode = access == Access::kOwnerOnly ? 0700 : 0777;
    return ::mkdir(p.c_str(), mode) == 0 ? 0 : fail();
}

int RemoveDir(const char* path) {
    std::string p = NativePath(path);
    return ::rmdir(p.c_str()) == 0 ? 0 : fail();
}

int ListDir(const char* path, std::vector<DirEntry>* out) {
    std::string p = NativePath(path);
    out->clear();
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A symbolic link is refused as a directory to list, so a tree walk
        // never leaves the tree it was given.
        if (errno == ELOOP) errno = ENOTDIR;
        return fail();
    }
    DIR* d = ::fdopendir(fd);
    if (!d) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -e;
    }
    errno = 0;
    while (struct dirent* ent = ::readdir(d)) {
        std::string name = ent->d_name;
        if (name == "." || name == "..") continue;
        DirEntry de;
        de.name = name;
        struct stat st;
        if (::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            de.isDir = S_ISDIR(st.st_mode);
            if (S_ISREG(st.st_mode)) de.size = static_cast<int64_t>(st.st_size);
        }
        out->push_back(std::move(de));
        errno = 0;
    }
    int e = errno;
    ::closedir(d);
    if (e != 0) {
        errno = e;
        return -e;
    }
    return 0;
}

bool PathExists(const char* path) {
    std::string p = NativePath(path);
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

bool IsDirectory(const char* path) {
    std::string p = NativePath(path);
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int FileSize(const char* path, int64_t* size) {
    std::string p = NativePath(path);
    // Only a regular file has a size for us: anything else is refused before
    // it is opened, so a device or FIFO is never touched.
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return fail();
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -EISDIR;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -EINVAL;
    }
    // Opened for reading (never blocking, should the entry have been
    // replaced meanwhile), so a file without read permission fails here as it
    // would on its read.
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail();
    int e = ::fstat(fd, &st) == 0 ? 0 : errno;
    ::close(fd);
    if (e == 0 && S_ISDIR(st.st_mode)) e = EISDIR;
    if (e == 0 && !S_ISREG(st.st_mode)) e = EINVAL;
    if (e != 0) {
        errno = e;
        return -e;
    }
    *size = static_cast<int64_t>(st.st_size);
    return 0;
}

int CopyFileNoReplace(const char* from, const char* to) {
    std::string f = NativePath(from), t = NativePath(to);
    int in = ::open(f.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return fail();
    struct stat st;
    int e = ::fstat(in, &st) != 0  ? errno
            : S_ISDIR(st.st_mode)  ? EISDIR
            : !S_ISREG(st.st_mode) ? EINVAL
                                   : 0;
    int out = -1;
    if (e == 0) {
        out = ::open(t.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0) e = errno;
    }
    if (out >= 0) {
        e = copyBytes(in, out);
        if (::close(out) != 0 && e == 0) e = errno;
        if (e != 0) ::unlink(t.c_str());  // never leave a partial copy behind
    }
    ::close(in);
    if (e != 0) {
        errno = e;
        return -e;
    }
    return 0;
}

int RemoveFile(const char* path) {
    std::string p = NativePath(path);
    return ::unlink(p.c_str()) == 0 ? 0 : fail();
}

int RenameFile(const char* from, const char* to) {
    std::string f = NativePath(from), t = NativePath(to);
    return ::rename(f.c_str(), t.c_str()) == 0 ? 0 : fail();
}

bool IsSymbolicLink(const char* path) {
    std::string p = NativePath(path);
    struct stat st;
    return !p.empty() && ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {

// stem + ".<pid>.<n>".
std::string numberedName(const std::string& stem, int n) {
    return stem + "." + std::to_string(static_cast<long>(::getpid())) + "." + std::to_string(n);
}

// The one walk over the new names of stem: make(name) creates its entry and
// gives 0, -EEXIST for a name that is taken (the next is tried), or another
// failure, which ends the walk. *made receives the name that was made.
template <typename Make>
int makeUnderNewName(const char* stem, std::string* made, Make make) {
    std::string s = NativePath(stem);
    int r = -EEXIST;
    for (int n = 0; n < kNewNameTries && r == -EEXIST; ++n) {
        std::string name = numberedName(s, n);
        r = make(name);
        if (r == 0 && made) *made = name;
    }
    if (r != 0) errno = -r;
    return r;
}

}  // namespace

int RenameNoReplace(const char* from, const char* to) {
    std::string f = NativePath(from), t = NativePath(to);
    if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return fail();
    // A file system without the flag: a second name never replaces an
    // entry, then the first goes (a directory cannot be moved so).
    if (::linkat(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), 0) != 0) return fail();
    return ::unlink(f.c_str()) == 0 ? 0 : fail();
}

int CopyFileToNewName(const char* from, const char* stem, std::string* made) {
    return makeUnderNewName(stem, made,
                            [from](const std::string& name) { return CopyFileNoReplace(from, name.c_str()); });
}

int RenameToNewName(const char* from, const char* stem, std::string* made) {
    return makeUnderNewName(stem, made,
                            [from](const std::string& name) { return RenameNoReplace(from, name.c_str()); });
}

int LinkToNewName(const char* from, const char* stem, std::string* made) {
    std::string f = NativePath(from);
    return makeUnderNewName(stem, made, [&f](const std::string& name) {
        return ::linkat(AT_FDCWD, f.c_str(), AT_FDCWD, name.c_str(), 0) == 0 ? 0 : fail();
    });
}

int MakeDirUnderNewName(const char* stem, std::string* made) {
    return makeUnderNewName(stem, made, [](const std::string& name) { return MakeDir(name.c_str()); });
}

NoFollowFile::~NoFollowFile() {
    if (fd_ >= 0) ::close(fd_);
}

int NoFollowFile::Open(const char* path) {
    if (fd_ >= 0) return -EBUSY;
    std::string p = NativePath(path);
    fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd_ >= 0 ? 0 : fail();
}

int NoFollowFile::Write(const char* data, size_t len) {
    if (fd_ < 0) return -EBADF;
    size_t off = 0;
    while (off < len) {
        ssize_t n = ::write(fd_, data + off, len - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        off += static_cast<size_t>(n);
    }
    return 0;
}

int NoFollowFile::Close() {
    if (fd_ < 0) return -EBADF;
    int r = ::fsync(fd_) == 0 ? 0 : fail();
    // fsync is not supported everywhere (some pipes, special files); that
    // alone is no write failure.
    if (r == -EINVAL || r == -EROFS) r = 0;
    if (::close(fd_) != 0 && r == 0) r = fail();
    fd_ = -1;
    return r;
}

int ErrNo() { return errno; }

void SetErrNo(int e) { errno = e; }

}  // namespace platform
