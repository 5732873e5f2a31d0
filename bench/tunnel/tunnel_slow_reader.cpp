// tunnel_slow_reader.cpp
//
// Whether a tunnel keeps local programs that read, however slowly, and how long an answer waits
// beside them. Each run builds a whole tunnel on 127.0.0.1 with the tunnel's own limits (test
// client -> remote port -> far tunnel -> WebSocket -> server tunnel -> service, see TunnelPair.h).
// A reader reads a checked stream without end (PatternStream), its writer writes it in blocks of
// 64 KiB, each as soon as the tunnel takes it. The readers sit on either side: "client" (clients
// of the far end read, the service writes) or "service" (the service's side of each connection
// reads, clients of the far end write). A reader's receive time-out outlasts the run, so a long
// gap in a slow stream is not taken for a failure. Modes:
//   - fastslow: one reader reads as fast as its bytes come for the fast phase (10 s), then at a
//     set pace, for the run limit. Its socket's receive buffer grows by itself (autotuning) unless
//     a size is given (SO_RCVBUFFORCE, else SO_RCVBUF; the kernel doubles it, and a set size stops
//     the autotuning): a buffer that grew makes the reader's receive window reopen only in large
//     steps. Per run: the reader's buffer at the switch, whether it was given up and when, the
//     bytes it got, whether all came in order.
//   - beside: one reader at a set pace beside a "sender" (a connection that only sends 64 bytes a
//     second, on the side of the reader's writer: a client of the far end to a service that
//     answers nothing, or the service to a client that reads silently) or an "asker" (a
//     client of the far end that sends a short request every 1 to 2 s and waits for its echo).
//     Per run: whether the reader was given up and when, its bytes, the asker's answers and its
//     longest and median wait (a request still unanswered at the end counts with its wait so
//     far), and whether the sender's connection failed.
//   - crowd: many readers at a set pace (fifty at 32 KiB/s) beside probers (three; a short probe,
//     wait for its echo, 20 ms pause). Per run: the probers' answers, longest and median wait,
//     the readers given up (how many, the first and the last when), their bytes.
//   - alone: as fastslow, for minutes (600 s, from 1 KiB/s), and what holding the writer back
//     costs: the longest time the writer's tunnel end waited for its peer to take a byte (its
//     peerSendWaitPeakMs(), against the peer-send stall limit of 60 s; also as it stood at each
//     minute), the most bytes either end held for its programs (heldBytesPeak()), the holding end's
//     peer socket (the tunnel's WebSocket TCP socket on the reader's side: the segments the kernel
//     dropped for it, also those after the fast start, and its fullest share of its receive
//     buffer, SO_MEMINFO) and the process's
//     memory (peak VmHWM, reset per run, and the most VmRSS seen), all read once a second.
//   - pausing: one reader that reads at full speed in spans of 0.5 to 3 s with pauses of 1 to 4 s,
//     drawn at random from a seed (printed; run n of a process uses seed + n - 1), for the run
//     limit (60 s). Per run: its longest pause and its pauses, whether it was given up, its bytes
//     and whether they came in order, and the figures of alone.
// The writer's end is the tunnel end on the writer's side (the near end for client readers, the
// far end for service readers); the holding end is the other one.
// Every run ends at its run limit (or 5 s after its last reader ended; alone and pausing also 5 s
// after a tunnel end ended: a reader may read on from its own socket for minutes); per run one
// summary line, then the tunnel's own log lines of its end (all) and of connections given up or
// stalls (the first 12). The rules of net.ipv4.tcp_rmem and net.core.rmem_max are printed first:
// how far an autotuned buffer grows depends on them.
//
// Runs of separate processes share nothing (every port is the system's pick), so several may run
// at once from a shell.
//
// Exit status 0 when, in every run, no reader was given up (each one reads), every byte came in
// order, no reader's stream ended cleanly or by its time-out, no tunnel end ended, and no asker,
// prober or sender failed; 1 otherwise.
//
// Usage: tunnel_slow_reader fastslow [runs (1)] [tls|plain (tls)] [pace KiB/s (16)]
//          [run limit s (90)] [client|service (client)] [receive buffer KiB (0: autotuned)]
//          [fast phase s (10)]
//        tunnel_slow_reader beside [runs (1)] [tls|plain (tls)] [pace KiB/s (256)]
//          [sender|asker (sender)] [run limit s (30)] [client|service (client)]
//        tunnel_slow_reader crowd [runs (1)] [tls|plain (tls)] [readers (50)] [pace KiB/s (32)]
//          [probers (3)] [run limit s (60)] [client|service (client)]
//        tunnel_slow_reader alone [runs (1)] [tls|plain (tls)] [pace KiB/s (1)] [run limit s (600)]
//          [client|service (client)] [receive buffer KiB (0: autotuned)] [fast phase s (10)]
//        tunnel_slow_reader pausing [runs (1)] [tls|plain (tls)] [run limit s (60)]
//          [client|service (client)] [seed (drawn)]
// A shorter run limit tries a mode quickly (alone 1 tls 16 30).

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <linux/sockios.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CapturingChannel.h"
#include "TunnelHoldProbes.h"
#include "TunnelLocalPrograms.h"
#include "TunnelPair.h"
#include "TunnelRunLines.h"
#include "TunnelTestSupport.h"

