// The command line as an operator types it: exact console bytes, exit code 0,
// and nothing written when the arguments are unusable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2ehome.h"
#include "support/runprog.h"

namespace {

// A configuration whose server refuses at once: nothing listens there.
qvtest::PgParams NoServer() {
    qvtest::PgParams p;
    p.host = "127.0.0.1";
    p.port = "1";
    p.dbname = "quorvkdb";
    p.user = "vykqjq";
    return p;
}

// base followed by names of at most 200 bytes, so that the whole path is
// length bytes long.
std::string PathOfLength(const std::string& base, size_t length) {
    std::string path = base;
    while (path.size() < length) {
        size_t rest = length - path.size();
        size_t part = std::min<size_t>(rest, 201);
        if (rest - part == 1) --part;  // never leave room for a "/" alone
        path += "/" + std::string(part - 1, 'a' + static_cast<char>(path.size() % 26));
    }
    return path;
}

// Runs the program where file permissions apply: as it is for an ordinary
// user, as "nobody" when the tests run as root.
qvtest::RunResult RunAsPlainUser(const std::vector<std::string>& args) {
    if (geteuid() != 0) return qvtest::RunProgram(QV_PROGRAM, args);
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", QV_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    return qvtest::RunProgram("/usr/bin/setpriv", all);
}

struct CmdCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
};

TEST(CommandLine, UnusableArgumentsPrintUsageAndWriteNothing) {
    qvtest::TempDir home;
    const std::string h = home.path();
    const std::string usage = "Invalid argument.\n";
    const std::vector<CmdCase> cases = {
        {"no arguments", {}, usage},
        {"-h last", {"-s", "/tmp", "-h"}, usage},
        {"-h followed by -s", {"-h", "-s", h}, usage},
        {"empty -h", {"-h", ""}, usage},
        {"-h value of 2048 bytes", {"-h", std::string(2048, 'a')}, usage},
        {"first -h counts", {"-h", "-x", "-h", h}, usage},
    };
    for (const auto& c : cases) {
        qvtest::RunResult r = qvtest::RunProgram(QV_PROGRAM, c.args);
        EXPECT_EQ(r.exitCode, 0) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_TRUE(qvtest::ListFiles(h).empty()) << c.name;
    }
}

TEST(CommandLine, HomeWithoutCheckFileIsRefused) {
    qvtest::TempDir home;
    const std::string h = home.path();
    const std::vector<std::vector<std::string>> argSets = {
        {"-h", h},
        {"-h", h, "-s"},                       // "-s" last: ignored
        {"-x", "-h", h, "-login", "someone"},  // unknown and unregistered options: ignored
        {"-s", "-h", h},                       // "-s" takes "-h" as its value; "-h" still gets its own
        {"-h", h, "-h", "/elsewhere"},         // the first "-h" counts
    };
    for (const auto& args : argSets) {
        qvtest::RunResult r = qvtest::RunProgram(QV_PROGRAM, args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "[-h]: No such directory. path=[" + h + "/]\n") << args.size();
        EXPECT_TRUE(qvtest::ListFiles(h).empty());
    }
}

