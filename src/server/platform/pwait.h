// Waiting with a bound: on a socket that a library owns, and on a piece of
// work that may block for ever (a call of a library that has no time-out of
// its own).
#pragma once
#include <functional>

namespace platform {

// Waits until the socket fd can be read (forRead) and/or written (forWrite),
// has failed or was closed by its peer, or timeoutMs milliseconds have
// passed; a timeoutMs below 0 waits without limit. A signal that interrupts
// the wait restarts it for the time that is left.
// 1 ready, 0 timed out, -errno on failure (-EINVAL for fd < 0).
int WaitSocket(int fd, bool forRead, bool forWrite, int timeoutMs);

// Runs work on a thread of its own and waits up to timeoutMs milliseconds
// for it to end. True when it ended in time. Otherwise false: the work goes
// on alone until it ends by itself (or the process does), so it must own
// everything it touches. False, without running it, when no thread can be
// started.
bool RunBounded(std::function<void()> work, int timeoutMs);

}  // namespace platform