using namespace wektest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSeed = SourceService::kSourceSeed;
constexpr std::size_t kWriteBytes = 64 * 1024;
// Read sizes: large while fast (as a program that takes what is there), small while paced (so
// that the pace is even).
constexpr std::size_t kFastRead = 256 * 1024;
constexpr std::size_t kPacedRead = 16 * 1024;
// The sender's payload and pause; the asker's request pauses; the probers' pause.
constexpr std::size_t kSenderBytes = 64;
constexpr int kSenderPauseMs = 1000;
constexpr int kAskerMinPauseMs = 1000;
constexpr int kAskerMaxPauseMs = 2000;
constexpr int kProberPauseMs = 20;
// A run ends this long after its last reader ended (the askers' waits after it still count).
constexpr int kAfterLastReaderMs = 5000;
// How often a pacing reader looks at its socket's state while it sleeps.
constexpr std::chrono::milliseconds kStateCheck{50};
constexpr std::size_t kLogLinesPerRun = 12;
// The pausing reader: spans of reading at full speed and pauses, each of a random length in these
// bounds (a program that reads in bursts, as a viewer or a copy that waits for its disk does).
constexpr int kSpanMinMs = 500;
constexpr int kSpanMaxMs = 3000;
constexpr int kPauseMinMs = 1000;
constexpr int kPauseMaxMs = 4000;
// How often a run reads the tunnel's figures, its peer socket's counters and the process's memory.
constexpr long long kProbeEveryMs = 1000;
// The writer's longest wait is also told as it stood at each minute of a run.
constexpr long long kMinuteMs = 60000;

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

