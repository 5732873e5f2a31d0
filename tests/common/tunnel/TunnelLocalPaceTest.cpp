// A local program that reads more slowly than its bytes come, through a whole tunnel, plain and
// over TLS: it is never given up while it reads, beside a connection that only sends or one that
// asks, alone or beside idle connections, and also when it read fast before, so that its own
// buffer grew and the window to the tunnel stays shut while it reads slowly; it sets the
// tunnel's pace and gets every byte in order. A program given up with bytes dropped, or cut by
// the tunnel's end, sees an error, never a clean end. The slow program is a client of the far end
// (the client tunnel), where the waiting bytes pile up; the limits are short versions of the
// tunnel's own.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <regex>

#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/StreamSocketImpl.h"
#include <string>

#include "CapturingChannel.h"
#include "ThreadTestSupport.h"
#include "TunnelLocalPrograms.h"
#include "TunnelPair.h"
#include "TunnelTestSupport.h"

using namespace wektest;

namespace {

// A program that reads nothing is given up after 3 s, or 1.5 s while another waits: far beyond
// the gaps between the reads of the slow readers here, far below the time they read.
wek::TunnelTimeLimits shortLimits() {
    wek::TunnelTimeLimits limits;
    limits.localStallMs = 3000;
    limits.localStallBesideWaitingMs = 1500;
    return limits;
}

// Paces of the slow readers, slower than the tunnel by far, also on a loaded machine in a
// ThreadSanitizer build. The reader beside a sender or an asker fills the tunnel's bound of
// waiting bytes within seconds (its source sends without end); the reader alone sets the
// tunnel's pace.
constexpr std::uint64_t kSlowPace = 512u << 10;
constexpr std::uint64_t kSlowAlonePace = 2u << 20;
// What the reader beside a sender or an asker reads: a few seconds at its pace, past the point
// where the tunnel's bound is reached and held.
constexpr std::uint64_t kHeldReadBytes = 3u << 20;
// A stream of a known length for the readers that must get all of it: more than the socket
// buffers on the way hold, below the tunnel's bound of waiting bytes.
constexpr std::uint64_t kStreamBytes = 6u << 20;
constexpr int kProbeIntervalMs = 20;
constexpr int kProbers = 3;

// A client of a SourceService's 'r' mode that sends `chunk` bytes of the stream every
// `intervalMs` and never reads: a connection that only sends (a log or metrics push), which the
// tunnel takes for one that waits for an answer.
class PacedSender {
public:
    PacedSender(int port, std::size_t chunk, int intervalMs) : m_socket(connectLocal(port)) {
        sendAll(m_socket, "r");
        m_thread = std::thread([this, chunk, intervalMs] {
            PatternStream out(SourceService::kSourceSeed);
            std::vector<char> buffer(chunk);
            try {
                while (!m_stop.load()) {
                    out.next(buffer.data(), chunk);
                    sendAll(m_socket, buffer.data(), chunk);
                    m_sent.fetch_add(chunk);
                    // Its pace, not a wait for anything.
                    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
                }
            } catch (...) {
                m_failed.store(true);
            }
        });
    }
    ~PacedSender() { stop(); }
    void stop() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
    }
    bool failed() const { return m_failed.load(); }
    std::uint64_t sent() const { return m_sent.load(); }

private:
    Poco::Net::StreamSocket m_socket;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<std::uint64_t> m_sent{0};
    std::thread m_thread;
};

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

    // The tunnel's lines about connections given up, for a failure's message.
    std::string givingUpLines() {
        std::string lines;
        for (const auto& line : m_capture.channel().lines())
            if (line.text.find("Giving up") != std::string::npos ||
                line.text.find("stalled") != std::string::npos ||
                line.text.find("read nothing") != std::string::npos)
                lines += line.text + "\n";
        return lines;
    }

    ScopedCaptureLogger m_capture{"debug"};
    SourceService m_source{kStreamBytes, SourceService::kWriteBytes, 0, 4 * kAnswerMs};
    std::unique_ptr<TunnelPair> m_pair;
};

