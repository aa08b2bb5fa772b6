// The companion-program runners: the arguments a real child gets, the codes
// and lines of a program that does not run, and the status files that such
// programs leave, read and written under their lock files.
#include "batch/appcomexec.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "batch/appcomexecscheduler.h"
#include "batch/batchcodes.h"
#include "batch/chatcomexecscheduler.h"
#include "batch/chatioobjapp.h"
#include "platform/pfile.h"
#include "support/argprobe.h"
#include "support/runprog.h"
#include "support/zoneguard.h"
#include "util/comcipher.h"
#include "util/comerrlog.h"
#include "util/comlog.h"
#include "util/wqfileio.h"

// Handed to posix_spawn in FlockHolder, so that the flock child runs with this process's
// environment. POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// SetUp stores this key as "errlogpass", and Lines() deciphers with the same text. The two uses
// must agree, or each buffered line fails to decipher.
const char kPass[] = "runnerTest16chrs";
// A name relative to the data directory: the runner takes it as it stands, while Data() turns it
// into the path that a test reads or writes. The lock file is that path with ".lk" added.
const char kStatus[] = "status/scheduler/status";

// The chat application object with a login user type that a test chooses
// (the object itself holds no login user record).
class RunnerApp : public ChatIoObjApp {
public:
    const char* LoginUserType() override { return loginUserType_; }
    // Null stands for no login user, a case in which the chat runner does read status files, so
    // tests that leave it alone can read. The pointer is only borrowed; the tests give it string
    // literals.
    const char* loginUserType_ = nullptr;
};

