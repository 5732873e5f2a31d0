// The gate in front of the js-bridge's request handling, with a request handler of the test's
// own, over real connections on 127.0.0.1: a local process that opens many connections right
// behind the page's, or while the workers are busy, never costs a request whose head is here.

#include "JsBridgeGate.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "Poco/Event.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerResponse.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Timespan.h"
#include "ThreadTestSupport.h"

using wek::JsBridgeGate;
using wektest::eventually;

namespace {

// Bound of every wait of these tests ("never happens").
constexpr int kWaitMs = 20000;
// Room in the listening queue for every connection a case opens before the gate runs.
constexpr int kBacklog = 256;

// What the handler shares with the test.
struct Served {
    std::atomic<int> holding{0};
    Poco::Event release{false};  // stays set once set
};

// Answers 200 with "served"; a request for /hold first waits for the release.
class AnsweringHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit AnsweringHandler(Served& served) : m_served(served) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override {
        if (request.getURI() == "/hold") {
            ++m_served.holding;
            m_served.release.wait();
        }
        response.setContentLength(6);
        response.send() << "served";
    }

private:
    Served& m_served;
};

class AnsweringFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit AnsweringFactory(Served& served) : m_served(served) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new AnsweringHandler(m_served);
    }

private:
    Served& m_served;
};

std::string head(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
}

// A connection of the test to the gate's socket, with what it sent at once.
class Peer {
public:
    Peer(const Poco::Net::SocketAddress& address, const std::string& text) : m_socket(address) {
        if (!text.empty()) m_socket.sendBytes(text.data(), static_cast<int>(text.size()));
    }

    // The answer's first bytes, up to the end of the body "served"; what came before the gate
    // closed the connection otherwise.
    std::string answer() {
        m_socket.setReceiveTimeout(Poco::Timespan(static_cast<long>(kWaitMs) * 1000));
        std::string data;
        char buffer[512];
        try {
            while (data.find("served") == std::string::npos) {
                const int n = m_socket.receiveBytes(buffer, sizeof buffer);
                if (n <= 0) break;
                data.append(buffer, static_cast<std::size_t>(n));
            }
        } catch (const Poco::Exception&) {
        }
        return data;
    }

    // Whether the gate has closed the connection (without an answer), now.
    bool closedNow() {
        pollfd fd{m_socket.impl()->sockfd(), POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0) return false;
        char byte;
        const ssize_t n = ::recv(fd.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    Poco::Net::StreamSocket m_socket;
};

// A gate on a listening socket of its own, with the answering handler; not started.
struct GateBench {
    GateBench()
        : listening(Poco::Net::SocketAddress("127.0.0.1", 0), kBacklog),
          params(new Poco::Net::HTTPServerParams) {
        params->setKeepAlive(false);
        gate.reset(new JsBridgeGate(listening, new AnsweringFactory(served), params));
    }
    ~GateBench() {
        served.release.set();
        gate->stop();
    }

    std::unique_ptr<Peer> connect(const std::string& text) {
        return std::unique_ptr<Peer>(new Peer(listening.address(), text));
    }

    Served served;
    Poco::Net::ServerSocket listening;
    Poco::Net::HTTPServerParams::Ptr params;
    std::unique_ptr<JsBridgeGate> gate;
};

TEST(JsBridgeGateTest, AWholeHeadIsNeverClosedToMakeRoom) {
    struct Case {
        const char* name;
        bool workersHeld;  // every worker busy with a request that waits for the release
        int heads;         // requests whose whole head is there (the page's among them)
        int others;        // connections of a local process, opened behind them
        const char* sent;  // what each of those sent
        // When the workers are held: the gate has looked at every connection once this many of
        // the others are closed and this many connections wait.
        int othersClosed;
        std::size_t waiting;
    };
    const int perPeer = static_cast<int>(JsBridgeGate::kMaxPendingPerPeer);
    const int places = static_cast<int>(JsBridgeGate::kMaxPending);
    const int others = perPeer + 8;
    const Case cases[] = {
        // All accepted in one round, the page's first.
        {"silent ones right behind the page", false, 1, others, "", 0, 0},
        {"parts of heads right behind the page", false, 1, others, "GET /x HTTP/1.1\r\n", 0, 0},
        // Heads that wait for a worker while a flood comes in.
        {"silent flood while the workers are busy", true, 10, 3 * perPeer, "", 3 * perPeer - (perPeer - 10),
         static_cast<std::size_t>(perPeer)},
        // More whole heads than places: the rest stay in the listening queue.
        {"more heads than places while the workers are busy", true, places + 6, 0, "", 0,
         static_cast<std::size_t>(places)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GateBench bench;
        // Everything is queued before the gate runs, so that its first rounds take it all at once.
        std::vector<std::unique_ptr<Peer>> held;
        if (c.workersHeld)
            for (int i = 0; i < JsBridgeGate::kWorkers; ++i) held.push_back(bench.connect(head("/hold")));
        std::vector<std::unique_ptr<Peer>> heads;
        for (int i = 0; i < c.heads; ++i) heads.push_back(bench.connect(head("/page")));
        std::vector<std::unique_ptr<Peer>> flood;
        for (int i = 0; i < c.others; ++i) flood.push_back(bench.connect(c.sent));
        bench.gate->start();

        if (c.workersHeld) {
            ASSERT_TRUE(eventually(kWaitMs,
                                   [&] {
                                       int closed = 0;
                                       for (auto& other : flood) closed += other->closedNow() ? 1 : 0;
                                       return bench.served.holding.load() == JsBridgeGate::kWorkers &&
                                              closed >= c.othersClosed &&
                                              bench.gate->pendingConnections() == c.waiting;
                                   }))
                << bench.gate->pendingConnections() << " waiting";
            bench.served.release.set();
        }
        for (auto& request : held) EXPECT_EQ(request->answer().rfind("HTTP/1.1 200", 0), 0u);
        int answered = 0;
        for (auto& request : heads) answered += request->answer().rfind("HTTP/1.1 200", 0) == 0 ? 1 : 0;
        EXPECT_EQ(answered, c.heads);
        // The others are bounded all the same.
        EXPECT_LE(bench.gate->pendingConnections(), JsBridgeGate::kMaxPending);
    }
}

}  // namespace
