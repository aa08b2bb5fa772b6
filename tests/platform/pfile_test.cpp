#include "platform/pfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/scratchdir.h"

namespace fs = std::filesystem;
using platform::LockKind;

namespace {

// True when another open file description holds dir's lock: a try of our
// own, without waiting, is refused.
bool HeldElsewhere(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int r = flock(fd, LOCK_EX | LOCK_NB);
    int e = errno;
    close(fd);
    return r != 0 && e == EWOULDBLOCK;
}

// A child process that takes dir's lock and holds it until LetGo; it then
// runs beforeExit and ends, which lets go of the lock.
class LockHolder {
public:
    LockHolder(const std::string& dir, const std::function<bool()>& beforeExit) {
        if (pipe(held_) != 0 || pipe(go_) != 0) return;
        pid_ = fork();
        if (pid_ != 0) return;
        platform::DirectoryLock mine;
        if (mine.Lock(dir.c_str()) != 0) _exit(2);
        char c = 'h';
        if (write(held_[1], &c, 1) != 1 || read(go_[0], &c, 1) != 1) _exit(3);
        _exit(beforeExit() ? 0 : 4);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    // Closing the pipes first ends a child still waiting to be let go.
    ~LockHolder() {
        for (int fd : {held_[0], held_[1], go_[0], go_[1]})
            if (fd >= 0) close(fd);
        if (pid_ > 0) Ended();
    }
    // Waits until the child holds the lock.
    bool Holds() {
        char c = 0;
        return pid_ > 0 && read(held_[0], &c, 1) == 1;
    }
    bool LetGo() {
        char c = 'g';
        return pid_ > 0 && write(go_[1], &c, 1) == 1;
    }
    // The child's exit code once it ended (0: all went well), or -1.
    int Ended() {
        int status = 0;
        pid_t pid = pid_;
        pid_ = -1;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int held_[2] = {-1, -1};
    int go_[2] = {-1, -1};
    pid_t pid_ = -1;
};

class PFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qvtest::MakeScratchDir("pfile_test");
        ASSERT_NE(dir_, "");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string P(const std::string& rel) const { return dir_ + "/" + rel; }
    void Touch(const std::string& rel, const std::string& text = "") { std::ofstream(P(rel)) << text; }

    std::string dir_;
};

TEST_F(PFileTest, LockKindsConflictAsFlockSharedAndExclusive) {
    struct Case {
        LockKind first, second;
        bool secondGetsIt;
    } cases[] = {
        {LockKind::kRead, LockKind::kRead, true},    {LockKind::kRead, LockKind::kWrite, false},
        {LockKind::kRead, LockKind::kShare, false},  {LockKind::kWrite, LockKind::kRead, false},
        {LockKind::kWrite, LockKind::kWrite, false}, {LockKind::kShare, LockKind::kRead, false},
        {LockKind::kShare, LockKind::kShare, false}, {LockKind::kWrite, LockKind::kShare, false},
    };
    Touch("x.lk");
    const std::string lk = P("x.lk");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.first) * 10 + static_cast<int>(c.second));
        int a = platform::LockFileTry(lk.c_str(), c.first);
        ASSERT_GE(a, 0);
        int b = platform::LockFileTry(lk.c_str(), c.second);
        if (c.secondGetsIt) {
            EXPECT_GE(b, 0);
        } else {
            EXPECT_EQ(b, -EWOULDBLOCK);
        }
        platform::LockFileClose(b);
        platform::LockFileClose(a);
        // Closing releases: the second kind is free now.
        int again = platform::LockFileTry(lk.c_str(), c.second);
        EXPECT_GE(again, 0);
        platform::LockFileClose(again);
    }
}

TEST_F(PFileTest, LockDescriptorIsCloseOnExecAndFileStays) {
    const std::string lk = P("y.lk");
    int fd = platform::LockFileTry(lk.c_str(), LockKind::kWrite);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    platform::LockFileClose(fd);
    EXPECT_TRUE(fs::exists(lk));
}