// A lock file held by flock(1) in another process until the object goes:
// flock holds it while its cat reads the pipe that this object closes.
class FlockHolder {
public:
    // A missing flock program, a failed pipe or spawn, or a lock not seen in time all leave held_
    // false without failing the test. A caller must therefore ask Held() before it relies on the
    // lock.
    explicit FlockHolder(const std::string& lockPath) {
        if (!fs::exists("/usr/bin/flock")) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
        // The child must not keep a copy of the write end: cat would then never see the end of its
        // input, and the waitpid in the destructor would block for ever.
        posix_spawn_file_actions_addclose(&fa, fds[1]);
        const char* argv[] = {"/usr/bin/flock", "-x", lockPath.c_str(), "/bin/cat", nullptr};
        int r = posix_spawn(&pid_, argv[0], &fa, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[0]);
        // Stored before the spawn result is looked at, so the destructor closes the pipe after a
        // failed spawn too.
        writeEnd_ = fds[1];
        if (r != 0) {
            // The pid is unspecified after a failed spawn; -1 keeps the destructor from waiting
            // for a process that is not ours.
            pid_ = -1;
            return;
        }
        // Held once a try of our own is refused.
        for (int i = 0; i < 2000; ++i) {
            // A descriptor here means that flock has not taken the lock yet, and -EWOULDBLOCK that
            // it has. With 2000 tries and 10 ms between them, the wait ends after about 20
            // seconds.
            int fd = platform::LockFileTry(lockPath.c_str(), platform::LockKind::kWrite);
            if (fd == -EWOULDBLOCK) {
                held_ = true;
                return;
            }
            // Let go at once, since our own lock would keep out the very process we are waiting
            // for.
            if (fd >= 0) platform::LockFileClose(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The order matters: closing the pipe ends cat, then flock ends and its lock goes, and only
    // then can waitpid return. Once the destructor is through, the lock is free and no zombie is
    // left.
    ~FlockHolder() {
        if (writeEnd_ >= 0) ::close(writeEnd_);
        int status = 0;
        if (pid_ > 0) waitpid(pid_, &status, 0);
    }
    // A copy would close the same descriptor and wait for the same process a second time.
    FlockHolder(const FlockHolder&) = delete;
    FlockHolder& operator=(const FlockHolder&) = delete;
    bool Held() const { return held_; }

private:
    pid_t pid_ = -1;
    int writeEnd_ = -1;
    bool held_ = false;
};

// Gives each test a temporary home, a new global application object with a known error log key,
// and the runner that this object's factory makes. Lines() shows what the runner reported, and
// ExpectArgs() what its child should have received.
class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        // The global slot takes this object over, and TearDown deletes it through DeleteGlobal.
        // app_ is a plain second pointer to it and must not be deleted by itself.
        app_ = new RunnerApp();
        CMSioObjApp::SetGlobal(app_);
        app_->SetDefaults();
        ASSERT_EQ(app_->SetHomeDir(home_.path().c_str()), 0);
        ASSERT_EQ(app_->SetValue("errlogpass", kPass, nullptr), 0);
        runner_.reset(app_->NewScheduler());
        ASSERT_NE(runner_, nullptr);
    }
    void TearDown() override {
        // The runner goes before the application object whose factory made it.
        runner_.reset();
        if (CMSioObjApp::Global()) app_->DeleteGlobal();
        comLogSetTarget(false, nullptr);
    }

    std::string Home() const { return app_->GetHomeDirText(); }  // with its trailing '/'
    std::string Program() const { return Home() + ChatComExecScheduler::kProgramName; }
    std::string Data(const std::string& name) const { return Home() + "data/" + name; }

    // The diagnostic lines kept so far, deciphered.
    std::vector<std::string> Lines() const {
        // Each buffered line is enciphered by itself and ends in a newline; text after the last
        // newline is left out. Reading does not empty the buffer, so a second call gives the same
        // lines again until something flushes them.
        std::vector<std::string> out;
        std::string all = app_->ErrorLogBuffer();
        for (size_t p = 0, e; (e = all.find('\n', p)) != std::string::npos; p = e + 1) {
            std::string text;
            EXPECT_EQ(comAesDecryptPadded(kPass, all.substr(p, e - p).c_str(), &text), 0);
            out.push_back(text);
        }
        return out;
    }

    // What the probe at Program() got after "-h" and its directory.
    std::vector<std::string> ExpectArgs(const std::vector<std::string>& options) const {
        // The child gets the directory without its final '/': a home kept as "/tmp/x/" is expected
        // as "/tmp/x". Only one character is taken off.
        std::string dir = Home().substr(0, Home().size() - 1);
        std::vector<std::string> args = {Program(), "-h", dir};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }

    qvtest::TempDir home_;
    RunnerApp* app_ = nullptr;
    // Held through the base type, so the tests reach the chat scheduler by the same virtual calls
    // as any other runner.
    std::unique_ptr<AppComExec> runner_;
};

// ---- starting the program ----

TEST_F(Runner, ChildGetsHomeDirectoryAndOptionsInOrder) {
    struct Option {
        const char* name;
        const char* value;
    };
    struct Case {
        const char* what;
        std::vector<Option> options;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"no options", {}, {}},
        {"in order", {{"-a", "1"}, {"-b", "x y"}}, {"-a", "1", "-b", "x y"}},
        {"cut at an empty value", {{"-a", "1"}, {"-b", ""}, {"-c", "3"}}, {"-a", "1"}},
        {"cut at an empty name", {{"-a", "1"}, {"", "2"}, {"-c", "3"}}, {"-a", "1"}},
        {"cut at a missing value", {{"-a", "1"}, {"-n", nullptr}, {"-c", "3"}}, {"-a", "1"}},
    };
    qvtest::InstallArgProbe(Program());
    runner_->SetWait(true);
    for (const Case& c : cases) {
        WQNVList list;
        for (const Option& o : c.options)
            ASSERT_EQ(o.value ? list.AddString(o.name, o.value) : list.Add(o.name, nullptr, 0), 0);
        // The last case's record has to go first, or WaitForProbeRecord could return the arguments
        // of the run before.
        fs::remove(Program() + ".rec");
        ASSERT_EQ(runner_->Exec(&list), 0) << c.what;
        qvtest::ProbeRecord rec;
        ASSERT_TRUE(qvtest::WaitForProbeRecord(Program(), &rec)) << c.what;
        // The directory is one argument, without quote characters.
        EXPECT_EQ(rec.args, ExpectArgs(c.expect)) << c.what;
    }
    // Cutting the list at an empty or missing part is no error: nothing was logged for any case.
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Runner, SchedulerOptionsAndTheRunnersOwnList) {
    qvtest::InstallArgProbe(Program());
    runner_->SetWait(true);
    // Without a list the runner's own is used.
    ASSERT_EQ(runner_->AddOptions(runner_->Options()), 0);
    // AddOptions filled the runner's own list with "-i" and "5" just before, and a null list makes
    // Exec fall back to it.
    ASSERT_EQ(runner_->Exec(nullptr), 0);
    qvtest::ProbeRecord rec;
    ASSERT_TRUE(qvtest::WaitForProbeRecord(Program(), &rec));
    EXPECT_EQ(rec.args, ExpectArgs({"-i", "5"}));
    EXPECT_EQ(runner_->AddOptions(nullptr), batchcode::kNoMemory);
}