// The longest path a run opens below the home is the status file's lock
// file: a home of 982 bytes, its final "/" included, leaves it just room.
// A longer home, or one with a name longer than the file system takes, is
// refused as a missing directory, by name, without reading its
// configuration; before, the configuration was blamed ("Init
// error[-11008]") or the status file's path came out empty.
TEST(CommandLine, HomePathsAreRefusedByNameBeyondTheirLimit) {
    struct Case {
        const char* name;
        size_t length;  // of the home as given, without its final "/"
        bool made;
        bool runs;
    };
    const std::vector<Case> cases = {
        {"981 bytes", 981, true, true},
        {"982 bytes", 982, true, false},
        {"1000 bytes", 1000, true, false},
        {"1030 bytes", 1030, true, false},
        {"a name of 256 bytes", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::TempDir top;
        const std::string h = c.length ? PathOfLength(top.path(), c.length)
                                       : top.path() + "/" + std::string(256, 'n') + "/home";
        if (c.made) {
            ASSERT_EQ(h.size(), c.length);
            std::filesystem::create_directories(h);
            qvtest::MakeHome(h, NoServer());
        }
        qvtest::RunResult r = qvtest::RunProgram(QV_PROGRAM, {"-h", h});
        EXPECT_EQ(r.exitCode, 0);
        if (c.runs) {
            EXPECT_EQ(r.out, "");
            EXPECT_NE(qvtest::ReadFile(qvtest::StatusPath(h)).find("result=-1000001\r\n"), std::string::npos)
                << qvtest::ReadFile(qvtest::StatusPath(h));
        } else {
            EXPECT_EQ(r.out, "[-h]: No such directory. path=[" + h + "/]\n");
            // Nor is its configuration read: no error log either.
            if (c.made) {
                EXPECT_FALSE(qvtest::FileExists(qvtest::StatusPath(h)));
                EXPECT_TRUE(qvtest::ListFiles(h + "/data/tmp").empty());
            }
        }
    }
}

// A status directory that the user may not make, or may not write in: the
// lock message says why, as the failing call did ("Permission denied"),
// where it said "Operation not permitted".
TEST(CommandLine, AStatusDirectoryThatMayNotBeWrittenShowsTheReason) {
    qvtest::TempDir home;
    qvtest::MakeHome(home.path(), NoServer());
    const std::string closed = home / "closed";
    ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
    // Everyone may read the home; nobody but root may write in closed.
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
        chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a directory that may not be made", closed + "/status"},
        {"a directory that may not be written in", closed},
    };
    for (const auto& c : cases) {
        qvtest::RunResult r = RunAsPlainUser({"-h", home.path(), "-s", c.second});
        EXPECT_EQ(r.exitCode, 0) << c.first;
        EXPECT_EQ(r.out, "[-s] Failed to lock the file. path[" + c.second +
                             "/status_tallyroom] ret[-15] errno[13]detail[Permission denied]")
            << c.first;
    }
    EXPECT_TRUE(qvtest::ListFiles(closed).empty());
}

// A configuration nested 200000 deep ended the run in a segmentation fault,
// and one far larger than any configuration could exhaust the memory: each
// is now a configuration that does not parse. Without the configuration
// there is no error-log pass phrase, so only the console tells.
TEST(CommandLine, UnusableConfigurationEndsInitQuietly) {
    const std::vector<std::pair<const char*, std::string>> configs = {
        {"nested 200000 deep", "{\"a\":" + std::string(200000, '[')},
        {"2 MB", "{\"s\": {\"dbname\": \"x\"}}" + std::string(2 * 1024 * 1024, ' ')},
        {"zero byte", std::string("{\"s\": {}}\0", 11)},
    };
    for (const auto& c : configs) {
        qvtest::TempDir home;
        qvtest::MakeHome(home.path(), qvtest::PgParams{});
        qvtest::WriteConfig(home.path(), c.second);
        qvtest::RunResult r = qvtest::RunProgram(QV_PROGRAM, {"-h", home.path()});
        EXPECT_EQ(r.exitCode, 0) << c.first;
        EXPECT_EQ(r.out, "Init error[-11008]\n") << c.first;
        EXPECT_FALSE(qvtest::FileExists(qvtest::StatusPath(home.path()))) << c.first;
    }
}

// "(sleep 0.2; chatBatTallyroom ...) | true": the console write found no
// reader and SIGPIPE ended the process with 141. The run goes on instead,
// and the lost console text is not reported.
TEST(CommandLine, ClosedStandardOutputDoesNotEndTheRun) {
    qvtest::TempDir home;
    EXPECT_EQ(qvtest::RunProgramWithClosedOutput(QV_PROGRAM, {}), 0) << "the usage text";
    EXPECT_EQ(qvtest::RunProgramWithClosedOutput(QV_PROGRAM, {"-h", home.path()}), 0) << "no check file";
    EXPECT_TRUE(qvtest::ListFiles(home.path()).empty());
}

}  // namespace
