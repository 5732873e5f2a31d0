// Slow local programs through a whole tunnel with the tunnel's own time limits, plain and over
// TLS: a program that pauses for a few seconds gets every byte; readers alone at 1 MiB/s, at 16
// and 64 KiB/s for longer than the far end waits for a peer that takes nothing, and at 1 and 4
// KiB/s past a shortened such limit, get every byte in order and neither end of the tunnel ends; beside
// connections that wait for their answers a reader at 1 MiB/s, or twenty at 64 KiB/s, keep their connections
// and the answers still come.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
        EXPECT_FALSE(pair.nearEnd().getState() & wek::THREAD_MASK_STOP_OR_DONE) << endLines();
        EXPECT_FALSE(pair.farEnd().getState() & wek::THREAD_MASK_STOP_OR_DONE) << endLines();
        EXPECT_FALSE(m_capture.channel().contains("Peer takes nothing"));
    }
    // The tunnel's lines about an end of its own, for a failure's message.
    std::string endLines() {
        std::string lines;
        for (const auto& line : m_capture.channel().lines())
            if (line.text.find("exiting") != std::string::npos ||
                line.text.find("Error") != std::string::npos ||
                line.text.find("Shutdown done") != std::string::npos)
                lines += line.text + "\n";
        return lines;
    }
    // The tunnel's lines about connections given up, for a failure's message.
    std::string givingUpLines() {
        std::string lines;
        for (const auto& line : m_capture.channel().lines())
            if (line.text.find("Giving up") != std::string::npos ||
                line.text.find("stalled") != std::string::npos ||
                line.text.find("write to local") != std::string::npos ||
                line.text.find("read nothing") != std::string::npos)
                lines += line.text + "\n";
        return lines;
    }
    // Watches for `ms` of the run, or until `stop` says something is over.
    static void watchFor(int ms, const std::function<bool()>& stop) {
        const long long end = steadyMs() + ms;
        while (steadyMs() < end && !stop()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Readers at `paces`, each alone on a tunnel of its own to `source`'s endless stream, all at
    // once for `runMs`: none is given up or ended, each reads most of what its pace allows (it
    // was never held up for long), and every tunnel is kept.
    void expectAloneReadersKept(const std::vector<std::uint64_t>& paces, SourceService& source,
                                const wek::TunnelTimeLimits& limits, int runMs) {
        std::vector<std::unique_ptr<TunnelPair>> pairs;
        std::vector<std::unique_ptr<PacedReader>> readers;
        for (std::uint64_t pace : paces) {
            pairs.emplace_back(new TunnelPair(GetParam(), source.port(), limits));
            readers.emplace_back(new PacedReader(pairs.back()->remotePort(), 'f', pace, nullptr, 2 * runMs));
        }
        // The run's length is the case: the readers read on, nothing is waited for.
        watchFor(runMs, [&] {
            for (const auto& r : readers)
                if (r->ended()) return true;
            for (const auto& p : pairs)
                if ((p->nearEnd().getState() | p->farEnd().getState()) & wek::THREAD_MASK_STOP_OR_DONE)
                    return true;
            return false;
        });
        // (Before the readers stop: a reader that stops with bytes waiting is given up then.)
        EXPECT_FALSE(m_capture.channel().contains("Giving up local connection")) << givingUpLines();
        for (std::size_t i = 0; i < readers.size(); ++i) {
            SCOPED_TRACE(paces[i]);
            EXPECT_FALSE(readers[i]->ended()) << streamEndName(readers[i]->end());
            EXPECT_GT(readers[i]->bytes(), paces[i] * static_cast<std::uint64_t>(runMs) / 1000 / 2);
            expectTunnelKept(*pairs[i]);
        }
        for (auto& r : readers) r->stop();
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

// A reader at 1 MiB/s beside three connections that ask every 20 ms, for longer than a program
// that reads nothing is kept beside waiting connections: it keeps its connection and every byte,
// and the answers still come, each once the bytes on the way ahead of it are taken.
TEST_P(TunnelLocalPaceSlowTest, ReaderAtOneMebibytePerSecondBesideWaitingConnectionsIsKept) {
    const int runMs = wek::TunnelTimeLimits::kLocalStallBesideWaitingMs + 7000;
    SourceService source(0);
    TunnelPair pair(GetParam(), source.port());
    EchoProbers probers(pair.remotePort(), 3, 20, false);
    ASSERT_TRUE(eventually(kAnswerMs, [&] { return probers.allReached(1); }));
    PacedReader reader(pair.remotePort(), 'f', kMiB, nullptr, kLongMs);
    const std::vector<long> before = probers.snapshot();
    // The run's length is the case: the reader reads on, nothing is waited for.
    watchFor(runMs, [&] { return reader.ended() || probers.failures() > 0; });
    EXPECT_FALSE(reader.ended()) << streamEndName(reader.end());
    EXPECT_FALSE(m_capture.channel().contains("Giving up local connection")) << givingUpLines();
    EXPECT_TRUE(probers.allBeyond(before, 1));
    EXPECT_LT(std::max(probers.longestWaitMs(), probers.openWaitMs()),
              static_cast<long long>(kLongMs) * waitScale())
        << "an answer waited behind the reader";
    reader.stop();
    probers.stop();
    EXPECT_EQ(probers.failures(), 0);
    expectTunnelKept(pair);
}

// Readers alone on their tunnels, far slower than the far writers' small writes, for longer than
// an end waits for a peer that takes nothing: the far end sees its frames move only as the reader
// takes bytes, in the steps TCP opens its windows by. Both run at once.
TEST_P(TunnelLocalPaceSlowTest, SlowReaderAloneWithSmallFarWritesKeepsItsTunnelAndEveryByte) {
    constexpr std::size_t kSmallWrite = 8 * 1024;
    SourceService source(0, kSmallWrite);
    expectAloneReadersKept({16 * 1024, 64 * 1024}, source, TunnelPair::productLimits(),
                           wek::TunnelTimeLimits::kPeerSendStallMs + 10000);
}

// Readers alone at 1 and 4 KiB/s, far writers without end in blocks of 64 KiB: the holding end
// must let its peer's window move at the reader's pace, in steps small enough that the writer's
// end sees progress well within its limit for a peer that takes nothing (shortened here, as the
// whole mechanism is the tunnel's own), and without an overflowing socket whose dropped segments
// make the writer back off for longer still. Both run at once.
TEST_P(TunnelLocalPaceSlowTest, ReadersAtOneAndFourKibibytesPerSecondKeepTheirTunnelsPastThePeersLimit) {
    // Half the product's limit: the steps then begin after 10 s, and the far end sees progress
    // within its limit on a loaded machine too.
    wek::TunnelTimeLimits limits = TunnelPair::productLimits();
    limits.peerSendStallMs = 30000;
    SourceService source(0);
    expectAloneReadersKept({1024, 4 * 1024}, source, limits, 2 * limits.peerSendStallMs + 5000);
}

// Twenty readers at 64 KiB/s fill the tunnel's bound of waiting bytes beside a connection that
// asks every 20 ms: no reader is given up, the answers keep coming, each once the bytes on the
// way ahead of it are taken, and the tunnel stays.
TEST_P(TunnelLocalPaceSlowTest, ManySlowReadersBesideAWaitingConnectionAreKeptAndTheAnswersCome) {
    constexpr int kReaders = 20;
    constexpr int kRunMs = 20000;
    SourceService source(0);
    TunnelPair pair(GetParam(), source.port());
    EchoProbers prober(pair.remotePort(), 1, 20, false);
    ASSERT_TRUE(eventually(kAnswerMs, [&] { return prober.allReached(1); }));
    std::vector<std::unique_ptr<PacedReader>> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.emplace_back(new PacedReader(pair.remotePort(), 'f', 64 * 1024, nullptr, 2 * kRunMs));
    long long longest = 0;
    // The run's length is the case; the prober's waits are watched meanwhile.
    watchFor(kRunMs, [&] {
        longest = std::max({longest, prober.longestWaitMs(), prober.openWaitMs()});
        return prober.failures() > 0;
    });
    EXPECT_EQ(prober.failures(), 0);
    EXPECT_GT(prober.rounds(0), 1);
    // A bound for "never": an answer waits only for the bytes on the way ahead of it, some MiB
    // at the readers' 1.25 MiB/s together. (Stretched like every wait: under ThreadSanitizer
    // twenty readers and their sources take the processor from the tunnel itself.)
    EXPECT_LT(longest, static_cast<long long>(kLongMs) * waitScale())
        << "an answer waited behind the slow readers";
    EXPECT_FALSE(m_capture.channel().contains("Giving up local connection")) << givingUpLines();
    for (const auto& r : readers) EXPECT_FALSE(r->ended()) << streamEndName(r->end());
    // The readers first: the prober's last probe may wait behind their bytes.
    for (auto& r : readers) r->stop();
    prober.stop();
    expectTunnelKept(pair);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TunnelLocalPaceSlowTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });

}  // namespace
