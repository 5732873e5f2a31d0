// Long runs of real traffic through tunnels, and the peers and local ends that stop reading
// (these wait out the tunnel's stall time-outs).

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "CapturingChannel.h"
#include "ThreadTestSupport.h"
#include "TunnelPair.h"
#include "TunnelTestSupport.h"
#include "WekTunnelServerInterface.h"

using namespace wektest;
using wek::TUNNEL_CLOSE;
using wek::TUNNEL_DATA;
using wek::TUNNEL_OPEN;

namespace {

// Descriptors the process holds now.
int openDescriptors() {
    // The count also takes in the entries "." and ".." and the descriptor that opendir itself
    // holds. They are in it at each successful call, so compare two results with each other rather
    // than read one as an exact number. A failed opendir gives -1.
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}

// Bytes sent in each direction, 104857600. Neither side closes to mark the end, so the client and
// the service must both be given this same figure.
constexpr std::uint64_t kBulk = 100ull << 20;
// No progress for this long means the run hangs.
constexpr int kStallMs = 30000;

// The parameter goes to TunnelPair: false runs a test as Plain, true as Tls.
class TunnelBulkSlowTest : public testing::TestWithParam<bool> {
protected:
    ScopedCaptureLogger m_capture{"information"};
};

TEST_P(TunnelBulkSlowTest, HundredMebibytesEachWayAtOnce) {
    ModeService service(kBulk);
    TunnelPair pair(GetParam(), service.port());
    Poco::Net::StreamSocket client = connectLocal(pair.remotePort(), kStallMs);
    std::atomic<long> progress{0};
    bool received = false;
    runWhileProgressing(kStallMs, progress, [&] {
        // The mode byte must go out before the writer starts, because the service takes the first
        // byte it reads as the mode. After it the client sends stream 1 and checks stream 2, the
        // mirror of what the service does.
        sendAll(client, "b");
        // Writing has its own thread so that both directions are loaded at the same time. Both
        // loops advance the progress counter, so either one moving counts as progress.
        std::thread writer([&] {
            PatternStream out(1);
            std::vector<char> chunk(256 * 1024);
            for (std::uint64_t left = kBulk; left > 0;) {
                // The last chunk is cut to what is left. With these sizes the loop makes exactly
                // 400 rounds of 256 KiB.
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
                out.next(chunk.data(), n);
                sendAll(client, chunk.data(), n);
                left -= n;
                progress.fetch_add(1);
            }
        });
        PatternStream in(2);
        std::vector<char> chunk(256 * 1024);
        std::uint64_t left = kBulk;
        received = true;
        while (left > 0 && received) {
            // A read may return less than asked; verify() keeps its own position, so the pieces
            // need not match the sender's chunks. An early end or a wrong byte clears the flag and
            // ends the loop.
            const int n = client.receiveBytes(chunk.data(),
                                              static_cast<int>(std::min<std::uint64_t>(left, chunk.size())));
            received = n > 0 && in.verify(chunk.data(), static_cast<std::size_t>(n));
            // Only a positive count is subtracted, as a negative one cast to unsigned would wrap
            // around.
            left -= n > 0 ? static_cast<std::uint64_t>(n) : 0;
            progress.fetch_add(1);
        }
        writer.join();
    });
    EXPECT_TRUE(received);
    // The service counts a success only after it has checked its input and joined its own writer,
    // which can be later than the client's last byte, hence the wait.
    EXPECT_TRUE(eventually(kAnswerMs, [&] { return service.bulkOk() == 1; }));
}

TEST_P(TunnelBulkSlowTest, ThousandConnectionsInTurnLeaveNoDescriptor) {
    LocalServer echo(LocalServer::echo());
    TunnelPair pair(GetParam(), echo.port());
    // One connection first, so that lazily made descriptors of the libraries are counted.
    {
        Poco::Net::StreamSocket warm = connectLocal(pair.remotePort());
        sendAll(warm, "w");
        receiveExactly(warm, 1);
    }
    // The handler's socket is closed before finished() goes up, so the service's end of the
    // warm-up connection is no longer part of the baseline.
    ASSERT_TRUE(eventually(kAnswerMs, [&] { return echo.finished() == 1; }));
    const int baseline = openDescriptors();
    std::atomic<long> progress{0};
    runWhileProgressing(kStallMs, progress, [&] {
        for (int i = 0; i < 1000; ++i) {
            Poco::Net::StreamSocket client = connectLocal(pair.remotePort());
            const std::string data = "c" + std::to_string(i);
            sendAll(client, data);
            // A failed ASSERT here leaves only the lambda, so the checks below still run.
            ASSERT_EQ(receiveExactly(client, data.size()), data);
            client.close();
            progress.fetch_add(1);
        }
    });
    // The warm-up connection and the 1000 of the loop.
    EXPECT_TRUE(eventually(kAnswerMs, [&] { return echo.finished() == 1001; }));
    // Fewer descriptors than the baseline is fine too, since the tunnel may still have held some
    // of the warm-up connection when the baseline was taken.
    EXPECT_TRUE(eventually(kAnswerMs, [&] { return openDescriptors() <= baseline; }))
        << openDescriptors() << " descriptors, " << baseline << " before";
}

TEST_P(TunnelBulkSlowTest, ThousandShortRequestsAndReplies) {
    LocalServer echo(LocalServer::echo());
    TunnelPair pair(GetParam(), echo.port());
    Poco::Net::StreamSocket client = connectLocal(pair.remotePort());
    std::atomic<long> progress{0};
    runWhileProgressing(kStallMs, progress, [&] {
        // All requests share one connection, and each waits for the reply to the one before, so 2
        // to 4 bytes at a time must get through without more data pushing them on.
        for (int i = 0; i < 1000; ++i) {
            const std::string request = "r" + std::to_string(i);
            sendAll(client, request);
            ASSERT_EQ(receiveExactly(client, request.size()), request);
            progress.fetch_add(1);
        }
    });
}

// Three connections busy with echo rounds and a fourth whose local program writes on and never
// reads: the tunnel closes the fourth alone, the others never wait as long as the fourth is given
// (the local write limit), and neither end of the tunnel ends.
class StuckLocalReaderSlowTest : public testing::TestWithParam<bool> {
protected:
    ScopedCaptureLogger m_capture{"debug"};
};

TEST_P(StuckLocalReaderSlowTest, IsClosedAloneWhileTheOthersKeepMoving) {
    LocalServer echo(LocalServer::echo());
    TunnelPair pair(GetParam(), echo.port());
    constexpr int kBusy = 3;
    constexpr std::size_t kRound = 16 * 1024;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<long long> longestWait{0};
    std::atomic<long> rounds[kBusy];
    for (auto& r : rounds) r.store(0);
    std::vector<std::thread> busy;
    for (int i = 0; i < kBusy; ++i) {
        busy.emplace_back([&, i] {
            try {
                Poco::Net::StreamSocket client = connectLocal(pair.remotePort(), kStallMs);
                // Both streams have the same seed because the service echoes. The seeds 10, 11 and
                // 12 differ between connections, so bytes delivered to the wrong one fail the
                // check.
                PatternStream out(10 + i);
                PatternStream in(10 + i);
                std::vector<char> chunk(kRound);
                long long last = steadyMs();
                while (!stop.load()) {
                    out.next(chunk.data(), chunk.size());
                    sendAll(client, chunk.data(), chunk.size());
                    if (!in.receiveFrom(client, kRound)) throw std::runtime_error("echo differs");
                    // The time runs from the end of one round to the end of the next, so it covers
                    // waiting in the send as well as in the receive.
                    const long long now = steadyMs();
                    long long seen = longestWait.load();
                    // Raises the shared maximum without a lock. If this thread has 55, saw 40 and
                    // another stores 60 meanwhile, the exchange fails, loads 60 into seen, and the
                    // loop ends with the larger value kept.
                    while (now - last > seen && !longestWait.compare_exchange_weak(seen, now - last)) {
                    }
                    last = now;
                    rounds[i].fetch_add(1);
                }
            } catch (...) {
                failures.fetch_add(1);
            }
        });
    }
    // Every busy connection must have finished a round before the stuck one starts, so that it
    // meets traffic already under way.
    ASSERT_TRUE(eventually(kAnswerMs, [&] {
        for (auto& r : rounds)
            if (r.load() == 0) return false;
        return true;
    }));
    // The service echoes what this client writes, but the client never reads, so the replies pile
    // up on the way back until the tunnel can write no more to it.
    std::thread stuck([&] {
        try {
            Poco::Net::StreamSocket client = connectLocal(pair.remotePort(), kStallMs);
            client.setSendTimeout(spanMs(kStallMs));
            const std::string chunk(64 * 1024, 's');
            for (;;) sendAll(client, chunk);
        } catch (...) {
            // The tunnel closed it.
        }
    });
    // The stuck connection ends end to end: the service's side of it is closed too.
    EXPECT_TRUE(eventually(kStallMs, [&] { return echo.finished() == 1; }));
    // The busy threads run until stop is set, so the one finished handler belongs to the stuck
    // connection unless a busy one failed, which the failure count would show. Ten more rounds
    // from here prove that the others outlived it.
    long after[kBusy];
    for (int i = 0; i < kBusy; ++i) after[i] = rounds[i].load();
    EXPECT_TRUE(eventually(kAnswerMs, [&] {
        for (int i = 0; i < kBusy; ++i)
            if (rounds[i].load() < after[i] + 10) return false;
        return true;
    }));
    stop.store(true);
    for (auto& thread : busy) thread.join();
    stuck.join();
    EXPECT_EQ(failures.load(), 0);
    // Had the tunnel blocked on the stuck client, a busy round would have lasted at least the
    // whole local limit.
    EXPECT_LT(longestWait.load(), wek::TunnelTimeLimits::kLocalStallMs)
        << "the busy connections waited out the stuck one";
    EXPECT_FALSE(pair.nearEnd().getState() & wek::THREAD_MASK_STOP_OR_DONE);
    EXPECT_FALSE(pair.farEnd().getState() & wek::THREAD_MASK_STOP_OR_DONE);
    EXPECT_FALSE(m_capture.channel().contains("Peer takes nothing"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TunnelBulkSlowTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });
INSTANTIATE_TEST_SUITE_P(PlainAndTls, StuckLocalReaderSlowTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });

// Runs one real tunnel end between a hand-driven peer and a ModeService, so a test can make either
// side stop. A test opens a connection with TUNNEL_OPEN, and the first data byte it sends picks
// the service's mode.
class StalledEndSlowTest : public testing::Test {
protected:
    StalledEndSlowTest() {
        m_tunnel.reset(new wek::WekTunnelServerInterface(
            "client", "t1", m_service.port(),
            new wek::WekWebSocket(m_peer.connect(), false, false, "tunnel")));
    }
    bool workReturned() const {
        // Either bit will do, so a thread that has already been joined still counts as returned.
        return (m_tunnel->getState() & (wek::THREAD_WORK_DONE | wek::THREAD_JOINED)) != 0;
    }

