// SocketRaceCanary.cpp
//
// A deliberate data race, for the ThreadSanitizer build only: one of the project's threads sends a
// frame through a WekWebSocket while another closes the same socket with no synchronisation
// between them (WekWebSocket::close takes no lock against a send). ThreadSanitizer must report it
// with tests/tsan.supp in force: a suppression broad enough to hide this (every close of a Poco
// socket, the whole Poco library) would hide real races of the client as well. The ctest test of
// label "tsan-canary" (expect-report.sh) checks that the report comes and names both project
// frames. Not part of the test run.
//
// The close waits for the send through a relaxed atomic only, which ThreadSanitizer does not count
// as synchronisation: the send always comes before the close, and the race is reported on every
// run. The sender then blocks in a read of a pipe that the closer writes after its close (no
// spinning: the sender's recent history, which the report shows as the send's stack, stays
// short). Exit status 0 when no report ended the program (the canary failed).

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "WebSocketTestPeer.h"
#include "WekThread.h"
#include "WekWebSocket.h"

namespace {

std::atomic<bool> g_sent{false};
// The closer's signal to the sender that it may end: written after the close.
int g_closedPipe[2];

class Sender : public wek::WekThread {
public:
    explicit Sender(wek::WekWebSocket& socket) : WekThread(false), m_socket(socket) {}
    ~Sender() override { stopAndJoinThread(-1, false); }
    void work() override {
        m_socket.sendFrame("canary", 6);
        g_sent.store(true, std::memory_order_relaxed);
        // Stays in its body until the close: no lock or join of the thread's end orders the two.
        char byte;
        if (::read(g_closedPipe[0], &byte, 1) != 1) std::perror("read");
    }

private:
    wek::WekWebSocket& m_socket;
};

class Closer : public wek::WekThread {
public:
    explicit Closer(wek::WekWebSocket& socket) : WekThread(false), m_socket(socket) {}
    ~Closer() override { stopAndJoinThread(-1, false); }
    void work() override {
        while (!g_sent.load(std::memory_order_relaxed)) std::this_thread::yield();
        m_socket.close(true);
        if (::write(g_closedPipe[1], "c", 1) != 1) std::perror("write");
    }

private:
    wek::WekWebSocket& m_socket;
};

}  // namespace

int main() {
    if (::pipe(g_closedPipe) != 0) {
        std::perror("pipe");
        return 2;
    }
    wektest::WebSocketTestPeer peer;
    wek::WekWebSocket socket(peer.connect(), false, false, "canary");
    {
        Closer closer(socket);
        Sender sender(socket);
        closer.startThread(0);
        sender.startThread(0);
    }
    std::puts("no ThreadSanitizer report");
    return 0;
}
