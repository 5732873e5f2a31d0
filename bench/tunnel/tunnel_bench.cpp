// tunnel_bench.cpp
//
// Port-tunnel throughput and latency on 127.0.0.1, each against the same over one plain loopback
// TCP connection:
//   bulk: a test client writes N MiB (default 1024) to the remote port of a tunnel, which carries
//         them to a local sink (test client -> remote port -> far tunnel -> WebSocket -> server
//         tunnel -> sink); the time runs until the sink has the last byte. Plain and TLS.
//   round trips: 10,000 requests of 16 bytes answered by a local echo service; median and 99th
//         percentile per round trip.
// Usage: tunnel_bench [bulk MiB] [round trips]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "TunnelPair.h"
#include "TunnelTestSupport.h"

using namespace wektest;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A sink that counts what arrives and reports when `expected` bytes have come.
class Sink {
public:
    Sink()
        : m_server([this](Poco::Net::StreamSocket& socket) {
              std::vector<char> buffer(1 << 20);
              for (;;) {
                  const int n = socket.receiveBytes(buffer.data(), static_cast<int>(buffer.size()));
                  if (n <= 0) return;
                  std::lock_guard<std::mutex> lock(m_mutex);
                  m_received += static_cast<std::uint64_t>(n);
                  if (m_received >= m_expected) m_done.notify_all();
              }
          }) {}

    int port() const { return m_server.port(); }

    void expect(std::uint64_t bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received = 0;
        m_expected = bytes;
    }

    void waitForAll() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_received >= m_expected; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::uint64_t m_received = 0;
    std::uint64_t m_expected = ~0ull;
    LocalServer m_server;
};

// MiB/s of `mib` MiB written to `port` until `sink` has them all.
double bulk(int port, Sink& sink, std::uint64_t mib) {
    const std::uint64_t total = mib << 20;
    sink.expect(total);
    Poco::Net::StreamSocket client = connectLocal(port);
    std::vector<char> chunk(256 * 1024, 'x');
    const Clock::time_point start = Clock::now();
    for (std::uint64_t left = total; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        sendAll(client, chunk.data(), n);
        left -= n;
    }
    sink.waitForAll();
    const double s = seconds(Clock::now() - start);
    client.close();
    return static_cast<double>(mib) / s;
}

// MiB/s of `mib` MiB sent as 1 MiB binary frames from the server side of a WebSocket to its
// client side, with no tunnel: the floor the WebSocket layer (and TLS) sets.
template <class Peer>
double webSocketAlone(std::uint64_t mib) {
    Peer peer;
    std::unique_ptr<Poco::Net::WebSocket> client(peer.connect());
    Poco::Net::WebSocket& server = peer.server();
    const std::string frame(1 << 20, 'x');
    const Clock::time_point start = Clock::now();
    std::thread sender([&] {
        for (std::uint64_t i = 0; i < mib; ++i)
            server.sendFrame(frame.data(), static_cast<int>(frame.size()),
                             Poco::Net::WebSocket::FRAME_BINARY);
    });
    std::vector<char> buffer((1 << 20) + 1);
    for (std::uint64_t i = 0; i < mib; ++i) {
        int flags = 0;
        client->receiveFrame(buffer.data(), static_cast<int>(buffer.size()), flags);
    }
    const double s = seconds(Clock::now() - start);
    sender.join();
    return static_cast<double>(mib) / s;
}

struct Latency {
    double medianUs;
    double p99Us;
};

Latency roundTrips(int port, int count) {
    Poco::Net::StreamSocket client = connectLocal(port);
    const std::string request(16, 'q');
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count + 100; ++i) {
        const Clock::time_point start = Clock::now();
        sendAll(client, request);
        receiveExactly(client, request.size());
        if (i >= 100) us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    client.close();
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int trips = argc > 2 ? std::atoi(argv[2]) : 10000;
    ScopedCaptureLogger quiet("warning");

    Sink sink;
    LocalServer echo(LocalServer::echo());
    std::printf("tunnel_bench: %llu MiB bulk, %d round trips of 16 bytes\n",
                static_cast<unsigned long long>(mib), trips);

    const double tcpBulk = bulk(sink.port(), sink, mib);
    const Latency tcpTrip = roundTrips(echo.port(), trips);
    std::printf("%-22s %10s %8s %12s %10s %8s\n", "path", "MiB/s", "ratio", "median us", "p99 us", "ratio");
    std::printf("%-22s %10.0f %8.2f %12.1f %10.1f %8.2f\n", "plain TCP", tcpBulk, 1.0, tcpTrip.medianUs,
                tcpTrip.p99Us, 1.0);
    const double wsPlain = webSocketAlone<WebSocketTestPeer>(mib);
    std::printf("%-22s %10.0f %8.2f\n", "WebSocket alone", wsPlain, wsPlain / tcpBulk);
    const double wsTls = webSocketAlone<TlsWebSocketTestPeer>(mib);
    std::printf("%-22s %10.0f %8.2f\n", "WebSocket alone, TLS", wsTls, wsTls / tcpBulk);
    for (bool tls : {false, true}) {
        double rate = 0;
        Latency trip{0, 0};
        {
            TunnelPair pair(tls, sink.port());
            rate = bulk(pair.remotePort(), sink, mib);
        }
        {
            TunnelPair pair(tls, echo.port());
            trip = roundTrips(pair.remotePort(), trips);
        }
        std::printf("%-22s %10.0f %8.2f %12.1f %10.1f %8.2f\n", tls ? "tunnel over TLS" : "tunnel (plain)",
                    rate, rate / tcpBulk, trip.medianUs, trip.p99Us, trip.medianUs / tcpTrip.medianUs);
    }
    return 0;
}
