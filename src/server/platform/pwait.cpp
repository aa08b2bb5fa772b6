/*
 * Puts an upper time limit on operations that may block. WaitSocket polls one descriptor against a
 * steady-clock deadline, so setting the wall clock does not disturb it. RunBounded hands the work
 * to a detached thread and waits on state that both sides share.
 */
#include "platform/pwait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Cuts to whole milliseconds, so a remainder below 1 ms counts as time over.
int MsLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

int WaitSocket(int fd, bool forRead, bool forWrite, int timeoutMs) {
    if (fd < 0) return -EINVAL;
    short events = static_cast<short>((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0));
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    int wait = timeoutMs;
    for (;;) {
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, wait);
        if (r > 0) return 1;  // ready, or POLLERR / POLLHUP: the caller's read tells
        if (r == 0) return 0;
        if (errno != EINTR) return -errno;
        if (timeoutMs >= 0) {
            // poll counts its time-out from the start of each call; passing the full value again
            // would let repeated signals stretch the wait.
            wait = MsLeft(end);
            if (wait == 0) return 0;
        }
    }
}

bool RunBounded(std::function<void()> work, int timeoutMs) {
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    // Owned by caller and thread together: after a time-out the caller is gone, yet the thread
    // still locks the mutex and sets the flag.
    auto state = std::make_shared<State>();
    try {
        std::thread([state, work = std::move(work)] {
            work();
            std::lock_guard<std::mutex> lock(state->mutex);
            state->finished = true;
            state->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    return state->done.wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                                [&state] { return state->finished; });
}

}  // namespace platform
