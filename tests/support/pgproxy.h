// A TCP proxy on 127.0.0.1 in front of the test server, for the tests of a
// server, host or network that stops answering, and of what goes over the
// wire.
//
//   qvtest::ListenLoopback(&port)  a socket listening on a free port of
//                                  127.0.0.1 (the port goes to *port)
//   qvtest::FreezingProxy p(serverPort)
//       Port()                 where the code under test connects instead
//       Freeze()               from now on nothing passes and no connection
//                              is taken, as a proxy or a network that hangs;
//                              the sockets stay open until p is destroyed
//       ClientReads()          how many times data from the client was
//                              passed on: one send of the client is one read
//                              here unless it was very large
//       A connection ends on both sides when either side ends it.
//       FreezeAtReadyAfter(n)  the server's answers pass until the first
//                              ReadyForQuery after the n-th UPDATE result
//                              ("UPDATE ..." command tag); there the proxy
//                              freezes: everything before it has arrived
//       CloseAtReadyAfter(n)   the same, but the proxy closes the client's
//                              side there, as a server or network that breaks
//       FreezeAtAnswer(tag)    the server's answers pass until the first
//                              CommandComplete whose command tag begins
//                              with tag (for example "COMMIT"); that message
//                              and what follows are held back and that
//                              connection freezes (others, and new ones such
//                              as a cancel request, still pass): the server
//                              has done the command, the client never
//                              learns it
//       CloseAtAnswer(tag)     the same, but the proxy closes the client's
//                              side there
//       Triggered()            whether one of these has happened
//
// The server's answers are passed on whole messages at a time. The proxy
// reads the protocol in the clear only: the client must not use SSL (the
// test cluster has none; give PGSSLMODE=disable to a program to be sure).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

int ListenLoopback(std::string* port);

class FreezingProxy {
public:
    explicit FreezingProxy(int serverPort);
    ~FreezingProxy();
    FreezingProxy(const FreezingProxy&) = delete;
    FreezingProxy& operator=(const FreezingProxy&) = delete;

    const std::string& Port() const { return port_; }
    void Freeze() { frozen_ = true; }
    int ClientReads() const { return clientReads_; }
    void FreezeAtReadyAfter(int updates) { Arm(updates, false); }
    void CloseAtReadyAfter(int updates) { Arm(updates, true); }
    void FreezeAtAnswer(const std::string& tag) { ArmAnswer(tag, false); }
    void CloseAtAnswer(const std::string& tag) { ArmAnswer(tag, true); }
    bool Triggered() const { return triggered_; }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        bool started = false;    // the server's first message (not the one-byte SSL answer) seen
        bool frozen = false;     // frozen by FreezeAtAnswer: nothing of it passes
        std::string unparsed;    // the start of a message of the server's not yet whole
    };

    void Arm(int updates, bool close);
    void ArmAnswer(const std::string& tag, bool close);
    // Whether the CommandComplete message at `at` of in is the armed answer.
    bool IsArmedAnswer(const std::string& in, size_t at, uint32_t len);
    void Serve();
    void Accept();
    // Client to server as it comes; server to client whole messages,
    // watched for the trigger. False when the pair has ended.
    bool PassRequests(Pair* p);
    bool PassAnswers(Pair* p);
    static bool WriteAll(int fd, const char* data, size_t n);

    int serverPort_;
    std::string port_;  // before listenFd_, which ListenLoopback fills it with
    int listenFd_ = -1;
    std::vector<Pair> pairs_;  // the proxy thread's own
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> frozen_{false};
    std::atomic<int> clientReads_{0};
    std::atomic<int> armedAfter_{-1};  // -1: no trigger
    std::atomic<bool> closeOnTrigger_{false};
    std::atomic<bool> triggered_{false};
    std::mutex tagMutex_;
    std::string armedTag_;  // "": no trigger at an answer
    int updatesSeen_ = 0;  // the proxy thread's own
};

}  // namespace qvtest
