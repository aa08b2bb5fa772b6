/*
 * Checks the lock, directory, delete, copy, size, read and path helpers on real files. The fixture
 * gives each test a fresh scratch tree and sends the common log and log id 1 to files under its
 * "logs" directory, so a test can compare the return value, errno and the lines written.
 * Permissions do not bind root, so those cases run in a child process that has given up its
 * rights. The log target, the log id and the log hook belong to the process and are taken back
 * after use.
 */
#include "util/comfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/scratchdir.h"
#include "util/comlog.h"

namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty string, so a check for an empty log also holds when the log was
// never created.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ComFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qvtest::MakeScratchDir("comfile_test");
        ASSERT_NE(dir_, "");
        // Made before the logs are pointed at it, so that their files can be created there.
        fs::create_directory(P("logs"));
        comLogSetTarget(true, P("logs/com.log").c_str());
        comLogIdRegister(1, P("logs/id1.log").c_str());
    }
    void TearDown() override {
        // The log is switched off before the tree that holds its file is removed.
        comLogSetTarget(false, "");
        comLogIdFree();
        fs::remove_all(dir_);
    }
    std::string P(const std::string& rel) const { return dir_ + "/" + rel; }
    // The temporary stream closes at the end of the statement, so the text is on disk on return.
    // The parent directory must exist; otherwise nothing is written and no error shows.
    void Touch(const std::string& rel, const std::string& text = "") {
        std::ofstream(P(rel), std::ios::binary) << text;
    }
    std::string ComLog() const { return Slurp(P("logs/com.log")); }
    std::string RetryLog() const { return Slurp(P("logs/id1.log")); }

    std::string dir_;
};

// Runs body where file permissions apply: as is for an ordinary user, in a
// child switched to "nobody" when the tests run as root. The child's
// failures are printed by it and reported here through its exit status.
void WherePermissionsApply(const std::string& dir, const std::function<void()>& body) {
    // Root passes permission checks, so a body that expects a refusal would fail there.
    if (geteuid() != 0) {
        body();
        return;
    }
    // Opens only the top directory to the child. A test whose body writes deeper, for instance
    // into "logs", has to widen those modes itself.
    chmod(dir.c_str(), 0777);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first: once the user id is given up, the process no longer has the right
        // to change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        body();
        // _exit skips the exit handlers and static destructors that the child inherited from the
        // parent. Whatever the body changed in memory is lost with the child; only files and this
        // status come back.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // False when a signal killed the child, in which case there is no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failures in the unprivileged child, see above";
}

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot upset the limits the tests set.
double SecondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ---- lock helpers --------------------------------------------------------

TEST_F(ComFileTest, WriteLockCreatesMissingDirectoriesAndLeavesTheFile) {
    const std::string lk = P("a/b/c/x.lk");
    ComLockHandle h = comLockFileWrite(lk.c_str(), 3, 2);
    ASSERT_NE(h, kComInvalidLock);
    EXPECT_TRUE(fs::is_directory(P("a/b/c")));
    comLockFileClose(h);
    EXPECT_TRUE(fs::exists(lk));
    EXPECT_EQ(RetryLog(), "");
}

TEST_F(ComFileTest, WriteLockUnderAFileEndsAtOnceWithoutBusy) {
    Touch("plain");
    auto t0 = Clock::now();
    // Cleared first, so the value checked below comes from the call.
    errno = 0;
    EXPECT_EQ(comLockFileWrite(P("plain/sub/x.lk").c_str(), 3, 2), kComInvalidLock);
    EXPECT_EQ(errno, ENOTDIR);
    // One sleep between tries would already take 2 seconds, so less than 1 shows that the failure
    // was not retried.
    EXPECT_LT(SecondsSince(t0), 1.0);
    EXPECT_NE(ComLog().find("comLockFileWrite:CreateFile errno[20] path["), std::string::npos);
    EXPECT_EQ(RetryLog(), "");
}

