#include "platform/pprocess.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <vector>

extern char** environ;

namespace platform {

namespace {

std::vector<pid_t> g_detached;

void reapDetached() {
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

}  // namespace

int StartProcess(const char* const* argv, int* pid) {
    if (!argv || !argv[0] || argv[0][0] != '/' || !pid) return -EINVAL;
    reapDetached();
    posix_spawnattr_t attr;
    if (int e = posix_spawnattr_init(&attr)) return -e;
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
    int e = posix_spawn(&child, argv[0], nullptr, &attr, const_cast<char* const*>(argv), environ);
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
    g_detached.push_back(static_cast<pid_t>(pid));
    reapDetached();
}

}  // namespace platform
