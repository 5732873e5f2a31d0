// tunnel_ping_flood.cpp
//
// How an echo connection of a tunnel fares while the tunnel's peer floods it with PINGs. Each run
// builds a server tunnel on 127.0.0.1 whose peer is this program (plain or TLS) and an echo
// service behind it; the peer opens one connection and, for the run's time, writes PINGs of 16
// bytes in batches of 64 KiB (one write each, as fast as the tunnel takes them) while it makes
// echo round trips of 16 bytes on the connection, one at a time, reading everything the tunnel
// sends between batches (one thread: TLS allows no more). Per run: the round trips made, their
// longest and median time, the PINGs written and the PONGs that came back, and whether the
// tunnel ended. Exit status 0 when no run lost the tunnel, 1 otherwise.
//
// Usage: tunnel_ping_flood [seconds per run (10)] [tls|plain|both (both)] [runs (1)]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "TunnelTestSupport.h"
#include "TunnelWithTestPeer.h"

using namespace wektest;

namespace {

using Clock = std::chrono::steady_clock;

// Bytes of one PING frame from a server: two header bytes and 16 payload bytes.
constexpr std::size_t kPingFrame = 18;
constexpr std::size_t kBatch = 64 * 1024;

double nowMs() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

std::string pingBatch() {
    std::string frame(1, '\x89');
    frame += static_cast<char>(16);
    frame += std::string(16, 'p');
    std::string batch;
    while (batch.size() + frame.size() <= kBatch) batch += frame;
    return batch;
}

struct RunResult {
    std::vector<double> roundTripsMs;
    long pings = 0;
    long pongs = 0;
    bool tunnelEnded = false;
    std::string failure;
};

RunResult runOnce(bool tls, int seconds) {
    RunResult result;
    LocalServer echo(LocalServer::echo());
    TunnelWithTestPeer t(tls, echo.port());
    t.sendPacket(wek::TUNNEL_OPEN, 1);
    const std::string batch = pingBatch();
    const std::string question(16, 'q');
    std::string answer;
    bool waiting = false;
    double askedAt = 0;
    const double end = nowMs() + seconds * 1000.0;
    try {
        while (nowMs() < end) {
            if (!waiting) {
                t.sendPacket(wek::TUNNEL_DATA, 1, question);
                askedAt = nowMs();
                waiting = true;
            }
            t.sendRaw(batch);
            result.pings += static_cast<long>(batch.size() / kPingFrame);
            result.pongs += t.drainReady(1, answer);
            if (waiting && answer.size() >= question.size()) {
                result.roundTripsMs.push_back(nowMs() - askedAt);
                answer.erase(0, question.size());
                waiting = false;
            }
        }
    } catch (const std::exception& e) {
        result.failure = e.what();
    }
    // A round trip still open at the end counts with the time it has waited so far.
    if (waiting) result.roundTripsMs.push_back(nowMs() - askedAt);
    result.tunnelEnded = t.collapsed();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string which = argc > 2 ? argv[2] : "both";
    const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
    ScopedCaptureLogger quiet("warning");
    int lost = 0;
    for (bool tls : {false, true}) {
        if ((tls && which == "plain") || (!tls && which == "tls")) continue;
        for (int i = 0; i < runs; ++i) {
            RunResult r = runOnce(tls, seconds);
            std::vector<double> times = r.roundTripsMs;
            std::sort(times.begin(), times.end());
            const double longest = times.empty() ? 0 : times.back();
            const double median = times.empty() ? 0 : times[times.size() / 2];
            std::printf(
                "tunnel_ping_flood %s run %d: %zu round trips in %d s, longest %.1f ms, median %.2f ms; "
                "%ld PINGs, %ld PONGs%s%s%s\n",
                tls ? "TLS" : "plain", i + 1, times.size(), seconds, longest, median, r.pings, r.pongs,
                r.tunnelEnded ? ", tunnel ended" : "",
                r.failure.empty() ? "" : ", failed: ", r.failure.c_str());
            std::fflush(stdout);
            if (r.tunnelEnded || !r.failure.empty()) ++lost;
        }
    }
    return lost == 0 ? 0 : 1;
}