TEST_F(ComFileTest, ShareLockGivesUpWhenItsDirectoryCannotBeMade) {
    Touch("plain");
    EXPECT_EQ(comLockFileShare(P("plain/x.lk").c_str(), 3, 2), kComInvalidLock);
    // EACCES is how the lock functions report a busy lock, so a directory that cannot be made must
    // show another value.
    EXPECT_NE(errno, EACCES);
    ComLockHandle h = comLockFileShare(P("n/m/x.lk").c_str(), 3, 2);
    EXPECT_NE(h, kComInvalidLock);
    comLockFileClose(h);
}

TEST_F(ComFileTest, NoTriesMakesNoAttemptAndReportsBusy) {
    const std::string lk = P("t0.lk");
    // The com log line is expected to show errno[0] although the caller gets EACCES, so errno has
    // to be 0 before the call.
    errno = 0;
    EXPECT_EQ(comLockFileWrite(lk.c_str(), 0, 2), kComInvalidLock);
    EXPECT_EQ(errno, EACCES);
    // The file must not appear, since with zero tries it is never opened.
    EXPECT_FALSE(fs::exists(lk));
    EXPECT_NE(RetryLog().find("RETRY[0] SLEEPTIME[2] LOCKMODE[0] ERRNO[13] WINERRNO[0]\r\n"
                              "                    FILE[" + lk + "]\r\n"),
              std::string::npos);
    EXPECT_NE(ComLog().find("comLockFileWrite:CreateFile roopend errno[0] path[" + lk + "]"), std::string::npos);
}

TEST_F(ComFileTest, ReadLockOnAMissingFileFailsAtOnce) {
    auto t0 = Clock::now();
    // A read lock does not create the file or its directory. Its absence is final and not busy, so
    // neither call sleeps or writes a retry line.
    EXPECT_EQ(comLockFileRead(P("none.lk").c_str(), 3, 2), kComInvalidLock);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(comLockFileRead(P("nodir/none.lk").c_str(), 3, 2), kComInvalidLock);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_LT(SecondsSince(t0), 1.0);
    EXPECT_EQ(RetryLog(), "");
    EXPECT_FALSE(fs::exists(P("none.lk")));
}

TEST_F(ComFileTest, ReadersShareAndAWriterWaitsThenReportsBusy) {
    const std::string lk = P("r.lk");
    Touch("r.lk");
    ComLockHandle r1 = comLockFileRead(lk.c_str(), 3, 2);
    // Two read locks on one file are held side by side, both by this process.
    ComLockHandle r2 = comLockFileRead(lk.c_str(), 3, 2);
    ASSERT_NE(r1, kComInvalidLock);
    ASSERT_NE(r2, kComInvalidLock);

    auto t0 = Clock::now();
    // Holder and applicant are the same process, so the lock must belong to the open file: classic
    // fcntl record locks never conflict within one process.
    EXPECT_EQ(comLockFileWrite(lk.c_str(), 2, 1), kComInvalidLock);
    EXPECT_EQ(errno, EACCES);
    double waited = SecondsSince(t0);
    // Two tries with a 1-second pause take about 1 second. A second pause after the last try would
    // bring it to 2, over the upper limit.
    EXPECT_GE(waited, 0.9);  // one sleep between two tries, none after the last
    EXPECT_LT(waited, 1.9);
    EXPECT_NE(RetryLog().find("RETRY[2] SLEEPTIME[1] LOCKMODE[0] ERRNO[13]"), std::string::npos);

    // One try and no pause. The share mode is refused by readers as well, and the log marks it
    // with LOCKMODE[1] where the write lock has 0.
    EXPECT_EQ(comLockFileShare(lk.c_str(), 1, 0), kComInvalidLock);
    EXPECT_EQ(errno, EACCES);
    EXPECT_NE(RetryLog().find("RETRY[1] SLEEPTIME[0] LOCKMODE[1]"), std::string::npos);

    comLockFileClose(r1);
    comLockFileClose(r2);
    // Succeeds on its only try, and only because both readers have let go.
    ComLockHandle w = comLockFileWrite(lk.c_str(), 1, 0);
    EXPECT_NE(w, kComInvalidLock);
    // A reader is kept out by the writer in turn.
    EXPECT_EQ(comLockFileRead(lk.c_str(), 1, 0), kComInvalidLock);
    EXPECT_EQ(errno, EACCES);
    comLockFileClose(w);
}

