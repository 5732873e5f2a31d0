// tunnel_stress.cpp
//
// Stress program for port tunnels: the transfer that once stalled for good, run many times in a
// row. Each run builds a whole tunnel on 127.0.0.1 (test client -> remote port -> far tunnel ->
// WebSocket -> server tunnel -> local service) and sends N MiB each way at once: the client and
// the service both write while they read. A run whose bytes stop moving in both directions for
// the stall limit counts as stalled; it is then ended (the client's socket shut down, the tunnel
// pair deleted) and the next run starts. Exit status 0 when no run stalled or failed, 1
// otherwise.
//
// Usage: tunnel_stress [runs (100)] [MiB each way (100)] [tls|plain (tls)] [stall limit s (10)]
// Run several at once on few cores to load the machine, e.g. four on two cores:
//     for i in 1 2 3 4; do taskset -c 0,1 tunnel_stress 25 & done; wait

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

enum class Outcome { Done, Stalled, Failed };

struct RunResult {
    Outcome outcome = Outcome::Failed;
    double seconds = 0;
};

// One transfer of `bytes` each way through a fresh tunnel pair.
RunResult runOnce(bool tls, std::uint64_t bytes, int stallMs) {
    ModeService service(bytes);
    TunnelPair pair(tls, service.port());
    Poco::Net::StreamSocket client = connectLocal(pair.remotePort(), stallMs);
    std::atomic<long> progress{0};
    std::atomic<bool> writerOk{false};
    std::atomic<bool> readerDone{false};
    std::atomic<bool> readerOk{false};
    const Clock::time_point start = Clock::now();
    sendAll(client, "b");
    std::thread writer([&] {
        try {
            PatternStream out(1);
            std::vector<char> chunk(256 * 1024);
            for (std::uint64_t left = bytes; left > 0;) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
                out.next(chunk.data(), n);
                sendAll(client, chunk.data(), n);
                left -= n;
                progress.fetch_add(1);
            }
            writerOk.store(true);
        } catch (...) {
        }
    });
    std::thread reader([&] {
        try {
            PatternStream in(2);
            std::vector<char> chunk(256 * 1024);
            std::uint64_t left = bytes;
            bool good = true;
            while (left > 0 && good) {
                const int n = client.receiveBytes(
                    chunk.data(), static_cast<int>(std::min<std::uint64_t>(left, chunk.size())));
                good = n > 0 && in.verify(chunk.data(), static_cast<std::size_t>(n));
                left -= n > 0 ? static_cast<std::uint64_t>(n) : 0;
                progress.fetch_add(1);
            }
            readerOk.store(good && left == 0);
        } catch (...) {
        }
        readerDone.store(true);
    });
    RunResult result;
    long seen = progress.load();
    Clock::time_point lastChange = Clock::now();
    bool stalled = false;
    while (!readerDone.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long now = progress.load();
        if (now != seen) {
            seen = now;
            lastChange = Clock::now();
        } else if (Clock::now() - lastChange > std::chrono::milliseconds(stallMs)) {
            stalled = true;
            // Ends both blocked calls of the client; deleting the pair then wakes the tunnels.
            ::shutdown(client.impl()->sockfd(), SHUT_RDWR);
            break;
        }
    }
    reader.join();
    if (stalled) ::shutdown(client.impl()->sockfd(), SHUT_RDWR);
    writer.join();
    // The service checks what it received; it has all of it shortly after the client's last byte.
    bool serviceOk = false;
    if (!stalled) {
        const Clock::time_point wait = Clock::now();
        while (!(serviceOk = service.bulkOk() == 1) &&
               Clock::now() - wait < std::chrono::milliseconds(stallMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.outcome = stalled                               ? Outcome::Stalled
                     : (readerOk && writerOk && serviceOk) ? Outcome::Done
                                                           : Outcome::Failed;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 100;
    const std::uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100;
    const bool tls = argc > 3 ? std::strcmp(argv[3], "plain") != 0 : true;
    const int stallS = argc > 4 ? std::atoi(argv[4]) : 10;
    ScopedCaptureLogger quiet("warning");

    int stalls = 0;
    int failures = 0;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const RunResult r = runOnce(tls, mib << 20, stallS * 1000);
        if (r.outcome == Outcome::Stalled) {
            ++stalls;
            std::printf("run %d: stalled (no progress for %d s)\n", i + 1, stallS);
        } else if (r.outcome == Outcome::Failed) {
            ++failures;
            std::printf("run %d: failed (bytes missing or wrong)\n", i + 1);
        } else {
            times.push_back(r.seconds);
        }
        std::fflush(stdout);
    }
    std::sort(times.begin(), times.end());
    std::printf("tunnel_stress: %d runs of %llu MiB each way at once (%s): %d stalled, %d failed", runs,
                static_cast<unsigned long long>(mib), tls ? "TLS" : "plain", stalls, failures);
    if (!times.empty())
        std::printf("; run time min %.2f s, median %.2f s, max %.2f s", times.front(),
                    times[times.size() / 2], times.back());
    std::printf("\n");
    return stalls == 0 && failures == 0 ? 0 : 1;
}
