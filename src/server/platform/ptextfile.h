// Text files in the suite's on-disk format, that of a Windows text-mode
// write: every "\n" written becomes CR LF. Readers drop a CR before a LF.
// Every descriptor is opened close-on-exec, so a child never inherits one.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// The bytes a text-mode write stores for data.
std::string TextModeBytes(const char* data, size_t len);

// Appends data in text mode, creating the file (mode 0666 before umask).
// 0, or -errno when the file cannot be opened or written.
int AppendText(const char* path, const char* data, size_t len);

// Creates or truncates path without following a symbolic link at it, and
// writes data in text mode. 0 or -errno.
int WriteTextNoFollow(const char* path, const char* data, size_t len);

// Reads the whole file; 0 or -errno.
int ReadAll(const char* path, std::string* out);

// Text-mode read: a CR that stands before a LF is dropped.
std::string FromTextMode(const std::string& bytes);

}  // namespace platform