TEST_F(ComFileTest, NoPermissionIsAPlainFailureNotBusy) {
    fs::create_directory(P("closed"));
    Touch("closed/x.lk");
    chmod(P("closed/x.lk").c_str(), 0);
    // Comes after the file is made: with mode 0555 an ordinary user could no longer create it.
    chmod(P("closed").c_str(), 0555);
    WherePermissionsApply(dir_, [&] {
        auto t0 = Clock::now();
        EXPECT_EQ(comLockFileWrite(P("closed/x.lk").c_str(), 3, 2), kComInvalidLock);
        // A refusal by permissions arrives as EPERM, because EACCES is kept for "busy" and callers
        // may go on waiting for that.
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(comLockFileRead(P("closed/x.lk").c_str(), 3, 2), kComInvalidLock);
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(comLockFileWrite(P("closed/new/y.lk").c_str(), 3, 2), kComInvalidLock);
        EXPECT_EQ(errno, EPERM);
        EXPECT_LT(SecondsSince(t0), 1.0);
    });
    // Write permission comes back so that TearDown can remove the entries inside.
    chmod(P("closed").c_str(), 0700);
}

// ---- directories ---------------------------------------------------------

TEST_F(ComFileTest, DirCreateAllMakesEveryMissingParent) {
    // The last part of the path is taken as a file name: for d/e/f the directories d and d/e are
    // made, and f is not.
    EXPECT_EQ(comDirCreateAll(P("d/e/f").c_str(), false), 0);
    EXPECT_TRUE(fs::is_directory(P("d/e")));
    EXPECT_FALSE(fs::exists(P("d/e/f")));
    // The parent existed already.
    EXPECT_EQ(comDirCreateAll(P("d/e/g").c_str(), false), -1);
    // -1 with EEXIST means that there was nothing to create, so a caller must not take each -1 as
    // a real failure.
    EXPECT_EQ(errno, EEXIST);
    // Backslashes separate too.
    EXPECT_EQ(comDirCreateAll((dir_ + "\\w\\v\\name").c_str(), false), 0);
    EXPECT_TRUE(fs::is_directory(P("w/v")));
}

TEST_F(ComFileTest, DirCreateAllWithoutParent) {
    // Neither path has a parent to make: one sits directly under the root, the other has no
    // separator.
    EXPECT_EQ(comDirCreateAll("/x", false), -1);
    EXPECT_EQ(comDirCreateAll("x", false), -1);
    EXPECT_NE(ComLog().find(" dircreate dir empty\r"), std::string::npos);
    // ':' is an ordinary character: no drive root, "C:" is a directory name.
    std::string drive = P("C:\\x");
    EXPECT_EQ(comDirCreateAll(drive.c_str(), false), 0);
    EXPECT_TRUE(fs::is_directory(P("C:")));
}

