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
// only more slowly than its bytes come (a service sends it a checked stream without end):
//   - "beside": three echo connections probe every 20 ms (a short probe, wait for its echo, pause);
//     the run ends once the slow reader was given up and each prober made 20 more rounds, or
//     after the run limit. Per run: the probes' longest wait, the bytes the slow reader got, and
//     whether it was given up (its stream ended with an error).
//   - "alone": the slow reader is the tunnel's only connection for the whole run limit. Per run:
//     the bytes it got, whether all came in order, and whether it was given up.
// Exit status 0 when no run lost the tunnel or a prober, no byte came out of order, and (alone)
// no reader was given up.
//
// Usage: tunnel_stuck_reader pace beside|alone [runs (5)] [tls|plain (tls)] [pace KiB/s (1024)]
//        [run limit s (20)]

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CapturingChannel.h"
#include "TunnelLocalPrograms.h"
#include "TunnelPair.h"
#include "TunnelTestSupport.h"

using namespace wektest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBusy = 3;
constexpr std::size_t kRound = 16 * 1024;
constexpr long kRoundsAfter = 20;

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

struct PaceResult {
    long long longestWaitMs = 0;
    std::uint64_t bytes = 0;
    StreamEnd end = StreamEnd::kRunning;
    bool tunnelEnded = false;
    bool proberFailed = false;
};

PaceResult runPaced(bool tls, bool beside, std::uint64_t pace, int limitMs) {
    SourceService source(0);
    TunnelPair pair(tls, source.port());
    PaceResult result;
    std::unique_ptr<EchoProbers> probers;
    const long long end = nowMs() + limitMs;
    if (beside) {
        probers.reset(new EchoProbers(pair.remotePort(), kBusy, 20, false));
        while (!probers->allReached(1) && nowMs() < end && probers->failures() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    PacedReader reader(pair.remotePort(), 'f', pace, nullptr, limitMs);
    if (beside) {
        while (!reader.ended() && nowMs() < end && probers->failures() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::vector<long> after = probers->snapshot();
        while (reader.ended() && !probers->allBeyond(after, kRoundsAfter) && nowMs() < end &&
               probers->failures() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
        while (!reader.ended() && nowMs() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.tunnelEnded = (pair.nearEnd().getState() & wek::THREAD_MASK_STOP_OR_DONE) ||
                         (pair.farEnd().getState() & wek::THREAD_MASK_STOP_OR_DONE);
    result.end = reader.end();
    result.bytes = reader.bytes();
    reader.stop();
    if (probers) {
        probers->stop();
        result.proberFailed = probers->failures() > 0;
        result.longestWaitMs = probers->longestWaitMs();
    }
    return result;
}

int mainPaced(int argc, char** argv) {
    const bool beside = argc > 2 ? std::strcmp(argv[2], "alone") != 0 : true;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    const bool tls = argc > 4 ? std::strcmp(argv[4], "plain") != 0 : true;
    const std::uint64_t paceKiB = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 1024;
    const int limitS = argc > 6 ? std::atoi(argv[6]) : 20;
    ScopedCaptureLogger quiet("warning");
    int bad = 0;
    int givenUp = 0;
    std::vector<long long> waits;
    for (int i = 0; i < runs; ++i) {
        const PaceResult r = runPaced(tls, beside, paceKiB * 1024, limitS * 1000);
        const bool cut = r.end == StreamEnd::kError;
        givenUp += cut ? 1 : 0;
        const bool wrong =
            r.end == StreamEnd::kWrongByte || r.end == StreamEnd::kEnd || r.end == StreamEnd::kTimeout;
        if (r.tunnelEnded || r.proberFailed || wrong || (!beside && cut)) ++bad;
        std::printf("run %d: %s at %llu KiB/s: got %.2f MiB (%s)%s", i + 1,
                    beside ? "beside probers" : "alone", static_cast<unsigned long long>(paceKiB),
                    static_cast<double>(r.bytes) / (1 << 20),
                    r.end == StreamEnd::kRunning ? "in order, still reading" : streamEndName(r.end),
                    r.tunnelEnded ? ", tunnel ended" : "");
        if (beside)
            std::printf(", longest probe wait %lld ms%s", r.longestWaitMs,
                        r.proberFailed ? ", a prober failed" : "");
        std::printf("\n");
        std::fflush(stdout);
        waits.push_back(r.longestWaitMs);
    }
    std::sort(waits.begin(), waits.end());
    std::printf(
        "tunnel_stuck_reader pace %s: %d runs (%s) at %llu KiB/s: %d given up, %d lost the tunnel, a prober, "
        "the order or (alone) the reader",
        beside ? "beside" : "alone", runs, tls ? "TLS" : "plain", static_cast<unsigned long long>(paceKiB),
        givenUp, bad);
    if (beside && !waits.empty())
        std::printf("; longest probe wait: min %lld ms, median %lld ms, max %lld ms", waits.front(),
                    waits[waits.size() / 2], waits.back());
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
