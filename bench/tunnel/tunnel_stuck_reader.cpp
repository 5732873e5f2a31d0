// tunnel_stuck_reader.cpp
//
// How long the other connections of a tunnel wait for one local program that stops reading.
// Each run builds a whole tunnel on 127.0.0.1 (test client -> remote port -> far tunnel ->
// WebSocket -> server tunnel -> echo service) and keeps three connections busy with echo rounds
// of 16 KiB; then a fourth connection writes 64 KiB blocks without end and never reads. The run
// ends once the tunnel has closed the fourth (the echo service's side of it ended) and the busy
// connections have made 20 more rounds each, or after the run limit. Per run: the longest wait
// of a busy connection for one round, and whether the tunnel itself ended. Exit status 0 when no
// run lost the tunnel or a busy connection, 1 otherwise.
//
// Usage: tunnel_stuck_reader [runs (20)] [tls|plain (tls)] [run limit s (30)]
//
// With "pace" first, the program that stops reading becomes one that reads on at a set pace,
// only more slowly than its bytes come (a checked stream without end):
//   - "beside": three echo connections probe every 20 ms (a short probe, wait for its echo, pause);
//     the run ends once the slow reader was given up and each prober made 20 more rounds, or
//     after the run limit. Per run: the probes' longest wait, the bytes the slow reader got, and
//     whether it was given up (its stream ended with an error).
//   - "alone": the slow reader is the tunnel's only connection for the whole run limit. Per run:
//     the bytes it got, whether all came in order, how its stream ended and when (still reading,
//     reset, clean end, time-out, wrong byte), and which tunnel end ended and when.
//   - "readers": that many slow readers beside one echo connection that probes every 20 ms, for
//     the whole run limit. Per run: the probe's longest wait (one still unanswered at the end
//     counts with its wait so far), its answers, the readers given up (reset), and which tunnel
//     end ended and when.
// The slow readers are clients of the far end, the service writing to them ("client"), or the
// service's side of connections to which clients of the far end write ("service"); the writer
// writes blocks of a set size, each as soon as the tunnel takes it. A reader's receive time-out
// outlasts the run: a long gap in a slow stream is no failure.
// After each run come the tunnel's log lines that tell of its end (all), of a connection given
// up or a stall (the first 12). Exit status 0 when no run lost the tunnel or a prober, no byte
// came out of order, no stream ended cleanly or by time-out, and (alone) no reader was given up.
//
// Usage: tunnel_stuck_reader pace beside [runs (5)] [tls|plain (tls)] [pace KiB/s (1024)]
//        [run limit s (20)]
//        tunnel_stuck_reader pace alone [runs (5)] [tls|plain (tls)] [pace KiB/s (1024)]
//        [run limit s (20)] [write KiB (64)] [client|service (client)]
//        tunnel_stuck_reader pace readers [runs (1)] [tls|plain (tls)] [pace KiB/s (256)]
//        [run limit s (60)] [readers (3)] [write KiB (64)] [client|service (client)]

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CapturingChannel.h"
#include "TunnelLocalPrograms.h"
#include "TunnelPair.h"
#include "TunnelRunLines.h"
#include "TunnelTestSupport.h"

using namespace wektest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBusy = 3;
constexpr std::size_t kRound = 16 * 1024;
constexpr long kRoundsAfter = 20;
// The "pace" modes: the probers' pause between rounds, and the tunnel's log lines printed per run
// at most besides those of a tunnel's end (lines telling of a connection given up or a stall).
constexpr int kProbeIntervalMs = 20;
constexpr std::size_t kLogLinesPerRun = 12;

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

struct RunResult {
    long long longestWaitMs = 0;
    bool stuckClosed = false;
    bool tunnelEnded = false;
    bool busyFailed = false;
};

