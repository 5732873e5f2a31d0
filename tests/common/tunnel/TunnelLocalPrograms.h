// TunnelLocalPrograms.h
//
// Local programs at the ends of a tunnel, as the tests and the benchmarks play them on 127.0.0.1:
//   - SourceService: a service whose connections pick with their first byte: 'e' echoes, 'p'
//     sends sourceBytes of PatternStream(kSourceSeed) and then ends its stream (FIN), 'f' sends
//     that stream without end until a write fails (both in writes of writeBytes, 64 KiB unless
//     given, each as soon as the socket takes it), 'r' reads that stream from its client at a set
//     pace, checking every byte, and counts how it ended;
//   - PacedReader: a client that asks a SourceService for a stream and reads it at a set pace (or
//     not at all until told), checking every byte, and tells how its stream ended;
//   - EchoProbers: clients of the 'e' mode that send a short probe, wait for its echo, and probe
//     again after a pause (or stop after their first round and stay idle); the longest wait for
//     an echo is kept, and the wait of a probe still unanswered can be asked.
// The pacing sleeps are the programs' own pace, not waits for anything.

#ifndef VELMORA_TEST_TUNNELLOCALPROGRAMS_H
#define VELMORA_TEST_TUNNELLOCALPROGRAMS_H

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Poco/Exception.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/StreamSocket.h"
#include "TunnelTestSupport.h"

namespace wektest {

// How a reader's stream ended.
enum class StreamEnd { kRunning, kEnd, kError, kTimeout, kWrongByte };
constexpr std::size_t kStreamEnds = 5;

inline const char* streamEndName(StreamEnd end) {
    switch (end) {
        case StreamEnd::kRunning:
            return "still running";
        case StreamEnd::kEnd:
            return "clean end of stream";
        case StreamEnd::kError:
            return "error (reset)";
        case StreamEnd::kTimeout:
            return "receive time-out";
        case StreamEnd::kWrongByte:
            return "wrong byte";
    }
    return "?";
}

// Reads the stream of PatternStream(seed) from `socket` at `bytesPerSecond` (0: as fast as it
// comes), checking every byte and adding it to `bytes`, until the stream ends; tells how.
inline StreamEnd readPaced(Poco::Net::StreamSocket& socket, std::uint32_t seed, std::uint64_t bytesPerSecond,
                           std::atomic<std::uint64_t>& bytes) {
    using Clock = std::chrono::steady_clock;
    PatternStream expected(seed);
    // Small reads, so that the pace is even.
    std::vector<char> chunk(bytesPerSecond > 0 ? 16 * 1024 : 256 * 1024);
    const Clock::time_point start = Clock::now();
    std::uint64_t got = 0;
    for (;;) {
        int n = 0;
        try {
            n = socket.receiveBytes(chunk.data(), static_cast<int>(chunk.size()));
        } catch (const Poco::TimeoutException&) {
            return StreamEnd::kTimeout;
        } catch (...) {
            return StreamEnd::kError;
        }
        if (n <= 0) return StreamEnd::kEnd;
        if (!expected.verify(chunk.data(), static_cast<std::size_t>(n))) return StreamEnd::kWrongByte;
        got += static_cast<std::uint64_t>(n);
        bytes.fetch_add(static_cast<std::uint64_t>(n));
        if (bytesPerSecond > 0)
            std::this_thread::sleep_until(start + std::chrono::microseconds(got * 1000000 / bytesPerSecond));
    }
}

class SourceService {
public:
    static constexpr std::uint32_t kSourceSeed = 3;

    static constexpr std::size_t kWriteBytes = 64 * 1024;

    // `readPace` and `readTimeoutMs`: the 'r' mode's pace in bytes a second (0: as fast as the
    // bytes come) and its receive time-out.
    explicit SourceService(std::uint64_t sourceBytes, std::size_t writeBytes = kWriteBytes,
                           std::uint64_t readPace = 0, int readTimeoutMs = kAnswerMs)
        : m_sourceBytes(sourceBytes),
          m_writeBytes(writeBytes),
          m_readPace(readPace),
          m_readTimeoutMs(readTimeoutMs),
          m_server([this](Poco::Net::StreamSocket& socket) { serve(socket); }) {}

    int port() const { return m_server.port(); }
    int accepted() const { return m_server.accepted(); }
    int finished() const { return m_server.finished(); }
    // The 'r' connections whose stream ended that way, and the bytes they read in all.
    int readEnded(StreamEnd end) const { return m_readEnded[static_cast<std::size_t>(end)].load(); }
    std::uint64_t bytesRead() const { return m_bytesRead.load(); }

private:
    void serve(Poco::Net::StreamSocket& socket) {
        char mode = 0;
        if (socket.receiveBytes(&mode, 1) != 1) return;
        if (mode == 'e') {
            LocalServer::echo()(socket);
            return;
        }
        if (mode == 'r') {
            socket.setReceiveTimeout(spanMs(m_readTimeoutMs));
            const StreamEnd end = readPaced(socket, kSourceSeed, m_readPace, m_bytesRead);
            m_readEnded[static_cast<std::size_t>(end)].fetch_add(1);
            return;
        }
        PatternStream out(kSourceSeed);
        try {
            if (mode == 'p') out.sendTo(socket, m_sourceBytes, m_writeBytes);
            while (mode == 'f') out.sendTo(socket, 1 << 20, m_writeBytes);
        } catch (...) {
            // The reader's end was closed or reset.
        }
    }