TEST_F(Runner, AtMost127OptionPairs) {
    qvtest::InstallArgProbe(Program());
    runner_->SetWait(true);
    WQNVList list;
    std::vector<std::string> expect;
    for (int i = 0; i < AppComExec::kMaxOptionPairs; ++i) {
        std::string name = "-o" + std::to_string(i);
        ASSERT_EQ(list.AddString(name.c_str(), "v"), 0);
        expect.push_back(name);
        expect.push_back("v");
    }
    ASSERT_EQ(runner_->Exec(&list), 0);
    qvtest::ProbeRecord rec;
    ASSERT_TRUE(qvtest::WaitForProbeRecord(Program(), &rec));
    EXPECT_EQ(rec.args, ExpectArgs(expect));

    // One pair more: refused, nothing started.
    ASSERT_EQ(list.AddString("-last", "v"), 0);
    fs::remove(Program() + ".rec");
    EXPECT_EQ(runner_->Exec(&list), batchcode::kMissing);
    // The runner waits for its program, so a record would be there by now if anything had started.
    EXPECT_FALSE(fs::exists(Program() + ".rec"));
    // The program, "-h" and the directory are 3 arguments and 127 pairs add 254, which makes the
    // 257 shown here: the fixed part and the full set of pairs, with no room for the 128th.
    EXPECT_EQ(Lines(), std::vector<std::string>{"[AppComExec:433]cnt[257]"});
}

TEST_F(Runner, ProgramThatDoesNotRunIsReportedWithItsArguments) {
    struct Case {
        const char* what;
        bool install;
        int exitCode;
        bool wait;
        // In err[a:b] the first number is the exit code and the second the errno: 3:0 for a
        // program that ran and returned 3, 0:2 (ENOENT) for one that could not be started. A
        // missing program is reported whether or not the runner waits.
        std::string line;
    };
    const Case cases[] = {
        {"exit code 3", true, 3, true, "[AppComExec:469] ret[-2] err[3:0]"},
        {"missing, waited for", false, 0, true, "[AppComExec:469] ret[-1] err[0:2]"},
        {"missing, not waited for", false, 0, false, "[AppComExec:469] ret[-1] err[0:2]"},
    };
    for (const Case& c : cases) {
        // Removed in each round, because the probe installed for the first case would otherwise
        // still be there for the "missing" ones.
        fs::remove(Program());
        if (c.install) qvtest::InstallArgProbe(Program(), c.exitCode);
        runner_->SetWait(c.wait);
        WQNVList list;
        ASSERT_EQ(runner_->AddOptions(&list), 0);
        EXPECT_EQ(runner_->Exec(&list), batchcode::kProgramNotRun) << c.what;
        std::vector<std::string> dir = ExpectArgs({});
        std::vector<std::string> expect = {
            c.line, "[0][" + Program() + "]", "[1][-h]", "[2][" + dir[2] + "]", "[3][-i]", "[4][5]"};
        EXPECT_EQ(Lines(), expect) << c.what;
        // Empties the buffer, so that the next case compares only its own lines.
        app_->FlushErrorLog("");
    }
}

