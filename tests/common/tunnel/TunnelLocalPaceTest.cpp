// A local program that reads more slowly than its bytes come, through a whole tunnel, plain and
// over TLS: beside connections that wait for their answers it is given up (and sees a reset) so
// that the answers keep coming; alone, or beside idle connections, it sets the tunnel's pace and
// gets every byte in order. A program given up with bytes dropped, or cut by the tunnel's end,
// sees an error, never a clean end. The slow program is a client of the far end (the client tunnel), where
// the waiting bytes pile up; the limits are short versions of the tunnel's own.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "CapturingChannel.h"
#include "ThreadTestSupport.h"
#include "TunnelLocalPrograms.h"
#include "TunnelPair.h"
#include "TunnelTestSupport.h"

using namespace wektest;

namespace {

// Holds of the peer while a connection waits are added up over 1.5 s; 300 ms of them give the
// holders up.
wek::TunnelTimeLimits shortHoldLimits() {
    wek::TunnelTimeLimits limits;
    limits.localHoldMs = 300;
    limits.localHoldWindowMs = 1500;
    return limits;
}

// Paces of the slow readers, slower than the tunnel by far, also on a loaded machine in a
// ThreadSanitizer build. The reader beside waiting connections fills the tunnel's bound of
// waiting bytes within seconds (its source sends without end); the reader alone sets the
// tunnel's pace.
constexpr std::uint64_t kSlowPace = 512u << 10;
constexpr std::uint64_t kSlowAlonePace = 2u << 20;
// A stream of a known length for the readers that must get all of it: more than the socket
// buffers on the way hold, below the tunnel's bound of waiting bytes.
constexpr std::uint64_t kStreamBytes = 6u << 20;
constexpr int kProbeIntervalMs = 20;
constexpr int kProbers = 3;

class TunnelLocalPaceTest : public testing::TestWithParam<bool> {
protected:
    void TearDown() override {
        // A tunnel never ends for one local program.
        if (m_pair) {
            EXPECT_FALSE(m_pair->nearEnd().getState() & wek::THREAD_MASK_STOP_OR_DONE);
            EXPECT_FALSE(m_pair->farEnd().getState() & wek::THREAD_MASK_STOP_OR_DONE);
        }
        EXPECT_FALSE(m_capture.channel().contains("Peer takes nothing"));
    }

