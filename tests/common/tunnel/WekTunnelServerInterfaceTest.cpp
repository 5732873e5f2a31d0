// Tests of the server tunnel against a WebSocket peer driven packet by packet and a real local
// service on 127.0.0.1.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CapturingChannel.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/SocketAddress.h"
#include "ThreadTestSupport.h"
#include "TunnelLocalEndGuard.h"
#include "TunnelTestSupport.h"
#include "WekTunnelServerInterface.h"
#include "WekWebSocket.h"

using namespace wek;
using wektest::Packet;
using wektest::RawPeer;

namespace {

const char* const kTunnelId = "t1";

class ServerTunnelTest : public testing::Test {
protected:
    void start(int port, const TunnelTimeLimits& limits = TunnelTimeLimits()) {
        m_tunnel.reset(new WekTunnelServerInterface(
            "client", kTunnelId, port, new WekWebSocket(m_peer.connect(), false, false, "tunnel"), nullptr,
            limits));
    }
    void SetUp() override { start(m_service.port()); }

    bool collapsed() const { return (m_tunnel->getState() & THREAD_MASK_STOP_OR_DONE) != 0; }
    bool workReturned() const { return (m_tunnel->getState() & (THREAD_WORK_DONE | THREAD_JOINED)) != 0; }

    // Opens connection `id` to the service in mode `mode` (one of ModeService's letters).
    void open(std::uint32_t id, char mode) {
        m_raw.sendPacket(TUNNEL_OPEN, id);
        m_raw.sendPacket(TUNNEL_DATA, id, std::string(1, mode));
    }

    // The lines logged by the tunnel's thread name, in order.
    std::vector<std::string> tunnelLines() {
        std::vector<std::string> lines;
        for (const auto& line : m_capture.channel().lines())
            if (line.text.rfind(std::string(kTunnelId) + ":", 0) == 0) lines.push_back(line.text);
        return lines;
    }
    bool logged(const std::string& part) { return m_capture.channel().contains(part); }