    const std::uint64_t m_sourceBytes;
    const std::size_t m_writeBytes;
    const std::uint64_t m_readPace;
    const int m_readTimeoutMs;
    std::atomic<int> m_readEnded[kStreamEnds] = {};
    std::atomic<std::uint64_t> m_bytesRead{0};
    LocalServer m_server;
};

class PacedReader {
public:
    // Reads the stream of `mode` ('p' or 'f') from a SourceService behind `port` at
    // `bytesPerSecond` (0: as fast as it comes). Before its first read it waits until `resume`
    // (when given) is true, polling it.
    PacedReader(int port, char mode, std::uint64_t bytesPerSecond, std::function<bool()> resume = nullptr,
                int receiveTimeoutMs = kAnswerMs)
        : m_socket(connectLocal(port, receiveTimeoutMs)) {
        sendAll(m_socket, std::string(1, mode));
        m_thread = std::thread([this, bytesPerSecond, resume] { run(bytesPerSecond, resume); });
    }

    ~PacedReader() { stop(); }

    // Ends the reader (its socket shut down, should it still be reading) and joins it.
    void stop() {
        if (!m_thread.joinable()) return;
        m_stop.store(true);
        ::shutdown(m_socket.impl()->sockfd(), SHUT_RDWR);
        m_thread.join();
    }

    bool ended() const { return m_end.load() != StreamEnd::kRunning; }
    StreamEnd end() const { return m_end.load(); }
    std::uint64_t bytes() const { return m_bytes.load(); }

private:
    void run(std::uint64_t bytesPerSecond, const std::function<bool()>& resume) {
        while (resume && !m_stop.load() && !resume())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const StreamEnd end = readPaced(m_socket, SourceService::kSourceSeed, bytesPerSecond, m_bytes);
        m_end.store(end);
    }

    Poco::Net::StreamSocket m_socket;
    std::atomic<bool> m_stop{false};
    std::atomic<StreamEnd> m_end{StreamEnd::kRunning};
    std::atomic<std::uint64_t> m_bytes{0};
    std::thread m_thread;
};

class EchoProbers {
public:
    // `count` connections to the 'e' mode behind `port`; each probes every `intervalMs` until
    // stopped, or only once when `once` (then stays connected and idle). A connection of
    // `silent` sends nothing at all.
    EchoProbers(int port, int count, int intervalMs, bool once, int silent = 0)
        : m_rounds(count), m_waitingSinceMs(count) {
        for (auto& r : m_rounds) r.store(0);
        for (auto& w : m_waitingSinceMs) w.store(0);
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this, port, i, intervalMs, once] { probe(port, i, intervalMs, once); });
        for (int i = 0; i < silent; ++i) m_silent.push_back(connectLocal(port));
    }

    ~EchoProbers() { stop(); }

    void stop() {
        m_stop.store(true);
        for (auto& t : m_threads)
            if (t.joinable()) t.join();
    }

    long rounds(int i) const { return m_rounds[static_cast<std::size_t>(i)].load(); }
    // Whether every prober has made at least `least` rounds.
    bool allReached(long least) const {
        for (const auto& r : m_rounds)
            if (r.load() < least) return false;
        return true;
    }
    std::vector<long> snapshot() const {
        std::vector<long> now;
        for (const auto& r : m_rounds) now.push_back(r.load());
        return now;
    }
    bool allBeyond(const std::vector<long>& before, long more) const {
        for (std::size_t i = 0; i < before.size(); ++i)
            if (m_rounds[i].load() < before[i] + more) return false;
        return true;
    }
    int failures() const { return m_failures.load(); }
    long long longestWaitMs() const { return m_longestWaitMs.load(); }
    // The longest wait so far of a probe still unanswered (0: none waits).
    long long openWaitMs() const {
        const long long now = steadyMs();
        long long longest = 0;
        for (const auto& since : m_waitingSinceMs) {
            const long long s = since.load();
            if (s > 0) longest = std::max(longest, now - s);
        }
        return longest;
    }

private:
    static long long steadyMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void probe(int port, int index, int intervalMs, bool once) {
        using Clock = std::chrono::steady_clock;
        try {
            Poco::Net::StreamSocket client = connectLocal(port, 60000);
            sendAll(client, "e");
            for (long round = 0; !m_stop.load(); ++round) {
                const std::string probe = "probe" + std::to_string(index) + "." + std::to_string(round);
                const Clock::time_point sent = Clock::now();
                m_waitingSinceMs[static_cast<std::size_t>(index)].store(std::max(1LL, steadyMs()));
                sendAll(client, probe);
                if (receiveExactly(client, probe.size()) != probe) throw std::runtime_error("echo differs");
                m_waitingSinceMs[static_cast<std::size_t>(index)].store(0);
                const long long waited =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
                long long seen = m_longestWaitMs.load();
                while (waited > seen && !m_longestWaitMs.compare_exchange_weak(seen, waited)) {
                }
                m_rounds[static_cast<std::size_t>(index)].fetch_add(1);
                if (once) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            }
            // Idle, connected, until stopped.
            while (!m_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } catch (...) {
            m_waitingSinceMs[static_cast<std::size_t>(index)].store(0);
            if (!m_stop.load()) m_failures.fetch_add(1);
        }
    }

    std::vector<std::atomic<long>> m_rounds;
    std::vector<std::atomic<long long>> m_waitingSinceMs;
    std::vector<std::thread> m_threads;
    std::vector<Poco::Net::StreamSocket> m_silent;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_failures{0};
    std::atomic<long long> m_longestWaitMs{0};
};

}  // namespace wektest

#endif  // VELMORA_TEST_TUNNELLOCALPROGRAMS_H
