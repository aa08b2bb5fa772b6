// Text files in the suite's on-disk format, that of a Windows text-mode
// write: every "\n" written becomes CR LF. Readers drop a CR before a LF.
// Every descriptor is opened close-on-exec, so a child never inherits one.
#pragma once
#include <cstddef>
#include <string>

#include "platform/pfile.h"

namespace platform {

// The bytes a text-mode write stores for data.
std::string TextModeBytes(const char* data, size_t len);

// Appends data in text mode, creating the file (mode 0666 before umask,
// 0600 for kOwnerOnly; a file that exists keeps its mode). 0, or -errno
// when the file cannot be opened or written.
int AppendText(const char* path, const char* data, size_t len, Access access = Access::kEveryone);

// Appends data in text mode to a log file: a file it creates is its owner's
// alone (0600), and a symbolic link at the path is refused (-ELOOP), not
// followed, as the status file's open refuses one, so a link planted in a
// shared log folder cannot send the lines to another file. With len 0
// nothing is written: the file is opened (made when missing) and closed,
// which tells whether a line can go there now. 0, or -errno when the file
// cannot be opened or written.
int AppendLog(const char* path, const char* data, size_t len);

// Creates or truncates path without following a symbolic link at it, and
// writes data in text mode. 0 or -errno.
int WriteTextNoFollow(const char* path, const char* data, size_t len);

// The largest file ReadAll takes unless told otherwise: far above any
// catalogue, word list or key=value file of the suite.
constexpr size_t kMaxTextFileBytes = size_t{64} << 20;

// Reads the whole of a regular file (links followed); 0 or -errno. Only a
// regular file is read: the open never blocks (a FIFO without writer is
// opened and refused at once), -EISDIR for a directory, -EINVAL for any
// other entry that is no regular file (a FIFO, device or socket). A file of
// more than maxBytes bytes, or one that grows past them while it is read,
// gives -EFBIG. *out is cleared before a read.
int ReadAll(const char* path, std::string* out, size_t maxBytes = kMaxTextFileBytes);

// Text-mode read: a CR that stands before a LF is dropped.
std::string FromTextMode(const std::string& bytes);

}  // namespace platform