// Works in another current directory until the object goes.
class CurrentDirGuard {
public:
    // The old directory is saved before the change. The current directory belongs to the whole
    // process, so a test that left it changed would move relative paths for the tests after it.
    explicit CurrentDirGuard(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~CurrentDirGuard() { fs::current_path(old_); }
    CurrentDirGuard(const CurrentDirGuard&) = delete;
    CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;

private:
    fs::path old_;
};

TEST_F(Runner, RelativeHomeIsStartedUnderTheCurrentDirectory) {
    CurrentDirGuard cwd(home_.path());
    // Read back from the system and not taken from home_, since the temporary path may contain
    // symbolic links that the current directory shows resolved.
    const std::string here = fs::current_path().string();
    fs::create_directories("h");
    runner_->SetWait(true);
    // The home as given and as stored ("h/" is short and gets one more '/').
    for (const char* home : {"h/", "h", "./h/"}) {
        ASSERT_EQ(app_->SetHomeDir(home), 0);
        const std::string program = here + "/" + Program();
        qvtest::InstallArgProbe(program);
        fs::remove(program + ".rec");
        ASSERT_EQ(runner_->Exec(nullptr), 0) << home;
        qvtest::ProbeRecord rec;
        ASSERT_TRUE(qvtest::WaitForProbeRecord(program, &rec)) << home;
        // Only the program name and the '/' before it are cut. The home "h/" is kept as "h//", so
        // the directory still ends in one '/', and "./h/" keeps its "./": the paths are joined as
        // text and not tidied.
        const std::string dir = program.substr(0, program.rfind('/'));
        EXPECT_EQ(rec.args, (std::vector<std::string>{program, "-h", dir})) << home;
    }
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Runner, RelativeHomeUnderARemovedCurrentDirectoryIsNotRun) {
    fs::create_directories(home_ / "gone");
    // The guard must enter the directory before it is removed. From then on the current directory
    // has no path, so the relative home cannot be made absolute; the line shows errno 2 and the
    // arguments still in relative form.
    CurrentDirGuard cwd(home_ / "gone");
    fs::remove(home_ / "gone");
    ASSERT_EQ(app_->SetHomeDir("home/"), 0);
    runner_->SetWait(true);
    EXPECT_EQ(runner_->Exec(nullptr), batchcode::kProgramNotRun);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[AppComExec:469] ret[-1] err[0:2]", "[0][" + Program() + "]",
                                                 "[1][-h]", "[2][home]"}));
}

TEST_F(Runner, UnwaitedProgramCountsWhenStartedAndLeavesNoZombie) {
    // Exit code 3 would be reported if the runner waited. Here success means only that the program
    // was started, so the code is lost and nothing is logged.
    qvtest::InstallArgProbe(Program(), 3);
    runner_->SetWait(false);
    EXPECT_EQ(runner_->Exec(nullptr), 0);
    qvtest::ProbeRecord rec;
    ASSERT_TRUE(qvtest::WaitForProbeRecord(Program(), &rec));
    // The child has to be reaped although Exec did not wait for it.
    EXPECT_TRUE(qvtest::WaitForNoChild());
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Runner, ChildHoldsNoDescriptorOfAHeldStatusLock) {
    // The run's own status file, locked for the whole run as the batch does.
    CMSioObj status;
    ASSERT_EQ(status.SetName("status/tallyroom/status_tallyroom", false), 0);
    ASSERT_EQ(status.SetValue("startdate", "20240501000000", nullptr), 0);
    WQFileIO writer;
    writer.retry = 1;
    writer.sleepSec = 0;
    // The second argument keeps the lock after the write, as HoldsLock() confirms. The writer
    // lives to the end of the test, so the lock is held while the child starts. A child that
    // inherited the descriptor could keep the lock alive after the run let it go.
    ASSERT_EQ(writer.Write(&status, true), 0);
    ASSERT_TRUE(writer.HoldsLock());

    qvtest::InstallArgProbe(Program());
    runner_->SetWait(true);
    ASSERT_EQ(runner_->Exec(nullptr), 0);
    qvtest::ProbeRecord rec;
    ASSERT_TRUE(qvtest::WaitForProbeRecord(Program(), &rec));
    EXPECT_EQ(rec.fds, qvtest::StandardFdsOpen());
}

