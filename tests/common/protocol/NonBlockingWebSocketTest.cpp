// Tests of driving a WebSocket without waiting on it, over plain TCP and TLS on 127.0.0.1: two
// ends that send large frames to each other from one thread, frames that arrive in pieces,
// messages split into fragments, what a peer may not send, and a PING answered while a frame of
// ours is half-way out.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CapturingChannel.h"
#include "NonBlockingWebSocket.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/WebSocket.h"
#include "ThreadTestSupport.h"
#include "TlsWebSocketTestPeer.h"
#include "WebSocketFrameHeader.h"
#include "WebSocketTestPeer.h"
#include "WekWebSocket.h"

using namespace wek;
using Poco::Net::WebSocket;

namespace {

// Bound for "it never happens", stretched for slow builds and loaded machines.
const int kWaitMs = 10000 * wektest::waitScale();

// A frame's payload whose bytes depend on its number and position (a shifted or lost range shows).
std::string payloadOf(int number, std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 251 + number * 7) & 0xFF);
    return data;
}

// One frame as a server writes it (unmasked).
std::string serverFrame(int flags, const std::string& payload) {
    char header[kWebSocketMaxHeaderSize];
    const int n = writeWebSocketFrameHeader(header, flags, payload.size(), nullptr);
    return std::string(header, static_cast<std::size_t>(n)) + payload;
}

// One frame the peer sends, and what one receive reports of it.
struct PeerFrame {
    int flags;
    std::string payload;
};
struct Reported {
    NonBlockingWebSocket::ReceiveResult result;
    std::string payload;  // of a RECEIVE_FRAME
    bool operator==(const Reported& o) const { return result == o.result && payload == o.payload; }
};

std::ostream& operator<<(std::ostream& out, const Reported& r) {
    return out << "{" << r.result << ", " << r.payload.size() << " bytes}";
}

// What a reader that joins fragments reports of `frames`: one result per frame, the message whole
// with its final frame.
std::vector<Reported> expectedOf(const std::vector<PeerFrame>& frames) {
    std::vector<Reported> out;
    std::string message;
    for (const PeerFrame& f : frames) {
        const int opcode = f.flags & WebSocket::FRAME_OP_BITMASK;
        if (opcode >= WebSocket::FRAME_OP_CLOSE) {
            out.push_back({NonBlockingWebSocket::RECEIVE_CONTROL, ""});
            continue;
        }
        message += f.payload;
        if (f.flags & WebSocket::FRAME_FLAG_FIN) {
            out.push_back({NonBlockingWebSocket::RECEIVE_FRAME, message});
            message.clear();
        } else {
            out.push_back({NonBlockingWebSocket::RECEIVE_FRAGMENT, ""});
        }
    }
    return out;
}

// Receives once; RECEIVE_NOTHING is not recorded.
bool receiveInto(NonBlockingWebSocket& driven, std::vector<char>& buffer, int capacity,
                 std::vector<Reported>& seen) {
    int n = 0;
    const NonBlockingWebSocket::ReceiveResult r = driven.receive(buffer.data(), capacity, n);
    if (r == NonBlockingWebSocket::RECEIVE_NOTHING) return false;
    seen.push_back({r, r == NonBlockingWebSocket::RECEIVE_FRAME
                           ? std::string(buffer.data(), static_cast<std::size_t>(n))
                           : std::string()});
    return true;
}

// Waits until one of the sockets can go on (read, or write where `writing`), at most 100 ms.
void waitForEither(WekWebSocket& a, bool aWriting, WekWebSocket& b, bool bWriting) {
    Poco::Net::Socket::SocketList read{*a.getSocket(), *b.getSocket()};
    Poco::Net::Socket::SocketList write;
    if (aWriting) write.push_back(*a.getSocket());
    if (bWriting) write.push_back(*b.getSocket());
    Poco::Net::Socket::SocketList except;
    Poco::Net::Socket::select(read, write, except, Poco::Timespan(0, 100000));
}

// One end of a connection, driven by the test: both sides of the connection, client and server.
struct Ends {
    std::unique_ptr<WekWebSocket> client;
    std::unique_ptr<WekWebSocket> server;
};

