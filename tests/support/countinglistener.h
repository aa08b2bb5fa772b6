// A TCP listener on 127.0.0.1 that takes every connection made to it, closes
// it at once and counts it: a place where a program that was not pointed at
// it must never connect (a default port, a port named by the environment).
// A client that does connect fails at once (the server closed the
// connection) instead of waiting for an answer.
//
//   qvtest::CountingListener l;        a free port of the system's choice
//   qvtest::CountingListener l(5432);  that port; Listening() is false when
//                                      it is taken
//   l.Port()   where it listens (0 when not listening)
//   l.Count()  connections made to it so far, those not yet taken included
#pragma once
#include <atomic>
#include <thread>

namespace qvtest {

class CountingListener {
public:
    explicit CountingListener(int port = 0);
    ~CountingListener();
    CountingListener(const CountingListener&) = delete;
    CountingListener& operator=(const CountingListener&) = delete;

    bool Listening() const { return fd_ >= 0; }
    int Port() const { return port_; }
    int Count();

private:
    void Serve();
    void TakeWaiting();  // accepts, closes and counts what is queued

    int fd_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::atomic<int> count_{0};
    std::thread thread_;
};

}  // namespace qvtest