    wektest::ScopedCaptureLogger m_capture{"debug"};
    wektest::ModeService m_service;
    wektest::WebSocketTestPeer m_peer;
    RawPeer m_raw{m_peer};
    std::unique_ptr<WekTunnelServerInterface> m_tunnel;
};

TEST_F(ServerTunnelTest, BytesInEqualBytesOutAndNoPayloadReachesTheLog) {
    open(5, 'e');
    const std::string secret = "SECRET-PAYLOAD-never-logged";
    struct Case {
        std::string name;
        std::string data;
    };
    std::string mib(kTunnelMaxPayload, '\0');
    for (std::size_t i = 0; i < mib.size(); ++i) mib[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    mib.back() = '\x5A';  // the last byte must survive the wrapper's terminator
    const Case cases[] = {{"1 byte", "x"}, {"secret", secret}, {"largest packet", mib}};
    for (const Case& c : cases) {
        m_raw.sendPacket(TUNNEL_DATA, 5, c.data);
        EXPECT_EQ(m_raw.receiveData(5, c.data.size()), c.data) << c.name;
    }
    EXPECT_FALSE(collapsed());
    m_raw.sendPacket(TUNNEL_CLOSE, 5);
    ASSERT_TRUE(
        wektest::eventually(wektest::kAnswerMs, [&] { return logged("t1-con-5: Packet/Bytes sent"); }));
    // 1 mode byte + the three payloads arrived in 4 packets; the echo went back in at least 3.
    const std::uint64_t total = 1 + 1 + secret.size() + mib.size();
    EXPECT_TRUE(logged("t1-con-5: Packet/Bytes received 4/" + std::to_string(total)));
    EXPECT_TRUE(logged("/" + std::to_string(total - 1)));
    EXPECT_TRUE(wektest::eventually(wektest::kAnswerMs, [&] { return m_service.finished() == 1; }));
    for (const auto& line : m_capture.channel().lines())
        EXPECT_EQ(line.text.find("SECRET"), std::string::npos) << line.text;
}

TEST_F(ServerTunnelTest, IgnoredFramesLeaveTheTunnelRunning) {
    open(7, 'e');
    for (int length = 1; length < kTunnelHeaderSize; ++length) m_raw.sendRaw(std::string(length, '\x01'));
    m_raw.sendPacket(3, 7, "zzz");
    m_raw.sendPacket(-1, 7, "zzz");
    m_raw.sendRaw("");
    m_peer.send("ping", Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_PING);
    m_raw.sendPacket(TUNNEL_DATA, 7);  // an empty data packet: counted, nothing written
    m_raw.sendPacket(TUNNEL_DATA, 99, "no such connection");
    m_raw.sendPacket(TUNNEL_DATA, 7, "after");
    std::vector<Packet> others;
    EXPECT_EQ(m_raw.receiveData(7, 5, &others), "after");
    EXPECT_FALSE(collapsed());
    for (const Packet& p : others) EXPECT_NE(p.kind, TUNNEL_CLOSE);  // the PING's PONG may be among them
    m_raw.sendPacket(TUNNEL_CLOSE, 7);
    ASSERT_TRUE(
        wektest::eventually(wektest::kAnswerMs, [&] { return logged("t1-con-7: Packet/Bytes sent"); }));
    EXPECT_TRUE(logged("t1-con-7: Packet/Bytes received 3/6"));
}

TEST_F(ServerTunnelTest, OpenToAPortWithoutListenerIsAnsweredWithClose) {
    m_tunnel.reset();
    start(wektest::freePort());
    m_raw.sendPacket(TUNNEL_OPEN, 11);
    const Packet answer = m_raw.receive();
    EXPECT_EQ(answer.kind, TUNNEL_CLOSE);
    EXPECT_EQ(answer.id, 11u);
    EXPECT_EQ(answer.frameLength, kTunnelHeaderSize);
    EXPECT_TRUE(logged("t1: Can't connect locally to server (127.0.0.1:"));
    EXPECT_FALSE(logged("t1: Connected 11"));
    EXPECT_FALSE(collapsed());
}

// A guard that refuses the local end at one of its two questions.
class RefusingGuard : public TunnelLocalEndGuard {
public:
    explicit RefusingGuard(bool beforeConnecting) : m_beforeConnecting(beforeConnecting) {}
    bool mayConnect(int) override { return !m_beforeConnecting; }
    bool mayUse(const Poco::Net::StreamSocket&, int) override { return false; }

private:
    bool m_beforeConnecting;
};

// A local end the tunnel's guard refuses gets no byte of the peer's connection (before the
// connect: no connection at all), the peer gets CLOSE, and the tunnel carries on.
TEST_F(ServerTunnelTest, LocalEndsTheGuardRefusesAreAnsweredWithCloseAndGetNothing) {
    const struct {
        const char* name;
        bool beforeConnecting;
        int connections;  // what the local service sees
    } cases[] = {{"before connecting", true, 0}, {"after connecting", false, 1}};
    std::uint32_t id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_tunnel.reset();
        const int accepted = m_service.accepted();
        m_tunnel.reset(new WekTunnelServerInterface(
            "client", kTunnelId, m_service.port(), new WekWebSocket(m_peer.connect(), false, false, "tunnel"),
            std::make_shared<RefusingGuard>(c.beforeConnecting)));
        open(++id, 's');  // a sink: what reaches it is kept
        m_raw.sendPacket(TUNNEL_DATA, id, "not for them");
        const Packet answer = m_raw.receive();
        EXPECT_EQ(answer.kind, TUNNEL_CLOSE);
        EXPECT_EQ(answer.id, id);
        EXPECT_TRUE(logged("t1: Local end 127.0.0.1:" + std::to_string(m_service.port()) +
                           " refused, answering open request " + std::to_string(id) + " with close"));
        EXPECT_FALSE(logged("t1: Connected " + std::to_string(id)));
        // A refused connection ends before its first byte: the service takes nothing from it.
        EXPECT_TRUE(wektest::eventually(wektest::kAnswerMs, [&] {
            return m_service.accepted() == accepted + c.connections &&
                   m_service.finished() == accepted + c.connections;
        }));
        EXPECT_TRUE(m_service.sunk().empty());
        EXPECT_FALSE(collapsed());
    }
}

// A peer that opens without end gets kMaxLocalConnections local connections; every further OPEN
// is answered with CLOSE for its id (one warning line for the run of them), and a connection
// that ends makes room for the next.
TEST_F(ServerTunnelTest, OpensBeyondTheBoundAreAnsweredWithClose) {
    // Accepted by the kernel's backlog, never read: each connect succeeds at once.
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0),
                                   static_cast<int>(2 * WekTunnelInterface::kMaxLocalConnections));
    m_tunnel.reset();
    start(silent.address().port());
    const std::uint32_t bound = WekTunnelInterface::kMaxLocalConnections;
    constexpr std::uint32_t kExtra = 3;
    for (std::uint32_t id = 1; id <= bound + kExtra; ++id) m_raw.sendPacket(TUNNEL_OPEN, id);
    for (std::uint32_t id = bound + 1; id <= bound + kExtra; ++id) {
        const Packet answer = m_raw.receive();
        EXPECT_EQ(answer.kind, TUNNEL_CLOSE);
        EXPECT_EQ(answer.id, id);
    }
    EXPECT_TRUE(logged("t1: Connected " + std::to_string(bound) + " to local socket"));
    EXPECT_FALSE(logged("t1: Connected " + std::to_string(bound + 1) + " "));
    EXPECT_TRUE(logged("t1: Refusing open request " + std::to_string(bound + kExtra) +
                       ", too many local connections"));
    int warnings = 0;
    for (const std::string& line : tunnelLines())
        if (line.find("local connections open, refusing further open requests") != std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1);

    // One closed by the peer: the next OPEN is connected, the one after it refused again.
    m_raw.sendPacket(TUNNEL_CLOSE, 1);
    m_raw.sendPacket(TUNNEL_OPEN, 1000);
    m_raw.sendPacket(TUNNEL_OPEN, 1001);
    const Packet answer = m_raw.receive();
    EXPECT_EQ(answer.kind, TUNNEL_CLOSE);
    EXPECT_EQ(answer.id, 1001u);
    EXPECT_TRUE(logged("t1: Connected 1000 to local socket"));
    EXPECT_FALSE(collapsed());
}