double mib(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

double seconds(long long ms) {
    return static_cast<double>(ms) / 1000.0;
}

// How one reader reads: as fast as the bytes come for `fastMs`, then at `pace` bytes a second;
// `receiveBuffer` bytes asked for its socket (0: the kernel's autotuning).
struct ReadPlan {
    int fastMs = 0;
    std::uint64_t pace = 0;
    int receiveBuffer = 0;
    int receiveTimeoutMs = kAnswerMs;
    // Instead of the above: spans at full speed and pauses (kSpanMinMs.., kPauseMinMs..) drawn
    // from `seed`.
    bool pausing = false;
    std::uint32_t seed = 0;
};

// What one reader did; written by its thread, read by the run.
struct ReaderState {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<StreamEnd> end{StreamEnd::kRunning};
    std::atomic<long long> endMs{-1};    // steady clock, when its stream ended
    std::atomic<int> bufferAtSwitch{0};  // SO_RCVBUF as the kernel reports it, at the switch
    std::atomic<std::uint64_t> bytesAtSwitch{0};
    std::atomic<int> queuedAtEnd{0};           // bytes still in its socket when the tunnel ended it
    std::atomic<long long> longestPauseMs{0};  // the pausing reader's longest pause (as slept)
    std::atomic<int> pauses{0};
};

void setReceiveBuffer(Poco::Net::StreamSocket& socket, int bytes) {
    if (bytes <= 0) return;
    const int fd = socket.impl()->sockfd();
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

int receiveBuffer(Poco::Net::StreamSocket& socket) {
    int bytes = 0;
    socklen_t length = sizeof bytes;
    ::getsockopt(socket.impl()->sockfd(), SOL_SOCKET, SO_RCVBUF, &bytes, &length);
    return bytes;
}

// How the tunnel ended a reader's connection, as its socket's TCP state tells (ahead of its reads:
// bytes already in the socket's receive queue stay readable after a reset or a FIN).
StreamEnd endedByPeer(Poco::Net::StreamSocket& socket) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(socket.impl()->sockfd(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return StreamEnd::kRunning;
    if (info.tcpi_state == TCP_CLOSE) return StreamEnd::kError;     // a reset came
    if (info.tcpi_state == TCP_CLOSE_WAIT) return StreamEnd::kEnd;  // a FIN came
    return StreamEnd::kRunning;
}

int queuedBytes(Poco::Net::StreamSocket& socket) {
    int bytes = 0;
    return ::ioctl(socket.impl()->sockfd(), SIOCINQ, &bytes) == 0 ? bytes : 0;
}

// Reads the stream of kSeed from `socket` by `plan`, checking every byte, until the tunnel resets
// or closes the connection (seen on the socket's state at once, not once the program has read
// what its socket still holds), it ends otherwise, or `stop` is set.
void readPlanned(Poco::Net::StreamSocket& socket, const ReadPlan& plan, ReaderState& state,
                 const std::atomic<bool>& stop) {
    setReceiveBuffer(socket, plan.receiveBuffer);
    socket.setReceiveTimeout(spanMs(plan.receiveTimeoutMs));
    PatternStream expected(kSeed);
    std::vector<char> chunk(kFastRead);
    const Clock::time_point start = Clock::now();
    const Clock::time_point switchAt = start + std::chrono::milliseconds(plan.fastMs);
    bool slow = plan.fastMs <= 0;
    Clock::time_point slowStart = start;
    std::uint64_t slowBytes = 0;
    if (slow) state.bufferAtSwitch.store(receiveBuffer(socket));
    StreamEnd end = StreamEnd::kRunning;
    auto ended = [&] {
        end = endedByPeer(socket);
        if (end != StreamEnd::kRunning) state.queuedAtEnd.store(queuedBytes(socket));
        return end != StreamEnd::kRunning;
    };
    while (!stop.load() && !ended()) {
        if (!slow && Clock::now() >= switchAt) {
            slow = true;
            slowStart = Clock::now();
            state.bufferAtSwitch.store(receiveBuffer(socket));
            state.bytesAtSwitch.store(state.bytes.load());
        }
        int n = 0;
        try {
            n = socket.receiveBytes(chunk.data(), static_cast<int>(slow ? kPacedRead : kFastRead));
        } catch (const Poco::TimeoutException&) {
            end = StreamEnd::kTimeout;
            break;
        } catch (...) {
            end = StreamEnd::kError;
            break;
        }
        if (n <= 0) {
            end = StreamEnd::kEnd;
            break;
        }
        if (!expected.verify(chunk.data(), static_cast<std::size_t>(n))) {
            end = StreamEnd::kWrongByte;
            break;
        }
        state.bytes.fetch_add(static_cast<std::uint64_t>(n));
        if (!slow || plan.pace == 0) continue;
        slowBytes += static_cast<std::uint64_t>(n);
        // The program's own pace, not a wait for anything; in slices, so that a reset is seen
        // when it comes.
        const Clock::time_point next = slowStart + std::chrono::microseconds(slowBytes * 1000000 / plan.pace);
        while (!stop.load() && Clock::now() < next && !ended())
            std::this_thread::sleep_for(std::min<Clock::duration>(next - Clock::now(), kStateCheck));
        if (end != StreamEnd::kRunning) break;
    }
    if (end == StreamEnd::kRunning) return;
    state.endMs.store(nowMs());
    state.end.store(end);
}

// Reads the stream of kSeed from `socket` in spans at full speed and pauses drawn from
// `plan.seed`, checking every byte, until the tunnel resets or closes the connection (seen on the
// socket's state, as readPlanned does), it ends otherwise, or `stop` is set.
void readPausing(Poco::Net::StreamSocket& socket, const ReadPlan& plan, ReaderState& state,
                 const std::atomic<bool>& stop) {
    setReceiveBuffer(socket, plan.receiveBuffer);
    socket.setReceiveTimeout(spanMs(plan.receiveTimeoutMs));
    std::mt19937 random(plan.seed);
    std::uniform_int_distribution<int> spanLength(kSpanMinMs, kSpanMaxMs);
    std::uniform_int_distribution<int> pauseLength(kPauseMinMs, kPauseMaxMs);
    PatternStream expected(kSeed);
    std::vector<char> chunk(kFastRead);
    StreamEnd end = StreamEnd::kRunning;
    auto ended = [&] {
        end = endedByPeer(socket);
        if (end != StreamEnd::kRunning) state.queuedAtEnd.store(queuedBytes(socket));
        return end != StreamEnd::kRunning;
    };
    while (!stop.load() && !ended()) {
        const Clock::time_point spanEnd = Clock::now() + std::chrono::milliseconds(spanLength(random));
        while (!stop.load() && Clock::now() < spanEnd) {
            int n = 0;
            try {
                n = socket.receiveBytes(chunk.data(), static_cast<int>(kFastRead));
            } catch (const Poco::TimeoutException&) {
                end = StreamEnd::kTimeout;
            } catch (...) {
                end = StreamEnd::kError;
            }
            if (end == StreamEnd::kRunning && n <= 0) end = StreamEnd::kEnd;
            if (end == StreamEnd::kRunning && !expected.verify(chunk.data(), static_cast<std::size_t>(n)))
                end = StreamEnd::kWrongByte;
            if (end != StreamEnd::kRunning) break;
            state.bytes.fetch_add(static_cast<std::uint64_t>(n));
        }
        if (end != StreamEnd::kRunning) break;
        // The pause: the program's own, not a wait for anything; in slices, so that a reset is
        // seen when it comes.
        const Clock::time_point pauseStart = Clock::now();
        const Clock::time_point pauseEnd = pauseStart + std::chrono::milliseconds(pauseLength(random));
        while (!stop.load() && Clock::now() < pauseEnd && !ended())
            std::this_thread::sleep_for(std::min<Clock::duration>(pauseEnd - Clock::now(), kStateCheck));
        const long long pausedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pauseStart).count();
        state.longestPauseMs.store(std::max(state.longestPauseMs.load(), pausedMs));
        state.pauses.fetch_add(1);
    }
    if (end == StreamEnd::kRunning) return;
    state.endMs.store(nowMs());
    state.end.store(end);
}

void readByPlan(Poco::Net::StreamSocket& socket, const ReadPlan& plan, ReaderState& state,
                const std::atomic<bool>& stop) {
    if (plan.pausing)
        readPausing(socket, plan, state, stop);
    else
        readPlanned(socket, plan, state, stop);
}

// Writes the stream of kSeed in blocks of kWriteBytes, each as soon as the socket takes it,
// until a write fails.
void writeEndless(Poco::Net::StreamSocket& socket) {
    PatternStream out(kSeed);
    try {
        for (;;) out.sendTo(socket, 1 << 20, kWriteBytes);
    } catch (...) {
        // Stopped, or the tunnel closed or reset the connection.
    }
}

// Sends kSenderBytes every kSenderPauseMs until `stop` or a failed send (counted unless stopped).
void sendEvery(Poco::Net::StreamSocket& socket, const std::atomic<bool>& stop, std::atomic<int>& failures,
               std::atomic<long>& sends) {
    const std::string payload(kSenderBytes, 'm');
    while (!stop.load()) {
        try {
            sendAll(socket, payload);
        } catch (...) {
            if (!stop.load()) failures.fetch_add(1);
            return;
        }
        sends.fetch_add(1);
        const long long until = nowMs() + kSenderPauseMs;
        while (!stop.load() && nowMs() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The service behind the tunnel; each connection picks with its first byte: 'e' echoes, 'k'
// reads and keeps nothing (answers nothing), 's' only sends (sendEvery), 'f' writes the stream
// without end, 'r' reads it by the run's plan (a reader of the "service" side).
class PlanService {
public:
    explicit PlanService(const ReadPlan& plan)
        : m_plan(plan), m_server([this](Poco::Net::StreamSocket& socket) { serve(socket); }) {}
    // Stops the readers before the server ends their connections and joins them.
    ~PlanService() { m_stop.store(true); }

    int port() const { return m_server.port(); }
    std::vector<std::shared_ptr<ReaderState>> readers() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_readers;
    }
    // What its 's' connections sent, and how many failed.
    long sends() const { return m_sends.load(); }
    int sendFailures() const { return m_sendFailures.load(); }

private:
    void serve(Poco::Net::StreamSocket& socket) {
        char mode = 0;
        if (socket.receiveBytes(&mode, 1) != 1) return;
        if (mode == 'e') {
            LocalServer::echo()(socket);
        } else if (mode == 'k') {
            char buffer[4096];
            while (socket.receiveBytes(buffer, sizeof buffer) > 0) {
            }
        } else if (mode == 's') {
            sendEvery(socket, m_stop, m_sendFailures, m_sends);
        } else if (mode == 'f') {
            writeEndless(socket);
        } else if (mode == 'r') {
            auto state = std::make_shared<ReaderState>();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_readers.push_back(state);
            }
            readByPlan(socket, m_plan, *state, m_stop);
        }
    }

    const ReadPlan m_plan;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_sends{0};
    std::atomic<int> m_sendFailures{0};
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<ReaderState>> m_readers;
    LocalServer m_server;
};

// One connection of a client of the far end that runs `body` on a thread of its own; stop()
// shuts its socket down (ending a blocked read or write) and joins it.
class FarClient {
public:
    FarClient(int port, char mode, int receiveTimeoutMs,
              std::function<void(Poco::Net::StreamSocket&, std::atomic<bool>&)> body)
        : m_socket(connectLocal(port, receiveTimeoutMs)) {
        sendAll(m_socket, std::string(1, mode));
        m_thread = std::thread([this, body] { body(m_socket, m_stop); });
    }
    ~FarClient() { stop(); }
    void stop() {
        if (!m_thread.joinable()) return;
        m_stop.store(true);
        ::shutdown(m_socket.impl()->sockfd(), SHUT_RDWR);
        m_thread.join();
    }

private:
    Poco::Net::StreamSocket m_socket;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Waits of request-and-echo rounds of `count` askers: every answered one (when it was sent, how
// long it waited), and since when each asker's request is open.
class Waits {
public:
    struct Wait {
        long long sentMs;
        long long waitMs;
    };

    explicit Waits(int count) : m_openSince(static_cast<std::size_t>(std::max(count, 1))) {
        for (auto& since : m_openSince) since.store(0);
    }
    void opened(int index, long long sentMs) { slot(index).store(std::max(1LL, sentMs)); }
    void answered(int index, long long sentMs) {
        slot(index).store(0);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waits.push_back({sentMs, nowMs() - sentMs});
    }
    void failed(int index) {
        slot(index).store(0);
        m_failures.fetch_add(1);
    }
    // The longest wait of a request still open (0: none).
    long long openMs() const {
        const long long now = nowMs();
        long long longest = 0;
        for (const auto& since : m_openSince) {
            const long long s = since.load();
            if (s > 0) longest = std::max(longest, now - s);
        }
        return longest;
    }
    std::vector<Wait> all() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waits;
    }
    int failures() const { return m_failures.load(); }

private:
    std::atomic<long long>& slot(int index) { return m_openSince[static_cast<std::size_t>(index)]; }

    mutable std::mutex m_mutex;
    std::vector<Wait> m_waits;
    std::vector<std::atomic<long long>> m_openSince;
    std::atomic<int> m_failures{0};
};

// A client of the far end's echo that sends a short request, waits for its echo, and pauses
// between `minPauseMs` and `maxPauseMs` (the first pause before the first request).
std::unique_ptr<FarClient> asker(int port, int index, int minPauseMs, int maxPauseMs, int receiveTimeoutMs,
                                 Waits& waits) {
    return std::unique_ptr<FarClient>(new FarClient(
        port, 'e', receiveTimeoutMs,
        [index, minPauseMs, maxPauseMs, &waits](Poco::Net::StreamSocket& socket, std::atomic<bool>& stop) {
            std::mt19937 random(static_cast<std::uint32_t>(index) + 1);
            std::uniform_int_distribution<int> pause(minPauseMs, maxPauseMs);
            for (long round = 0; !stop.load(); ++round) {
                const long long until = nowMs() + pause(random);
                while (!stop.load() && nowMs() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (stop.load()) return;
                const std::string request = "ask" + std::to_string(index) + "." + std::to_string(round);
                const long long sent = nowMs();
                waits.opened(index, sent);
                try {
                    sendAll(socket, request);
                    if (receiveExactly(socket, request.size()) != request)
                        throw std::runtime_error("echo differs");
                } catch (...) {
                    if (!stop.load()) waits.failed(index);
                    return;
                }
                waits.answered(index, sent);
            }
        }));
}

// A connection that only sends: a client of the far end that sends kSenderBytes every
// kSenderPauseMs to the service's 'k' (which answers nothing) and reads nothing; or, for readers
// on the service's side, a client of the far end that reads silently what the service's 's' sends
// it so (a connection that only sends sits on the side of the readers' writers).
std::unique_ptr<FarClient> sender(int port, bool serviceSends, std::atomic<int>& failures,
                                  std::atomic<long>& sends) {
    if (serviceSends)
        return std::unique_ptr<FarClient>(new FarClient(
            port, 's', kAnswerMs, [&failures](Poco::Net::StreamSocket& socket, std::atomic<bool>& stop) {
                char buffer[4096];
                for (;;) {
                    int n = 0;
                    try {
                        n = socket.receiveBytes(buffer, sizeof buffer);
                    } catch (const Poco::TimeoutException&) {
                        continue;
                    } catch (...) {
                        n = -1;
                    }
                    if (n > 0) continue;
                    if (!stop.load()) failures.fetch_add(1);
                    return;
                }
            }));
    return std::unique_ptr<FarClient>(new FarClient(
        port, 'k', kAnswerMs, [&failures, &sends](Poco::Net::StreamSocket& socket, std::atomic<bool>& stop) {
            sendEvery(socket, stop, failures, sends);
        }));
}

enum class Mode { kFastSlow, kBeside, kCrowd, kAlone, kPausing };

struct Case {
    Mode mode = Mode::kFastSlow;
    bool tls = true;
    bool serviceReads = false;
    int readers = 1;
    ReadPlan plan;
    bool withAsker = false;  // beside: an asker, else a sender
    int probers = 0;         // crowd
    int limitMs = 0;
};

struct RunResult {
    long long runMs = 0;
    std::vector<std::shared_ptr<ReaderState>> readers;
    long long start = 0;
    int missing = 0;  // service-side readers never accepted
    std::vector<Waits::Wait> waits;
    long long openWaitMs = 0;  // the wait of a request still unanswered at the end
    int askFailures = 0;
    int senderFailures = 0;
    long sends = 0;
    long long nearEndMs = -1;
    long long farEndMs = -1;
    std::vector<std::string> log;
    int logMore = 0;
    // Probed every kProbeEveryMs: the writer's end's longest wait for progress (at the end and as
    // it stood at each minute), the most either end held, the holding end's peer socket (drops,
    // fullest share of its receive buffer; drops -1: socket not found), the process's memory.
    long long writerWaitMs = 0;
    std::vector<long long> writerWaitByMinute;
    std::size_t heldPeak = 0;
    long long drops = -1;
    long long dropsAtSwitch = -1;  // alone: as they stood at the first look after the fast start
    double fullest = 0;
    long peakKiB = -1;
    long residentMaxKiB = -1;

    int count(StreamEnd end) const {
        int n = 0;
        for (const auto& r : readers)
            if (r->end.load() == end) ++n;
        return n;
    }
    std::uint64_t bytes() const {
        std::uint64_t n = 0;
        for (const auto& r : readers) n += r->bytes.load();
        return n;
    }
    bool tunnelEnded() const { return nearEndMs >= 0 || farEndMs >= 0; }
    bool bad() const {
        return tunnelEnded() || askFailures > 0 || senderFailures > 0 || missing > 0 ||
               count(StreamEnd::kRunning) != static_cast<int>(readers.size());
    }
};

RunResult runOnce(const Case& c, CapturingChannel& log) {
    log.clear();
    ProcessMemory::resetPeak();
    PlanService service(c.plan);
    std::unique_ptr<TunnelPair> pair(new TunnelPair(c.tls, service.port()));
    RunResult result;
    // The holding end is the readers' side: the far end (which accepted the WebSocket) holds for
    // its clients, the near end for the service. Found before any program connects.
    const PeerSocketProbe holderSocket(!c.serviceReads);
    wek::WekTunnelInterface& writerEnd =
        c.serviceReads ? static_cast<wek::WekTunnelInterface&>(pair->farEnd()) : pair->nearEnd();
    long long nextProbe = 0;
    auto probe = [&](long long intoRun) {
        result.writerWaitMs = writerEnd.peerSendWaitPeakMs();
        while (static_cast<long long>(result.writerWaitByMinute.size() + 1) * kMinuteMs <= intoRun)
            result.writerWaitByMinute.push_back(result.writerWaitMs);
        result.heldPeak = std::max(pair->nearEnd().heldBytesPeak(), pair->farEnd().heldBytesPeak());
        const PeerSocketProbe::Reading socket = holderSocket.read();
        if (socket.valid) {
            result.drops = socket.drops;
            if (c.mode == Mode::kAlone && result.dropsAtSwitch < 0 && intoRun >= c.plan.fastMs)
                result.dropsAtSwitch = socket.drops;
            if (socket.receiveBuffer > 0)
                result.fullest = std::max(result.fullest, static_cast<double>(socket.allocated) /
                                                              static_cast<double>(socket.receiveBuffer));
        }
        result.residentMaxKiB = std::max(result.residentMaxKiB, ProcessMemory::residentKiB());
    };
    const int timeoutMs = c.limitMs + kAnswerMs;
    Waits waits(std::max(c.probers, 1));
    std::atomic<int> senderFailures{0};
    std::atomic<long> sends{0};
    std::vector<std::unique_ptr<FarClient>> others;
    if (c.mode == Mode::kBeside) {
        if (c.withAsker)
            others.push_back(
                asker(pair->remotePort(), 0, kAskerMinPauseMs, kAskerMaxPauseMs, timeoutMs, waits));
        else
            others.push_back(sender(pair->remotePort(), c.serviceReads, senderFailures, sends));
    }
    for (int i = 0; i < c.probers; ++i)
        others.push_back(asker(pair->remotePort(), i, kProberPauseMs, kProberPauseMs, timeoutMs, waits));
    result.start = nowMs();
    const long long end = result.start + c.limitMs;
    std::vector<std::shared_ptr<ReaderState>> clientReaders;
    std::vector<std::unique_ptr<FarClient>> readerClients;
    for (int i = 0; i < c.readers; ++i) {
        if (c.serviceReads) {
            readerClients.emplace_back(new FarClient(
                pair->remotePort(), 'r', timeoutMs,
                [](Poco::Net::StreamSocket& socket, std::atomic<bool>&) { writeEndless(socket); }));
        } else {
            auto state = std::make_shared<ReaderState>();
            clientReaders.push_back(state);
            const ReadPlan plan = c.plan;
            readerClients.emplace_back(
                new FarClient(pair->remotePort(), 'f', timeoutMs,
                              [state, plan](Poco::Net::StreamSocket& socket, std::atomic<bool>& stop) {
                                  readByPlan(socket, plan, *state, stop);
                              }));
        }
    }
    auto readers = [&] { return c.serviceReads ? service.readers() : clientReaders; };
    long long allEndedAt = -1;
    for (;;) {
        const long long now = nowMs();
        if (result.nearEndMs < 0 && stopped(pair->nearEnd())) result.nearEndMs = now - result.start;
        if (result.farEndMs < 0 && stopped(pair->farEnd())) result.farEndMs = now - result.start;
        if (now >= nextProbe) {
            probe(now - result.start);
            nextProbe = now + kProbeEveryMs;
        }
        if (now >= end) break;
        const auto states = readers();
        bool allEnded = static_cast<int>(states.size()) == c.readers;
        for (const auto& s : states)
            if (s->end.load() == StreamEnd::kRunning) allEnded = false;
        if (allEnded && allEndedAt < 0) allEndedAt = now;
        if (allEndedAt >= 0 && now >= allEndedAt + kAfterLastReaderMs) break;
        // A reader may read on for minutes from its own socket's buffer after its tunnel ended;
        // what alone and pausing measure ends with the tunnel.
        const long long tunnelEndMs = result.nearEndMs < 0  ? result.farEndMs
                                      : result.farEndMs < 0 ? result.nearEndMs
                                                            : std::min(result.nearEndMs, result.farEndMs);
        if ((c.mode == Mode::kAlone || c.mode == Mode::kPausing) && tunnelEndMs >= 0 &&
            now - result.start >= tunnelEndMs + kAfterLastReaderMs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.runMs = nowMs() - result.start;
    probe(result.runMs);
    result.peakKiB = ProcessMemory::peakKiB();
    result.openWaitMs = waits.openMs();
    // Taken before anything stops: a reader's stop ends its stream.
    for (const auto& s : readers()) {
        auto copy = std::make_shared<ReaderState>();
        copy->bytes.store(s->bytes.load());
        copy->end.store(s->end.load());
        copy->endMs.store(s->endMs.load());
        copy->bufferAtSwitch.store(s->bufferAtSwitch.load());
        copy->bytesAtSwitch.store(s->bytesAtSwitch.load());
        copy->queuedAtEnd.store(s->queuedAtEnd.load());
        copy->longestPauseMs.store(s->longestPauseMs.load());
        copy->pauses.store(s->pauses.load());
        result.readers.push_back(copy);
    }
    result.missing = c.readers - static_cast<int>(result.readers.size());
    result.waits = waits.all();
    result.askFailures = waits.failures();
    result.senderFailures = senderFailures.load() + service.sendFailures();
    result.sends = sends.load() + service.sends();
    std::size_t shown = 0;
    for (const CapturingChannel::Line& line : log.lines()) {
        if (!telling(line)) continue;
        if (endsTunnel(line) || shown++ < kLogLinesPerRun)
            result.log.push_back(line.text);
        else
            ++result.logMore;
    }
    for (auto& r : readerClients) r->stop();
    for (auto& o : others) o->stop();
    pair.reset();
    return result;
}

std::string tunnelEnds(const RunResult& r) {
    char text[96] = "";
    if (r.nearEndMs >= 0)
        std::snprintf(text, sizeof text, ", near end ended %.1f s in", seconds(r.nearEndMs));
    if (r.farEndMs >= 0)
        std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), ", far end ended %.1f s in",
                      seconds(r.farEndMs));
    return r.tunnelEnded() ? text : ", no tunnel end ended";
}

// "given up 31.2 s in" / "given up: 50 (first 0.9 s, last 15.5 s in)" and other stream ends.
std::string readerEnds(const RunResult& r) {
    std::string out;
    char text[160];
    for (StreamEnd e : {StreamEnd::kError, StreamEnd::kEnd, StreamEnd::kTimeout, StreamEnd::kWrongByte}) {
        long long first = -1;
        long long last = -1;
        int n = 0;
        for (const auto& s : r.readers) {
            if (s->end.load() != e) continue;
            const long long at = s->endMs.load() - r.start;
            first = first < 0 ? at : std::min(first, at);
            last = std::max(last, at);
            ++n;
        }
        if (n == 0) continue;
        const char* name = e == StreamEnd::kError ? "given up (reset)" : streamEndName(e);
        if (r.readers.size() == 1)
            std::snprintf(text, sizeof text, "%s%s %.1f s in with %.2f MiB in its socket",
                          out.empty() ? "" : ", ", name, seconds(first),
                          mib(r.readers.front()->queuedAtEnd.load()));
        else
            std::snprintf(text, sizeof text, "%s%d %s (first %.1f s, last %.1f s in)",
                          out.empty() ? "" : ", ", n, name, seconds(first), seconds(last));
        out += text;
    }
    const int running = r.count(StreamEnd::kRunning);
    if (running > 0) {
        std::snprintf(text, sizeof text, "%s%d still reading", out.empty() ? "" : ", ", running);
        out += r.readers.size() == 1 ? (out.empty() ? "still reading" : ", still reading") : text;
    }
    if (r.missing > 0) {
        std::snprintf(text, sizeof text, ", %d never reached the service", r.missing);
        out += text;
    }
    return out;
}

// The last reader's end into the run (-1: a reader still reads, or none ended).
long long lastReaderEndMs(const RunResult& r) {
    long long last = -1;
    for (const auto& s : r.readers) {
        if (s->end.load() == StreamEnd::kRunning) return -1;
        last = std::max(last, s->endMs.load() - r.start);
    }
    return last;
}

// "; asker: 25 answers, longest wait 0.012 s, median 0.001 s; while a reader read: 3 answers,
// median 0.001 s" (a request open at the end counts as a wait; the second part only when every
// reader ended before the run did).
std::string waitSummary(const RunResult& r, const char* who) {
    std::vector<long long> waits;
    std::vector<long long> whileRead;
    const long long lastEnd = lastReaderEndMs(r);
    for (const Waits::Wait& w : r.waits) {
        waits.push_back(w.waitMs);
        if (lastEnd >= 0 && w.sentMs - r.start < lastEnd) whileRead.push_back(w.waitMs);
    }
    std::sort(waits.begin(), waits.end());
    std::sort(whileRead.begin(), whileRead.end());
    const long long longest = std::max(waits.empty() ? 0 : waits.back(), r.openWaitMs);
    char text[300];
    int n = std::snprintf(
        text, sizeof text, "; %s: %zu answers, longest wait %.3f s%s, median %.3f s%s", who, waits.size(),
        seconds(longest), r.openWaitMs > 0 && r.openWaitMs == longest ? " (open)" : "",
        waits.empty() ? 0.0 : seconds(waits[waits.size() / 2]), r.askFailures > 0 ? ", FAILED" : "");
    if (lastEnd >= 0 && n > 0 && static_cast<std::size_t>(n) < sizeof text)
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                      " (sent while a reader read: %zu answers, longest %.3f s, median %.3f s)",
                      whileRead.size(), whileRead.empty() ? 0.0 : seconds(whileRead.back()),
                      whileRead.empty() ? 0.0 : seconds(whileRead[whileRead.size() / 2]));
    return text;
}

// "; writer's longest wait for progress 58.6 s (by minute: 12.0, 58.6); held at most 2.01 MiB;
// holder's peer socket: 23 drops, fullest 110 % of its buffer; memory peak 45.2 MiB, resident at
// most 44.0 MiB".
std::string holdFigures(const RunResult& r) {
    std::string minutes;
    for (long long w : r.writerWaitByMinute) {
        char one[32];
        std::snprintf(one, sizeof one, "%s%.1f", minutes.empty() ? "" : ", ", seconds(w));
        minutes += one;
    }
    char socket[128] = "holder's peer socket not found";
    char afterStart[48] = "";
    if (r.dropsAtSwitch >= 0)
        std::snprintf(afterStart, sizeof afterStart, " (%lld after the fast start)",
                      r.drops - r.dropsAtSwitch);
    if (r.drops >= 0)
        std::snprintf(socket, sizeof socket,
                      "holder's peer socket: %lld drops%s, fullest %.0f %% of its buffer", r.drops,
                      afterStart, r.fullest * 100);
    char text[400];
    std::snprintf(text, sizeof text,
                  "; writer's longest wait for progress %.1f s%s%s%s; held at most %.2f MiB; %s; memory peak "
                  "%.1f MiB, resident at most %.1f MiB",
                  seconds(r.writerWaitMs), minutes.empty() ? "" : " (by minute: ", minutes.c_str(),
                  minutes.empty() ? "" : ")", mib(r.heldPeak), socket, r.peakKiB / 1024.0,
                  r.residentMaxKiB / 1024.0);
    return text;
}

void printLog(const RunResult& r) {
    for (const std::string& line : r.log) std::printf("  log: %s\n", line.c_str());
    if (r.logMore > 0) std::printf("  log: (%d more such lines)\n", r.logMore);
}

std::string readFirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    for (char& ch : line)
        if (ch == '\t') ch = ' ';
    return line.empty() ? "?" : line;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: tunnel_slow_reader fastslow [runs] [tls|plain] [pace KiB/s] [limit s] [client|service] "
        "[rcvbuf KiB] [fast s]\n"
        "       tunnel_slow_reader beside [runs] [tls|plain] [pace KiB/s] [sender|asker] [limit s] "
        "[client|service]\n"
        "       tunnel_slow_reader crowd [runs] [tls|plain] [readers] [pace KiB/s] [probers] [limit s] "
        "[client|service]\n"
        "       tunnel_slow_reader alone [runs] [tls|plain] [pace KiB/s] [limit s] [client|service] "
        "[rcvbuf KiB] [fast s]\n"
        "       tunnel_slow_reader pausing [runs] [tls|plain] [limit s] [client|service] [seed]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    auto arg = [&](int i, const char* otherwise) {
        return argc > i ? std::string(argv[i]) : std::string(otherwise);
    };
    Case c;
    if (mode == "fastslow")
        c.mode = Mode::kFastSlow;
    else if (mode == "beside")
        c.mode = Mode::kBeside;
    else if (mode == "crowd")
        c.mode = Mode::kCrowd;
    else if (mode == "alone")
        c.mode = Mode::kAlone;
    else if (mode == "pausing")
        c.mode = Mode::kPausing;
    else
        return usage();
    const int runs = std::atoi(arg(2, "1").c_str());
    c.tls = arg(3, "tls") != "plain";
    std::uint64_t paceKiB = 0;
    int limitS = 0;
    std::string side;
    std::uint32_t seed = 0;
    if (c.mode == Mode::kFastSlow || c.mode == Mode::kAlone) {
        const bool alone = c.mode == Mode::kAlone;
        paceKiB = std::strtoull(arg(4, alone ? "1" : "16").c_str(), nullptr, 10);
        limitS = std::atoi(arg(5, alone ? "600" : "90").c_str());
        side = arg(6, "client");
        c.plan.receiveBuffer = std::atoi(arg(7, "0").c_str()) * 1024;
        c.plan.fastMs = std::atoi(arg(8, "10").c_str()) * 1000;
    } else if (c.mode == Mode::kPausing) {
        c.plan.pausing = true;
        limitS = std::atoi(arg(4, "60").c_str());
        side = arg(5, "client");
        seed = argc > 6 ? static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 10))
                        : static_cast<std::uint32_t>(std::random_device()());
    } else if (c.mode == Mode::kBeside) {
        paceKiB = std::strtoull(arg(4, "256").c_str(), nullptr, 10);
        c.withAsker = arg(5, "sender") == "asker";
        limitS = std::atoi(arg(6, "30").c_str());
        side = arg(7, "client");
    } else {
        c.readers = std::atoi(arg(4, "50").c_str());
        paceKiB = std::strtoull(arg(5, "32").c_str(), nullptr, 10);
        c.probers = std::atoi(arg(6, "3").c_str());
        limitS = std::atoi(arg(7, "60").c_str());
        side = arg(8, "client");
    }
    c.serviceReads = side == "service";
    c.plan.pace = paceKiB * 1024;
    c.limitMs = limitS * 1000;
    c.plan.receiveTimeoutMs = c.limitMs + kAnswerMs;
    const char* transport = c.tls ? "TLS" : "plain";
    const char* sideText = c.serviceReads ? "service side" : "client side";

    std::printf("net.ipv4.tcp_rmem = %s; net.core.rmem_max = %s\n",
                readFirstLine("/proc/sys/net/ipv4/tcp_rmem").c_str(),
                readFirstLine("/proc/sys/net/core/rmem_max").c_str());
    std::fflush(stdout);
    // Debug lines too: a tunnel tells why it ends or gives a connection up only at that level.
    ScopedCaptureLogger capture("debug");
    int bad = 0;
    for (int i = 0; i < runs; ++i) {
        Case run = c;
        run.plan.seed = seed + static_cast<std::uint32_t>(i);
        const RunResult r = runOnce(run, capture.channel());
        if (r.bad()) ++bad;
        const bool disorder = r.count(StreamEnd::kWrongByte) > 0;
        if (c.mode == Mode::kPausing) {
            const ReaderState* s = r.readers.empty() ? nullptr : r.readers.front().get();
            std::printf(
                "run %d: %s, %s, pausing reader (seed %u), %.1f s: %s; got %.2f MiB, %s; longest pause "
                "%.2f s of %d%s%s\n",
                i + 1, transport, sideText, run.plan.seed, seconds(r.runMs), readerEnds(r).c_str(),
                mib(r.bytes()), disorder ? "a byte out of order" : "all in order",
                s ? seconds(s->longestPauseMs.load()) : 0.0, s ? s->pauses.load() : 0, holdFigures(r).c_str(),
                tunnelEnds(r).c_str());
        } else if (c.mode == Mode::kFastSlow || c.mode == Mode::kAlone) {
            const ReaderState* s = r.readers.empty() ? nullptr : r.readers.front().get();
            std::string buffer = c.plan.receiveBuffer > 0 ? "SO_RCVBUF set" : "autotuned buffer";
            char at[120] = "";
            if (s && s->bufferAtSwitch.load() > 0)
                std::snprintf(at, sizeof at, " %.1f MiB at the switch after %.0f MiB",
                              mib(s->bufferAtSwitch.load()), mib(s->bytesAtSwitch.load()));
            std::string ends = readerEnds(r);
            if (s && s->end.load() != StreamEnd::kRunning) {
                char into[64];
                std::snprintf(into, sizeof into, " (%.1f s into the slow phase)",
                              seconds(s->endMs.load() - r.start - c.plan.fastMs));
                ends += into;
            }
            std::printf(
                "run %d: %s, %s, fast %d s then %llu KiB/s, %s%s: %s; got %.2f MiB (%.2f MiB slowly), %s%s%s\n",
                i + 1, transport, sideText, c.plan.fastMs / 1000, static_cast<unsigned long long>(paceKiB),
                buffer.c_str(), at, ends.c_str(), mib(r.bytes()),
                s ? mib(s->bytes.load() - s->bytesAtSwitch.load()) : 0.0,
                disorder ? "a byte out of order" : "all in order",
                c.mode == Mode::kAlone ? holdFigures(r).c_str() : "", tunnelEnds(r).c_str());
        } else if (c.mode == Mode::kBeside) {
            char companion[320];
            if (c.withAsker)
                std::snprintf(companion, sizeof companion, "%s", waitSummary(r, "asker").c_str());
            else
                std::snprintf(companion, sizeof companion, "; sender: %ld sends%s", r.sends,
                              r.senderFailures > 0 ? ", its connection FAILED" : ", connection whole");
            std::printf("run %d: %s, %s, reader at %llu KiB/s beside %s, %.1f s: %s; got %.2f MiB, %s%s%s\n",
                        i + 1, transport, sideText, static_cast<unsigned long long>(paceKiB),
                        c.withAsker ? "an asker" : "a sender", seconds(r.runMs), readerEnds(r).c_str(),
                        mib(r.bytes()), disorder ? "a byte out of order" : "all in order", companion,
                        tunnelEnds(r).c_str());
        } else {
            std::printf(
                "run %d: %s, %s, %d readers at %llu KiB/s beside %d probers, %.1f s: %s; got %.2f MiB, %s%s%s\n",
                i + 1, transport, sideText, c.readers, static_cast<unsigned long long>(paceKiB), c.probers,
                seconds(r.runMs), readerEnds(r).c_str(), mib(r.bytes()),
                disorder ? "a byte out of order" : "all in order", waitSummary(r, "probers").c_str(),
                tunnelEnds(r).c_str());
        }
        printLog(r);
        std::fflush(stdout);
    }
    std::printf("tunnel_slow_reader %s: %d runs (%s, %s), %d failed\n", mode.c_str(), runs, transport,
                sideText, bad);
    return bad == 0 ? 0 : 1;
}
