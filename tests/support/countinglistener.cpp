#include "support/countinglistener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace qvtest {

CountingListener::CountingListener(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
        close(fd);
        return;
    }
    fd_ = fd;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

CountingListener::~CountingListener() {
    if (fd_ < 0) return;
    char byte = 0;
    if (write(stop_[1], &byte, 1) != 1) {
        // The thread would never learn to stop; the process ends with it.
        thread_.detach();
    } else {
        thread_.join();
    }
    close(stop_[0]);
    close(stop_[1]);
    close(fd_);
}

int CountingListener::Count() {
    if (fd_ < 0) return 0;
    // A connection the kernel has completed but the thread has not taken yet
    // counts too: a client that gave up waiting has still connected.
    TakeWaiting();
    return count_.load();
}

void CountingListener::TakeWaiting() {
    for (int c; (c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        close(c);
        ++count_;
    }
}

void CountingListener::Serve() {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (fds[0].revents) TakeWaiting();
    }
}

}  // namespace qvtest
