// Control frames from the tunnel's peer: PINGs answered however long the tunnel was idle, and a
// flood of PINGs that must not hold up the tunnel's other work.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "CapturingChannel.h"
#include "ThreadTestSupport.h"
#include "TunnelTestSupport.h"
#include "TunnelWithTestPeer.h"

using namespace wektest;
using wek::TUNNEL_DATA;
using wek::TUNNEL_OPEN;

namespace {

// How long a flood goes on at most.
constexpr int kFloodMs = 3000;

// PING frames from a server (unmasked), back to back: what one write of a flooding peer holds.
std::string pingBatch() {
    const std::string payload(16, 'p');
    std::string frame(1, '\x89');
    frame += static_cast<char>(payload.size());
    frame += payload;
    std::string batch;
    while (batch.size() + frame.size() <= 64 * 1024) batch += frame;
    return batch;
}

// Writes one batch whole on a plain socket (a frame cut off would break the stream), waiting
// for room at most kAnswerMs; false when it could not.
bool writeBatch(int fd, const std::string& bytes) {
    std::size_t done = 0;
    const long long end = steadyMs() + static_cast<long long>(kAnswerMs) * waitScale();
    while (done < bytes.size() && steadyMs() < end) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return done == bytes.size();
}

// A peer that floods the tunnel with PINGs while it reads what the tunnel sends: an echo
// connection is answered during the flood, not after it.
TEST(TunnelPingFloodTest, EchoConnectionIsAnsweredWhileThePeerFloodsPings) {
    ScopedCaptureLogger capture("information");
    LocalServer echo(LocalServer::echo());
    TunnelWithTestPeer t(false, echo.port());
    t.sendPacket(TUNNEL_OPEN, 1);
    t.sendPacket(TUNNEL_DATA, 1, "question");
    std::atomic<bool> answered{false};
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const std::string batch = pingBatch();
        const long long end = steadyMs() + static_cast<long long>(kFloodMs) * waitScale();
        const int fd = t.server().impl()->sockfd();
        while (!answered.load() && steadyMs() < end && writeBatch(fd, batch)) {
        }
        flooding.store(false);
    });
    bool duringFlood = false;
    std::string answer;
    try {
        answer = t.receiveData(1, 8, kAnswerMs + kFloodMs * waitScale());
        duringFlood = flooding.load();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "no answer: " << e.what();
    }
    answered.store(true);
    flood.join();
    EXPECT_EQ(answer, "question");
    EXPECT_TRUE(duringFlood) << "the answer came only after the flood";
    EXPECT_FALSE(t.collapsed());
}

// A peer that writes PINGs in batches as fast as the tunnel takes them, over plain TCP and TLS,
// while an echo connection of the tunnel makes round trips: the round trips keep going during
// the flood, and the PINGs that came while a PONG waited to go out share one PONG.
class TunnelPingFloodBatchTest : public testing::TestWithParam<bool> {};