TEST_F(Runner, RunnerWithoutProgramNameStartsNothing) {
    AppComExec plain;
    EXPECT_EQ(plain.GetProgramName(), nullptr);
    EXPECT_EQ(plain.GetStatusName(), nullptr);
    EXPECT_EQ(plain.GetCgiStatusName(), nullptr);
    WQNVList list;
    // A plain runner has no options of its own to add, and this counts as success; only Exec needs
    // a program name.
    EXPECT_EQ(plain.AddOptions(&list), 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(plain.Exec(&list), batchcode::kMissing);
    EXPECT_EQ(Lines(), std::vector<std::string>{"[AppComExec:406]"});
}

// ---- reading a status file ----

TEST_F(Runner, ReadResultOfTheFileAsItStands) {
    struct Case {
        const char* what;
        const char* name;
        const char* content;  // nullptr: no file
        bool lockFile;
        const char* expect;
    };
    // Marks a value that was never set. Every row returns kResultRead, so only the value tells a
    // file that was not read ("untouched") from one that was read but has no result item (empty).
    const char* kUntouched = "untouched";
    const Case cases[] = {
        {"no file", kStatus, nullptr, true, kUntouched},
        {"result 0", kStatus, "result=0\r\n", true, "0"},
        {"no lock file: read as missing", kStatus, "result=0\r\n", false, kUntouched},
        {"first result counts", kStatus, "startdate=20240501090000\r\nresult=-3\r\nresult=7\r\n", true, "-3"},
        {"no result item", kStatus, "startdate=20240501090000\n", true, ""},
        {"no name", nullptr, "result=0\r\n", true, kUntouched},
        {"empty name", "", "result=0\r\n", true, kUntouched},
    };
    for (const Case& c : cases) {
        fs::remove_all(Home() + "data");
        if (c.content) qvtest::WriteFile(Data(kStatus), c.content);
        if (c.lockFile) qvtest::WriteFile(Data(kStatus) + ".lk", "");
        CQ5String value;
        value.Set(kUntouched);
        EXPECT_EQ(runner_->ReadResult(c.name, &value), batchcode::kResultRead) << c.what;
        EXPECT_STREQ(value.Get(), c.expect) << c.what;
    }
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Runner, ReadResultOfALockedFileGivesTheBusyResult) {
    qvtest::WriteFile(Data(kStatus), "result=5\r\n");
    FlockHolder holder(Data(kStatus) + ".lk");
    if (!holder.Held()) GTEST_SKIP() << "no flock(1) to hold the lock";
    // Two different values show that the answer comes from SetBusyResult and is not fixed in
    // ReadResult.
    for (int busy : {0, 7}) {
        runner_->SetBusyResult(busy);
        CQ5String value;
        value.Set("untouched");
        // At once: a busy file is never waited for.
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(runner_->ReadResult(kStatus, &value), busy);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
        EXPECT_STREQ(value.Get(), "untouched");
    }
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Runner, ReadResultFailures) {
    // A lock path that is a directory, and a name too long for a path.
    fs::create_directories(Data(kStatus) + ".lk");
    qvtest::WriteFile(Data(kStatus), "result=5\r\n");
    CQ5String value;
    EXPECT_EQ(runner_->ReadResult(kStatus, &value), batchcode::kResultUnreadable);
    // This many characters fill a whole path buffer before any directory is put in front.
    std::string longName(WQFileIO::kPathSize, 'n');
    EXPECT_EQ(runner_->ReadResult(longName.c_str(), &value), batchcode::kResultUnreadable);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    // Errno 21 is EISDIR, from opening the directory that stands where the lock file should be.
    // The first read gives this one line and the second read two, one from the object that refuses
    // the name and one from the runner.
    EXPECT_EQ(lines[0], "[AppComExec:192] ret[-14]errno[21]filename[status/scheduler/status]");
    EXPECT_EQ(lines[1], "[CMSioObj:145]ret[-1]");
    EXPECT_EQ(lines[2].rfind("[AppComExec:192] ret[-1]errno[", 0), 0u) << lines[2];
}

TEST_F(Runner, ChatSchedulerReadsOnlyForAnInnerLoginUser) {
    // The type must be exactly "i": "I" and "ii" are refused, and an empty type is not the same as
    // no login user. A refusal gives 0 and leaves the value alone, although the file and its lock
    // file are both there to be read.
    struct Case {
        const char* type;  // nullptr: no login user
        int result;
        const char* expect;
    };
    const Case cases[] = {
        {nullptr, batchcode::kResultRead, "0"},
        {"i", batchcode::kResultRead, "0"},
        {"g", 0, "untouched"},
        {"b", 0, "untouched"},
        {"", 0, "untouched"},
        {"I", 0, "untouched"},
        {"ii", 0, "untouched"},
    };
    qvtest::WriteFile(Data(kStatus), "result=0\r\n");
    qvtest::WriteFile(Data(kStatus) + ".lk", "");
    AppComExecScheduler frameRunner;
    for (const Case& c : cases) {
        app_->loginUserType_ = c.type;
        CQ5String value;
        value.Set("untouched");
        EXPECT_EQ(runner_->ReadResult(kStatus, &value), c.result) << (c.type ? c.type : "none");
        EXPECT_STREQ(value.Get(), c.expect) << (c.type ? c.type : "none");
        // The frame's runner reads whoever is logged in.
        EXPECT_EQ(frameRunner.ReadResult(kStatus, &value), batchcode::kResultRead);
    }
}

// ---- writing a status file ----

// The time now in +0900 as 14 digits, computed apart from the code under test
// but from the clock it reads: time() reads a coarser one, which can still
// show the second before when the code's stamp already shows the next.
std::string nowInAppZone() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Shifting the seconds and then using gmtime_r keeps the TZ setting out of the result: 15:00
    // UTC on 30 April becomes 00:00 on 1 May.
    time_t t = now.tv_sec + 9 * 3600;
    struct tm tm;
    gmtime_r(&t, &tm);
    char out[16];
    strftime(out, sizeof out, "%Y%m%d%H%M%S", &tm);
    return out;
}

