// Servers that ping their WebSockets to keep them alive, with the tunnel's own stall limits: a
// PING after a long idle, and a peer that pings without end and reads nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CapturingChannel.h"
#include "ThreadTestSupport.h"
#include "TunnelTestSupport.h"
#include "TunnelWithTestPeer.h"

using namespace wektest;
using wek::TUNNEL_DATA;
using wek::TUNNEL_OPEN;

namespace {

constexpr int kStallMs = 30000;

// Lets time pass: the idle itself is what these tests are about.
void idleUntil(long long whenMs) {
    const long long left = whenMs - steadyMs();
    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
}

// A tunnel that has sent nothing for longer than its peer-stall limit answers the server's
// keep-alive PING and keeps its connection: the idle of 6 s and of 30 s, plain and TLS, all at
// once.
TEST(TunnelKeepAliveSlowTest, PingAfterALongIdleIsAnsweredAndTheConnectionsStay) {
    ScopedCaptureLogger capture("debug");
    LocalServer echo(LocalServer::echo());
    struct Case {
        const char* name;
        bool tls;
        int idleMs;
    };
    const Case cases[] = {{"plain, 6 s", false, 6000},
                          {"TLS, 6 s", true, 6000},
                          {"plain, 30 s", false, 30000},
                          {"TLS, 30 s", true, 30000}};
    std::vector<std::unique_ptr<TunnelWithTestPeer>> tunnels;
    std::vector<long long> lastSent;
    for (const Case& c : cases) {
        tunnels.emplace_back(new TunnelWithTestPeer(c.tls, echo.port()));
        TunnelWithTestPeer& t = *tunnels.back();
        t.sendPacket(TUNNEL_OPEN, 1);
        t.sendPacket(TUNNEL_DATA, 1, "before");
        ASSERT_EQ(t.receiveData(1, 6), "before") << c.name;
        lastSent.push_back(steadyMs());
    }
    std::vector<std::size_t> order{0, 1, 2, 3};
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return lastSent[a] + cases[a].idleMs < lastSent[b] + cases[b].idleMs;
    });
    for (std::size_t i : order) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        TunnelWithTestPeer& t = *tunnels[i];
        idleUntil(lastSent[i] + c.idleMs);
        t.ping("keep-alive");
        std::string payload;
        int flags = 0;
        try {
            t.receive(payload, flags, kAnswerMs);
        } catch (const Poco::Exception& e) {
            ADD_FAILURE() << "no answer to the PING: " << e.displayText();
        }
        EXPECT_EQ(flags, Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_PONG);
        EXPECT_EQ(payload, "keep-alive");
        EXPECT_FALSE(t.collapsed());
        t.sendPacket(TUNNEL_DATA, 1, "after");
        try {
            EXPECT_EQ(t.receiveData(1, 5), "after");
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the connection ended: " << e.what();
        }
    }
    EXPECT_FALSE(capture.channel().contains("Peer takes nothing"));
}

// A peer that reads nothing while it floods the tunnel with PINGs is given up on the tunnel's own
// stall limit, as one that reads nothing and sends nothing is.
class TunnelPingFloodSlowTest : public testing::TestWithParam<bool> {};

TEST_P(TunnelPingFloodSlowTest, PeerThatFloodsPingsAndReadsNothingIsGivenUp) {
    ScopedCaptureLogger capture("debug");
    ModeService service;
    TunnelWithTestPeer t(GetParam(), service.port());
    t.sendPacket(TUNNEL_OPEN, 1);
    t.sendPacket(TUNNEL_DATA, 1, "f");
    std::atomic<bool> stop{false};
    std::thread flood([&] { t.floodPings([&] { return !stop.load() && !t.workReturned(); }); });
    EXPECT_TRUE(
        eventually(wek::TunnelTimeLimits::kPeerSendStallMs + kStallMs, [&] { return t.workReturned(); }));
    stop.store(true);
    flood.join();
    EXPECT_TRUE(capture.channel().contains("t1: Peer takes nothing for 60000 ms"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TunnelPingFloodSlowTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });

}  // namespace
