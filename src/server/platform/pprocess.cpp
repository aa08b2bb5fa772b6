#include "platform/pprocess.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// The first descriptor that a child does not keep.
constexpr int kFirstClosedFd = 3;

// Children given up while no reaper thread could be had; reaped without
// blocking on every later start and detach.
std::mutex g_detachedMutex;
std::vector<pid_t> g_detached;

void reapDetached() {
    std::lock_guard<std::mutex> hold(g_detachedMutex);
    for (size_t i = 0; i < g_detached.size();) {
        int status = 0;
        pid_t r = waitpid(g_detached[i], &status, WNOHANG);
        if (r == g_detached[i] || (r < 0 && errno == ECHILD)) {
            g_detached.erase(g_detached.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

// Blocks in waitpid until pid ends.
void reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Starts a thread that reaps pid. The thread blocks every signal, so that a
// signal meant for the process is never handled on it. False when no thread
// can be had.
bool startReaper(pid_t pid) {
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    bool started = true;
    try {
        std::thread(reap, pid).detach();
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}

// Closes in the child every descriptor from kFirstClosedFd on.
int closeInheritedFds(posix_spawn_file_actions_t* fa) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return posix_spawn_file_actions_addclosefrom_np(fa, kFirstClosedFd);
#else
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = kFirstClosedFd; fd < max; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) continue;
        if (int e = posix_spawn_file_actions_addclose(fa, fd)) return e;
    }
    return 0;
#endif
}

}  // namespace

int StartProcess(const char* const* argv, int* pid) {
    if (!argv || !argv[0] || argv[0][0] != '/' || !pid) return -EINVAL;
    reapDetached();
    posix_spawnattr_t attr;
    if (int e = posix_spawnattr_init(&attr)) return -e;
    posix_spawn_file_actions_t fa;
    if (int e = posix_spawn_file_actions_init(&fa)) {
        posix_spawnattr_destroy(&attr);
        return -e;
    }
    // The child starts with default signal handling and an empty mask,
    // whatever this process has set for itself.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    int e = closeInheritedFds(&fa);
    // posix_spawn (not posix_spawnp: no PATH search) returns the exec's
    // error when the program cannot be executed, so "not started" never
    // shows up later as an exit code.
    if (e == 0) e = posix_spawn(&child, argv[0], &fa, &attr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (e != 0) return -e;
    *pid = static_cast<int>(child);
    return 0;
}

int WaitProcess(int pid, int* exitCode) {
    if (!exitCode) return -EINVAL;
    int status = 0;
    for (;;) {
        pid_t r = waitpid(static_cast<pid_t>(pid), &status, 0);
        if (r >= 0) break;
        if (errno != EINTR) return -errno;
    }
    if (WIFEXITED(status)) {
        *exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        *exitCode = 128 + WTERMSIG(status);
    } else {
        *exitCode = -1;
    }
    return 0;
}

void IgnoreBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void DetachProcess(int pid) {
    if (!startReaper(static_cast<pid_t>(pid))) {
        std::lock_guard<std::mutex> hold(g_detachedMutex);
        g_detached.push_back(static_cast<pid_t>(pid));
    }
    reapDetached();
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

bool ProcessMayBeAlive(int pid) {
    if (pid < 1) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace platform
