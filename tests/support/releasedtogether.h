// Children forked at once and let go together, for races that must really
// meet: each child prepares (its own connection, a loaded record), says it
// is ready and waits; once all are ready one write to a pipe lets every one
// of them go. What each child did comes back as a plain struct over a pipe
// of its own.
//
//   std::vector<Outcome> outcomes = qvtest::ReleasedTogether<Outcome>(
//       n, [&](int i, const qvtest::WaitForGo& waitForGo) {
//           Outcome outcome;
//           const bool prepared = ...;
//           if (waitForGo(prepared)) { ... the racing work ... }
//           return outcome;
//       });
//
// waitForGo(prepared) tells the parent the child is ready (a child whose
// preparation failed counts as ready too, so that the others are not held)
// and waits for the go; it is true when the go came and prepared is. The
// body runs in the child only; the child ends with _exit, never returning
// into the test. Outcome must be trivially copyable.
//
// Options: answerWaitMs >= 0 gives each child that long to answer after the
// go, or it is killed; noAnswer is what a child that gave no outcome counts
// as; statuses, when given, gets each child's wait status.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace qvtest {

using WaitForGo = std::function<bool(bool prepared)>;

template <class Outcome>
struct ReleaseOptions {
    int answerWaitMs = -1;  // wait for ever
    Outcome noAnswer{};
    std::vector<int>* statuses = nullptr;
};

template <class Outcome>
std::vector<Outcome> ReleasedTogether(int n, const std::function<Outcome(int, const WaitForGo&)>& body,
                                      const ReleaseOptions<Outcome>& options = {}) {
    static_assert(std::is_trivially_copyable_v<Outcome>, "an outcome goes over a pipe as its bytes");
    int ready[2], go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < n; ++i) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(go[1]);
            close(out[0]);
            const WaitForGo waitForGo = [&ready, &go](bool prepared) {
                char c = prepared ? 'r' : 'x';
                return write(ready[1], &c, 1) == 1 && read(go[0], &c, 1) == 1 && prepared;
            };
            const Outcome outcome = body(i, waitForGo);
            if (write(out[1], &outcome, sizeof outcome) != sizeof outcome) _exit(1);
            _exit(0);
        }
        close(out[1]);
        children.emplace_back(pid, out[0]);
    }
    close(ready[1]);
    close(go[0]);
    // Every child has prepared before any of them goes on.
    for (int i = 0; i < n; ++i) {
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
    }
    const std::string gos(static_cast<size_t>(n), 'g');
    EXPECT_EQ(write(go[1], gos.data(), gos.size()), static_cast<ssize_t>(gos.size()));
    std::vector<Outcome> outcomes;
    for (const auto& child : children) {
        Outcome outcome{};
        bool answered = true;
        if (options.answerWaitMs >= 0) {
            pollfd fd{child.second, POLLIN, 0};
            answered = poll(&fd, 1, options.answerWaitMs) == 1;
        }
        answered = answered && read(child.second, &outcome, sizeof outcome) == sizeof outcome;
        if (!answered) {
            outcome = options.noAnswer;
            if (options.answerWaitMs >= 0) kill(child.first, SIGKILL);
        }
        close(child.second);
        int status = 0;
        waitpid(child.first, &status, 0);
        if (options.statuses) options.statuses->push_back(status);
        outcomes.push_back(outcome);
    }
    close(ready[0]);
    close(go[1]);
    return outcomes;
}

}  // namespace qvtest
