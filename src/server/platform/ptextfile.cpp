/*
 * Stores and loads text files through plain POSIX descriptors, reporting 0 or a negative errno.
 * The append and truncate calls differ in open flags and creation mode; they share writeWith,
 * which converts the data to CR LF, writes it out and closes the descriptor. ReadAll hands back
 * the stored bytes unchanged, so a caller that wants bare line feeds passes them through
 * FromTextMode.
 */
#include "platform/ptextfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

int writeAll(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // write may take fewer bytes than asked for; off moves on by what was taken and the loop
        // offers the rest.
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        off += static_cast<size_t>(n);
    }
    return 0;
}

int writeWith(const char* path, int flags, const char* data, size_t len, mode_t mode = 0666) {
    int fd = ::open(path, flags | O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return -errno;
    int r = writeAll(fd, TextModeBytes(data, len));
    // A late write error can surface at close; it is reported unless writeAll already failed,
    // whose error came first.
    if (::close(fd) != 0 && r == 0) r = -errno;
    return r;
}

}  // namespace

std::string TextModeBytes(const char* data, size_t len) {
    std::string out;
    out.reserve(len + len / 16 + 2);
    for (size_t i = 0; i < len; ++i) {
        // Text that already holds CR LF is stored as CR CR LF, and FromTextMode drops just the
        // second CR, so it comes back as it was.
        if (data[i] == '\n') out.push_back('\r');
        out.push_back(data[i]);
    }
    return out;
}

int AppendText(const char* path, const char* data, size_t len, Access access) {
    return writeWith(path, O_APPEND, data, len, access == Access::kOwnerOnly ? 0600 : 0666);
}

int AppendLog(const char* path, const char* data, size_t len) {
    return writeWith(path, O_APPEND | O_NOFOLLOW, data, len, 0600);
}

int WriteTextNoFollow(const char* path, const char* data, size_t len) {
    return writeWith(path, O_TRUNC | O_NOFOLLOW, data, len);
}

int ReadAll(const char* path, std::string* out, size_t maxBytes) {
    if (!path || !out) return -EINVAL;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; what the open
    // found is checked before a byte is read.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -errno;
    struct stat st;
    int e = ::fstat(fd, &st) != 0 ? -errno : 0;
    if (e == 0 && !S_ISREG(st.st_mode)) e = S_ISDIR(st.st_mode) ? -EISDIR : -EINVAL;
    // Refused before *out is touched; the loop below counts again because the file may grow
    // meanwhile.
    if (e == 0 && static_cast<uint64_t>(st.st_size) > maxBytes) e = -EFBIG;
    if (e != 0) {
        ::close(fd);
        // close may change errno, so it is set again to agree with the result.
        errno = -e;
        return e;
    }
    out->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            e = -errno;
            break;
        }
        if (n == 0) break;
        if (out->size() + static_cast<size_t>(n) > maxBytes) {
            e = -EFBIG;
            break;
        }
        out->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (e != 0) {
        // A failed read leaves no partial text behind.
        out->clear();
        errno = -e;
    }
    return e;
}

std::string FromTextMode(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out.push_back(bytes[i]);
    }
    return out;
}

}  // namespace platform
