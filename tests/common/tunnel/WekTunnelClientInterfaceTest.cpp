// Tests of the client tunnel and its listener against a WebSocket peer driven packet by packet.

#include <gtest/gtest.h>

#include "Poco/Net/NetException.h"

#include <memory>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "Poco/Net/ServerSocket.h"
#include "ThreadTestSupport.h"
#include "TunnelTestSupport.h"
#include "WekTunnelClientInterface.h"
#include "WekWebSocket.h"

using namespace wek;
using wektest::Packet;
using wektest::RawPeer;

namespace {

class ClientTunnelTest : public testing::Test {
protected:
    // A client tunnel "c1" on `port`; the port is free unless the test holds it.
    WekTunnelClientInterface* make(int port, const std::string& threadName = "c1") {
        return new WekTunnelClientInterface("client", threadName, port,
                                            new WekWebSocket(m_peer.connect(), false, false, "tunnel"));
    }
    bool logged(const std::string& part) { return m_capture.channel().contains(part); }

    wektest::ScopedCaptureLogger m_capture{"debug"};
    wektest::WebSocketTestPeer m_peer;
    RawPeer m_raw{m_peer};
};

TEST_F(ClientTunnelTest, AcceptedConnectionsGetConsecutiveIdsEachAnnouncedBeforeItsData) {
    const int port = wektest::freePort();
    std::unique_ptr<WekTunnelClientInterface> tunnel(make(port));
    ASSERT_TRUE(tunnel->isConnected());
    const std::uint32_t first = WekTunnelClientListener::peekNextConnectionId();
    // Three clients at once, each writing at once: no connection is refused for a tunnel that
    // has not come up yet, and every open precedes the data of its connection.
    std::vector<Poco::Net::StreamSocket> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(wektest::connectLocal(port));
        wektest::sendAll(clients.back(), std::string(1, static_cast<char>('a' + i)));
    }
    std::vector<std::uint32_t> opened;
    std::string seen;
    while (seen.size() < 3) {
        const Packet p = m_raw.receive();
        if (p.kind == TUNNEL_OPEN) opened.push_back(p.id);
        if (p.kind == TUNNEL_DATA) {
            EXPECT_NE(std::find(opened.begin(), opened.end(), p.id), opened.end())
                << "data before open " << p.id;
            EXPECT_EQ(p.payload, std::string(1, static_cast<char>('a' + (p.id - first)))) << p.id;
            seen += p.payload;
        }
    }
    EXPECT_EQ(opened, (std::vector<std::uint32_t>{first, first + 1, first + 2}));
    // Data from the peer reaches the right client; a client that closes is announced.
    m_raw.sendPacket(TUNNEL_DATA, first + 1, "to-b");
    EXPECT_EQ(wektest::receiveExactly(clients[1], 4), "to-b");
    clients[2].close();
    Packet close = m_raw.receive();
    EXPECT_EQ(close.kind, TUNNEL_CLOSE);
    EXPECT_EQ(close.id, first + 2);
    // A second tunnel continues the same counter.
    std::unique_ptr<WekTunnelClientInterface> second(make(wektest::freePort(), "c2"));
    Poco::Net::StreamSocket other = wektest::connectLocal(second->getLocalPort());
    ASSERT_TRUE(wektest::eventually(wektest::kAnswerMs, [&] {
        return logged("c2 (Listen): New client connected, id " + std::to_string(first + 3));
    }));
}

TEST_F(ClientTunnelTest, PeerOpenIsAnsweredWithClose) {
    std::unique_ptr<WekTunnelClientInterface> tunnel(make(wektest::freePort()));
    m_raw.sendPacket(TUNNEL_OPEN, 4242);
    const Packet answer = m_raw.receive();
    EXPECT_EQ(answer.kind, TUNNEL_CLOSE);
    EXPECT_EQ(answer.id, 4242u);
    EXPECT_FALSE(logged("New client connected"));
}

TEST_F(ClientTunnelTest, BlockedPortStartsNoThreadAndClosesTheWebSocket) {
    // Held by a plain listener without port reuse, and by another client tunnel.
    Poco::Net::ServerSocket holder(Poco::Net::SocketAddress(wektest::kLoopback, 0), 4);
    std::unique_ptr<WekTunnelClientInterface> owner(make(wektest::freePort(), "owner"));
    ASSERT_TRUE(owner->isConnected());
    for (int port : {static_cast<int>(holder.address().port()), owner->getLocalPort(), 65536, 0}) {
        m_capture.channel().clear();
        std::unique_ptr<WekTunnelClientInterface> tunnel(make(port));
        EXPECT_FALSE(tunnel->isConnected()) << port;
        EXPECT_FALSE(tunnel->isStarted()) << port;
        EXPECT_EQ(tunnel->getState(), THREAD_STOPPING) << port;
        EXPECT_TRUE(logged("c1 (Listen): Bind of socket failed '")) << port;
        EXPECT_TRUE(logged("c1: Couldn't start listener thread, port blocked ?")) << port;
        std::string payload;
        int flags = 0;
        m_peer.receive(payload, flags, wektest::kAnswerMs);
        EXPECT_EQ(flags & Poco::Net::WebSocket::FRAME_OP_BITMASK, Poco::Net::WebSocket::FRAME_OP_CLOSE)
            << port;
        wektest::runWithin(wektest::kAnswerMs, [&] { tunnel.reset(); });
    }
}

TEST_F(ClientTunnelTest, DeletionWhileTheListenerWaitsReturns) {
    std::unique_ptr<WekTunnelClientInterface> tunnel(make(wektest::freePort()));
    Poco::Net::StreamSocket client = wektest::connectLocal(tunnel->getLocalPort());
    ASSERT_EQ(m_raw.receive().kind, TUNNEL_OPEN);
    wektest::runWithin(wektest::kAnswerMs, [&] { tunnel.reset(); });
    EXPECT_TRUE(logged("Shutting down tunnel listener at port "));
    EXPECT_TRUE(logged("c1: Shutdown done"));
    // The accepted connection was cut by the deletion: a reset, not a clean end.
    char byte;
    EXPECT_THROW(client.receiveBytes(&byte, 1), Poco::Net::ConnectionResetException);
}

}  // namespace