// Fails when the tunnel gives up a reader for the sake of a connection that only sends (it looks
// as if it waited for an answer for ever), or of one that asks now and then. Once the reader ends,
// the bytes held for it go, and the asker's answers come at once.
TEST_P(TunnelLocalPaceTest, SlowReaderBesideASenderOrAnAskerIsNeverGivenUp) {
    const struct {
        const char* name;
        bool asker;
    } cases[] = {{"beside a connection that only sends", false}, {"beside a connection that asks", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last row's tunnel goes first: its lines do not count for this one.
        m_pair.reset();
        m_capture.channel().clear();
        m_pair.reset(new TunnelPair(GetParam(), m_source.port(), shortLimits()));
        std::unique_ptr<PacedSender> sender;
        std::unique_ptr<EchoProbers> asker;
        if (c.asker) {
            asker.reset(new EchoProbers(m_pair->remotePort(), 1, 500, false));
            ASSERT_TRUE(eventually(kAnswerMs, [&] { return asker->allReached(1); }));
        } else {
            sender.reset(new PacedSender(m_pair->remotePort(), 64, 50));
            ASSERT_TRUE(eventually(kAnswerMs, [&] { return sender->sent() > 0; }));
        }
        PacedReader reader(m_pair->remotePort(), 'f', kSlowPace, nullptr, 4 * kAnswerMs);
        std::atomic<long> progress{0};
        runWhileProgressing(kAnswerMs, progress, [&] {
            while (!reader.ended() && reader.bytes() < kHeldReadBytes) {
                progress.store(static_cast<long>(reader.bytes()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        EXPECT_FALSE(reader.ended()) << streamEndName(reader.end()) << " after " << reader.bytes();
        EXPECT_GE(reader.bytes(), kHeldReadBytes);
        EXPECT_FALSE(m_capture.channel().contains("Giving up local connection")) << givingUpLines();
        const std::vector<long> before = asker ? asker->snapshot() : std::vector<long>();
        reader.stop();
        if (asker) {
            EXPECT_TRUE(eventually(kAnswerMs, [&] { return asker->allBeyond(before, 2); }));
            asker->stop();
            EXPECT_EQ(asker->failures(), 0);
        } else {
            sender->stop();
            EXPECT_FALSE(sender->failed());
        }
    }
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
        m_pair.reset(new TunnelPair(GetParam(), m_source.port(), shortLimits()));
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

// A program that read fast and then reads slowly: its receive buffer (set large here, as a fast
// reader's grows by itself) is full, and the kernel opens the window to the tunnel again only once
// a sixteenth of it, and at least a segment, is free: the tunnel's socket takes nothing for far
// longer than the stall limit, although the program reads all the time. Fails when the tunnel
// judges the program by what its own socket takes (it is then given up at the stall limit).
TEST_P(TunnelLocalPaceTest, ReaderThatReadFastThenSlowlyKeepsItsTunnelAndEveryByte) {
    constexpr int kReaderBuffer = 8 << 20;
    constexpr std::uint64_t kFastBytes = 4u << 20;
    constexpr std::uint64_t kAfterBytes = 16u << 20;
    constexpr std::uint64_t kSlowPaceHere = 16u << 10;
    constexpr int kSlowMs = 8000;
    constexpr std::size_t kSlowRead = 4096;
    m_pair.reset(new TunnelPair(GetParam(), m_source.port(), shortLimits()));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // Before the connection exists, as the kernel requires; it caps the size as it likes.
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReaderBuffer, sizeof kReaderBuffer);
    Poco::Net::StreamSocket socket(new Poco::Net::StreamSocketImpl(fd));
    socket.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(m_pair->remotePort())));
    socket.setReceiveTimeout(spanMs(4 * kAnswerMs));
    sendAll(socket, "f");

    PatternStream expected(SourceService::kSourceSeed);
    std::vector<char> chunk(256 * 1024);
    std::uint64_t got = 0;
    const auto readSome = [&](std::size_t most) {
        const int n = socket.receiveBytes(chunk.data(), static_cast<int>(std::min(most, chunk.size())));
        if (n <= 0) return false;
        if (!expected.verify(chunk.data(), static_cast<std::size_t>(n))) return false;
        got += static_cast<std::uint64_t>(n);
        return true;
    };
    while (got < kFastBytes) ASSERT_TRUE(readSome(chunk.size())) << "fast phase, after " << got;
    // The slow phase: its length is the case, the pace is the program's own.
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t slowStart = got;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kSlowMs)) {
        ASSERT_TRUE(readSome(kSlowRead)) << "slow phase, after " << got;
        std::this_thread::sleep_until(start +
                                      std::chrono::microseconds((got - slowStart) * 1000000 / kSlowPaceHere));
    }
    EXPECT_FALSE(m_capture.channel().contains("Giving up local connection")) << givingUpLines();
    // Fast again: the stream goes on, every byte in order, far beyond what the reader's buffer
    // held (a reset behind it would show).
    const std::uint64_t resumed = got;
    while (got < resumed + kAfterBytes) ASSERT_TRUE(readSome(chunk.size())) << "fast again, after " << got;
    EXPECT_FALSE(m_capture.channel().contains("Giving up local connection")) << givingUpLines();
}

// A program that reads at full speed in spans with pauses between: each pause shuts its window,
// and what it reads when it goes on must let the far end on by what it takes, once. Fails when
// the tunnel counts the bytes its socket took in a span again as the program's reads (it then
// held gigabytes for it).
TEST_P(TunnelLocalPaceTest, ReaderThatReadsFastWithPausesKeepsTheHeldBytesWithinTheirBound) {
    constexpr int kSpans = 4;
    constexpr int kSpanMs = 1500;
    constexpr int kPauseMs = 1000;
    const std::size_t bound = wek::WekTunnelInterface::kMaxLocalQueuedTotal + wek::kTunnelMaxPacket +
                              wek::WekTunnelInterface::kMaxReadAheadTotal;
    SourceService endless(0);
    m_pair.reset(new TunnelPair(GetParam(), endless.port(), shortLimits()));
    Poco::Net::StreamSocket socket = connectLocal(m_pair->remotePort());
    socket.setReceiveTimeout(spanMs(4 * kAnswerMs));
    sendAll(socket, "f");
    PatternStream expected(SourceService::kSourceSeed);
    std::vector<char> chunk(256 * 1024);
    std::uint64_t got = 0;
    for (int span = 0; span < kSpans; ++span) {
        // The spans and pauses are the program's own pace.
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kSpanMs)) {
            const int n = socket.receiveBytes(chunk.data(), static_cast<int>(chunk.size()));
            ASSERT_GT(n, 0) << "span " << span << ", after " << got;
            ASSERT_TRUE(expected.verify(chunk.data(), static_cast<std::size_t>(n))) << "after " << got;
            got += static_cast<std::uint64_t>(n);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
    }
    EXPECT_LE(m_pair->farEnd().heldBytesPeak(), bound) << "read " << got;
    EXPECT_LE(m_pair->nearEnd().heldBytesPeak(), bound) << "read " << got;
    EXPECT_FALSE(m_capture.channel().contains("Giving up local connection")) << givingUpLines();
}

// A program that stops reading while many MiB wait for it is given up; it then reads on and must
// see an error, not a clean end after what happened to be on the way (a copy cut short), and
// the tunnel's line tells how many bytes were dropped.
TEST_P(TunnelLocalPaceTest, ProgramGivenUpWithBytesDroppedSeesAnErrorNotAnEnd) {
    wek::TunnelTimeLimits limits = shortLimits();
    limits.localStallMs = 300;
    m_pair.reset(new TunnelPair(GetParam(), m_source.port(), limits));
    const auto givenUp = [&] { return m_capture.channel().contains("read nothing"); };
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