    ScopedCaptureLogger m_capture{"debug"};
    SourceService m_source{kStreamBytes};
    std::unique_ptr<TunnelPair> m_pair;
};

// Fails when the tunnel never gives up a holder whose hold is broken by each of its reads (the
// probes' answers then wait behind its bytes for as long as it reads), and when a holder given up
// ends with a clean end of its stream.
TEST_P(TunnelLocalPaceTest, SlowReaderBesideWaitingConnectionsIsResetAndTheAnswersKeepComing) {
    m_pair.reset(new TunnelPair(GetParam(), m_source.port(), shortHoldLimits()));
    EchoProbers probers(m_pair->remotePort(), kProbers, kProbeIntervalMs, false);
    ASSERT_TRUE(eventually(kAnswerMs, [&] { return probers.allReached(1); }));
    PacedReader reader(m_pair->remotePort(), 'f', kSlowPace);
    EXPECT_TRUE(eventually(kAnswerMs, [&] { return reader.ended(); }))
        << "the slow reader was never given up; it got " << reader.bytes() << " bytes";
    EXPECT_EQ(reader.end(), StreamEnd::kError) << streamEndName(reader.end());
    const std::vector<long> after = probers.snapshot();
    EXPECT_TRUE(eventually(kAnswerMs, [&] { return probers.allBeyond(after, 10); }));
    reader.stop();
    probers.stop();
    EXPECT_EQ(probers.failures(), 0);
    EXPECT_TRUE(m_capture.channel().contains("far: Giving up local connection"));
}

// Readers nobody waits for: they are never given up for their pace.
TEST_P(TunnelLocalPaceTest, SlowReaderAloneOrBesideIdleConnectionsGetsEveryByteInOrder) {
    const struct {
        const char* name;
        int idleProbers;  // one round each, then idle
        int silent;       // connected, never a byte
    } cases[] = {{"alone", 0, 0}, {"beside idle connections", kProbers, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_pair.reset();
        m_pair.reset(new TunnelPair(GetParam(), m_source.port(), shortHoldLimits()));
        EchoProbers idle(m_pair->remotePort(), c.idleProbers, kProbeIntervalMs, true, c.silent);
        ASSERT_TRUE(eventually(kAnswerMs, [&] { return idle.allReached(1); }));
        PacedReader reader(m_pair->remotePort(), 'p', kSlowAlonePace);
        std::atomic<long> progress{0};
        runWhileProgressing(kAnswerMs, progress, [&] {
            while (!reader.ended()) {
                progress.store(static_cast<long>(reader.bytes()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        EXPECT_EQ(reader.end(), StreamEnd::kEnd) << streamEndName(reader.end());
        EXPECT_EQ(reader.bytes(), kStreamBytes);
        idle.stop();
        EXPECT_EQ(idle.failures(), 0);
        EXPECT_FALSE(m_capture.channel().contains("Giving up local connection"));
    }
}

// A program that stops reading while many MiB wait for it is given up; it then reads on and must
// see an error, not a clean end after what happened to be on the way (a copy cut short), and
// the tunnel's line tells how many bytes were dropped.
TEST_P(TunnelLocalPaceTest, ProgramGivenUpWithBytesDroppedSeesAnErrorNotAnEnd) {
    wek::TunnelTimeLimits limits = shortHoldLimits();
    limits.localStallMs = 300;
    m_pair.reset(new TunnelPair(GetParam(), m_source.port(), limits));
    const auto givenUp = [&] { return m_capture.channel().contains("stalled"); };
    PacedReader reader(m_pair->remotePort(), 'f', 0, givenUp);
    EXPECT_TRUE(eventually(kAnswerMs, [&] { return reader.ended(); }));
    EXPECT_EQ(reader.end(), StreamEnd::kError) << streamEndName(reader.end()) << " after " << reader.bytes();
    const std::regex dropped(
        "far: Giving up local connection [0-9]+, [1-9][0-9]* bytes waiting for it dropped");
    bool logged = false;
    for (const auto& line : m_capture.channel().lines())
        logged = logged || std::regex_search(line.text, dropped);
    EXPECT_TRUE(logged);
    EXPECT_TRUE(
        eventually(kAnswerMs, [&] { return m_capture.channel().contains("bytes from the peer dropped"); }));
}

// A tunnel that ends while a stream runs through it: the program at its end must see an error,
// never a clean end after what happened to be on the way (a copy cut short), though nothing waited
// in its connection's own queue.
TEST_P(TunnelLocalPaceTest, ConnectionCutByTheTunnelsEndSeesAnErrorNotAnEnd) {
    const struct {
        const char* name;
        bool peerEnds;  // the near end goes first: the far end collapses before its owner deletes it
    } cases[] = {{"the peer ends the tunnel", true}, {"the tunnel is deleted while it runs", false}};
    SourceService endless(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_capture.channel().clear();
        m_pair.reset(new TunnelPair(GetParam(), endless.port()));
        PacedReader reader(m_pair->remotePort(), 'f', 0);
        ASSERT_TRUE(eventually(kAnswerMs, [&] { return reader.bytes() > (1u << 20); }));
        if (c.peerEnds) {
            m_pair->deleteNearEnd();
            ASSERT_TRUE(eventually(kAnswerMs, [&] {
                return (m_pair->farEnd().getState() & wek::THREAD_MASK_STOP_OR_DONE) != 0;
            }));
        }
        m_pair->deleteFarEnd();
        EXPECT_TRUE(eventually(kAnswerMs, [&] { return reader.ended(); }));
        EXPECT_EQ(reader.end(), StreamEnd::kError)
            << streamEndName(reader.end()) << " after " << reader.bytes();
        EXPECT_TRUE(m_capture.channel().contains("far (Listen)-con-") &&
                    m_capture.channel().contains(": Reset, "));
        reader.stop();
        m_pair.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TunnelLocalPaceTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });

}  // namespace