TEST_F(ServerTunnelTest, LocalEndThatClosesGivesExactlyOneClose) {
    open(3, 'q');
    EXPECT_EQ(m_raw.receiveData(3, 3), "bye");
    Packet close = m_raw.receive();
    EXPECT_EQ(close.kind, TUNNEL_CLOSE);
    EXPECT_EQ(close.id, 3u);
    // Whatever the tunnel sent after that close arrives before the answer to a later connection.
    open(4, 'q');
    std::vector<Packet> between;
    EXPECT_EQ(m_raw.receiveData(4, 3, &between), "bye");
    for (const Packet& p : between) EXPECT_NE(p.id, 3u) << p.kind;
    ASSERT_TRUE(
        wektest::eventually(wektest::kAnswerMs, [&] { return logged("t1-con-3: Packet/Bytes sent 1/3"); }));
    EXPECT_TRUE(logged("t1-con-3: Packet/Bytes received 1/1"));
}

TEST_F(ServerTunnelTest, PeerCloseEndsTheLocalSocketAfterEveryByteBeforeIt) {
    open(8, 's');
    std::string big(3 * kTunnelMaxPayload + 17, 'b');
    for (std::size_t i = 0; i < big.size(); i += kTunnelMaxPayload)
        m_raw.sendPacket(TUNNEL_DATA, 8, big.substr(i, kTunnelMaxPayload));
    m_raw.sendPacket(TUNNEL_CLOSE, 8);
    ASSERT_TRUE(wektest::eventually(wektest::kAnswerMs, [&] { return m_service.sunk().size() == 1; }));
    EXPECT_EQ(m_service.sunk()[0].size(), big.size());
    EXPECT_EQ(m_service.sunk()[0], big);
}