class NonBlockingWebSocketTest : public testing::TestWithParam<bool> {
protected:
    NonBlockingWebSocketTest() {
        if (GetParam()) {
            m_tls.reset(new wektest::TlsWebSocketTestPeer);
            m_ends.client.reset(new WekWebSocket(m_tls->connect(), false, false, "client"));
            m_ends.server.reset(new WekWebSocket(new WebSocket(m_tls->server()), false, false, "server"));
        } else {
            m_plain.reset(new wektest::WebSocketTestPeer);
            m_ends.client.reset(new WekWebSocket(m_plain->connect(), false, false, "client"));
            m_ends.server.reset(new WekWebSocket(new WebSocket(m_plain->server()), false, false, "server"));
        }
    }
    ~NonBlockingWebSocketTest() override {
        m_ends.client.reset();
        m_ends.server.reset();
    }

    // Sends `frames` from the server side: over plain TCP as raw bytes in pieces of 1 to
    // `largestPiece` bytes, each followed by receives until nothing more is there (so the reader
    // meets every cut); over TLS frame by frame from a second thread (each frame its own TLS
    // records). Returns what the client side reported, receiving with `capacity`.
    std::vector<Reported> deliver(NonBlockingWebSocket& driven, const std::vector<PeerFrame>& frames,
                                  std::size_t largestPiece, int capacity, std::size_t expected) {
        std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1);
        std::vector<Reported> seen;
        WebSocket& server = *m_ends.server->getSocket();
        std::thread writer;
        std::atomic<bool> writeFailed{false};
        if (GetParam()) {
            writer = std::thread([&] {
                try {
                    for (const PeerFrame& f : frames)
                        server.sendFrame(f.payload.data(), static_cast<int>(f.payload.size()),
                                         f.flags | WebSocket::FRAME_OP_SETRAW);
                } catch (const Poco::Exception&) {
                    writeFailed.store(true);
                }
            });
        } else {
            std::string wire;
            for (const PeerFrame& f : frames) wire += serverFrame(f.flags, f.payload);
            std::mt19937 pieces(static_cast<unsigned>(wire.size()));
            for (std::size_t done = 0; done < wire.size();) {
                const std::size_t n = std::min(wire.size() - done, 1 + pieces() % largestPiece);
                const ssize_t sent = ::send(server.impl()->sockfd(), wire.data() + done, n, MSG_NOSIGNAL);
                if (sent <= 0) {
                    ADD_FAILURE() << "raw send failed";
                    return seen;
                }
                done += static_cast<std::size_t>(sent);
                while (receiveInto(driven, buffer, capacity, seen)) {
                }
            }
        }
        const long long deadline = wektest::steadyMs() + kWaitMs;
        try {
            while (seen.size() < expected && wektest::steadyMs() < deadline) {
                if (!receiveInto(driven, buffer, capacity, seen) && !driven.hasBufferedInput())
                    m_ends.client->getSocket()->poll(Poco::Timespan(0, 100000),
                                                     Poco::Net::Socket::SELECT_READ);
            }
        } catch (...) {
            // A refusal: the writer is joined before it is passed on (its writes end by then).
            if (writer.joinable()) writer.join();
            throw;
        }
        if (writer.joinable()) writer.join();
        EXPECT_FALSE(writeFailed.load());
        return seen;
    }

    wektest::ScopedCaptureLogger m_capture{"warning"};
    std::unique_ptr<wektest::WebSocketTestPeer> m_plain;
    std::unique_ptr<wektest::TlsWebSocketTestPeer> m_tls;
    Ends m_ends;
};

