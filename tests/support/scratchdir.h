// Where the tests, their fixtures and the fuzz harnesses write their scratch
// files: under $TMPDIR, or under /tmp when TMPDIR is unset or empty. So
// TMPDIR moves every file they make; nothing goes directly under /tmp when
// it names another directory. Header-only, for the fuzz harnesses too.
//
//   qvtest::ScratchRoot()              $TMPDIR, or "/tmp"
//   qvtest::MakeScratchDir("name")     a fresh directory <root>/name.XXXXXX
//                                      (mode 0700), "" when it cannot be made
//   qvtest::ScratchStream()            what tmpfile() gives, but on a file
//                                      under the root (glibc's tmpfile
//                                      ignores TMPDIR); nullptr on failure
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qvtest {

inline std::string ScratchRoot() {
    const char* base = getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

inline std::string MakeScratchDir(const std::string& prefix) {
    std::string tmpl = ScratchRoot() + "/" + prefix + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// A read-write stream on a file that is removed at once: it goes when the
// stream is closed.
inline FILE* ScratchStream() {
    std::string tmpl = ScratchRoot() + "/qvstream.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    int fd = mkstemp(buf.data());
    if (fd < 0) return nullptr;
    unlink(buf.data());
    FILE* f = fdopen(fd, "w+");
    if (!f) close(fd);
    return f;
}

}  // namespace qvtest