TEST_F(Runner, WriteResultBytesInTheApplicationZone) {
    for (const char* tz : {"America/New_York", "UTC", "Asia/Kolkata"}) {
        qvtest::ZoneGuard zone(tz);
        fs::remove_all(Home() + "data");
        std::string before = nowInAppZone();
        ASSERT_EQ(runner_->WriteResult(kStatus, -3), 0) << tz;
        std::string after = nowInAppZone();
        // The missing directories were made; the lock file stays, the backup goes.
        std::string bytes = qvtest::ReadFile(Data(kStatus));
        const std::string head = "result=-3\r\nstartdate=";
        // 14 digits of time and the closing "\r\n" follow the head. The test must stop here on a
        // wrong size, since the substr calls below count on it.
        ASSERT_EQ(bytes.size(), head.size() + 14 + 2) << tz << ": " << bytes;
        EXPECT_EQ(bytes.substr(0, head.size()), head);
        std::string stamp = bytes.substr(head.size(), 14);
        // Stamps of 14 digits, from year down to second, sort as text in the order of time. The
        // write lies between the two readings, so the check also holds when a second passes during
        // it.
        EXPECT_TRUE(before <= stamp && stamp <= after)
            << tz << ": " << stamp << " not in " << before << ".." << after;
        EXPECT_EQ(bytes.substr(head.size() + 14), "\r\n");
        EXPECT_TRUE(fs::exists(Data(kStatus) + ".lk"));
        EXPECT_FALSE(fs::exists(Data(kStatus) + ".bk"));
    }
    // A second write replaces the file whole.
    ASSERT_EQ(runner_->WriteResult(kStatus, 0), 0);
    // The new result is one character shorter than the "-3" before it, and the old bytes must not
    // show through.
    EXPECT_EQ(qvtest::ReadFile(Data(kStatus)).rfind("result=0\r\nstartdate=", 0), 0u);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Runner, WriteResultFlushesTheErrorLogWithItsResultLine) {
    comErrLog("[%s:%d] before", "Unit", 1);
    ASSERT_EQ(runner_->WriteResult(kStatus, 2), 0);
    EXPECT_STREQ(app_->ErrorLogBuffer(), "");
    char path[CMSioObjApp::kLogPathSize];
    ASSERT_EQ(app_->MakeLogPath("error", path), 0);
    std::string log = qvtest::ReadFile(path);
    const size_t kStamp = 24;  // "yyyy/mm/dd hh:mm:ss.mmm "
    ASSERT_GT(log.size(), kStamp);
    // The home is new, so the result line is the first thing in the log file. Its 11 characters
    // and "\r\n" make the 13 compared here.
    EXPECT_EQ(log.substr(kStamp, 13), "ERROR[exec]\r\n");
}

