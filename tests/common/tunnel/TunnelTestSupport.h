// TunnelTestSupport.h
//
// Fixtures of the tunnel tests, all on 127.0.0.1:
//   - LocalServer: a TCP service that runs a handler on its own thread for every connection;
//   - PatternStream: a endless, position-checked byte stream (what one side sends, the other
//     verifies byte by byte without storing it);
//   - RawPeer: the far end of a tunnel WebSocket driven packet by packet (WebSocketTestPeer);
//   - helpers to read and write whole buffers on plain sockets with a time limit.

#ifndef VELMORA_TEST_TUNNELTESTSUPPORT_H
#define VELMORA_TEST_TUNNELTESTSUPPORT_H

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Net/WebSocket.h"
#include "Poco/Timespan.h"
#include "TunnelPacket.h"
#include "WebSocketTestPeer.h"

namespace wektest {

constexpr const char* kLoopback = "127.0.0.1";
// Generous bound for "the other side answers at all" on a loaded machine.
constexpr int kAnswerMs = 10000;

inline Poco::Timespan spanMs(int ms) {
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(ms) * 1000);
}

// A port on which nothing listens (taken from the system, then given back).
inline int freePort() {
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress(kLoopback, 0));
    const int port = socket.address().port();
    socket.close();
    return port;
}

// Connects a plain client to 127.0.0.1:port with Nagle off and a receive time-out.
inline Poco::Net::StreamSocket connectLocal(int port, int receiveTimeoutMs = kAnswerMs) {
    Poco::Net::StreamSocket socket;
    socket.connect(Poco::Net::SocketAddress(kLoopback, static_cast<Poco::UInt16>(port)), spanMs(kAnswerMs));
    socket.setNoDelay(true);
    socket.setReceiveTimeout(spanMs(receiveTimeoutMs));
    return socket;
}

// Writes every byte (MSG_NOSIGNAL: a closed peer gives an error, not a signal).
inline void sendAll(Poco::Net::StreamSocket& socket, const char* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const int n = socket.sendBytes(data + done, static_cast<int>(length - done), MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        done += static_cast<std::size_t>(n);
    }
}

inline void sendAll(Poco::Net::StreamSocket& socket, const std::string& data) {
    sendAll(socket, data.data(), data.size());
}

// Reads exactly `length` bytes; throws on the end of the stream or the receive time-out.
inline std::string receiveExactly(Poco::Net::StreamSocket& socket, std::size_t length) {
    std::string data(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const int n = socket.receiveBytes(&data[done], static_cast<int>(length - done));
        if (n <= 0) throw std::runtime_error("stream ended after " + std::to_string(done) + " bytes");
        done += static_cast<std::size_t>(n);
    }
    return data;
}

// Reads until the end of the stream (or the receive time-out, which throws).
inline std::string receiveToEnd(Poco::Net::StreamSocket& socket) {
    std::string data;
    char chunk[65536];
    for (;;) {
        const int n = socket.receiveBytes(chunk, sizeof chunk);
        if (n <= 0) return data;
        data.append(chunk, static_cast<std::size_t>(n));
    }
}

// An endless byte stream defined by its seed: byte p is block[p % kBlock] of a pseudo-random
// block of prime length, so shifted, repeated or lost ranges never line up by chance.
class PatternStream {
public:
    static constexpr std::size_t kBlock = 65521;

    explicit PatternStream(std::uint32_t seed) : m_block(kBlock) {
        std::uint32_t x = seed * 2654435761u + 1;
        for (char& c : m_block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x & 0xFF);
        }
    }

    // Fills `out` with the next `length` bytes of the stream.
    void next(char* out, std::size_t length) {
        fill(m_writePos, out, length);
        m_writePos += length;
    }

    // Checks the next `length` received bytes; false at the first byte that differs.
    bool verify(const char* data, std::size_t length) {
        std::size_t done = 0;
        while (done < length) {
            const std::size_t offset = (m_readPos + done) % kBlock;
            const std::size_t n = std::min(length - done, kBlock - offset);
            if (std::memcmp(data + done, m_block.data() + offset, n) != 0) return false;
            done += n;
        }
        m_readPos += length;
        return true;
    }

    // Sends `total` bytes of the stream in chunks of `chunk`.
    void sendTo(Poco::Net::StreamSocket& socket, std::uint64_t total, std::size_t chunk = 65536) {
        std::vector<char> buffer(chunk);
        while (total > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(total, chunk));
            next(buffer.data(), n);
            sendAll(socket, buffer.data(), n);
            total -= n;
        }
    }

    // Receives and checks `total` bytes; false on a difference or an early end.
    bool receiveFrom(Poco::Net::StreamSocket& socket, std::uint64_t total) {
        std::vector<char> buffer(65536);
        while (total > 0) {
            const int n = socket.receiveBytes(
                buffer.data(), static_cast<int>(std::min<std::uint64_t>(total, buffer.size())));
            if (n <= 0) return false;
            if (!verify(buffer.data(), static_cast<std::size_t>(n))) return false;
            total -= static_cast<std::uint64_t>(n);
        }
        return true;
    }

