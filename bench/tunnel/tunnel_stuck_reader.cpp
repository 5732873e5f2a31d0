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

}  // namespace

int main(int argc, char** argv) {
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
