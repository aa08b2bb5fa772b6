// A stand-in companion program for the tests of the process runner. It
// records what it was given into "<argv[0]>.rec": first the line
// "fds" followed by " <n>" for each descriptor open at its start, then each
// argument (argv[0] included) ended by a zero byte. The record appears by a
// rename, so a reader never sees half of it. It exits with the number held
// in "<argv[0]>.exit" (0 without that file).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    // Before anything is opened here.
    std::string rec = "fds";
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) rec += " " + std::to_string(fd);
    rec += "\n";
    for (int i = 0; i < argc; ++i) {
        rec += argv[i];
        rec.push_back('\0');
    }
    if (argc < 1) return 100;
    std::string base = argv[0];

    int exitCode = 0;
    if (FILE* f = std::fopen((base + ".exit").c_str(), "r")) {
        if (std::fscanf(f, "%d", &exitCode) != 1) exitCode = 101;
        std::fclose(f);
    }

    std::string tmp = base + ".rec.tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 102;
    const char* p = rec.data();
    size_t left = rec.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n <= 0) return 103;
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (close(fd) != 0 || rename(tmp.c_str(), (base + ".rec").c_str()) != 0) return 104;
    return exitCode;
}