private:
    void fill(std::uint64_t pos, char* out, std::size_t length) const {
        std::size_t done = 0;
        while (done < length) {
            const std::size_t offset = static_cast<std::size_t>((pos + done) % kBlock);
            const std::size_t n = std::min(length - done, kBlock - offset);
            std::memcpy(out + done, m_block.data() + offset, n);
            done += n;
        }
    }

    std::vector<char> m_block;
    std::uint64_t m_writePos = 0;
    std::uint64_t m_readPos = 0;
};

// A TCP service on 127.0.0.1 (ephemeral port) that runs `handler` on a thread of its own for
// every accepted connection. The destructor stops accepting, ends every connection in both
// directions and joins all threads.
class LocalServer {
public:
    using Handler = std::function<void(Poco::Net::StreamSocket&)>;

    explicit LocalServer(Handler handler)
        : m_handler(std::move(handler)), m_socket(Poco::Net::SocketAddress(kLoopback, 0), 128) {
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~LocalServer() {
        m_stop.store(true);
        m_acceptor.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& socket : m_accepted) ::shutdown(socket->impl()->sockfd(), SHUT_RDWR);
            threads.swap(m_threads);
        }
        for (auto& thread : threads) thread.join();
    }

    int port() const { return m_socket.address().port(); }
    int accepted() const { return m_count.load(); }
    // Connections whose handler has returned.
    int finished() const { return m_finished.load(); }

    // An echo handler: writes back what it reads until the end of the stream, then closes.
    static Handler echo() {
        return [](Poco::Net::StreamSocket& socket) {
            char buffer[65536];
            for (;;) {
                int n = 0;
                try {
                    n = socket.receiveBytes(buffer, sizeof buffer);
                } catch (...) {
                    return;
                }
                if (n <= 0) return;
                try {
                    sendAll(socket, buffer, static_cast<std::size_t>(n));
                } catch (...) {
                    return;
                }
            }
        };
    }