// One thread, both ends sending 1 MiB frames to each other at once: with a send that waits for
// the other end to read, the first frame of each would never finish.
TEST_P(NonBlockingWebSocketTest, TwoEndsSendingLargeFramesAtOnceFromOneThreadBothFinish) {
    constexpr int kFrames = 12;
    constexpr std::size_t kSize = 1u << 20;
    NonBlockingWebSocket a(*m_ends.client);
    NonBlockingWebSocket b(*m_ends.server);
    std::vector<char> bufferA(kSize), bufferB(kSize);
    int sentA = 0, sentB = 0, gotA = 0, gotB = 0;
    // The bound is on a stall, not on the whole transfer: it moves on whenever bytes moved.
    long long deadline = wektest::steadyMs() + kWaitMs;
    std::uint64_t moved = 0;
    while ((gotA < kFrames || gotB < kFrames) && wektest::steadyMs() < deadline) {
        if (a.bytesReceived() + b.bytesReceived() != moved) {
            moved = a.bytesReceived() + b.bytesReceived();
            deadline = wektest::steadyMs() + kWaitMs;
        }
        // One frame waits at most on each side: the next is queued once it is out.
        if (!a.hasQueued() && sentA < kFrames) {
            const std::string p = payloadOf(sentA++, kSize);
            ASSERT_TRUE(a.queueBinaryFrame(p.data(), static_cast<int>(p.size())));
        }
        if (!b.hasQueued() && sentB < kFrames) {
            const std::string p = payloadOf(100 + sentB++, kSize);
            ASSERT_TRUE(b.queueBinaryFrame(p.data(), static_cast<int>(p.size())));
        }
        a.flush();
        b.flush();
        int n = 0;
        if (a.receive(bufferA.data(), static_cast<int>(bufferA.size()), n) ==
            NonBlockingWebSocket::RECEIVE_FRAME) {
            ASSERT_EQ(std::string(bufferA.data(), static_cast<std::size_t>(n)), payloadOf(100 + gotA, kSize));
            ++gotA;
        }
        if (b.receive(bufferB.data(), static_cast<int>(bufferB.size()), n) ==
            NonBlockingWebSocket::RECEIVE_FRAME) {
            ASSERT_EQ(std::string(bufferB.data(), static_cast<std::size_t>(n)), payloadOf(gotB, kSize));
            ++gotB;
        }
        if (!a.hasBufferedInput() && !b.hasBufferedInput())
            waitForEither(*m_ends.client, a.hasQueued(), *m_ends.server, b.hasQueued());
    }
    EXPECT_EQ(gotA, kFrames);
    EXPECT_EQ(gotB, kFrames);
    EXPECT_FALSE(a.hasQueued());
    EXPECT_FALSE(b.hasQueued());
}

// A PING that arrives while a frame of ours is half-way out is answered after that frame, never
// inside it; the frame reaches the other end whole.
TEST_P(NonBlockingWebSocketTest, PongWaitsBehindAFrameThatIsHalfWayOut) {
    // Larger than every socket buffer on the way: it cannot leave at once.
    constexpr std::size_t kSize = 32u << 20;
    const std::string big = payloadOf(1, kSize);
    NonBlockingWebSocket a(*m_ends.client);
    ASSERT_TRUE(a.queueBinaryFrame(big.data(), static_cast<int>(big.size())));
    ASSERT_TRUE(a.hasQueued());
    m_ends.server->getSocket()->sendFrame("are you there", 13,
                                          WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PING);
    std::vector<std::pair<int, std::string>> seen;
    std::string readerFailure;
    std::thread reader([&] {
        WebSocket& server = *m_ends.server->getSocket();
        server.setReceiveTimeout(Poco::Timespan(kWaitMs / 1000, 0));
        Poco::Buffer<char> frame(0);
        // Nothing may leave the thread: a time-out is reported after the join.
        try {
            for (int i = 0; i < 2; ++i) {
                frame.resize(0);
                int flags = 0;
                const int n = server.receiveFrame(frame, flags);
                seen.emplace_back(flags, std::string(frame.begin(), static_cast<std::size_t>(n)));
            }
        } catch (const Poco::Exception& e) {
            readerFailure = e.displayText();
        }
    });
    std::vector<char> buffer(64);
    int n = 0;
    // The bound is on a stall, not on the whole 32 MiB: it moves on whenever bytes went out.
    long long deadline = wektest::steadyMs() + kWaitMs;
    bool pongQueued = false;
    while ((a.hasQueued() || !pongQueued) && wektest::steadyMs() < deadline) {
        if (a.flush()) deadline = wektest::steadyMs() + kWaitMs;
        // The PING arrives while the frame waits; receiving it queues the PONG.
        const NonBlockingWebSocket::ReceiveResult r =
            a.receive(buffer.data(), static_cast<int>(buffer.size()), n);
        EXPECT_TRUE(r == NonBlockingWebSocket::RECEIVE_NOTHING || r == NonBlockingWebSocket::RECEIVE_CONTROL)
            << r;
        if (a.queuedFrames() == 2) pongQueued = true;
        Poco::Net::Socket::SocketList read{*m_ends.client->getSocket()}, write{*m_ends.client->getSocket()},
            except;
        Poco::Net::Socket::select(read, write, except, Poco::Timespan(0, 100000));
    }
    reader.join();
    EXPECT_EQ(readerFailure, "");
    EXPECT_TRUE(pongQueued);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, WebSocket::FRAME_BINARY);
    EXPECT_TRUE(seen[0].second == big);
    EXPECT_EQ(seen[1].first, WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG);
    EXPECT_EQ(seen[1].second, "are you there");
}