TEST_F(PFileTest, LockFailuresNameTheirCause) {
    Touch("file");
    fs::create_directory(P("adir"));
    fs::create_symlink(P("target.lk"), P("link.lk"));
    EXPECT_EQ(platform::LockFileTry(P("missing.lk").c_str(), LockKind::kRead), -ENOENT);
    EXPECT_EQ(platform::LockFileTry(P("nodir/x.lk").c_str(), LockKind::kWrite), -ENOENT);
    EXPECT_EQ(platform::LockFileTry(P("file/x.lk").c_str(), LockKind::kWrite), -ENOTDIR);
    EXPECT_EQ(platform::LockFileTry(P("adir").c_str(), LockKind::kRead), -EISDIR);
    EXPECT_EQ(platform::LockFileTry(P("adir").c_str(), LockKind::kWrite), -EISDIR);
    // A symbolic link at the lock path is never followed (nor created through).
    EXPECT_EQ(platform::LockFileTry(P("link.lk").c_str(), LockKind::kWrite), -ELOOP);
    EXPECT_FALSE(fs::exists(P("target.lk")));
    // A FIFO at the lock path is refused at once instead of hanging the open.
    ASSERT_EQ(mkfifo(P("fifo.lk").c_str(), 0644), 0);
    EXPECT_EQ(platform::LockFileTry(P("fifo.lk").c_str(), LockKind::kRead), -EISDIR);
    EXPECT_EQ(platform::LockFileTry(P("fifo.lk").c_str(), LockKind::kWrite), -EISDIR);
}

// A directory's lock is held by one handle at a time, across processes; a
// Lock waits until the holder lets go (here a child, which writes a note
// just before it ends and so lets go), and the lock goes with a process that
// ends. Nothing is made in the directory.
TEST_F(PFileTest, ADirectoryLockWaitsForItsHolder) {
    fs::create_directory(P("d"));
    const std::string d = P("d");
    LockHolder holder(d, [this] {
        Touch("let-go");
        return true;
    });
    ASSERT_TRUE(holder.Holds());
    EXPECT_TRUE(HeldElsewhere(d));
    ASSERT_TRUE(holder.LetGo());
    {
        platform::DirectoryLock lock;
        ASSERT_EQ(lock.Lock(d.c_str()), 0);
        EXPECT_TRUE(fs::exists(P("let-go"))) << "taken before its holder let go";
        EXPECT_TRUE(lock.IsHeld());
        EXPECT_EQ(lock.Lock(d.c_str()), -EBUSY);
        EXPECT_TRUE(HeldElsewhere(d));
        lock.Unlock();
        EXPECT_FALSE(lock.IsHeld());
        EXPECT_FALSE(HeldElsewhere(d));
        ASSERT_EQ(lock.Lock(d.c_str()), 0);
    }
    EXPECT_FALSE(HeldElsewhere(d)) << "released by the destructor";
    EXPECT_EQ(holder.Ended(), 0);
    EXPECT_TRUE(fs::is_empty(d));

    fs::create_directory_symlink(d, P("link"));
    Touch("file");
    platform::DirectoryLock other;
    EXPECT_EQ(other.Lock(P("link").c_str()), -ENOTDIR);
    EXPECT_EQ(other.Lock(P("file").c_str()), -ENOTDIR);
    EXPECT_EQ(other.Lock(P("none").c_str()), -ENOENT);
    EXPECT_FALSE(other.IsHeld());
}

// A bounded wait for a directory's lock: while another process holds it the
// wait ends after its time (at once with none) with -ETIMEDOUT; once the
// holder lets go it is had. A directory removed while it is waited for gives
// -ENOENT, and one replaced meanwhile is the one locked, never the old one.
TEST_F(PFileTest, ALockWithinGivesUpAtItsTimeAndLocksTheDirectoryAtThePath) {
    fs::create_directory(P("d"));
    const std::string d = P("d");
    // The child holds the lock until told; then it replaces the directory
    // (a new one takes the path in one step, the old one is moved aside:
    // the path always names a directory) and lets go.
    const std::string old = P("old");
    const std::string fresh = P("new");
    LockHolder holder(d, [&d, &old, &fresh] {
        return mkdir(fresh.c_str(), 0777) == 0 &&
               renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, d.c_str(), RENAME_EXCHANGE) == 0 &&
               rename(fresh.c_str(), old.c_str()) == 0;
    });
    ASSERT_TRUE(holder.Holds());
    platform::DirectoryLock lock;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lock.LockWithin(d.c_str(), 150), -ETIMEDOUT);
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), 150);
    EXPECT_LT(waited.count(), 2000);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_EQ(lock.LockWithin(d.c_str(), 0), -ETIMEDOUT) << "no wait: one try";
    ASSERT_TRUE(holder.LetGo());
    ASSERT_EQ(lock.LockWithin(d.c_str(), 10000), 0);
    EXPECT_EQ(holder.Ended(), 0);
    EXPECT_TRUE(HeldElsewhere(d)) << "the directory at the path is the one locked";
    EXPECT_FALSE(HeldElsewhere(P("old")));
    EXPECT_EQ(lock.LockWithin(d.c_str(), 0), -EBUSY);
    lock.Unlock();
    EXPECT_FALSE(HeldElsewhere(d));

    platform::DirectoryLock other;
    EXPECT_EQ(other.LockWithin(P("none").c_str(), 100), -ENOENT);
    fs::create_directory_symlink(d, P("link"));
    EXPECT_EQ(other.LockWithin(P("link").c_str(), 100), -ENOTDIR);
    EXPECT_FALSE(other.IsHeld());
    EXPECT_TRUE(fs::is_empty(d)) << "nothing is made in the directory";
}

