#include "platform/ptextfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

int writeAll(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        off += static_cast<size_t>(n);
    }
    return 0;
}

int writeWith(const char* path, int flags, const char* data, size_t len) {
    int fd = ::open(path, flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -errno;
    int r = writeAll(fd, TextModeBytes(data, len));
    if (::close(fd) != 0 && r == 0) r = -errno;
    return r;
}

}  // namespace

std::string TextModeBytes(const char* data, size_t len) {
    std::string out;
    out.reserve(len + len / 16 + 2);
    for (size_t i = 0; i < len; ++i) {
        if (data[i] == '\n') out.push_back('\r');
        out.push_back(data[i]);
    }
    return out;
}

int AppendText(const char* path, const char* data, size_t len) {
    return writeWith(path, O_APPEND, data, len);
}

int WriteTextNoFollow(const char* path, const char* data, size_t len) {
    return writeWith(path, O_TRUNC | O_NOFOLLOW, data, len);
}

int ReadAll(const char* path, std::string* out) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    out->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = -errno;
            ::close(fd);
            return e;
        }
        if (n == 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return 0;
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