TEST_P(TunnelPingFloodBatchTest, EchoConnectionKeepsMovingAndPongsAreFewerThanPings) {
    // Round trips to make; each must come within the bound below after the one before (the PINGs
    // queued ahead of its request in every socket buffer on the way are read first).
    constexpr int kRounds = 5;
    // PINGs per batch in one write (64 KiB of them).
    const std::string batch = pingBatch();
    const long pingsPerBatch = static_cast<long>(batch.size() / 18);
    ScopedCaptureLogger capture("debug");
    LocalServer echo(LocalServer::echo());
    TunnelWithTestPeer t(GetParam(), echo.port());
    t.sendPacket(TUNNEL_OPEN, 1);
    long pings = 0;
    long pongs = 0;
    long batchesDuringRounds = 0;
    int rounds = 0;
    std::string answer;
    bool waiting = false;
    long long end = steadyMs() + 2LL * kAnswerMs * waitScale();
    try {
        while (rounds < kRounds && steadyMs() < end) {
            const std::string question = "round " + std::to_string(rounds);
            if (!waiting) {
                t.sendPacket(TUNNEL_DATA, 1, question);
                waiting = true;
            }
            t.sendRaw(batch);
            pings += pingsPerBatch;
            ++batchesDuringRounds;
            // Everything the tunnel sent so far (one thread reads and writes: TLS allows no more).
            pongs += t.drainReady(1, answer);
            if (waiting && answer.size() >= question.size()) {
                ASSERT_EQ(answer.substr(0, question.size()), question);
                answer.erase(0, question.size());
                waiting = false;
                ++rounds;
                end = steadyMs() + 2LL * kAnswerMs * waitScale();
            }
        }
    } catch (const Poco::Exception& e) {
        ADD_FAILURE() << "the flood or a round trip failed: " << e.displayText();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the flood or a round trip failed: " << e.what();
    }
    // What the tunnel said, should it have ended.
    if (t.collapsed())
        for (const std::string& line : capture.channel().texts())
            if (line.find("exiting") != std::string::npos || line.find("Peer") != std::string::npos)
                ADD_FAILURE() << line;
    EXPECT_EQ(rounds, kRounds) << "round trips during a flood of " << pings << " PINGs";
    EXPECT_GE(batchesDuringRounds, kRounds);
    EXPECT_LT(pongs * 10, pings) << pongs << " PONGs for " << pings << " PINGs";
    EXPECT_FALSE(t.collapsed());
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TunnelPingFloodBatchTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });

// Stall limits short enough for a quick test; the slow tests use the tunnel's own.
wek::TunnelTimeLimits shortLimits() {
    wek::TunnelTimeLimits limits;
    limits.peerStallMs = 200;
    limits.peerSendStallMs = 200;
    return limits;
}

class TunnelKeepAliveTest : public testing::TestWithParam<bool> {
protected:
    ScopedCaptureLogger m_capture{"debug"};
    LocalServer m_echo{LocalServer::echo()};
};

// A server's keep-alive PING after the tunnel sent nothing for longer than its peer-stall limit
// is answered, and the tunnel's connection stays.
TEST_P(TunnelKeepAliveTest, PingAfterAnIdleLongerThanThePeerStallLimitIsAnswered) {
    const wek::TunnelTimeLimits limits = shortLimits();
    TunnelWithTestPeer t(GetParam(), m_echo.port(), limits);
    t.sendPacket(TUNNEL_OPEN, 1);
    for (int idleMs : {2 * limits.peerStallMs, 10 * limits.peerStallMs}) {
        SCOPED_TRACE(idleMs);
        t.sendPacket(TUNNEL_DATA, 1, "before");
        ASSERT_EQ(t.receiveData(1, 6), "before");
        // The idle itself is the case: time passes with nothing to send.
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        t.ping("keep-alive");
        std::string payload;
        int flags = 0;
        ASSERT_NO_THROW(t.receive(payload, flags, kAnswerMs));
        EXPECT_EQ(flags, Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_PONG);
        EXPECT_EQ(payload, "keep-alive");
        t.sendPacket(TUNNEL_DATA, 1, "after");
        ASSERT_EQ(t.receiveData(1, 5), "after");
        EXPECT_FALSE(t.collapsed());
    }
    EXPECT_FALSE(m_capture.channel().contains("Peer takes nothing"));
}

// A peer that reads nothing is given up once the tunnel's frames wait for it for the peer-stall
// limit, whether or not it floods the tunnel with PINGs meanwhile (their PONGs wait like any frame).
TEST_P(TunnelKeepAliveTest, PeerThatFloodsPingsAndReadsNothingIsGivenUp) {
    ModeService service;
    TunnelWithTestPeer t(GetParam(), service.port(), shortLimits());
    // A local end that sends without end: the tunnel's frames soon wait for the peer.
    t.sendPacket(TUNNEL_OPEN, 1);
    t.sendPacket(TUNNEL_DATA, 1, "f");
    std::atomic<bool> stop{false};
    std::thread flood([&] { t.floodPings([&] { return !stop.load() && !t.workReturned(); }); });
    EXPECT_TRUE(eventually(kAnswerMs, [&] { return t.workReturned(); }));
    stop.store(true);
    flood.join();
    EXPECT_TRUE(m_capture.channel().contains("t1: Peer takes nothing for 200 ms"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TunnelKeepAliveTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });

}  // namespace
