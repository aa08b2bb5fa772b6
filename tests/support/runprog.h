// Runs the real program as an operator would and collects what it left:
// stdout, the exit code and the files under a temporary home directory.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace qvtest {

struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output, byte for byte
    std::string err;
};

// Runs program with args (argv[0] is the program path), environment env
// added to the current one ("NAME=value" entries).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {});

// Runs program with args as RunProgram does, but with a standard output
// whose reader has gone (a pipe closed at its other end, as in
// "program | true" once true has ended) and with the default handling of
// SIGPIPE, whatever this test process has set. The exit code (128 + the
// signal number for a program ended by a signal).
int RunProgramWithClosedOutput(const std::string& program, const std::vector<std::string>& args);

// A fresh directory under $TMPDIR (/tmp when unset; support/scratchdir.h),
// removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// What this process writes to its standard output (descriptor 1) from
// construction until Text(), kept in a scratch file under $TMPDIR: the
// capture of GoogleTest 1.12 writes under /tmp whatever TMPDIR says.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();  // ends the capture when Text() has not
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // Ends the capture (standard output goes where it went before) and
    // gives what was written; later calls give the same text.
    std::string Text();

private:
    FILE* file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);  // makes parent directories
// Every regular file below dir, as paths relative to it, sorted.
std::vector<std::string> ListFiles(const std::string& dir);
// A log or trace file ("" when missing) without the time stamps that begin
// its lines, and with the milliseconds of timed lines ("N \"") dropped:
// what two runs of the same statements must share.
std::string WithoutTimeStamps(const std::string& path);

}  // namespace qvtest