private:
    void acceptLoop() {
        while (!m_stop.load()) {
            if (!m_socket.poll(spanMs(20), Poco::Net::Socket::SELECT_READ)) continue;
            auto socket = std::make_shared<Poco::Net::StreamSocket>(m_socket.acceptConnection());
            socket->setNoDelay(true);
            std::lock_guard<std::mutex> lock(m_mutex);
            reapFinished();
            m_accepted.push_back(socket);
            m_count.fetch_add(1);
            auto done = std::make_shared<std::atomic<bool>>(false);
            m_done.push_back(done);
            m_threads.emplace_back([this, socket, done] {
                try {
                    m_handler(*socket);
                } catch (...) {
                }
                try {
                    socket->close();
                } catch (...) {
                }
                m_finished.fetch_add(1);
                done->store(true);
            });
        }
        m_socket.close();
    }

    // Joins the threads of connections that ended (a long run makes many); m_mutex held.
    void reapFinished() {
        for (std::size_t i = 0; i < m_threads.size();) {
            if (m_done[i]->load()) {
                m_threads[i].join();
                m_threads.erase(m_threads.begin() + static_cast<long>(i));
                m_done.erase(m_done.begin() + static_cast<long>(i));
                m_accepted.erase(m_accepted.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }

    Handler m_handler;
    Poco::Net::ServerSocket m_socket;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::atomic<int> m_finished{0};
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Poco::Net::StreamSocket>> m_accepted;
    std::vector<std::thread> m_threads;
    std::vector<std::shared_ptr<std::atomic<bool>>> m_done;
    std::thread m_acceptor;
};

// One received tunnel packet as the far end sees it.
struct Packet {
    std::int32_t kind = -100;
    std::uint32_t id = 0;
    std::string payload;
    int frameLength = 0;
};

// The far end of one tunnel WebSocket, driven by hand: builds and reads raw packets.
class RawPeer {
public:
    explicit RawPeer(WebSocketTestPeer& peer) : m_peer(peer) {}

    static std::string header(std::int32_t kind, std::uint32_t id) {
        char bytes[wek::kTunnelHeaderSize];
        wek::writeTunnelPacketHeader(bytes, kind, id);
        return std::string(bytes, sizeof bytes);
    }

    void sendPacket(std::int32_t kind, std::uint32_t id, const std::string& payload = std::string()) {
        sendRaw(header(kind, id) + payload);
    }
    void sendRaw(const std::string& frame) { m_peer.send(frame, Poco::Net::WebSocket::FRAME_BINARY); }

    // The next packet from the tunnel; throws Poco::TimeoutException when none comes in time.
    Packet receive(int timeoutMs = kAnswerMs) {
        std::string frame;
        int flags = 0;
        Packet packet;
        packet.frameLength = m_peer.receive(frame, flags, timeoutMs);
        if (frame.size() >= static_cast<std::size_t>(wek::kTunnelHeaderSize)) {
            wek::TunnelPacketHeader h;
            wek::parseTunnelPacketHeader(frame.data(), frame.size(), h);
            packet.kind = h.kind;
            packet.id = h.id;
            packet.payload = frame.substr(wek::kTunnelHeaderSize);
        }
        return packet;
    }

    // Data of connection `id` until `length` bytes came; other packets are kept in `others`.
    std::string receiveData(std::uint32_t id, std::size_t length, std::vector<Packet>* others = nullptr,
                            int timeoutMs = kAnswerMs) {
        std::string data;
        while (data.size() < length) {
            Packet p = receive(timeoutMs);
            if (p.kind == wek::TUNNEL_DATA && p.id == id)
                data += p.payload;
            else if (others)
                others->push_back(p);
        }
        return data;
    }

private:
    WebSocketTestPeer& m_peer;
};

}  // namespace wektest

namespace wektest {

// A local service whose behaviour each connection picks with its first byte:
//   'e' echoes everything after it, 'q' answers "bye" and closes, 's' keeps everything after it
//   until the end of the stream (sunk(), in the order the connections ended), 'l' does the same
//   slowly (a pause after every read of 64 KiB, as a program busy with what it reads), 't' takes
//   1 KiB after every such pause and keeps nothing (a trickle), 'f' floods the
//   connection until a write fails, 'n' never reads (until the service ends), 'b' sends
//   bulkBytes of PatternStream(2) while checking bulkBytes of PatternStream(1) (bulkOk()).
class ModeService {
public:
    // The pause of a slow reader ('l', 't') after each read.
    static constexpr int kSlowReadPauseMs = 2;

    explicit ModeService(std::uint64_t bulkBytes = 0)
        : m_bulkBytes(bulkBytes), m_server([this](Poco::Net::StreamSocket& socket) { serve(socket); }) {}

    ~ModeService() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

    int port() const { return m_server.port(); }
    int accepted() const { return m_server.accepted(); }
    int finished() const { return m_server.finished(); }
    std::vector<std::string> sunk() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sunk;
    }
    int bulkOk() const { return m_bulkOk.load(); }
    long flooded() const { return m_flooded.load(); }

private:
    void serve(Poco::Net::StreamSocket& socket) {
        char mode = 0;
        if (socket.receiveBytes(&mode, 1) != 1) return;
        if (mode == 'e') {
            LocalServer::echo()(socket);
        } else if (mode == 'q') {
            sendAll(socket, "bye");
        } else if (mode == 's') {
            std::string data = receiveToEnd(socket);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sunk.push_back(std::move(data));
        } else if (mode == 'l' || mode == 't') {
            std::string data;
            char chunk[65536];
            const int size = mode == 'l' ? static_cast<int>(sizeof chunk) : 1024;
            for (int n; (n = socket.receiveBytes(chunk, size)) > 0;) {
                if (mode == 'l') data.append(chunk, static_cast<std::size_t>(n));
                // The pace of a slow reader, not a wait for anything.
                std::this_thread::sleep_for(std::chrono::milliseconds(kSlowReadPauseMs));
            }
            if (mode == 't') return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sunk.push_back(std::move(data));
        } else if (mode == 'f') {
            std::string chunk(65536, 'f');
            for (;;) {
                sendAll(socket, chunk);
                m_flooded.fetch_add(static_cast<long>(chunk.size()));
            }
        } else if (mode == 'n') {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_released; });
        } else if (mode == 'b') {
            PatternStream out(2);
            std::thread writer([&] {
                try {
                    out.sendTo(socket, m_bulkBytes);
                } catch (...) {
                }
            });
            PatternStream in(1);
            // A connection that ends early (a reset) must not leave the writer unjoined.
            bool ok = false;
            try {
                ok = in.receiveFrom(socket, m_bulkBytes);
            } catch (...) {
            }
            writer.join();
            if (ok) m_bulkOk.fetch_add(1);
        }
    }

    std::uint64_t m_bulkBytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    std::vector<std::string> m_sunk;
    std::atomic<int> m_bulkOk{0};
    std::atomic<long> m_flooded{0};
    LocalServer m_server;
};

}  // namespace wektest

#endif  // VELMORA_TEST_TUNNELTESTSUPPORT_H