// A burst of PINGs ahead of a data frame: each receive handles one frame, so a caller that bounds
// its work per pass is never held in one call; one PONG waits at most, for the newest PING.
TEST_P(NonBlockingWebSocketTest, EachReceiveHandlesOneFrameOfAPingBurst) {
    constexpr int kPings = 200;
    WebSocket& server = *m_ends.server->getSocket();
    for (int i = 0; i < kPings; ++i) {
        const std::string payload = "ping " + std::to_string(i);
        server.sendFrame(payload.data(), static_cast<int>(payload.size()),
                         WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PING);
    }
    server.sendFrame("data", 4, WebSocket::FRAME_BINARY);
    NonBlockingWebSocket a(*m_ends.client);
    std::vector<char> buffer(64);
    int controls = 0;
    std::size_t mostQueued = 0;
    NonBlockingWebSocket::ReceiveResult r = NonBlockingWebSocket::RECEIVE_NOTHING;
    int n = 0;
    const long long deadline = wektest::steadyMs() + kWaitMs;
    while (r != NonBlockingWebSocket::RECEIVE_FRAME && wektest::steadyMs() < deadline) {
        r = a.receive(buffer.data(), static_cast<int>(buffer.size()), n);
        if (r == NonBlockingWebSocket::RECEIVE_CONTROL) ++controls;
        mostQueued = std::max(mostQueued, a.queuedFrames());
        if (r == NonBlockingWebSocket::RECEIVE_NOTHING && !a.hasBufferedInput())
            m_ends.client->getSocket()->poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ);
    }
    ASSERT_EQ(r, NonBlockingWebSocket::RECEIVE_FRAME);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)), "data");
    EXPECT_EQ(controls, kPings);
    EXPECT_EQ(mostQueued, 1u);
    while (a.hasQueued() && wektest::steadyMs() < deadline) {
        a.flush();
        if (a.hasQueued())
            m_ends.client->getSocket()->poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_WRITE);
    }
    server.setReceiveTimeout(Poco::Timespan(kWaitMs / 1000, 0));
    Poco::Buffer<char> frame(0);
    int flags = 0;
    const int got = server.receiveFrame(frame, flags);
    EXPECT_EQ(flags, WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG);
    EXPECT_EQ(std::string(frame.begin(), static_cast<std::size_t>(std::max(got, 0))),
              "ping " + std::to_string(kPings - 1));
}