// A local reader slower than the peer holds the tunnel at its own pace: it is never given up, it
// gets every byte, and the peer's CLOSE, read while bytes still wait for it, ends its socket only
// after them.
TEST_F(ServerTunnelTest, SlowLocalReaderGetsEveryByteAndThenTheClose) {
    open(10, 'l');
    std::string big(8 * kTunnelMaxPayload, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
    for (std::size_t i = 0; i < big.size(); i += kTunnelMaxPayload)
        m_raw.sendPacket(TUNNEL_DATA, 10, big.substr(i, kTunnelMaxPayload));
    m_raw.sendPacket(TUNNEL_CLOSE, 10);
    ASSERT_TRUE(wektest::eventually(wektest::kAnswerMs, [&] { return m_service.sunk().size() == 1; }));
    EXPECT_EQ(m_service.sunk()[0].size(), big.size());
    EXPECT_TRUE(m_service.sunk()[0] == big);
    EXPECT_FALSE(logged("t1: Local connection 10 read nothing"));
    EXPECT_FALSE(collapsed());
}

// A reader that takes its bytes far more slowly than they come, beside a connection that waits
// for the peer (its service's answers went out, the next requests sit behind the slow one's
// bytes). Below the tunnel's bound of waiting bytes the peer is read on and the requests come
// through at once; beyond it the peer is held back and read at the reader's pace, so they come
// once the bytes ahead of them are taken. A reader that reads keeps its connection either way;
// one that reads nothing while the other waits is given up after localStallBesideWaitingMs. The
// waiting connection gets every request and answers it.
TEST_F(ServerTunnelTest, OnlyAReaderThatReadsNothingIsGivenUpBesideAWaitingConnection) {
    const struct {
        const char* name;
        char mode;            // of the reader's service
        std::size_t packets;  // of the largest size, for the reader, each before a request
        bool givenUp;
    } cases[] = {
        {"a trickle, 12 MiB, below the bound", 't', 12, false},
        {"a trickle, 24 MiB, beyond the bound", 't', 24, false},
        {"a reader that reads nothing, 24 MiB, beyond the bound", 'n', 24, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last row's tunnel goes first: its lines do not count for this one.
        m_tunnel.reset();
        m_capture.channel().clear();
        TunnelTimeLimits limits;
        limits.localStallBesideWaitingMs = 2000;
        start(m_service.port(), limits);
        open(2, 'e');
        m_raw.sendPacket(TUNNEL_DATA, 2, "first");
        ASSERT_EQ(m_raw.receiveData(2, 5), "first");
        open(1, c.mode);
        std::string requests;
        for (std::size_t i = 0; i < c.packets; ++i) requests += "request" + std::to_string(10 + i);
        std::thread flood([&] {
            const std::string packet(kTunnelMaxPayload, 'z');
            for (std::size_t i = 0; i < c.packets; ++i) {
                m_raw.sendPacket(TUNNEL_DATA, 1, packet);
                m_raw.sendPacket(TUNNEL_DATA, 2, "request" + std::to_string(10 + i));
            }
            m_raw.sendPacket(TUNNEL_DATA, 2, "still here");
        });
        std::vector<Packet> others;
        std::string echoed;
        try {
            echoed = m_raw.receiveData(2, requests.size() + 10, &others);
        } catch (...) {
        }
        flood.join();
        EXPECT_EQ(echoed, requests + "still here");
        bool closed = false;
        for (const Packet& p : others) closed = closed || (p.kind == TUNNEL_CLOSE && p.id == 1);
        EXPECT_EQ(closed, c.givenUp);
        EXPECT_EQ(logged("t1: Local connection 1 read nothing for 2000 ms while others wait"), c.givenUp);
        // Never for reading nothing alone (localStallMs).
        EXPECT_FALSE(logged("read nothing for " + std::to_string(limits.localStallMs) + " ms"));
        EXPECT_FALSE(collapsed());
        // The reader's bytes are not waited for: it is reset when the tunnel goes.
        m_raw.sendPacket(TUNNEL_CLOSE, 2);
    }
}

TEST_F(ServerTunnelTest, OpenForAnActiveIdClosesTheOlderConnectionFirst) {
    open(9, 's');
    m_raw.sendPacket(TUNNEL_DATA, 9, "older");
    open(9, 's');
    m_raw.sendPacket(TUNNEL_DATA, 9, "newer");
    m_raw.sendPacket(TUNNEL_CLOSE, 9);
    ASSERT_TRUE(wektest::eventually(wektest::kAnswerMs, [&] { return m_service.sunk().size() == 2; }));
    // Each connection got its own bytes only (the two service threads may end in either order).
    std::vector<std::string> sunk = m_service.sunk();
    std::sort(sunk.begin(), sunk.end());
    EXPECT_EQ(sunk, (std::vector<std::string>{"newer", "older"}));
    EXPECT_TRUE(logged("t1: Connection 9 opened again by peer, closing the older one"));
}

TEST_F(ServerTunnelTest, RemovalFromOutsideClosesTheConnectionWithoutTellingThePeer) {
    open(6, 's');
    m_raw.sendPacket(TUNNEL_DATA, 6, "kept");
    open(12, 'q');
    ASSERT_EQ(m_raw.receiveData(12, 3), "bye");  // both connections are up
    m_tunnel->removeConnection(6);
    ASSERT_TRUE(wektest::eventually(wektest::kAnswerMs, [&] { return m_service.sunk().size() == 1; }));
    EXPECT_EQ(m_service.sunk()[0], "kept");
    EXPECT_TRUE(logged("t1: Scheduling connection 6 to be removed"));
    // Packets for the removed id are dropped; nothing about it went to the peer.
    m_raw.sendPacket(TUNNEL_DATA, 6, "dropped");
    open(13, 'q');
    std::vector<Packet> between;
    EXPECT_EQ(m_raw.receiveData(13, 3, &between), "bye");
    for (const Packet& p : between) EXPECT_NE(p.id, 6u) << p.kind;
    EXPECT_FALSE(collapsed());
}

// How the peer ends the tunnel, and what the tunnel must log.
struct Collapse {
    const char* name;
    std::function<void(wektest::WebSocketTestPeer&, RawPeer&)> act;
};

TEST_F(ServerTunnelTest, CollapseStopsTheLoopButKeepsLocalSocketsUntilDeletion) {
    const Collapse collapses[] = {
        {"close frame",
         [](wektest::WebSocketTestPeer& peer, RawPeer&) {
             peer.send("", Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_CLOSE);
         }},
        {"dropped TCP", [](wektest::WebSocketTestPeer& peer, RawPeer&) { peer.endStream(); }},
        {"packet too long",
         [](wektest::WebSocketTestPeer&, RawPeer& raw) {
             raw.sendPacket(TUNNEL_DATA, 1, std::string(kTunnelMaxPayload + 1, 'x'));
         }},
    };
    for (const Collapse& c : collapses) {
        m_tunnel.reset();
        m_capture.channel().clear();
        start(m_service.port());
        const int finishedBefore = m_service.finished();
        open(1, 'e');
        m_raw.sendPacket(TUNNEL_DATA, 1, "abc");
        ASSERT_EQ(m_raw.receiveData(1, 3), "abc") << c.name;
        c.act(m_peer, m_raw);
        ASSERT_TRUE(wektest::eventually(wektest::kAnswerMs, [&] { return workReturned(); })) << c.name;
        EXPECT_EQ(tunnelLines().back(), "t1: Shutdown done") << c.name;
        // The local connection stays open until the owner deletes the tunnel.
        EXPECT_EQ(m_service.finished(), finishedBefore) << c.name;
        m_tunnel.reset();
        EXPECT_TRUE(wektest::eventually(wektest::kAnswerMs, [&] {
            return m_service.finished() == finishedBefore + 1;
        })) << c.name;
        EXPECT_TRUE(logged("t1-con-1: Packet/Bytes received 2/4")) << c.name;
    }
}

TEST_F(ServerTunnelTest, StopAndDeleteEndTheLoopWithItsLastLine) {
    open(2, 'e');
    m_raw.sendPacket(TUNNEL_DATA, 2, "x");
    ASSERT_EQ(m_raw.receiveData(2, 1), "x");
    m_tunnel->stopThread(false, false);
    ASSERT_TRUE(wektest::eventually(wektest::kAnswerMs, [&] { return workReturned(); }));
    EXPECT_EQ(tunnelLines().back(), "t1: Shutdown done");
    wektest::runWithin(wektest::kAnswerMs, [&] { m_tunnel.reset(); });
    EXPECT_TRUE(logged("t1: Peer socket is shutdown"));
    EXPECT_TRUE(logged("t1-con-2: Packet/Bytes sent 1/1"));
    // The peer sees the closing handshake.
    std::string payload;
    int flags = 0;
    m_peer.receive(payload, flags, wektest::kAnswerMs);
    EXPECT_EQ(flags & Poco::Net::WebSocket::FRAME_OP_BITMASK, Poco::Net::WebSocket::FRAME_OP_CLOSE);
}

TEST_F(ServerTunnelTest, PortOutsideTheTcpRangeStartsNothing) {
    for (int port : {0, 65536, -1, 65536 + 17570}) {
        m_tunnel.reset();
        start(port);
        EXPECT_FALSE(m_tunnel->isStarted()) << port;
        EXPECT_EQ(m_tunnel->getState(), THREAD_STOPPING) << port;
        EXPECT_TRUE(logged("t1: Port " + std::to_string(port) + " out of range, tunnel not started")) << port;
        // A tunnel that never ran takes no connection.
        Poco::Net::StreamSocket unused;
        m_tunnel->addConnection(new WekTunnelConnection(unused, 77, "t1"));
        EXPECT_TRUE(logged("t1: Shutting down, not scheduling connection 77 to be added"));
        wektest::runWithin(wektest::kAnswerMs, [&] { m_tunnel.reset(); });
    }
}

}  // namespace