TEST_F(Runner, WriteResultRefusedByAHeldLockIsLoggedAndFlushed) {
    qvtest::WriteFile(Data(kStatus), "result=1\r\n");
    FlockHolder holder(Data(kStatus) + ".lk");
    if (!holder.Held()) GTEST_SKIP() << "no flock(1) to hold the lock";
    EXPECT_EQ(runner_->WriteResult(kStatus, -3), WQFileIO::kBusy);
    EXPECT_EQ(qvtest::ReadFile(Data(kStatus)), "result=1\r\n");
    // The line went to the error log file after the result line.
    EXPECT_STREQ(app_->ErrorLogBuffer(), "");
    char path[CMSioObjApp::kLogPathSize];
    ASSERT_EQ(app_->MakeLogPath("error", path), 0);
    std::string log = qvtest::ReadFile(path);
    ASSERT_NE(log.find("ERROR[exec]\r\n"), std::string::npos);
    // The log ends in "\r\n", so size - 3 is the last character before it. Searching back from
    // there finds the space in front of the last field, which is the enciphered text.
    std::string enciphered = log.substr(log.rfind(' ', log.size() - 3) + 1);
    enciphered = enciphered.substr(0, enciphered.find('\r'));
    std::string text;
    ASSERT_EQ(comAesDecryptPadded(kPass, enciphered.c_str(), &text), 0) << enciphered;
    EXPECT_EQ(text.rfind("[AppComExec:310] ret=[-17] errno=[", 0), 0u) << text;
    EXPECT_NE(text.find("path[" + Data(kStatus) + "]"), std::string::npos) << text;
}

TEST_F(Runner, WriteResultWithoutNameDoesNothing) {
    comErrLog("[%s:%d] kept", "Unit", 1);
    // The cast gives both entries one type; a bare nullptr beside a string literal would not let
    // the list's type be deduced.
    for (const char* name : {static_cast<const char*>(nullptr), ""})
        EXPECT_EQ(runner_->WriteResult(name, -3), 0);
    EXPECT_TRUE(qvtest::ListFiles(home_.path()).empty());
    // Without a name there is no flush either: the line logged before the call is still in the
    // buffer.
    EXPECT_EQ(Lines(), std::vector<std::string>{"[Unit:1] kept"});
}

// ---- the application object's factory ----

int g_freed = 0;
// Its destructor counts itself, which shows whether deleting through an AppComExec pointer reaches
// the derived class.
struct CountedRunner : AppComExec {
    ~CountedRunner() override { ++g_freed; }
};

TEST_F(Runner, SchedulerFactoryAndFreeObject) {
    // The qualified name bypasses the virtual call, which would otherwise reach the chat object's
    // factory.
    EXPECT_EQ(app_->CMSioObjApp::NewScheduler(), nullptr);  // the frame has none
    auto* chat = dynamic_cast<ChatComExecScheduler*>(runner_.get());
    ASSERT_NE(chat, nullptr);
    EXPECT_STREQ(chat->GetProgramName(), "chatBatScheduler");
    EXPECT_STREQ(chat->GetStatusName(), "status/scheduler/status");
    EXPECT_STREQ(chat->GetCgiStatusName(), "status/scheduler/status_cgi");
    EXPECT_EQ(chat->BusyResult(), 0);
    EXPECT_FALSE(chat->Wait());

    // Freed through the base, the runner's own destructor runs.
    g_freed = 0;
    app_->FreeObject(new CountedRunner);
    EXPECT_EQ(g_freed, 1);
    app_->FreeObject(nullptr);
    app_->FreeObject(app_->NewScheduler());
}

}  // namespace