// A message an intermediary split into fragments, control frames between them or not, arrives as
// one message, whole and in order; the message after it stays a message of its own. Over plain
// TCP the bytes come in pieces of random size.
TEST_P(NonBlockingWebSocketTest, FragmentedMessageArrivesWholeAsOneMessage) {
    constexpr int kBinary = WebSocket::FRAME_OP_BINARY;
    constexpr int kCont = WebSocket::FRAME_OP_CONT;
    constexpr int kFin = WebSocket::FRAME_FLAG_FIN;
    constexpr int kPing = kFin | WebSocket::FRAME_OP_PING;
    constexpr int kPong = kFin | WebSocket::FRAME_OP_PONG;
    const struct {
        const char* name;
        std::vector<std::size_t> fragments;  // sizes of the message's fragments, in order
        int controlAfterFirst;               // flags of a control frame after the first fragment, or 0
        std::size_t largestPiece;            // plain TCP: the largest piece the bytes come in
    } cases[] = {
        {"two fragments", {40000, 60000}, 0, 4096},
        {"many fragments, one of them empty", {1, 7000, 0, 25000, 3, 16384, 51612}, 0, 4096},
        {"a PING between fragments", {32768, 32768}, kPing, 4096},
        {"a PONG between fragments", {50000, 50000}, kPong, 4096},
        {"small fragments, a PING between, one byte at a time", {0, 150, 9, 141}, kPing, 1},
        {"twenty fragments in large pieces", std::vector<std::size_t>(20, 5000), 0, 65536},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t total = 0;
        for (std::size_t size : c.fragments) total += size;
        const std::string message = payloadOf(++number, total);
        std::vector<PeerFrame> frames;
        std::size_t at = 0;
        for (std::size_t i = 0; i < c.fragments.size(); ++i) {
            const int flags = (i == 0 ? kBinary : kCont) | (i + 1 == c.fragments.size() ? kFin : 0);
            frames.push_back({flags, message.substr(at, c.fragments[i])});
            at += c.fragments[i];
            if (i == 0 && c.controlAfterFirst != 0) frames.push_back({c.controlAfterFirst, "between"});
        }
        frames.push_back({kFin | kBinary, "after"});
        NonBlockingWebSocket driven(*m_ends.client);
        const std::vector<Reported> expected = expectedOf(frames);
        const std::vector<Reported> seen =
            deliver(driven, frames, c.largestPiece, static_cast<int>(total) + 64, expected.size());
        EXPECT_EQ(seen, expected);
        EXPECT_FALSE(driven.frameHalfReceived());
        // A PING between fragments is answered like any other.
        EXPECT_EQ(driven.queuedFrames(), c.controlAfterFirst == kPing ? 1u : 0u);
    }
}