TEST_F(ComFileTest, DirCreateAllKeepsLongPathsWholeAndRefusesTooLong) {
    std::string path = dir_;
    while (path.size() < 900) path += "/" + std::string(100, 'q');
    std::string file = path + "/leaf";
    // The loop stops between 900 and 1000 bytes, as each round adds 101, so with "/leaf" the path
    // is at most 1005.
    ASSERT_LT(file.size(), 1024u);
    EXPECT_EQ(comDirCreateAll(file.c_str(), false), 0);
    EXPECT_TRUE(fs::is_directory(path));

    // Fills up to exactly 1024 bytes: a path of 950 gets the separator and 73 letters. The last
    // name is at most 123 letters, well under the usual limit for one name, so the refusal is
    // about the length of the whole path.
    std::string tooLong = path + "/" + std::string(1023 - path.size(), 'z');
    ASSERT_EQ(tooLong.size(), 1024u);
    std::string parentOfLong = tooLong.substr(0, tooLong.rfind('/'));
    // The "/f" makes the 1024-byte path the parent, which is the part that would have to be
    // created.
    EXPECT_EQ(comDirCreateAll((tooLong + "/f").c_str(), false), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_FALSE(fs::exists(tooLong));
}

TEST_F(ComFileTest, DirCreateAllUnderAFileFails) {
    Touch("f");
    EXPECT_EQ(comDirCreateAll(P("f/g/h").c_str(), false), -1);
    EXPECT_EQ(errno, ENOTDIR);
}

// What the comfile log hook receives: each line's format, whose "[%s][%d]"
// take the source and the line number, and its values.
std::vector<std::string> g_hooked;
// Source and line are named parameters, while the rest of the values come as variable arguments.
// The format covers all of them, so its head has to be skipped before vsnprintf, or "%s" would
// take the first variable argument.
void RecordingHook(const char* format, const char* source, int line, ...) {
    const char kHead[] = "[%s][%d]";
    std::string text = std::string("[") + source + "][" + std::to_string(line) + "]";
    // A format with another head is recorded as such and not printed, since its conversions would
    // not fit the arguments.
    if (strncmp(format, kHead, strlen(kHead)) != 0) {
        g_hooked.push_back("format without its head: " + std::string(format));
        return;
    }
    char rest[2048];
    va_list ap;
    va_start(ap, line);
    vsnprintf(rest, sizeof rest, format + strlen(kHead), ap);
    va_end(ap);
    g_hooked.push_back(text + rest);
}

TEST_F(ComFileTest, LogHookReceivesTheHelpersLines) {
    Touch("f");
    struct Case {
        const char* what;
        std::function<void()> call;
        std::vector<std::string> want;
    };
    // Captured by reference in the cases below, so it must live as long as they do.
    const std::string f = P("f");
    const Case cases[] = {
        {"no parent", [] { comDirCreateAll("x", false); }, {"[comfile][118]dircreate dir empty"}},
        {"a parent under a file", [&] { comDirCreateAll(P("f/g/h").c_str(), false); },
         {"[comfile][96]_mkdir[" + f + "/g] errno=[20]",
          "[comfile][131]dircreateall:dircreate path[" + f + "/g] ret[-1] errno[20]"}},
        {"a lock file under a file", [&] { comLockFileWrite(P("f/x.lk").c_str(), 1, 0); },
         {"[comfile][254]comLockFileWrite:CreateFile errno[20] path[" + f + "/x.lk]"}},
    };
    comSetFileLogHook(RecordingHook);
    // The hook must get the same lines whether the com log is on or off. The cases fail without
    // changing the tree, so the second round meets the same conditions as the first.
    for (bool comLogOn : {true, false}) {
        comLogSetTarget(comLogOn, P("logs/com.log").c_str());
        for (const Case& c : cases) {
            g_hooked.clear();
            c.call();
            // The numbers in the expected lines are values the helpers pass, so a change of those
            // values shows up here.
            EXPECT_EQ(g_hooked, c.want) << c.what << (comLogOn ? "" : ", com log off");
        }
    }
    // The hook is process-wide and would go on collecting lines from later tests.
    comSetFileLogHook(nullptr);
    g_hooked.clear();
    comDirCreateAll("x", false);
    EXPECT_TRUE(g_hooked.empty()) << "none installed";
}

TEST_F(ComFileTest, DirMakeAndExists) {
    // Makes the last part of the path as well, unlike comDirCreateAll, and a directory that
    // already exists counts as success.
    EXPECT_EQ(comDirMake(P("m/n/o").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(P("m/n/o")));
    EXPECT_EQ(comDirMake(P("m/n/o").c_str()), 0);
    EXPECT_EQ(comDirMake(P("m/p/").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(P("m/p")));
    Touch("file");
    // A parent that is a plain file has a return value of its own, -3.
    EXPECT_EQ(comDirMake(P("file/sub").c_str()), -3);

    struct Case {
        const char* name;
        std::string path;
        int want;
    } cases[] = {
        {"directory", P("m"), 1},          {"trailing slash", P("m/"), 1},
        {"trailing backslash", P("m\\"), 1}, {"file", P("file"), 1},
        {"missing", P("none"), 0},          {"empty", "", 0},
    };
    // The answer is 1 for a plain file too, so it tells that something exists there, not that it
    // is a directory.
    for (const Case& c : cases) EXPECT_EQ(comDirExists(c.path.c_str()), c.want) << c.name;
    EXPECT_EQ(comDirExists(nullptr), 0);
}

TEST_F(ComFileTest, DeleteDirRemovesATree) {
    fs::create_directories(P("t/a/b"));
    Touch("t/a/b/f1");
    Touch("t/f2");
    // The arguments after the path are the filter, the tolerance for failures and whether the
    // filter also applies in subdirectories.
    EXPECT_EQ(comDeleteDir(P("t").c_str(), nullptr, false, false), 0);
    EXPECT_FALSE(fs::exists(P("t")));
    // A missing path and a file at the path.
    EXPECT_EQ(comDeleteDir(P("t").c_str(), nullptr, false, false), 0);
    Touch("single");
    // A plain file at the path is deleted like a tree, and a missing path is a success.
    EXPECT_EQ(comDeleteDir(P("single").c_str(), nullptr, false, false), 0);
    EXPECT_FALSE(fs::exists(P("single")));
    // Below a file nothing can exist: as a missing path.
    Touch("plain");
    EXPECT_EQ(comDeleteDir(P("plain/sub").c_str(), nullptr, false, false), 0);
    EXPECT_TRUE(fs::exists(P("plain")));
    // The path below a file must not leave an error line in the log either.
    EXPECT_EQ(ComLog().find("delete dir:unilnk"), std::string::npos);
    EXPECT_EQ(comDeleteDir("", nullptr, false, false), -9);
    EXPECT_EQ(comDeleteDir(nullptr, nullptr, false, false), -9);
}

TEST_F(ComFileTest, DeleteDirNeverFollowsALinkOutOfTheTree) {
    fs::create_directories(P("outside"));
    Touch("outside/precious");
    fs::create_directories(P("t"));
    fs::create_directory_symlink(P("outside"), P("t/link"));
    // The link itself is removed without entering its target. Following it would delete files
    // outside the tree.
    EXPECT_EQ(comDeleteDir(P("t").c_str(), nullptr, false, false), 0);
    EXPECT_FALSE(fs::exists(P("t")));
    EXPECT_TRUE(fs::exists(P("outside/precious")));
    // A link given as the path itself is removed as a file.
    fs::create_directory_symlink(P("outside"), P("link2"));
    EXPECT_EQ(comDeleteDir(P("link2").c_str(), nullptr, false, false), 0);
    EXPECT_FALSE(fs::is_symlink(P("link2")));
    EXPECT_TRUE(fs::exists(P("outside/precious")));
}

TEST_F(ComFileTest, DeleteDirFilterKeepsEntries) {
    fs::create_directories(P("t/sub"));
    Touch("t/keep.txt");
    Touch("t/drop.txt");
    Touch("t/sub/keep.txt");
    Touch("t/sub/other");
    // True means delete and false means keep. The entry's own isFile is tested too, so if it
    // disagreed with the parameter, keep.txt would be deleted and the checks below would fail.
    auto keep = [](const char* name, bool isFile, const ComDirEntry& e) {
        return !(isFile && std::string(name) == "keep.txt" && e.isFile);
    };
    // Not deep: the subdirectory goes whole.
    EXPECT_EQ(comDeleteDir(P("t").c_str(), keep, false, false), 0);
    EXPECT_TRUE(fs::exists(P("t/keep.txt")));
    EXPECT_FALSE(fs::exists(P("t/drop.txt")));
    // The keep.txt inside went with it: without the deep flag the filter is not asked about what
    // lies in a subdirectory.
    EXPECT_FALSE(fs::exists(P("t/sub")));

    fs::create_directories(P("u/sub"));
    Touch("u/sub/keep.txt");
    Touch("u/sub/other");
    // With the deep flag the filter also holds inside "sub". The filter accepts "sub" itself, yet
    // the directory stays because it still holds keep.txt, and the result is 0 all the same.
    EXPECT_EQ(comDeleteDir(P("u").c_str(), keep, false, true), 0);
    EXPECT_TRUE(fs::exists(P("u/sub/keep.txt")));
    EXPECT_FALSE(fs::exists(P("u/sub/other")));
}

TEST_F(ComFileTest, DeleteDirFailureAndTolerance) {
    fs::create_directories(P("t/locked"));
    Touch("t/locked/f");
    Touch("t/g");
    // Deleting an entry needs write permission on its directory: the child may remove t/g but not
    // t/locked/f. "logs" is opened so that the child can write its log.
    chmod(P("t").c_str(), 0777);
    chmod(P("t/locked").c_str(), 0555);
    chmod(P("logs").c_str(), 0777);
    WherePermissionsApply(dir_, [&] {
        EXPECT_EQ(comDeleteDir(P("t").c_str(), nullptr, false, false), -1);
        EXPECT_NE(ComLog().find("delete dir:unilnk path[" + P("t/locked/f") + "] errno[13]"), std::string::npos);
        // The tolerant call returns 0 although the locked file is still there, so 0 is no proof of
        // an empty tree in this mode.
        EXPECT_EQ(comDeleteDir(P("t").c_str(), nullptr, true, false), 0);
        EXPECT_TRUE(fs::exists(P("t/locked/f")));
        // Checked only after both calls, as the first one may already have deleted it.
        EXPECT_FALSE(fs::exists(P("t/g")));
    });
    // Restored so that TearDown can remove the file inside.
    chmod(P("t/locked").c_str(), 0700);
}

TEST_F(ComFileTest, DeleteFilesByPrefixAndExtension) {
    struct Case {
        const char* name;
        const char* prefix;
        const char* ext;
        int want;
        const char* left;  // the files that remain, in order
    } cases[] = {
        {"prefix and ext", "log", "txt", 0, "a.txt,log1.dat,logb,"},
        {"prefix only", "log", nullptr, 0, "a.txt,"},
        {"prefix with dot", "log1.", nullptr, 0, "a.txt,log2.txt,logb,"},
        {"ext only", nullptr, "txt", 0, "log1.dat,logb,"},
        {"neither", nullptr, nullptr, -1, "a.txt,log1.dat,log1.txt,log2.txt,logb,"},
        {"no match", "zz", nullptr, -1, "a.txt,log1.dat,log1.txt,log2.txt,logb,"},
    };
    for (const Case& c : cases) {
        fs::remove_all(P("df"));
        fs::create_directory(P("df"));
        for (const char* f : {"a.txt", "log1.txt", "log2.txt", "log1.dat", "logb"}) Touch(std::string("df/") + f);
        // Finding no match is -1, and so is giving neither prefix nor extension, which deletes
        // nothing instead of everything. The extension is given without its dot.
        EXPECT_EQ(comDeleteFiles(P("df").c_str(), c.prefix, c.ext), c.want) << c.name;
        // A directory is listed in no fixed order; the set sorts the names so they can be compared
        // with one string.
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(P("df"))) names.insert(e.path().filename().string());
        std::string left;
        for (auto& n : names) left += n + ",";
        EXPECT_EQ(left, c.left) << c.name;
    }
    // A missing directory is a success, unlike an existing one without a match.
    EXPECT_EQ(comDeleteFiles(P("missing").c_str(), "a", "b"), 0);
}

TEST_F(ComFileTest, DeleteFilesTakesOnlyWhatTheFilterAccepts) {
    fs::create_directory(P("df"));
    for (const char* f : {"log1.txt", "log10.txt", "log1_a.txt", "LOG1.txt"}) Touch(std::string("df/") + f);
    // Index 4 is the first character after "log1". It can be read because only names with that
    // prefix come here, and for the bare name it is the ending zero. log10.txt has "0" there and
    // is refused, log1_a.txt has "_" and is taken.
    auto afterBase = [](const char* name) { return name[4] == '.' || name[4] == '_' || name[4] == 0; };
    EXPECT_EQ(comDeleteFiles(P("df").c_str(), "log1", nullptr, afterBase), 0);
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(P("df"))) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"LOG1.txt", "log10.txt"})) << "case-sensitive, and the filter holds";
    // Nothing left to take: -1 with ENOENT, as a listing that finds nothing.
    EXPECT_EQ(comDeleteFiles(P("df").c_str(), "log1", nullptr, afterBase), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(ComFileTest, CopyFileNoReplaceWritesItsLineAndErrno) {
    Touch("src", "data");
    Touch("exists", "old");
    ASSERT_EQ(comCopyFileNoReplace(P("src").c_str(), P("new").c_str()), 0);
    EXPECT_EQ(Slurp(P("new")), "data");
    // A successful copy writes no log line.
    EXPECT_EQ(ComLog(), "");

    const struct {
        const char* from;
        const char* to;
        // What the caller sees in errno, beside the system's own error that goes into the log
        // line. They differ for "logs", a directory: EISDIR is logged and the caller gets ENOSPC.
        int wantErrno;
        int systemError;
    } cases[] = {
        {"src", "exists", EEXIST, EEXIST},
        {"none", "n1", ENOENT, ENOENT},
        {"src", "nodir/n2", ENOENT, ENOENT},
        {"logs", "n3", ENOSPC, EISDIR},  // any other failure
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(comCopyFileNoReplace(P(c.from).c_str(), P(c.to).c_str()), -1) << c.from;
        EXPECT_EQ(errno, c.wantErrno) << c.from;
        std::string line = "copy file:CopyFile path[" + P(c.from) + "->" + P(c.to) + "] errno[" +
                           std::to_string(c.systemError) + "]";
        EXPECT_NE(ComLog().find(line), std::string::npos) << line;
    }
    // The refused copy must have left the existing target's content alone.
    EXPECT_EQ(Slurp(P("exists")), "old");

    Touch("locked", "x");
    chmod(P("locked").c_str(), 0);
    chmod(P("logs").c_str(), 0777);
    // The failures above have already created the log under the present user, so the child needs
    // the right to append to it.
    chmod(P("logs/com.log").c_str(), 0666);
    WherePermissionsApply(dir_, [&] {
        EXPECT_EQ(comCopyFileNoReplace(P("locked").c_str(), P("n4").c_str()), -1);
        EXPECT_EQ(errno, EACCES);
    });
}

// ---- files ---------------------------------------------------------------

TEST_F(ComFileTest, FileSize) {
    Touch("f", "hello");
    // The size is a double, with -1.0 for failure.
    EXPECT_EQ(comFileSize(P("f").c_str()), 5.0);
    EXPECT_EQ(comFileSize(P("none").c_str()), -1.0);
    EXPECT_EQ(errno, ENOENT);
    fs::create_directory(P("d"));
    EXPECT_EQ(comFileSize(P("d").c_str()), -1.0);
    // A directory is reported as EACCES, the same as a file that may not be read.
    EXPECT_EQ(errno, EACCES);
    EXPECT_NE(ComLog().find("size CreateFile path[" + P("d") + "]"), std::string::npos);
    ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a helper
    // that did so would hang.
    EXPECT_EQ(comFileSize(P("fifo").c_str()), -1.0) << "only a regular file has a size";
    EXPECT_EQ(errno, EACCES);

    // A file that may not be read has no size for us either.
    Touch("secret", "xyz");
    chmod(P("secret").c_str(), 0);
    chmod(P("logs").c_str(), 0777);
    chmod(P("logs/com.log").c_str(), 0666);
    WherePermissionsApply(dir_, [&] {
        EXPECT_EQ(comFileSize(P("secret").c_str()), -1.0);
        EXPECT_EQ(errno, EACCES);
        EXPECT_NE(ComLog().find("size CreateFile path[" + P("secret") + "] errno[13]"), std::string::npos);
        // An unreadable file gives no buffer, whereas a missing one gives an empty text.
        EXPECT_EQ(comFileReadAll(P("secret").c_str()), nullptr);
    });
}

TEST_F(ComFileTest, FileReadAll) {
    Touch("empty");
    Touch("text", "a=1\r\nb=2\nc\r");
    fs::create_directory(P("d"));
    struct Case {
        const char* name;
        std::string path;
        const char* want;  // nullptr: no buffer
    } cases[] = {
        {"missing", P("none"), ""},     {"empty", P("empty"), ""}, {"text mode", P("text"), "a=1\nb=2\nc\r"},
        {"directory", P("d"), nullptr}, {"empty path", "", nullptr},
    };
    for (const Case& c : cases) {
        // A missing file gives an empty buffer, while a directory or an empty path gives none.
        // Text mode turns CR LF into LF and leaves a lone CR as it is.
        char* got = comFileReadAll(c.path.c_str());
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.name;
        } else {
            ASSERT_NE(got, nullptr) << c.name;
            EXPECT_STREQ(got, c.want) << c.name;
        }
        // The buffer belongs to the caller and is released with free, which also accepts the null
        // of the failing cases.
        free(got);
    }
    EXPECT_EQ(comFileReadAll(nullptr), nullptr);

    // The length counts a zero byte inside the text as text.
    Touch("zero", std::string("a\0b\r\n", 5));
    // Starts at a value no case yields, so an untouched length would show.
    size_t length = 99;
    char* got = comFileReadAll(P("zero").c_str(), &length);
    ASSERT_NE(got, nullptr);
    // Five bytes in the file become four, as the CR is dropped. Comparing by length is needed
    // because a C string would end at the zero after "a".
    EXPECT_EQ(std::string(got, length), std::string("a\0b\n", 4));
    free(got);
    got = comFileReadAll(P("none").c_str(), &length);
    EXPECT_EQ(length, 0u);
    free(got);
}

TEST_F(ComFileTest, FindLastSeparator) {
    struct Case {
        const char* path;
        bool sjis;
        int want;  // offset, -1 for none
    } cases[] = {
        {"a/b/c", false, 3},          {"a\\b", false, 1},      {"C:x", false, -1},
        {"abc", false, -1},           {"", false, -1},         {"/", false, 0},
        {"a/\x95\x5c", false, 3},     // without Shift_JIS the second byte counts
        {"a/\x95\x5c", true, 1},      // with it, 0x95 0x5C is one character
        {"a/\xb1\\b", true, 3},       // 0xA1-0xDF is a one-byte character
    };
    for (const Case& c : cases) {
        // In "a/" followed by 0x95 0x5C the bytes have offsets 0 to 3: with Shift_JIS the last
        // separator is the slash at 1, without it the 0x5C at 3. Whether 0x5C is a second byte
        // depends on the byte before it.
        const char* got = comFindLastSeparator(c.path, c.sjis);
        EXPECT_EQ(got ? got - c.path : -1, c.want) << c.path << " sjis=" << c.sjis;
    }
    EXPECT_EQ(comFindLastSeparator(static_cast<const char*>(nullptr), false), nullptr);
}

}  // namespace
