#include "support/pgproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace qvtest {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// A message of the server: its type byte and a length of four bytes that
// counts itself and the body.
const size_t kHeaderSize = 5;

}  // namespace

int ListenLoopback(std::string* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel pick a free port; getsockname reads back which one.
    sockaddr_in a = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = std::to_string(ntohs(a.sin_port));
    listen(fd, 8);
    return fd;
}

FreezingProxy::FreezingProxy(int serverPort) : serverPort_(serverPort), listenFd_(ListenLoopback(&port_)) {
    // Started in the body, since the flags Serve reads are declared after thread_ and would not
    // exist yet in the initialiser list.
    thread_ = std::thread([this] { Serve(); });
}

FreezingProxy::~FreezingProxy() {
    stop_ = true;
    thread_.join();
    for (const Pair& p : pairs_) {
        if (p.client >= 0) close(p.client);
        if (p.server >= 0) close(p.server);
    }
    close(listenFd_);
}

void FreezingProxy::Arm(int updates, bool close) {
    // Stored before the trigger, so the thread cannot fire on it with the old mode. Updates count
    // from the proxy's start, not from this call: after 3 of them, Arm(3) fires at the next
    // ReadyForQuery.
    closeOnTrigger_ = close;
    armedAfter_ = updates;
}

void FreezingProxy::ArmAnswer(const std::string& tag, bool close) {
    closeOnTrigger_ = close;
    std::lock_guard<std::mutex> lock(tagMutex_);
    armedTag_ = tag;
}

bool FreezingProxy::IsArmedAnswer(const std::string& in, size_t at, uint32_t len) {
    if (in[at] != 'C') return false;
    std::lock_guard<std::mutex> lock(tagMutex_);
    // len counts its own 4 bytes, so the tag "COMMIT" needs at least 10.
    if (armedTag_.empty() || len < 4 + armedTag_.size()) return false;
    if (in.compare(at + kHeaderSize, armedTag_.size(), armedTag_) != 0) return false;
    armedTag_.clear();
    return true;
}

void FreezingProxy::Serve() {
    while (!stop_) {
        if (frozen_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
        for (const Pair& p : pairs_) {
            // A frozen pair is not read: its sockets stay open, its data waits.
            fds.push_back({p.frozen ? -1 : p.client, POLLIN, 0});
            fds.push_back({p.frozen ? -1 : p.server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 20) <= 0) continue;
        if (frozen_) continue;
        if (fds[0].revents & POLLIN) Accept();
        for (size_t i = 1; i < fds.size() && !frozen_; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // fds[0] is the listener, so pair k sits at 2k+1 (client) and 2k+2 (server): 3 and 4
            // both give pair 1. Ended pairs stay in pairs_ with -1, which poll ignores, to keep
            // this mapping.
            Pair& p = pairs_[(i - 1) / 2];
            // The client's turn just before may have ended the pair, which leaves its server event
            // stale.
            if (p.client < 0) continue;
            bool open = (i % 2) == 1 ? PassRequests(&p) : PassAnswers(&p);
            if (!open) {
                // Either side gone: so is the other.
                close(p.client);
                close(p.server);
                p.client = p.server = -1;
            }
        }
    }
}

void FreezingProxy::Accept() {
    int c = accept(listenFd_, nullptr, nullptr);
    if (c < 0) return;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(serverPort_);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(c);
        close(s);
        return;
    }
    Pair p;
    p.client = c;
    p.server = s;
    pairs_.push_back(p);
}

bool FreezingProxy::WriteAll(int fd, const char* data, size_t n) {
    for (size_t off = 0; off < n;) {
        ssize_t w = write(fd, data + off, n - off);
        if (w <= 0) return false;
        off += static_cast<size_t>(w);
    }
    return true;
}

bool FreezingProxy::PassRequests(Pair* p) {
    char buf[16384];
    ssize_t n = read(p->client, buf, sizeof buf);
    if (n <= 0) return false;
    ++clientReads_;
    return WriteAll(p->server, buf, static_cast<size_t>(n));
}

bool FreezingProxy::PassAnswers(Pair* p) {
    char buf[16384];
    ssize_t n = read(p->server, buf, sizeof buf);
    if (n <= 0) return false;
    std::string& in = p->unparsed;
    in.append(buf, static_cast<size_t>(n));
    size_t whole = 0;  // bytes of in that are whole messages, passed on below
    while (whole < in.size()) {
        // The one-byte answer to the client's SSL or GSS request comes first.
        if (!p->started && in[whole] == 'N') {
            // Once a whole message has been seen, 'N' is the type byte of a NoticeResponse and has
            // a length like the others.
            ++whole;
            continue;
        }
        if (in.size() - whole < kHeaderSize) break;
        uint32_t len = 0;
        memcpy(&len, in.data() + whole + 1, sizeof len);
        len = ntohl(len);
        // len leaves out the type byte: "UPDATE 1" with its closing zero has len 13 and takes 14
        // bytes. An incomplete message waits in unparsed for the next read.
        if (in.size() - whole < 1 + static_cast<size_t>(len)) break;
        p->started = true;
        char type = in[whole];
        if (type == 'C' && in.compare(whole + kHeaderSize, 7, "UPDATE ") == 0) ++updatesSeen_;
        int armed = armedAfter_;
        bool atAnswer = IsArmedAnswer(in, whole, len);
        if (atAnswer || (type == 'Z' && armed >= 0 && updatesSeen_ >= armed)) {
            // What came before the trigger still goes to the client; the triggering message and
            // the rest of the buffer are discarded.
            WriteAll(p->client, in.data(), whole);
            in.clear();
            triggered_ = true;
            if (!atAnswer) armedAfter_ = -1;
            // Closed, both sides end: the server sees its client go.
            if (closeOnTrigger_) return false;
            if (atAnswer) {
                p->frozen = true;
            } else {
                frozen_ = true;
            }
            return true;
        }
        whole += 1 + static_cast<size_t>(len);
    }
    bool written = WriteAll(p->client, in.data(), whole);
    in.erase(0, whole);
    return written;
}

}  // namespace qvtest
