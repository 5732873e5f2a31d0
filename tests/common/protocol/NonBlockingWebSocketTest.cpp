// Tests of driving a WebSocket without waiting on it, over plain TCP and TLS on 127.0.0.1: two
// ends that send large frames to each other from one thread, frames that arrive in pieces, what
// a peer may not send, and a PING answered while a frame of ours is half-way out.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CapturingChannel.h"
#include "NonBlockingWebSocket.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/WebSocket.h"
#include "ThreadTestSupport.h"
#include "TlsWebSocketTestPeer.h"
#include "WebSocketTestPeer.h"
#include "WekWebSocket.h"

using namespace wek;
using Poco::Net::WebSocket;

namespace {

constexpr int kWaitMs = 10000;

// A frame's payload whose bytes depend on its number and position (a shifted or lost range shows).
std::string payloadOf(int number, std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 251 + number * 7) & 0xFF);
    return data;
}

// Waits until one of the sockets can go on (read, or write where `writing`), at most 100 ms.
void waitForEither(WekWebSocket& a, bool aWriting, WekWebSocket& b, bool bWriting) {
    Poco::Net::Socket::SocketList read{*a.getSocket(), *b.getSocket()};
    Poco::Net::Socket::SocketList write;
    if (aWriting) write.push_back(*a.getSocket());
    if (bWriting) write.push_back(*b.getSocket());
    Poco::Net::Socket::SocketList except;
    Poco::Net::Socket::select(read, write, except, Poco::Timespan(0, 100000));
}

// One end of a connection, driven by the test: both sides of the connection, client and server.
struct Ends {
    std::unique_ptr<WekWebSocket> client;
    std::unique_ptr<WekWebSocket> server;
};

class NonBlockingWebSocketTest : public testing::TestWithParam<bool> {
protected:
    NonBlockingWebSocketTest() {
        if (GetParam()) {
            m_tls.reset(new wektest::TlsWebSocketTestPeer);
            m_ends.client.reset(new WekWebSocket(m_tls->connect(), false, false, "client"));
            m_ends.server.reset(new WekWebSocket(new WebSocket(m_tls->server()), false, false, "server"));
        } else {
            m_plain.reset(new wektest::WebSocketTestPeer);
            m_ends.client.reset(new WekWebSocket(m_plain->connect(), false, false, "client"));
            m_ends.server.reset(new WekWebSocket(new WebSocket(m_plain->server()), false, false, "server"));
        }
    }
    ~NonBlockingWebSocketTest() override {
        m_ends.client.reset();
        m_ends.server.reset();
    }

    wektest::ScopedCaptureLogger m_capture{"warning"};
    std::unique_ptr<wektest::WebSocketTestPeer> m_plain;
    std::unique_ptr<wektest::TlsWebSocketTestPeer> m_tls;
    Ends m_ends;
};

// One thread, both ends sending 1 MiB frames to each other at once: with a send that waits for
// the other end to read, the first frame of each would never finish.
TEST_P(NonBlockingWebSocketTest, TwoEndsSendingLargeFramesAtOnceFromOneThreadBothFinish) {
    constexpr int kFrames = 12;
    constexpr std::size_t kSize = 1u << 20;
    NonBlockingWebSocket a(*m_ends.client);
    NonBlockingWebSocket b(*m_ends.server);
    std::vector<char> bufferA(kSize), bufferB(kSize);
    int sentA = 0, sentB = 0, gotA = 0, gotB = 0;
    const long long deadline = wektest::steadyMs() + kWaitMs * 3;
    while ((gotA < kFrames || gotB < kFrames) && wektest::steadyMs() < deadline) {
        // One frame waits at most on each side: the next is queued once it is out.
        if (!a.hasQueued() && sentA < kFrames) {
            const std::string p = payloadOf(sentA++, kSize);
            ASSERT_TRUE(a.queueBinaryFrame(p.data(), static_cast<int>(p.size())));
        }
        if (!b.hasQueued() && sentB < kFrames) {
            const std::string p = payloadOf(100 + sentB++, kSize);
            ASSERT_TRUE(b.queueBinaryFrame(p.data(), static_cast<int>(p.size())));
        }
        a.flush();
        b.flush();
        int n = 0;
        if (a.receive(bufferA.data(), static_cast<int>(bufferA.size()), n) ==
            NonBlockingWebSocket::RECEIVE_FRAME) {
            ASSERT_EQ(std::string(bufferA.data(), static_cast<std::size_t>(n)), payloadOf(100 + gotA, kSize));
            ++gotA;
        }
        if (b.receive(bufferB.data(), static_cast<int>(bufferB.size()), n) ==
            NonBlockingWebSocket::RECEIVE_FRAME) {
            ASSERT_EQ(std::string(bufferB.data(), static_cast<std::size_t>(n)), payloadOf(gotB, kSize));
            ++gotB;
        }
        if (!a.hasBufferedInput() && !b.hasBufferedInput())
            waitForEither(*m_ends.client, a.hasQueued(), *m_ends.server, b.hasQueued());
    }
    EXPECT_EQ(gotA, kFrames);
    EXPECT_EQ(gotB, kFrames);
    EXPECT_FALSE(a.hasQueued());
    EXPECT_FALSE(b.hasQueued());
}