TEST_F(PFileTest, BackslashSeparatesLikeSlash) {
    ASSERT_EQ(platform::MakeDir(P("d").c_str()), 0);
    ASSERT_EQ(platform::MakeDir((dir_ + "\\d\\e").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(P("d/e")));
    EXPECT_TRUE(platform::IsDirectory((dir_ + "\\d\\e\\").c_str()));
    EXPECT_EQ(platform::MakeDir(P("d/e").c_str()), -EEXIST);
    EXPECT_EQ(platform::MakeDir(P("no/e").c_str()), -ENOENT);
    EXPECT_EQ(platform::RemoveDir(P("d").c_str()), -ENOTEMPTY);
    EXPECT_EQ(platform::RemoveDir(P("d\\e").c_str()), 0);
}

TEST_F(PFileTest, AbsolutePathIsTakenAgainstTheCurrentDirectory) {
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    const std::string here = fs::current_path().string();
    struct Case {
        const char* path;
        std::string expect;
    };
    const Case cases[] = {
        {"/abs/prog", "/abs/prog"},
        {"\\abs\\prog", "\\abs\\prog"},
        {"h//prog", here + "/h//prog"},
        {"./h/../prog", here + "/./h/../prog"},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(platform::AbsolutePath(c.path, &out), 0) << c.path;
        EXPECT_EQ(out, c.expect) << c.path;
    }
    std::string out = "kept";
    EXPECT_EQ(platform::AbsolutePath("", &out), -EINVAL);
    EXPECT_EQ(platform::AbsolutePath(nullptr, &out), -EINVAL);
    EXPECT_EQ(out, "kept");
    // A current directory that has been removed has no path.
    fs::create_directory(P("gone"));
    fs::current_path(P("gone"));
    fs::remove(P("gone"));
    EXPECT_EQ(platform::AbsolutePath("prog", &out), -ENOENT);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(platform::AbsolutePath("/abs", &out), 0);
    EXPECT_EQ(out, "/abs");
    fs::current_path(old);
}

TEST_F(PFileTest, ListDirReportsTypesAndRefusesALinkedDirectory) {
    fs::create_directory(P("t"));
    fs::create_directory(P("t/sub"));
    std::ofstream(P("t/f")) << "12345";
    fs::create_directory_symlink(P("t/sub"), P("t/lnk"));
    std::vector<platform::DirEntry> es;
    ASSERT_EQ(platform::ListDir(P("t").c_str(), &es), 0);
    std::sort(es.begin(), es.end(), [](auto& a, auto& b) { return a.name < b.name; });
    ASSERT_EQ(es.size(), 3u);
    EXPECT_EQ(es[0].name, "f");
    EXPECT_FALSE(es[0].isDir);
    EXPECT_EQ(es[0].size, 5);
    EXPECT_EQ(es[1].name, "lnk");
    EXPECT_FALSE(es[1].isDir);
    EXPECT_EQ(es[2].name, "sub");
    EXPECT_TRUE(es[2].isDir);

    EXPECT_EQ(platform::ListDir(P("t/lnk").c_str(), &es), -ENOTDIR);
    EXPECT_EQ(platform::ListDir(P("t/f").c_str(), &es), -ENOTDIR);
    EXPECT_EQ(platform::ListDir(P("none").c_str(), &es), -ENOENT);
}

TEST_F(PFileTest, FileQueries) {
    std::ofstream(P("f")) << "abc";
    fs::create_directory(P("d"));
    int64_t size = -1;
    EXPECT_EQ(platform::FileSize(P("f").c_str(), &size), 0);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(platform::FileSize(P("d").c_str(), &size), -EISDIR);
    EXPECT_EQ(platform::FileSize(P("none").c_str(), &size), -ENOENT);
    // Only a regular file has a size: a FIFO is refused without being
    // opened (an open would wait for a writer), links are followed.
    ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
    size = -1;
    EXPECT_EQ(platform::FileSize(P("fifo").c_str(), &size), -EINVAL);
    EXPECT_EQ(platform::FileSize("/dev/null", &size), -EINVAL);
    EXPECT_EQ(size, -1);
    ASSERT_EQ(symlink(P("f").c_str(), P("lnk").c_str()), 0);
    EXPECT_EQ(platform::FileSize(P("lnk").c_str(), &size), 0);
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(platform::PathExists(P("f").c_str()));
    EXPECT_TRUE(platform::PathExists(P("d").c_str()));
    EXPECT_FALSE(platform::PathExists(""));
    EXPECT_FALSE(platform::IsDirectory(P("f").c_str()));
    EXPECT_EQ(platform::RenameFile(P("f").c_str(), P("g").c_str()), 0);
    EXPECT_EQ(platform::RemoveFile(P("f").c_str()), -ENOENT);
    EXPECT_EQ(platform::RemoveFile(P("g").c_str()), 0);
}

TEST_F(PFileTest, NoFollowFileTruncatesAndRefusesALink) {
    std::ofstream(P("victim")) << "keep";
    fs::create_symlink(P("victim"), P("out.bk"));
    platform::NoFollowFile f;
    EXPECT_EQ(f.Open(P("out.bk").c_str()), -ELOOP);
    std::ifstream in(P("victim"));
    std::string s((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(s, "keep");

    std::ofstream(P("plain")) << "old old old";
    ASSERT_EQ(f.Open(P("plain").c_str()), 0);
    ASSERT_EQ(f.Write("new", 3), 0);
    ASSERT_EQ(f.Close(), 0);
    std::ifstream in2(P("plain"));
    std::string s2((std::istreambuf_iterator<char>(in2)), {});
    EXPECT_EQ(s2, "new");
}

}  // namespace

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(PFileTest, CopyFileNoReplaceCopiesIntoANewFileOnly) {
    std::string bytes("a\r\nb\0c", 7);
    bytes += std::string(200000, 'x');  // more than one read
    std::ofstream(P("src"), std::ios::binary) << bytes;
    ASSERT_EQ(platform::CopyFileNoReplace(P("src").c_str(), P("dst").c_str()), 0);
    EXPECT_EQ(Slurp(P("dst")), bytes);

    // An existing destination, or a link there, is never written through.
    Touch("old", "old");
    EXPECT_EQ(platform::CopyFileNoReplace(P("src").c_str(), P("old").c_str()), -EEXIST);
    EXPECT_EQ(Slurp(P("old")), "old");
    ASSERT_EQ(symlink(P("elsewhere").c_str(), P("dangling").c_str()), 0);
    EXPECT_EQ(platform::CopyFileNoReplace(P("src").c_str(), P("dangling").c_str()), -EEXIST);
    EXPECT_FALSE(fs::exists(P("elsewhere")));

    // Sources that are no regular file, and missing places.
    fs::create_directory(P("d"));
    ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
    const struct {
        const char* from;
        const char* to;
        int want;
    } cases[] = {
        {"none", "n1", -ENOENT},
        {"d", "n2", -EISDIR},
        {"fifo", "n3", -EINVAL},
        {"src", "missing/n4", -ENOENT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::CopyFileNoReplace(P(c.from).c_str(), P(c.to).c_str()), c.want) << c.from;
        EXPECT_FALSE(fs::exists(P(c.to))) << c.from;
    }
}

TEST_F(PFileTest, CopyFileNoReplaceRemovesAPartialCopy) {
    std::ofstream(P("big"), std::ios::binary) << std::string(100000, 'b');
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;  // writes beyond it fail with EFBIG
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int r = platform::CopyFileNoReplace(P("big").c_str(), P("copy").c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r, -EFBIG);
    EXPECT_FALSE(fs::exists(P("copy")));
}

TEST_F(PFileTest, NewNamesNeverReplaceAnEntry) {
    Touch("src", "data");
    const std::string stem = P(".attach00001.pdf");
    const std::string first = stem + "." + std::to_string(getpid()) + ".0";
    // The first name is taken (by a file, then also by a dangling link):
    // the copy goes to the next one and neither is written through.
    Touch(".attach00001.pdf." + std::to_string(getpid()) + ".0", "taken");
    ASSERT_EQ(symlink(P("elsewhere").c_str(), (stem + "." + std::to_string(getpid()) + ".1").c_str()), 0);
    std::string made;
    ASSERT_EQ(platform::CopyFileToNewName(P("src").c_str(), stem.c_str(), &made), 0);
    EXPECT_EQ(made, stem + "." + std::to_string(getpid()) + ".2");
    EXPECT_EQ(Slurp(made), "data");
    EXPECT_EQ(Slurp(first), "taken");
    EXPECT_FALSE(fs::exists(P("elsewhere")));
    EXPECT_EQ(platform::CopyFileToNewName(P("none").c_str(), stem.c_str(), &made), -ENOENT);

    std::string aside;
    ASSERT_EQ(platform::RenameToNewName(P("src").c_str(), stem.c_str(), &aside), 0);
    EXPECT_EQ(aside, stem + "." + std::to_string(getpid()) + ".3");
    EXPECT_EQ(Slurp(aside), "data");
    EXPECT_FALSE(fs::exists(P("src")));
    EXPECT_EQ(Slurp(first), "taken");
}

TEST_F(PFileTest, ASecondNameKeepsTheFirstAndNeverReplacesAnEntry) {
    Touch("stored", "old");
    const std::string stem = P(".stored");
    const std::string pid = std::to_string(getpid());
    Touch(".stored." + pid + ".0", "taken");
    ASSERT_EQ(symlink(P("elsewhere").c_str(), (stem + "." + pid + ".1").c_str()), 0);
    std::string made;
    ASSERT_EQ(platform::LinkToNewName(P("stored").c_str(), stem.c_str(), &made), 0);
    EXPECT_EQ(made, stem + "." + pid + ".2");
    struct stat a {}, b {};
    ASSERT_EQ(stat(P("stored").c_str(), &a), 0);
    ASSERT_EQ(stat(made.c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);  // one file under two names
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(Slurp(stem + "." + pid + ".0"), "taken");
    EXPECT_FALSE(fs::exists(P("elsewhere")));

    // A symbolic link gets a second name of its own, not its target's.
    ASSERT_EQ(symlink(P("stored").c_str(), P("link").c_str()), 0);
    std::string linkMade;
    ASSERT_EQ(platform::LinkToNewName(P("link").c_str(), P(".link").c_str(), &linkMade), 0);
    EXPECT_TRUE(platform::IsSymbolicLink(linkMade.c_str()));
    EXPECT_EQ(platform::LinkToNewName(P("none").c_str(), stem.c_str(), &made), -ENOENT);
}

// A rename that never replaces: a file, a dangling link or a directory at
// the new name stays as it is; a free name is taken, by a directory as well.
TEST_F(PFileTest, RenameNoReplaceTakesOnlyAFreeName) {
    Touch("a", "a");
    Touch("b", "b");
    ASSERT_EQ(symlink(P("elsewhere").c_str(), P("dangling").c_str()), 0);
    fs::create_directory(P("d"));
    for (const char* taken : {"b", "dangling", "d"}) {
        EXPECT_EQ(platform::RenameNoReplace(P("a").c_str(), P(taken).c_str()), -EEXIST) << taken;
        EXPECT_EQ(Slurp(P("a")), "a") << taken;
    }
    EXPECT_EQ(Slurp(P("b")), "b");
    EXPECT_FALSE(fs::exists(P("elsewhere")));
    ASSERT_EQ(platform::RenameNoReplace(P("a").c_str(), P("free").c_str()), 0);
    EXPECT_FALSE(fs::exists(P("a")));
    EXPECT_EQ(Slurp(P("free")), "a");
    ASSERT_EQ(platform::RenameNoReplace(P("d").c_str(), P("d2").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(P("d2")));
    EXPECT_EQ(platform::RenameNoReplace(P("none").c_str(), P("x").c_str()), -ENOENT);

    // A directory under a name of its own skips the names taken.
    const std::string stem = P(".q5s");
    const std::string pid = std::to_string(getpid());
    Touch(".q5s." + pid + ".0", "taken");
    std::string made;
    ASSERT_EQ(platform::MakeDirUnderNewName(stem.c_str(), &made), 0);
    EXPECT_EQ(made, stem + "." + pid + ".1");
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(Slurp(stem + "." + pid + ".0"), "taken");
    EXPECT_EQ(platform::MakeDirUnderNewName(P("none/.q5s").c_str(), &made), -ENOENT);
}

TEST_F(PFileTest, IsSymbolicLinkLooksAtTheLastComponentOnly) {
    fs::create_directory(P("d"));
    ASSERT_EQ(symlink(P("d").c_str(), P("link").c_str()), 0);
    ASSERT_EQ(symlink(P("gone").c_str(), P("dangling").c_str()), 0);
    EXPECT_TRUE(platform::IsSymbolicLink(P("link").c_str()));
    EXPECT_TRUE(platform::IsSymbolicLink(P("dangling").c_str()));
    EXPECT_FALSE(platform::IsSymbolicLink(P("d").c_str()));
    EXPECT_FALSE(platform::IsSymbolicLink(P("none").c_str()));
    EXPECT_FALSE(platform::IsSymbolicLink(""));
}

}  // namespace