    ScopedCaptureLogger m_capture{"debug"};
    ModeService m_service;
    WebSocketTestPeer m_peer;
    RawPeer m_raw{m_peer};
    // Declared last so that it is destroyed first, while the service, the peer and the log capture
    // still exist.
    std::unique_ptr<wek::WekTunnelServerInterface> m_tunnel;
};

TEST_F(StalledEndSlowTest, PeerThatStopsReadingCollapsesTheTunnel) {
    m_raw.sendPacket(TUNNEL_OPEN, 1);
    // Makes the service write without end, which gives the tunnel more to send than an idle peer's
    // buffers can hold.
    m_raw.sendPacket(TUNNEL_DATA, 1, "f");
    // The peer reads nothing: the tunnel's send stalls and gives up after its time-out.
    EXPECT_TRUE(
        eventually(wek::TunnelTimeLimits::kPeerSendStallMs + kStallMs, [&] { return workReturned(); }));
    EXPECT_TRUE(m_capture.channel().contains("t1: Error sending data, peer connection closed, exiting ..."));
}

TEST_F(StalledEndSlowTest, DeletionWakesAThreadBlockedOnAStalledPeer) {
    m_raw.sendPacket(TUNNEL_OPEN, 1);
    m_raw.sendPacket(TUNNEL_DATA, 1, "f");
    // Blocked once the flood stops moving (the socket buffers on the way are full).
    long seen = -1;
    // Two equal samples in a row, at least 200 ms apart, count as blocked. The total must be above
    // zero, or two samples taken before the flood began would pass: 0 and 0 do not count, 655360
    // and 655360 do.
    ASSERT_TRUE(eventually(kStallMs, [&] {
        const long now = m_service.flooded();
        const bool still = now > 0 && now == seen;
        seen = now;
        if (!still) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return still;
    }));
    runWithin(kStallMs, [&] { m_tunnel.reset(); });
    // The send ended because deletion woke it, not because its time-out ran out.
    for (const auto& line : m_capture.channel().lines())
        EXPECT_EQ(line.text.find("timed out"), std::string::npos) << line.text;
    EXPECT_TRUE(m_capture.channel().contains("t1: Shutdown done"));
}

TEST_F(StalledEndSlowTest, FrameThatStopsHalfWayCollapsesTheTunnel) {
    m_raw.sendPacket(TUNNEL_OPEN, 1);
    m_raw.sendPacket(TUNNEL_DATA, 1, "e");
    m_raw.sendPacket(TUNNEL_DATA, 1, "x");
    // The echo proves that the connection works and that the earlier frames were taken, so the
    // partial frame below is what stops the tunnel.
    ASSERT_EQ(m_raw.receiveData(1, 1), "x");
    // A binary frame that announces 100 payload bytes, of which 10 come.
    const std::string partial = std::string("\x82\x64", 2) + std::string(10, 'p');
    // Written straight to the descriptor, as RawPeer sends only whole frames. The length byte 0x64
    // is 100, and 12 bytes go out in all: 2 of header and 10 of payload.
    ASSERT_EQ(::send(m_peer.server().impl()->sockfd(), partial.data(), partial.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(partial.size()));
    EXPECT_TRUE(eventually(wek::TunnelTimeLimits::kPeerStallMs + kStallMs, [&] { return workReturned(); }));
    EXPECT_TRUE(m_capture.channel().contains("t1: Error reading remote data: "));
    EXPECT_TRUE(m_capture.channel().contains("t1: Shutdown done"));
}

TEST_F(StalledEndSlowTest, LocalEndThatStopsReadingIsClosedWhileOthersCarryOn) {
    m_raw.sendPacket(TUNNEL_OPEN, 1);
    m_raw.sendPacket(TUNNEL_DATA, 1, "n");
    // Sends from its own thread so that the test can read at the same time. Connection 2 is opened
    // behind the 24 full packets on the same WebSocket, so its echo shows that the tunnel got past
    // the stopped program.
    std::thread flood([&] {
        const std::string packet(wek::kTunnelMaxPayload, 'z');
        for (int i = 0; i < 24; ++i) m_raw.sendPacket(TUNNEL_DATA, 1, packet);
        m_raw.sendPacket(TUNNEL_OPEN, 2);
        m_raw.sendPacket(TUNNEL_DATA, 2, "e");
        m_raw.sendPacket(TUNNEL_DATA, 2, "still here");
    });
    std::vector<Packet> others;
    std::string echoed;
    try {
        // The program that stopped is given up after the tunnel's local stall limit.
        echoed = m_raw.receiveData(2, 10, &others, wek::TunnelTimeLimits::kLocalStallMs + kStallMs);
    } catch (...) {
    }
    // A time-out above is swallowed so that this join is always reached; the echo then stays empty
    // and the next check fails.
    flood.join();
    EXPECT_EQ(echoed, "still here");
    bool closed = false;
    // The list holds only packets that came before the echo was complete, so the close of
    // connection 1 must have arrived by then.
    for (const Packet& p : others) closed = closed || (p.kind == TUNNEL_CLOSE && p.id == 1);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(workReturned());
}

}  // namespace