RunResult runOnce(bool tls, int limitMs) {
    LocalServer echo(LocalServer::echo());
    TunnelPair pair(tls, echo.port());
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<long long> longestWait{0};
    std::atomic<long> rounds[kBusy];
    for (auto& r : rounds) r.store(0);
    std::vector<std::thread> busy;
    for (int i = 0; i < kBusy; ++i) {
        busy.emplace_back([&, i] {
            try {
                Poco::Net::StreamSocket client = connectLocal(pair.remotePort(), limitMs);
                std::vector<char> out(kRound, static_cast<char>('a' + i));
                std::vector<char> in(kRound);
                long long last = nowMs();
                while (!stop.load()) {
                    sendAll(client, out.data(), out.size());
                    for (std::size_t got = 0; got < kRound;) {
                        const int n = client.receiveBytes(in.data() + got, static_cast<int>(kRound - got));
                        if (n <= 0) throw std::runtime_error("ended");
                        got += static_cast<std::size_t>(n);
                    }
                    const long long now = nowMs();
                    long long seen = longestWait.load();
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
    const long long end = nowMs() + limitMs;
    auto allRounds = [&](long least) {
        for (auto& r : rounds)
            if (r.load() < least) return false;
        return true;
    };
    while (!allRounds(1) && nowMs() < end && failures.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Poco::Net::StreamSocket stuckClient = connectLocal(pair.remotePort(), limitMs);
    std::thread stuck([&] {
        try {
            const std::string chunk(64 * 1024, 's');
            for (;;) sendAll(stuckClient, chunk);
        } catch (...) {
        }
    });
    RunResult result;
    while (echo.finished() < 1 && nowMs() < end && failures.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    result.stuckClosed = echo.finished() >= 1;
    long after[kBusy];
    for (int i = 0; i < kBusy; ++i) after[i] = rounds[i].load();
    auto moreRounds = [&] {
        for (int i = 0; i < kBusy; ++i)
            if (rounds[i].load() < after[i] + kRoundsAfter) return false;
        return true;
    };
    while (!moreRounds() && nowMs() < end && failures.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    result.tunnelEnded = (pair.nearEnd().getState() & wek::THREAD_MASK_STOP_OR_DONE) ||
                         (pair.farEnd().getState() & wek::THREAD_MASK_STOP_OR_DONE);
    stop.store(true);
    for (auto& thread : busy) thread.join();
    // Ends the stuck writer's send, should the tunnel not have closed its connection.
    ::shutdown(stuckClient.impl()->sockfd(), SHUT_RDWR);
    stuck.join();
    result.busyFailed = failures.load() > 0;
    result.longestWaitMs = longestWait.load();
    return result;
}

// A client of the far end that has the service read ('r') and writes it the checked stream in
// blocks of `writeBytes`, each as soon as the tunnel takes it, until it is stopped.
class FarWriter {
public:
    FarWriter(int port, std::size_t writeBytes) : m_socket(connectLocal(port)) {
        sendAll(m_socket, "r");
        m_thread = std::thread([this, writeBytes] {
            PatternStream out(SourceService::kSourceSeed);
            try {
                for (;;) out.sendTo(m_socket, writeBytes, writeBytes);
            } catch (...) {
                // Stopped, or the tunnel closed or reset the connection.
            }
        });
    }
    ~FarWriter() {
        ::shutdown(m_socket.impl()->sockfd(), SHUT_RDWR);
        m_thread.join();
    }

private:
    Poco::Net::StreamSocket m_socket;
    std::thread m_thread;
};

// One case of the "pace" modes: `readers` slow readers of endless streams, each its own
// connection, and `probers` echo connections probing every kProbeIntervalMs beside them. The
// readers are clients of the far end that the service writes to, or (`serviceReads`) the
// service's side of connections to which clients of the far end write.
struct PaceCase {
    bool tls = true;
    bool serviceReads = false;
    int readers = 1;
    int probers = 0;
    std::uint64_t pace = 0;  // bytes a second, each reader
    std::size_t writeBytes = SourceService::kWriteBytes;
    int limitMs = 0;
    // Ends once a reader was given up and the probers made kRoundsAfter more rounds (else: the
    // run limit, or once nothing is left to watch).
    bool untilGivenUp = false;
};

struct PaceResult {
    long long runMs = 0;
    long long longestWaitMs = 0;  // answered or, at the end, still open
    bool waitOpen = false;        // the longest wait was that of a probe still unanswered
    long answers = 0;
    bool proberFailed = false;
    std::uint64_t bytes = 0;          // all readers
    int ended[kStreamEnds] = {};      // readers by how their stream ended
    long long firstReaderEndMs = -1;  // into the run
    long long nearEndMs = -1;         // when the near end (the service's side) ended
    long long farEndMs = -1;          // when the far end (the readers' side) ended
    std::vector<std::string> log;     // the tunnel's lines about ends, give-ups and stalls
    int logMore = 0;                  // such lines left out

    int count(StreamEnd end) const { return ended[static_cast<int>(end)]; }
    bool tunnelEnded() const { return nearEndMs >= 0 || farEndMs >= 0; }
    bool wrong() const {
        return count(StreamEnd::kWrongByte) + count(StreamEnd::kEnd) + count(StreamEnd::kTimeout) > 0;
    }
};

PaceResult runPaced(const PaceCase& c, CapturingChannel& log) {
    log.clear();
    // A reader's receive time-out outlasts the run: a long gap in a slow stream is no failure.
    const int readTimeoutMs = c.limitMs + kAnswerMs;
    SourceService source(0, c.writeBytes, c.serviceReads ? c.pace : 0, readTimeoutMs);
    std::unique_ptr<TunnelPair> pair(new TunnelPair(c.tls, source.port()));
    PaceResult result;
    const long long start = nowMs();
    const long long end = start + c.limitMs;
    std::unique_ptr<EchoProbers> probers;
    if (c.probers > 0) {
        probers.reset(new EchoProbers(pair->remotePort(), c.probers, kProbeIntervalMs, false));
        while (!probers->allReached(1) && nowMs() < end && probers->failures() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::unique_ptr<PacedReader>> readers;
    std::vector<std::unique_ptr<FarWriter>> writers;
    for (int i = 0; i < c.readers; ++i) {
        if (c.serviceReads)
            writers.emplace_back(new FarWriter(pair->remotePort(), c.writeBytes));
        else
            readers.emplace_back(new PacedReader(pair->remotePort(), 'f', c.pace, nullptr, readTimeoutMs));
    }
    // The readers' streams by how they ended (kRunning: not yet), and the bytes they got.
    auto readerEnds = [&] {
        std::vector<int> ends(kStreamEnds, 0);
        int ended = 0;
        for (std::size_t k = 1; k < kStreamEnds && c.serviceReads; ++k) {
            ends[k] = source.readEnded(static_cast<StreamEnd>(k));
            ended += ends[k];
        }
        for (const auto& r : readers) ++ends[static_cast<std::size_t>(r->end())];
        if (c.serviceReads) ends[0] = c.readers - ended;
        return ends;
    };
    auto readerBytes = [&] {
        std::uint64_t bytes = source.bytesRead();
        for (const auto& r : readers) bytes += r->bytes();
        return bytes;
    };
    std::vector<long> after;
    for (;;) {
        const long long now = nowMs();
        if (result.nearEndMs < 0 && stopped(pair->nearEnd())) result.nearEndMs = now - start;
        if (result.farEndMs < 0 && stopped(pair->farEnd())) result.farEndMs = now - start;
        const std::vector<int> ends = readerEnds();
        const bool anyEnded = ends[0] < c.readers;
        if (anyEnded && result.firstReaderEndMs < 0) result.firstReaderEndMs = now - start;
        if (probers) {
            result.longestWaitMs = std::max(result.longestWaitMs, probers->longestWaitMs());
            const long long open = probers->openWaitMs();
            if (open > result.longestWaitMs) {
                result.longestWaitMs = open;
                result.waitOpen = true;
            } else if (probers->longestWaitMs() >= result.longestWaitMs) {
                result.waitOpen = false;
            }
        }
        if (now >= end) break;
        const bool proberGone = !probers || probers->failures() > 0;
        if (c.untilGivenUp) {
            if (proberGone) break;
            if (anyEnded && after.empty()) after = probers->snapshot();
            if (!after.empty() && probers->allBeyond(after, kRoundsAfter)) break;
        } else {
            // Nothing left to watch: every reader ended, no prober left, and the tunnel either
            // whole or ended at both ends.
            const bool bothOrNone = (result.nearEndMs >= 0) == (result.farEndMs >= 0);
            if (ends[0] == 0 && proberGone && bothOrNone) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.runMs = nowMs() - start;
    // Taken before any reader stops: a reader's stop waits out its pacing sleep, meanwhile the
    // others' streams would go on.
    const std::vector<int> ends = readerEnds();
    std::copy(ends.begin(), ends.end(), result.ended);
    result.bytes = readerBytes();
    std::size_t others = 0;
    for (const CapturingChannel::Line& line : log.lines()) {
        if (!telling(line)) continue;
        // Every line of a tunnel's end; of the others (give-ups, stalls) the first few.
        if (endsTunnel(line) || others++ < kLogLinesPerRun)
            result.log.push_back(line.text);
        else
            ++result.logMore;
    }
    if (probers) {
        result.answers = probers->rounds(0);
        for (int i = 1; i < c.probers; ++i) result.answers += probers->rounds(i);
        result.proberFailed = probers->failures() > 0;
    }
    for (const auto& r : readers) r->stop();
    writers.clear();
    // Before the probers stop: a probe still waiting behind slow services would otherwise wait
    // on up to its receive time-out; the tunnel's end ends its connection.
    pair.reset();
    if (probers) probers->stop();
    return result;
}

double seconds(long long ms) {
    return static_cast<double>(ms) / 1000.0;
}

// ", near end ended 36.0 s in, far end ended 18.2 s in" (empty when neither did).
std::string tunnelEnds(const PaceResult& r) {
    char text[96] = "";
    if (r.nearEndMs >= 0 && r.farEndMs >= 0)
        std::snprintf(text, sizeof text, ", near end ended %.1f s in, far end ended %.1f s in",
                      seconds(r.nearEndMs), seconds(r.farEndMs));
    else if (r.nearEndMs >= 0)
        std::snprintf(text, sizeof text, ", near end ended %.1f s in", seconds(r.nearEndMs));
    else if (r.farEndMs >= 0)
        std::snprintf(text, sizeof text, ", far end ended %.1f s in", seconds(r.farEndMs));
    return text;
}

void printLog(const PaceResult& r) {
    for (const std::string& line : r.log) std::printf("  log: %s\n", line.c_str());
    if (r.logMore > 0) std::printf("  log: (%d more such lines)\n", r.logMore);
}

int mainPaced(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[2] : "beside";
    const bool alone = mode == "alone";
    const bool readers = mode == "readers";
    PaceCase c;
    const int runs = argc > 3 ? std::atoi(argv[3]) : (readers ? 1 : 5);
    c.tls = argc > 4 ? std::strcmp(argv[4], "plain") != 0 : true;
    const std::uint64_t paceKiB = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : (readers ? 256 : 1024);
    const int limitS = argc > 6 ? std::atoi(argv[6]) : (readers ? 60 : 20);
    if (readers) c.readers = argc > 7 ? std::atoi(argv[7]) : 3;
    const int writeArg = readers ? 8 : 7;
    const std::size_t writeKiB =
        argc > writeArg ? std::strtoull(argv[writeArg], nullptr, 10) : SourceService::kWriteBytes / 1024;
    const int sideArg = writeArg + 1;
    c.serviceReads = argc > sideArg && std::strcmp(argv[sideArg], "service") == 0;
    const char* side =
        c.serviceReads ? "services read, far clients write" : "far clients read, the service writes";
    c.pace = paceKiB * 1024;
    c.writeBytes = writeKiB * 1024;
    c.limitMs = limitS * 1000;
    c.probers = alone ? 0 : (readers ? 1 : kBusy);
    c.untilGivenUp = !alone && !readers;
    // Debug lines too: a tunnel tells why it ends or gives a connection up only at that level.
    ScopedCaptureLogger capture("debug");
    int bad = 0;
    int givenUp = 0;
    int lostTunnel = 0;
    int disorder = 0;
    std::vector<long long> waits;
    std::vector<long> answers;
    for (int i = 0; i < runs; ++i) {
        const PaceResult r = runPaced(c, capture.channel());
        const int cut = r.count(StreamEnd::kError);
        givenUp += cut;
        lostTunnel += r.tunnelEnded() ? 1 : 0;
        disorder += r.count(StreamEnd::kWrongByte) > 0 ? 1 : 0;
        if (r.tunnelEnded() || r.proberFailed || r.wrong() || (alone && cut > 0)) ++bad;
        const double mib = static_cast<double>(r.bytes) / (1 << 20);
        if (alone) {
            std::printf("run %d: alone at %llu KiB/s (%s), %zu KiB writes: got %.2f MiB in %.1f s, %s", i + 1,
                        static_cast<unsigned long long>(paceKiB), side, writeKiB, mib, seconds(r.runMs),
                        r.count(StreamEnd::kWrongByte) > 0 ? "a wrong byte" : "in order");
            for (std::size_t k = 0; k < kStreamEnds; ++k)
                if (r.ended[k] > 0 && static_cast<StreamEnd>(k) != StreamEnd::kRunning)
                    std::printf(", %s %.1f s in", streamEndName(static_cast<StreamEnd>(k)),
                                seconds(r.firstReaderEndMs));
            std::printf("%s%s\n", r.count(StreamEnd::kRunning) > 0 ? ", still reading" : "",
                        tunnelEnds(r).c_str());
        } else if (readers) {
            std::printf(
                "run %d: %d readers at %llu KiB/s beside a prober (%s), %zu KiB writes: longest probe wait %lld "
                "ms%s, "
                "%ld answers in %.1f s%s; readers got %.2f MiB, %d given up, %d still reading",
                i + 1, c.readers, static_cast<unsigned long long>(paceKiB), side, writeKiB, r.longestWaitMs,
                r.waitOpen ? " (still waiting at the end)" : "", r.answers, seconds(r.runMs),
                r.proberFailed ? ", the prober failed" : "", mib, cut, r.count(StreamEnd::kRunning));
            for (StreamEnd e : {StreamEnd::kEnd, StreamEnd::kTimeout, StreamEnd::kWrongByte})
                if (r.count(e) > 0) std::printf(", %d %s", r.count(e), streamEndName(e));
            std::printf("%s\n", tunnelEnds(r).c_str());
        } else {
            std::printf(
                "run %d: beside probers at %llu KiB/s: got %.2f MiB (%s)%s, longest probe wait %lld ms%s\n",
                i + 1, static_cast<unsigned long long>(paceKiB), mib,
                r.count(StreamEnd::kRunning) > 0 ? "in order, still reading"
                : cut > 0                        ? streamEndName(StreamEnd::kError)
                                                 : "wrong byte, clean end or time-out",
                r.tunnelEnded() ? ", tunnel ended" : "", r.longestWaitMs,
                r.proberFailed ? ", a prober failed" : "");
        }
        printLog(r);
        std::fflush(stdout);
        waits.push_back(r.longestWaitMs);
        answers.push_back(r.answers);
    }
    std::sort(waits.begin(), waits.end());
    std::sort(answers.begin(), answers.end());
    std::printf("tunnel_stuck_reader pace %s: %d runs (%s) at %llu KiB/s", mode.c_str(), runs,
                c.tls ? "TLS" : "plain", static_cast<unsigned long long>(paceKiB));
    if (readers) std::printf(", %d readers", c.readers);
    if (alone || readers) std::printf(" (%s), %zu KiB writes, run limit %d s", side, writeKiB, limitS);
    std::printf(": %d given up, %d lost the tunnel, %d with a byte out of order, %d failed", givenUp,
                lostTunnel, disorder, bad);
    if (!alone && !waits.empty())
        std::printf("; longest probe wait: min %lld ms, median %lld ms, max %lld ms", waits.front(),
                    waits[waits.size() / 2], waits.back());
    if (readers && !answers.empty())
        std::printf("; answers: min %ld, max %ld", answers.front(), answers.back());
    std::printf("\n");
    return bad == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "pace") == 0) return mainPaced(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    const bool tls = argc > 2 ? std::strcmp(argv[2], "plain") != 0 : true;
    const int limitS = argc > 3 ? std::atoi(argv[3]) : 30;
    ScopedCaptureLogger quiet("warning");

    int lost = 0;
    std::vector<long long> waits;
    for (int i = 0; i < runs; ++i) {
        const RunResult r = runOnce(tls, limitS * 1000);
        std::printf("run %d: longest wait %lld ms%s%s%s\n", i + 1, r.longestWaitMs,
                    r.stuckClosed ? "" : ", stuck connection not closed",
                    r.tunnelEnded ? ", tunnel ended" : "", r.busyFailed ? ", a busy connection failed" : "");
        std::fflush(stdout);
        if (r.tunnelEnded || r.busyFailed || !r.stuckClosed) ++lost;
        waits.push_back(r.longestWaitMs);
    }
    std::sort(waits.begin(), waits.end());
    std::printf("tunnel_stuck_reader: %d runs (%s): %d lost the tunnel, a busy connection or the close", runs,
                tls ? "TLS" : "plain", lost);
    if (!waits.empty())
        std::printf("; longest wait of a busy connection: min %lld ms, median %lld ms, max %lld ms",
                    waits.front(), waits[waits.size() / 2], waits.back());
    std::printf("\n");
    return lost == 0 ? 0 : 1;
}
