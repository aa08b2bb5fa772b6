/*
 * Puts a copy of the probe program where a test will have it started, then parses the record that
 * copy leaves beside itself into arguments and descriptors. Installing clears the files of an
 * earlier run, so it has to come before the start whose record is awaited. The child listing takes
 * a new look at /proc on each call, and both waits poll until a shared time limit and then give
 * false.
 */
#include "support/argprobe.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace qvtest {

namespace {

constexpr auto kPatience = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(10);

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

void InstallArgProbe(const std::string& path, int exitCode) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(QV_ARGPROBE, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // A record left by an earlier run would satisfy WaitForProbeRecord at once, before the new
    // copy has run.
    fs::remove(path + ".rec");
    fs::remove(path + ".exit");
    if (exitCode != 0) std::ofstream(path + ".exit") << exitCode;
}

bool WaitForProbeRecord(const std::string& path, ProbeRecord* out) {
    std::string rec = path + ".rec";
    auto until = std::chrono::steady_clock::now() + kPatience;
    // Existence is enough to go on: the probe renames its finished record into place.
    while (!fs::exists(rec)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(kPoll);
    }
    std::string text = readAll(rec);
    size_t eol = text.find('\n');
    if (eol == std::string::npos) throw std::runtime_error("bad probe record " + rec);
    *out = ProbeRecord();
    // For "fds 0 1 2" the newline is at 9, so the 6 characters from 3 on, " 0 1 2", are parsed.
    std::istringstream fds(text.substr(3, eol - 3));
    for (int fd; fds >> fd;) out->fds.push_back(fd);
    // Arguments end at a zero byte, not at a newline, so one that is empty or holds line breaks
    // comes back intact.
    for (size_t at = eol + 1; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) throw std::runtime_error("bad probe record " + rec);
        out->args.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

std::vector<int> StandardFdsOpen() {
    std::vector<int> fds;
    for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) != -1) fds.push_back(fd);
    return fds;
}

std::vector<int> ChildProcesses() {
    std::vector<int> children;
    std::string self = std::to_string(getpid());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = readAll(entry.path().string() + "/stat");
        // pid (comm) state ppid ...: comm may hold blanks, so read after its ')'.
        size_t close = stat.rfind(')');
        // A process that went away after the listing reads as empty text and is passed over here.
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == self) children.push_back(std::stoi(name));
    }
    return children;
}

bool WaitForNoChild() {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (!ChildProcesses().empty()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

}  // namespace qvtest