// A fragmented message is bounded like one frame: exactly the capacity passes, one byte more is
// refused as a frame too big for it is.
TEST_P(NonBlockingWebSocketTest, FragmentedMessageIsBoundedByTheCapacity) {
    constexpr int kCapacity = 70000;
    const std::string exact = payloadOf(5, kCapacity);
    const std::vector<PeerFrame> fits = {{WebSocket::FRAME_OP_BINARY, exact.substr(0, 30000)},
                                         {WebSocket::FRAME_OP_CONT, exact.substr(30000, 30000)},
                                         {WebSocket::FRAME_FLAG_FIN, exact.substr(60000)}};
    NonBlockingWebSocket driven(*m_ends.client);
    EXPECT_EQ(deliver(driven, fits, 4096, kCapacity, 3), expectedOf(fits));
    const std::vector<PeerFrame> tooLong = {{WebSocket::FRAME_OP_BINARY, exact},
                                            {WebSocket::FRAME_FLAG_FIN, "x"}};
    try {
        deliver(driven, tooLong, 4096, kCapacity, 2);
        ADD_FAILURE() << "a message one byte longer than the capacity was taken";
    } catch (const Poco::Net::WebSocketException& e) {
        EXPECT_EQ(e.code(), WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, NonBlockingWebSocketTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });

// Raw bytes from a plain server, as a hostile peer writes them.
class NonBlockingWebSocketPeerTest : public testing::Test {
protected:
    NonBlockingWebSocketPeerTest()
        : m_client(new WekWebSocket(m_peer.connect(), false, false, "client")), m_driven(*m_client) {}

    void peerWrites(const std::string& bytes) {
        ASSERT_EQ(::send(m_peer.server().impl()->sockfd(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Receives until something other than RECEIVE_NOTHING comes, or the time is up.
    NonBlockingWebSocket::ReceiveResult receiveNext(std::vector<char>& buffer, int capacity, int& n) {
        const long long deadline = wektest::steadyMs() + kWaitMs;
        for (;;) {
            const NonBlockingWebSocket::ReceiveResult r = m_driven.receive(buffer.data(), capacity, n);
            if (r != NonBlockingWebSocket::RECEIVE_NOTHING || wektest::steadyMs() > deadline) return r;
            m_client->getSocket()->poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ);
        }
    }

    wektest::ScopedCaptureLogger m_capture{"warning"};
    wektest::WebSocketTestPeer m_peer;
    std::unique_ptr<WekWebSocket> m_client;
    NonBlockingWebSocket m_driven;
};

TEST(NonBlockingWebSocketRefusal, FramesThePeerMayNotSendAreRefused) {
    wektest::ScopedCaptureLogger capture("warning");
    const struct {
        const char* name;
        std::string bytes;
        int messagesBefore;  // whole messages that come before the forbidden frame
    } cases[] = {
        {"masked frame from the server", std::string("\x82\x83\x01\x02\x03\x04"
                                                     "abc",
                                                     9)},
        {"reserved bit", std::string("\xC2\x01x", 3)},
        {"unknown opcode", std::string("\x83\x01x", 3)},
        {"fragmented PING", std::string("\x09\x01x", 3)},
        {"PING over 125 bytes", std::string("\x89\x7E\x00\x7E", 4) + std::string(126, 'p')},
        {"longer than the capacity", std::string("\x82\x7E\x01\x00", 4) + std::string(256, 'd')},
        {"64-bit length with its top bit", std::string("\x82\x7F\x80\x00\x00\x00\x00\x00\x00\x01", 10)},
        {"continuation with no message begun", std::string("\x80\x01x", 3)},
        {"continuation after a finished message", std::string("\x82\x01x\x80\x01y", 6), 1},
        {"binary frame while a message is open", std::string("\x02\x01x\x82\x01y", 6)},
        {"text frame after a PING while a message is open", std::string("\x02\x01x\x89\x00\x81\x01y", 8)},
        {"fragments one byte longer than the capacity together",
         std::string("\x02\x7E\x00\x80", 4) + std::string(128, 'a') + std::string("\x80\x01z", 3)},
    };
    std::vector<char> buffer(128);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wektest::WebSocketTestPeer peer;
        WekWebSocket client(peer.connect(), false, false, "client");
        NonBlockingWebSocket driven(client);
        ASSERT_EQ(::send(peer.server().impl()->sockfd(), c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.bytes.size()));
        int n = 0;
        bool refused = false;
        const long long deadline = wektest::steadyMs() + kWaitMs;
        // What comes before the forbidden frame may be taken; nothing of it is a message.
        int messages = 0;
        while (!refused && wektest::steadyMs() < deadline) {
            try {
                const NonBlockingWebSocket::ReceiveResult r =
                    driven.receive(buffer.data(), static_cast<int>(buffer.size()), n);
                EXPECT_NE(r, NonBlockingWebSocket::RECEIVE_CLOSED);
                if (r == NonBlockingWebSocket::RECEIVE_FRAME) ++messages;
            } catch (const Poco::Net::WebSocketException&) {
                refused = true;
            }
            if (!refused && !driven.hasBufferedInput())
                client.getSocket()->poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ);
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(messages, c.messagesBefore);
    }
}

// A frame whose bytes come one at a time arrives whole; a CLOSE ends the stream.
TEST_F(NonBlockingWebSocketPeerTest, FrameInPiecesArrivesWholeAndCloseEndsTheStream) {
    const std::string frame = std::string("\x82\x7E\x01\x2C", 4) + payloadOf(3, 300);
    std::vector<char> buffer(1024);
    int n = 0;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        peerWrites(frame.substr(i, 1));
        EXPECT_EQ(m_driven.receive(buffer.data(), static_cast<int>(buffer.size()), n),
                  NonBlockingWebSocket::RECEIVE_NOTHING);
    }
    EXPECT_TRUE(m_driven.frameHalfReceived());
    peerWrites(frame.substr(frame.size() - 1));
    ASSERT_EQ(receiveNext(buffer, static_cast<int>(buffer.size()), n), NonBlockingWebSocket::RECEIVE_FRAME);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)), payloadOf(3, 300));
    EXPECT_FALSE(m_driven.frameHalfReceived());
    peerWrites(std::string("\x88\x02\x03\xE8", 4));
    EXPECT_EQ(receiveNext(buffer, static_cast<int>(buffer.size()), n), NonBlockingWebSocket::RECEIVE_CLOSED);
}

}  // namespace
