/*
 * Checks two waits with a time limit: one for a socket to become ready, one for a piece of work to
 * finish. Each is tried both with an early end and with the limit running out. Elapsed time is
 * measured on the steady clock, with wide margins so that a slow machine doesn't fail the tests.
 */
#include "platform/pwait.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Two connected stream sockets.
class SocketPair {
public:
    SocketPair() { EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fd_)); }
    ~SocketPair() {
        for (int fd : fd_) {
            if (fd >= 0) close(fd);
        }
    }
    int Near() const { return fd_[0]; }
    void Send() { ASSERT_EQ(1, write(fd_[1], "x", 1)); }
    void CloseFar() {
        close(fd_[1]);
        // Marks the descriptor as closed, so the destructor doesn't close the same number again
        // after it may have been reused.
        fd_[1] = -1;
    }

private:
    int fd_[2] = {-1, -1};
};

TEST(PWait, SocketWaitEndsWhenReadyAndTimesOutOtherwise) {
    SocketPair s;
    EXPECT_EQ(1, platform::WaitSocket(s.Near(), false, true, 1000)) << "room to write";
    auto t0 = Clock::now();
    EXPECT_EQ(0, platform::WaitSocket(s.Near(), true, false, 100)) << "nothing to read";
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(90));
    s.Send();
    EXPECT_EQ(1, platform::WaitSocket(s.Near(), true, false, 1000));
    EXPECT_EQ(-EINVAL, platform::WaitSocket(-1, true, false, 0));
}

TEST(PWait, ClosedPeerEndsTheWait) {
    SocketPair s;
    s.CloseFar();
    auto t0 = Clock::now();
    // End of stream counts as readable, so the wait returns 1 although no byte was sent.
    EXPECT_EQ(1, platform::WaitSocket(s.Near(), true, false, 5000));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(4));
}

TEST(PWait, BoundedWorkThatEndsInTimeIsWaitedFor) {
    int ran = 0;
    // Capturing a local by reference suits only work that ends before this test returns; the
    // blocking test below shares its state instead.
    EXPECT_TRUE(platform::RunBounded([&ran] { ran = 1; }, 5000));
    EXPECT_EQ(1, ran);
}

TEST(PWait, BoundedWorkThatBlocksGoesOnAlone) {
    // The work waits for a release that comes only after RunBounded gave up.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        bool finished = false;
    };
    // The work can outlive the RunBounded call, so the lambda holds its own shared_ptr and the
    // gate lives until the last user drops it.
    auto gate = std::make_shared<Gate>();
    auto t0 = Clock::now();
    EXPECT_FALSE(platform::RunBounded(
        [gate] {
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->cv.wait(lock, [&] { return gate->open; });
            gate->finished = true;
            gate->cv.notify_all();
        },
        100));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(4));
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->open = true;
    gate->cv.notify_all();
    // wait_for gives up the mutex while it waits; the work needs it to wake, see open and set
    // finished.
    EXPECT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->finished; }))
        << "the work runs to its end";
}

}  // namespace
