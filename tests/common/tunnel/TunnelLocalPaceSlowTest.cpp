// Slow local programs through a whole tunnel with the tunnel's own time limits, plain and over
// TLS: a program that pauses for a few seconds gets every byte; a reader at 1 MiB/s alone gets
// every byte in order; beside connections that wait for their answers it is given up (a reset)
// and the answers keep coming.

#include <gtest/gtest.h>

#include <string>

#include "CapturingChannel.h"
#include "ThreadTestSupport.h"
#include "TunnelLocalPrograms.h"
#include "TunnelPair.h"
#include "TunnelTestSupport.h"

using namespace wektest;

namespace {

constexpr std::uint64_t kMiB = 1u << 20;
// A limit for "it never happens" that the real hold limits fit in many times.
constexpr int kLongMs = 30000;

class TunnelLocalPaceSlowTest : public testing::TestWithParam<bool> {
protected:
    void expectTunnelKept(TunnelPair& pair) {
        EXPECT_FALSE(pair.nearEnd().getState() & wek::THREAD_MASK_STOP_OR_DONE);
        EXPECT_FALSE(pair.farEnd().getState() & wek::THREAD_MASK_STOP_OR_DONE);
        EXPECT_FALSE(m_capture.channel().contains("Peer takes nothing"));
    }
    void waitForEnd(PacedReader& reader) {
        std::atomic<long> progress{0};
        runWhileProgressing(kLongMs, progress, [&] {
            while (!reader.ended()) {
                progress.store(static_cast<long>(reader.bytes()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }

    ScopedCaptureLogger m_capture{"debug"};
};

// Pauses of up to 3 s with up to 4 MiB waiting, and a reader at 1 MiB/s alone with 8 MiB: every
// byte, in order, then the end of the stream.
TEST_P(TunnelLocalPaceSlowTest, PausingOrSlowReaderNobodyWaitsForGetsEveryByte) {
    const struct {
        const char* name;
        std::uint64_t bytes;
        int pauseMs;
        std::uint64_t pace;
    } cases[] = {{"pause of 3 s, 4 MiB", 4 * kMiB, 3000, 0}, {"1 MiB/s alone, 8 MiB", 8 * kMiB, 0, kMiB}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourceService source(c.bytes);
        TunnelPair pair(GetParam(), source.port());
        const long long resumeAt = steadyMs() + c.pauseMs;
        // The pause is the case itself: the program reads nothing for that long.
        PacedReader reader(
            pair.remotePort(), 'p', c.pace, [&] { return steadyMs() >= resumeAt; }, kLongMs);
        waitForEnd(reader);
        EXPECT_EQ(reader.end(), StreamEnd::kEnd) << streamEndName(reader.end());
        EXPECT_EQ(reader.bytes(), c.bytes);
        EXPECT_FALSE(m_capture.channel().contains("Giving up local connection"));
        expectTunnelKept(pair);
    }
}

TEST_P(TunnelLocalPaceSlowTest, ReaderAtOneMebibytePerSecondBesideWaitingConnectionsIsReset) {
    SourceService source(0);
    TunnelPair pair(GetParam(), source.port());
    EchoProbers probers(pair.remotePort(), 3, 20, false);
    ASSERT_TRUE(eventually(kAnswerMs, [&] { return probers.allReached(1); }));
    PacedReader reader(pair.remotePort(), 'f', kMiB, nullptr, kLongMs);
    EXPECT_TRUE(eventually(kLongMs, [&] { return reader.ended(); }));
    EXPECT_EQ(reader.end(), StreamEnd::kError) << streamEndName(reader.end());
    const std::vector<long> after = probers.snapshot();
    EXPECT_TRUE(eventually(kAnswerMs, [&] { return probers.allBeyond(after, 10); }));
    reader.stop();
    probers.stop();
    EXPECT_EQ(probers.failures(), 0);
    EXPECT_TRUE(m_capture.channel().contains("held up waiting connections for 3000 ms of the last 4000 ms"));
    expectTunnelKept(pair);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TunnelLocalPaceSlowTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });

}  // namespace