// A PING that arrives while a frame of ours is half-way out is answered after that frame, never
// inside it; the frame reaches the other end whole.
TEST_P(NonBlockingWebSocketTest, PongWaitsBehindAFrameThatIsHalfWayOut) {
    // Larger than every socket buffer on the way: it cannot leave at once.
    constexpr std::size_t kSize = 32u << 20;
    const std::string big = payloadOf(1, kSize);
    NonBlockingWebSocket a(*m_ends.client);
    ASSERT_TRUE(a.queueBinaryFrame(big.data(), static_cast<int>(big.size())));
    ASSERT_TRUE(a.hasQueued());
    m_ends.server->getSocket()->sendFrame("are you there", 13,
                                          WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PING);
    std::vector<std::pair<int, std::string>> seen;
    std::thread reader([&] {
        WebSocket& server = *m_ends.server->getSocket();
        server.setReceiveTimeout(Poco::Timespan(kWaitMs / 1000, 0));
        Poco::Buffer<char> frame(0);
        for (int i = 0; i < 2; ++i) {
            frame.resize(0);
            int flags = 0;
            const int n = server.receiveFrame(frame, flags);
            seen.emplace_back(flags, std::string(frame.begin(), static_cast<std::size_t>(n)));
        }
    });
    std::vector<char> buffer(64);
    int n = 0;
    const long long deadline = wektest::steadyMs() + kWaitMs;
    bool pongQueued = false;
    while ((a.hasQueued() || !pongQueued) && wektest::steadyMs() < deadline) {
        a.flush();
        // The PING arrives while the frame waits; receiving it queues the PONG.
        const NonBlockingWebSocket::ReceiveResult r =
            a.receive(buffer.data(), static_cast<int>(buffer.size()), n);
        EXPECT_TRUE(r == NonBlockingWebSocket::RECEIVE_NOTHING || r == NonBlockingWebSocket::RECEIVE_CONTROL)
            << r;
        if (a.queuedFrames() == 2) pongQueued = true;
        Poco::Net::Socket::SocketList read{*m_ends.client->getSocket()}, write{*m_ends.client->getSocket()},
            except;
        Poco::Net::Socket::select(read, write, except, Poco::Timespan(0, 100000));
    }
    reader.join();
    EXPECT_TRUE(pongQueued);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, WebSocket::FRAME_BINARY);
    EXPECT_TRUE(seen[0].second == big);
    EXPECT_EQ(seen[1].first, WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG);
    EXPECT_EQ(seen[1].second, "are you there");
}

// A burst of PINGs ahead of a data frame: each receive handles one frame, so a caller that bounds
// its work per pass is never held in one call; one PONG waits at most, for the newest PING.
TEST_P(NonBlockingWebSocketTest, EachReceiveHandlesOneFrameOfAPingBurst) {
    constexpr int kPings = 200;
    WebSocket& server = *m_ends.server->getSocket();
    for (int i = 0; i < kPings; ++i) {
        const std::string payload = "ping " + std::to_string(i);
        server.sendFrame(payload.data(), static_cast<int>(payload.size()),
                         WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PING);
    }
    server.sendFrame("data", 4, WebSocket::FRAME_BINARY);
    NonBlockingWebSocket a(*m_ends.client);
    std::vector<char> buffer(64);
    int controls = 0;
    std::size_t mostQueued = 0;
    NonBlockingWebSocket::ReceiveResult r = NonBlockingWebSocket::RECEIVE_NOTHING;
    int n = 0;
    const long long deadline = wektest::steadyMs() + kWaitMs;
    while (r != NonBlockingWebSocket::RECEIVE_FRAME && wektest::steadyMs() < deadline) {
        r = a.receive(buffer.data(), static_cast<int>(buffer.size()), n);
        if (r == NonBlockingWebSocket::RECEIVE_CONTROL) ++controls;
        mostQueued = std::max(mostQueued, a.queuedFrames());
        if (r == NonBlockingWebSocket::RECEIVE_NOTHING && !a.hasBufferedInput())
            m_ends.client->getSocket()->poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ);
    }
    ASSERT_EQ(r, NonBlockingWebSocket::RECEIVE_FRAME);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)), "data");
    EXPECT_EQ(controls, kPings);
    EXPECT_EQ(mostQueued, 1u);
    while (a.hasQueued() && wektest::steadyMs() < deadline) {
        a.flush();
        if (a.hasQueued())
            m_ends.client->getSocket()->poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_WRITE);
    }
    server.setReceiveTimeout(Poco::Timespan(kWaitMs / 1000, 0));
    Poco::Buffer<char> frame(0);
    int flags = 0;
    const int got = server.receiveFrame(frame, flags);
    EXPECT_EQ(flags, WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG);
    EXPECT_EQ(std::string(frame.begin(), static_cast<std::size_t>(std::max(got, 0))),
              "ping " + std::to_string(kPings - 1));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, NonBlockingWebSocketTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });

// Raw bytes from a plain server, as a hostile peer writes them.
class NonBlockingWebSocketPeerTest : public testing::Test {
protected:
    NonBlockingWebSocketPeerTest()
        : m_client(new WekWebSocket(m_peer.connect(), false, false, "client")), m_driven(*m_client) {}

    void peerWrites(const std::string& bytes) {
        ASSERT_EQ(::send(m_peer.server().impl()->sockfd(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Receives until something other than RECEIVE_NOTHING comes, or the time is up.
    NonBlockingWebSocket::ReceiveResult receiveNext(std::vector<char>& buffer, int capacity, int& n) {
        const long long deadline = wektest::steadyMs() + kWaitMs;
        for (;;) {
            const NonBlockingWebSocket::ReceiveResult r = m_driven.receive(buffer.data(), capacity, n);
            if (r != NonBlockingWebSocket::RECEIVE_NOTHING || wektest::steadyMs() > deadline) return r;
            m_client->getSocket()->poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ);
        }
    }

    wektest::ScopedCaptureLogger m_capture{"warning"};
    wektest::WebSocketTestPeer m_peer;
    std::unique_ptr<WekWebSocket> m_client;
    NonBlockingWebSocket m_driven;
};

TEST(NonBlockingWebSocketRefusal, FramesThePeerMayNotSendAreRefused) {
    wektest::ScopedCaptureLogger capture("warning");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"masked frame from the server", std::string("\x82\x83\x01\x02\x03\x04"
                                                     "abc",
                                                     9)},
        {"reserved bit", std::string("\xC2\x01x", 3)},
        {"unknown opcode", std::string("\x83\x01x", 3)},
        {"fragmented PING", std::string("\x09\x01x", 3)},
        {"PING over 125 bytes", std::string("\x89\x7E\x00\x7E", 4) + std::string(126, 'p')},
        {"longer than the capacity", std::string("\x82\x7E\x01\x00", 4) + std::string(256, 'd')},
        {"64-bit length with its top bit", std::string("\x82\x7F\x80\x00\x00\x00\x00\x00\x00\x01", 10)},
    };
    std::vector<char> buffer(128);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wektest::WebSocketTestPeer peer;
        WekWebSocket client(peer.connect(), false, false, "client");
        NonBlockingWebSocket driven(client);
        ASSERT_EQ(::send(peer.server().impl()->sockfd(), c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.bytes.size()));
        int n = 0;
        bool refused = false;
        const long long deadline = wektest::steadyMs() + kWaitMs;
        while (!refused && wektest::steadyMs() < deadline) {
            try {
                EXPECT_EQ(driven.receive(buffer.data(), static_cast<int>(buffer.size()), n),
                          NonBlockingWebSocket::RECEIVE_NOTHING);
            } catch (const Poco::Net::WebSocketException&) {
                refused = true;
            }
            if (!refused) client.getSocket()->poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ);
        }
        EXPECT_TRUE(refused);
    }
}

// A frame whose bytes come one at a time arrives whole; a CLOSE ends the stream.
TEST_F(NonBlockingWebSocketPeerTest, FrameInPiecesArrivesWholeAndCloseEndsTheStream) {
    const std::string frame = std::string("\x82\x7E\x01\x2C", 4) + payloadOf(3, 300);
    std::vector<char> buffer(1024);
    int n = 0;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        peerWrites(frame.substr(i, 1));
        EXPECT_EQ(m_driven.receive(buffer.data(), static_cast<int>(buffer.size()), n),
                  NonBlockingWebSocket::RECEIVE_NOTHING);
    }
    EXPECT_TRUE(m_driven.frameHalfReceived());
    peerWrites(frame.substr(frame.size() - 1));
    ASSERT_EQ(receiveNext(buffer, static_cast<int>(buffer.size()), n), NonBlockingWebSocket::RECEIVE_FRAME);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)), payloadOf(3, 300));
    EXPECT_FALSE(m_driven.frameHalfReceived());
    peerWrites(std::string("\x88\x02\x03\xE8", 4));
    EXPECT_EQ(receiveNext(buffer, static_cast<int>(buffer.size()), n), NonBlockingWebSocket::RECEIVE_CLOSED);
}

}  // namespace
