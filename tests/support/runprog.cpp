/*
 * Starts programs with posix_spawn, gathers what they print and how they end, and gives the tests
 * scratch directories, a capture of their own standard output and small file helpers. A run goes
 * through pipes: the child gets the write ends, the parent closes its copies, reads to end of file
 * and only then collects the exit status. The capture works on descriptor 1 of the whole process,
 * so captures must end in the reverse order of their start.
 */
#include "support/runprog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/scratchdir.h"

extern char** environ;

namespace qvtest {

namespace {

// Returns at end of file, which comes only once every copy of the pipe's write end is closed; a
// read error also ends it, with the bytes so far.
std::string slurp(int fd) {
    std::string s;
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

// The argument array of program and args, null-terminated; its texts live
// in *store.
std::vector<char*> ArgumentArray(const std::string& program, const std::vector<std::string>& args,
                                 std::vector<std::string>* store) {
    // The store is filled before any pointer is taken, because a later growth could move the
    // strings and leave argv dangling.
    store->assign(1, program);
    store->insert(store->end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : *store) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
    RunResult res;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    // A program that reads its input meets end of file at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&fa, outPipe[0]);
    posix_spawn_file_actions_addclose(&fa, errPipe[0]);

    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    for (const auto& e : env) envStore.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStore;
    std::vector<char*> argv = ArgumentArray(program, args, &argStore);

    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // While the parent held these write ends, slurp would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("spawn failed: " + program);
    }
    std::string err;
    // Both pipes are drained at once: a child blocked on a full stderr pipe would never end its
    // stdout, and reading one after the other would hang.
    std::thread t([&] { err = slurp(errPipe[0]); });
    res.out = slurp(outPipe[0]);
    t.join();
    res.err = err;
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit with 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137.
    res.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return res;
}

int RunProgramWithClosedOutput(const std::string& program, const std::vector<std::string>& args) {
    int outPipe[2];
    if (pipe(outPipe) != 0) throw std::runtime_error("pipe");
    close(outPipe[0]);  // no reader from the start
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    // An ignored signal stays ignored across exec, so SIGPIPE is reset in the child; a program it
    // kills then returns 128 + 13 = 141.
    posix_spawnattr_setsigdefault(&attr, &pipeOnly);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argStore;
    std::vector<char*> argv = ArgumentArray(program, args, &argStore);

    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(outPipe[1]);
    if (rc != 0) throw std::runtime_error("spawn failed: " + program);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TempDir::TempDir() : path_(MakeScratchDir("qvtest")) {
    if (path_.empty()) throw std::runtime_error("cannot make a scratch directory under " + ScratchRoot());
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

StdoutCapture::StdoutCapture() : file_(ScratchStream()) {
    if (!file_) throw std::runtime_error("cannot make a scratch file under " + ScratchRoot());
    // Text buffered before the capture must reach the old output, not the scratch file.
    fflush(stdout);
    saved_ = dup(1);
    if (saved_ < 0 || dup2(fileno(file_), 1) < 0) throw std::runtime_error("cannot redirect standard output");
}

StdoutCapture::~StdoutCapture() { Text(); }

std::string StdoutCapture::Text() {
    if (!file_) return text_;
    // The flush comes while descriptor 1 still leads to the scratch file, or the last buffered
    // text would miss the capture.
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
    rewind(file_);
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, file_)) > 0;) text_.append(buf, n);
    fclose(file_);
    // The null marks the capture as ended, so later calls and the destructor leave descriptor 1
    // alone.
    file_ = nullptr;
    return text_;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string WithoutTimeStamps(const std::string& path) {
    // The line break is kept through $1: "2024/01/02 03:04:05.678 12 "SELECT" becomes "SELECT",
    // the opening quote going with the milliseconds.
    static const std::regex kStamp(R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (\d+ ")?)");
    std::string text = FileExists(path) ? ReadFile(path) : "";
    return std::regex_replace(text, kStamp, "$1");
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::vector<std::string> ListFiles(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // A missing directory gives an empty list.
    if (!std::filesystem::exists(dir, ec)) return out;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), dir).string());
    // Directory iteration has no set order, so sorting makes lists comparable.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qvtest
