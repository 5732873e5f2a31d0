// Tests of the WebSocket wrapper against a real WebSocket peer on 127.0.0.1.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CapturingChannel.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/WebSocket.h"
#include "WebSocketTestPeer.h"
#include "WekCompToken.h"
#include "WekWebSocket.h"

using namespace wek;
using Poco::Net::WebSocket;
using wektest::WebSocketTestPeer;

namespace {

constexpr int kPing = WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PING;
constexpr int kPong = WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG;
constexpr int kClose = WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_CLOSE;
// Generous bound for "the peer answers at all".
constexpr int kPeerWaitMs = 3000;

class WekWebSocketTest : public testing::Test {
protected:
    void SetUp() override { m_socket.reset(new WekWebSocket(m_peer.connect(), false, false, "test ctrl")); }

    // What the client wrote next, as seen by the peer.
    std::pair<int, std::string> peerReceives() {
        std::string payload;
        int flags = 0;
        m_peer.receive(payload, flags, kPeerWaitMs);
        return {flags, payload};
    }

    wektest::ScopedCaptureLogger m_capture{"trace"};
    WebSocketTestPeer m_peer;
    std::unique_ptr<WekWebSocket> m_socket;
    char m_buffer[256];
};

TEST_F(WekWebSocketTest, NamesCountUpAndThePeerAddressIsRecorded) {
    WekWebSocket second(m_peer.connect(), true, false, "screen 0");
    const int first = std::stoi(m_socket->getName().substr(std::strlen("wSocket_")));
    EXPECT_EQ(m_socket->getName().substr(0, 8), "wSocket_");
    EXPECT_EQ(second.getName(), "wSocket_" + std::to_string(first + 1));
    EXPECT_EQ(second.getSocketName(), second.getName());
    EXPECT_EQ(second.getDescription(), "screen 0");
    EXPECT_EQ(m_socket->getPeerHost(), "127.0.0.1");
    EXPECT_EQ(m_socket->getPeerPort(), m_peer.port());
    EXPECT_EQ(m_socket->getPeerAddress(), "127.0.0.1:" + std::to_string(m_peer.port()));
    EXPECT_TRUE(m_capture.channel().contains(second.getName() + ": New video WebSocket screen 0"));
    EXPECT_TRUE(m_capture.channel().contains(m_socket->getName() + ": New WebSocket test ctrl"));
}

TEST(WekWebSocketAddress, MappedIPv4HostsLoseTheirPrefix) {
    const struct {
        const char* host;
        const char* expected;
    } cases[] = {
        {"::ffff:127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"fe80::ffff:1", "fe80::ffff:1"},
    };
    for (const auto& c : cases) {
        const Poco::Net::SocketAddress address(c.host, 8443);
        EXPECT_EQ(WekWebSocket::getHostString(address), c.expected) << c.host;
        EXPECT_EQ(WekWebSocket::getAddressString(address), std::string(c.expected) + ":8443") << c.host;
        EXPECT_EQ(WekWebSocket::getPortNumber(address), 8443);
    }
}

TEST_F(WekWebSocketTest, DataFramesArriveWithTheirLengthAndATerminatingNul) {
    m_peer.send("hello");
    m_peer.send(std::string("b\0in", 4), WebSocket::FRAME_BINARY);
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), 5);
    EXPECT_STREQ(m_buffer, "hello");
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), 4);
    EXPECT_EQ(std::string(m_buffer, 5), std::string("b\0in\0", 5));
}

TEST_F(WekWebSocketTest, ControlFramesAndEmptyFramesDeliverNothingAndKeepTheConnection) {
    // Each case: what the peer sends, and what it gets back (flags -1: nothing).
    const struct {
        int flags;
        std::string payload;
        int answerFlags;
    } cases[] = {
        {kPing, "abc", kPong},  // answered with the same payload
        {kPing, "", kPong},     // an empty keep-alive PING gets an empty PONG
        {kPong, "xyz", -1},
        {kPong, "", -1},
        {WebSocket::FRAME_TEXT, "", -1},  // an empty text is no close
        {WebSocket::FRAME_BINARY, "", -1},
    };
    for (const auto& c : cases) {
        m_peer.send(c.payload, c.flags);
        EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), 0)
            << c.flags << " '" << c.payload << "'";
        if (c.answerFlags >= 0) {
            const auto answer = peerReceives();
            EXPECT_EQ(answer.first, c.answerFlags);
            EXPECT_EQ(answer.second, c.payload);
        }
        EXPECT_FALSE(m_socket->isShutdown());
    }
    // Nothing else was written: the next frame the peer sees is this one.
    EXPECT_EQ(m_socket->sendFrame("after", 5), 5);
    const auto next = peerReceives();
    EXPECT_EQ(next.first, WebSocket::FRAME_TEXT);
    EXPECT_EQ(next.second, "after");
    m_peer.send("still open");
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), 10);
    EXPECT_TRUE(m_capture.channel().contains(m_socket->getName() + ": Send FRAME_OP_PONG"));
    EXPECT_TRUE(m_capture.channel().contains(m_socket->getName() + ":  Ignoring FRAME_OP_PONG"));
}

TEST_F(WekWebSocketTest, ThePeersCloseEndsTheWrapperWithoutACloseFrameBack) {
    m_peer.send("", kClose);
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), -2);
    EXPECT_TRUE(
        m_capture.channel().contains(m_socket->getName() + ": Connection shutdown by peer, received: CLOSE"));
    EXPECT_TRUE(m_socket->isShutdown());
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), -1);
    EXPECT_EQ(m_socket->sendFrame("x", 1), -1);
    EXPECT_EQ(m_socket->sendBinaryFrame("x", 1), -1);
    m_socket->close(false);  // no second shutdown
    EXPECT_TRUE(m_socket->isClosed());
    m_socket.reset();
    // The peer sees the end of the stream and no CLOSE frame.
    const auto end = peerReceives();
    EXPECT_EQ(end.first, 0);
    EXPECT_EQ(end.second, "");
}

TEST_F(WekWebSocketTest, TheEndOfTheStreamIsAClose) {
    m_peer.endStream();
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), -2);
    EXPECT_TRUE(m_capture.channel().contains(m_socket->getName() +
                                             ": Connection shutdown by peer, received: zero length message"));
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), -1);
}

TEST_F(WekWebSocketTest, AFrameThatFillsTheBufferKeepsEveryByte) {
    char small[8];
    m_peer.send("1234567");  // size - 1 bytes: fits with its NUL
    EXPECT_EQ(m_socket->receiveFrame(small, sizeof small), 7);
    EXPECT_STREQ(small, "1234567");
    // One byte more would lose a byte to the NUL: the socket library refuses it instead.
    m_peer.send("12345678");
    EXPECT_THROW(m_socket->receiveFrame(small, sizeof small), Poco::Net::WebSocketException);
    EXPECT_THROW(m_socket->receiveFrame(small, 0), Poco::InvalidArgumentException);
}

TEST_F(WekWebSocketTest, ATimeOutThrowsAValueAndIsClearedByTheNextReceive) {
    m_socket->setReceiveTimeout(50);
    for (int i = 0; i < 3; ++i) {  // repeated time-outs leave nothing behind (leak check)
        EXPECT_THROW(m_socket->receiveFrame(m_buffer, sizeof m_buffer), WekWebSocketTimeout);
        EXPECT_TRUE(m_socket->isTimedOut());
    }
    EXPECT_TRUE(m_capture.channel().contains(m_socket->getName() + ": Received timeout"));
    m_peer.send("late");
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), 4);
    EXPECT_FALSE(m_socket->isTimedOut());
    try {
        m_socket->receiveFrame(m_buffer, sizeof m_buffer);
        FAIL() << "no time-out";
    } catch (const WekWebSocketTimeout& timeout) {
        EXPECT_EQ(timeout.socketName(), m_socket->getName());
    }
}

TEST_F(WekWebSocketTest, TimeOutsAreLoggedInSecondsAndMicroseconds) {
    const struct {
        int ms;
        const char* text;
    } cases[] = {{4000, "4s, 0us"}, {2500, "2s, 500000us"}, {1250, "1s, 250000us"}};
    for (const auto& c : cases) {
        m_socket->setReceiveTimeout(c.ms);
        m_socket->setSendTimeout(c.ms);
        EXPECT_TRUE(
            m_capture.channel().contains(m_socket->getName() + ": Setting receive timeout " + c.text));
        EXPECT_TRUE(m_capture.channel().contains(m_socket->getName() + ": Setting send timeout " + c.text));
        // The kernel keeps time-outs at its clock resolution.
        EXPECT_NEAR(m_socket->getSocket()->getReceiveTimeout().totalMilliseconds(), c.ms, 10);
    }
}

TEST_F(WekWebSocketTest, CloseWithAndWithoutTheClosingHandshake) {
    m_socket->close(false);
    const auto close = peerReceives();
    EXPECT_EQ(close.first, kClose);
    EXPECT_EQ(close.second, std::string("\x03\xE8", 2));  // status 1000
    EXPECT_TRUE(m_capture.channel().contains(m_socket->getName() + ": Shutdown of WebSocket done"));
    EXPECT_TRUE(m_capture.channel().contains(m_socket->getName() + ": Closed WebSocket"));
    m_socket->close(false);  // a second close does nothing
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), -1);

    WekWebSocket abrupt(m_peer.connect(), false, false, "");
    abrupt.close(true);
    EXPECT_EQ(peerReceives().first, 0);  // end of stream, no CLOSE frame
}

TEST_F(WekWebSocketTest, SendsOneFramePerCall) {
    EXPECT_EQ(m_socket->sendFrame("{\"type\":1}", 10), 10);
    EXPECT_EQ(m_socket->sendBinaryFrame("\x01\x02\x03", 3), 3);
    const auto text = peerReceives();
    EXPECT_EQ(text.first, WebSocket::FRAME_TEXT);
    EXPECT_EQ(text.second, "{\"type\":1}");
    const auto binary = peerReceives();
    EXPECT_EQ(binary.first, WebSocket::FRAME_BINARY);
    EXPECT_EQ(binary.second, "\x01\x02\x03");
}

TEST_F(WekWebSocketTest, PayloadsNeverReachTheLog) {
    WekLogger::m_featureTrace = WEK_COMP_NET;
    m_peer.send("clipboard: secret-text");
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), 22);
    m_peer.send("tunnel-bytes", WebSocket::FRAME_BINARY);
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), 12);
    EXPECT_TRUE(
        m_capture.channel().contains(m_socket->getName() + ": Received text frame 22 bytes, test ctrl"));
    EXPECT_TRUE(
        m_capture.channel().contains(m_socket->getName() + ": Received binary frame 12 bytes, test ctrl"));
    EXPECT_FALSE(m_capture.channel().contains("secret"));
    EXPECT_FALSE(m_capture.channel().contains("tunnel-bytes"));
}

TEST_F(WekWebSocketTest, SizedReceiveGivesEachFrameItsOwnArray) {
    std::string big(100000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    m_peer.send(big, WebSocket::FRAME_BINARY);
    m_peer.send("abc", kPing);
    m_peer.send("xy", WebSocket::FRAME_BINARY);
    std::unique_ptr<char[]> frame;
    ASSERT_EQ(m_socket->receiveFrame(frame, 200000), 100000);
    EXPECT_EQ(std::memcmp(frame.get(), big.data(), big.size()), 0);
    std::unique_ptr<char[]> none;
    EXPECT_EQ(m_socket->receiveFrame(none, 200000), 0);  // the PING, answered
    EXPECT_FALSE(none);
    EXPECT_EQ(peerReceives().second, "abc");
    // Reading a byte past the two would be caught by the address sanitizer.
    ASSERT_EQ(m_socket->receiveFrame(frame, 200000), 2);
    EXPECT_EQ(std::string(frame.get(), 2), "xy");
    m_socket->setReceiveTimeout(50);
    EXPECT_THROW(m_socket->receiveFrame(frame, 10), WekWebSocketTimeout);
    EXPECT_TRUE(m_socket->isTimedOut());
    // A frame beyond the bound is refused before its payload is read (the connection is then
    // out of step and must end).
    m_peer.send(std::string(11, 'x'), WebSocket::FRAME_BINARY);
    EXPECT_THROW(m_socket->receiveFrame(frame, 10), Poco::Net::WebSocketException);
}

TEST_F(WekWebSocketTest, SizedReceiveSeesTheCloseAndTheEndOfTheStream) {
    std::unique_ptr<char[]> frame;
    m_peer.send("", kClose);
    EXPECT_EQ(m_socket->receiveFrame(frame, 100), -2);
    EXPECT_EQ(m_socket->receiveFrame(frame, 100), -1);
    WekWebSocket other(m_peer.connect(), true, false, "");
    m_peer.endStream();
    EXPECT_EQ(other.receiveFrame(frame, 100), -2);
    EXPECT_FALSE(frame);
}

TEST_F(WekWebSocketTest, ASendTimeOutEndsAWriteToAPeerThatStoppedReading) {
    m_socket->setSendTimeout(200);
    const std::string chunk(1 << 20, 'x');
    bool timedOut = false;
    for (int i = 0; i < 256 && !timedOut; ++i) {
        try {
            m_socket->sendBinaryFrame(chunk.data(), chunk.size());
        } catch (const Poco::TimeoutException&) {
            timedOut = true;
        }
    }
    EXPECT_TRUE(timedOut);
}

TEST_F(WekWebSocketTest, WakingBlockedIOEndsABlockedReceive) {
    m_socket->setReceiveTimeout(30000);
    std::atomic<int> result{1};
    std::thread reader([&] {
        try {
            result = m_socket->receiveFrame(m_buffer, sizeof m_buffer);
        } catch (...) {
            result = -100;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_socket->wakeBlockedIO();
    reader.join();  // without the wake-up this would take 30 s
    EXPECT_LT(result.load(), 0);
}

// Raw frame bytes: first header byte, payload length (below 126), payload, unmasked.
std::string rawFrame(int first, const std::string& payload) {
    return std::string(1, static_cast<char>(first)) + static_cast<char>(payload.size()) + payload;
}

// A stall in the middle of a frame fails the connection: the rest is never read as frames of
// its own (here the tail of a binary frame is a whole text frame "HELLO").
TEST_F(WekWebSocketTest, ATimeOutInTheMiddleOfAFrameFailsTheConnection) {
    const std::string inner = rawFrame(WebSocket::FRAME_TEXT, "HELLO");
    const std::string frame = rawFrame(WebSocket::FRAME_BINARY, "abc" + inner);
    m_socket->setReceiveTimeout(200);
    m_peer.sendRaw(frame.substr(0, 5));  // header and three payload bytes
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), -1);
    EXPECT_TRUE(m_socket->isFailed());
    EXPECT_TRUE(m_capture.channel().contains(
        m_socket->getName() + ": Receive timed out in the middle of a frame, connection failed"));
    m_peer.sendRaw(frame.substr(5));
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), -1);
    EXPECT_EQ(m_socket->sendFrame("x", 1), -1);

    // Between frames a time-out stays harmless.
    WekWebSocket other(m_peer.connect(), false, false, "");
    other.setReceiveTimeout(50);
    EXPECT_THROW(other.receiveFrame(m_buffer, sizeof m_buffer), WekWebSocketTimeout);
    m_peer.send("after");
    EXPECT_EQ(other.receiveFrame(m_buffer, sizeof m_buffer), 5);
}

// The empty middle piece of a fragmented message is legal: nothing is delivered and the
// message goes on; the end of the stream inside a message still ends the connection.
TEST_F(WekWebSocketTest, AnEmptyMiddlePieceOfAFragmentedMessageDeliversNothing) {
    m_peer.sendRaw(rawFrame(WebSocket::FRAME_OP_TEXT, "ab") + rawFrame(WebSocket::FRAME_OP_CONT, "") +
                   rawFrame(WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_CONT, "cd"));
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), 2);
    EXPECT_STREQ(m_buffer, "ab");
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), 0);
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), 2);
    EXPECT_STREQ(m_buffer, "cd");
    EXPECT_FALSE(m_socket->isShutdown());

    m_peer.sendRaw(rawFrame(WebSocket::FRAME_OP_BINARY, "ef"));
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), 2);
    m_peer.endStream();
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), -2);
}

// Frames a server must never send fail the connection with a protocol-error line instead of
// being delivered as data.
TEST_F(WekWebSocketTest, FramesAServerMayNotSendFailTheConnection) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"masked frame", std::string("\x81\x85", 2) + std::string(4, '\0') + "HELLO"},
        {"reserved bits set", rawFrame(0xC1, "HELLO")},
        {"unknown opcode", rawFrame(0x83, "HELLO")},
        {"fragmented control frame", rawFrame(WebSocket::FRAME_OP_PING, "HELLO")},
        {"control frame over 125 bytes", std::string("\x89\x7e\x00\x7e", 4) + std::string(126, 'p')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WekWebSocket socket(m_peer.connect(), false, false, "");
        m_peer.sendRaw(c.bytes + rawFrame(WebSocket::FRAME_TEXT, "next"));
        EXPECT_EQ(socket.receiveFrame(m_buffer, sizeof m_buffer), -1);
        EXPECT_TRUE(m_capture.channel().contains(socket.getName() + ": Protocol error, " + c.what +
                                                 ", connection failed"));
        EXPECT_EQ(socket.receiveFrame(m_buffer, sizeof m_buffer), -1);
    }
}

// The server side of a connection (as the js-bridge's socket to the page is): a client masks
// every frame, so an unmasked one fails the connection and is never delivered as data.
TEST_F(WekWebSocketTest, AnUnmaskedFrameFromAClientFailsTheServerSide) {
    std::unique_ptr<WebSocket> client(m_peer.connect());
    WekWebSocket serverSide(new WebSocket(m_peer.server()), false, false, "bridge");
    client->sendFrame("masked", 6);  // the library masks what a client sends
    ASSERT_EQ(serverSide.receiveFrame(m_buffer, sizeof m_buffer), 6);
    EXPECT_STREQ(m_buffer, "masked");

    const std::string unmasked = rawFrame(WebSocket::FRAME_TEXT, "HELLO");
    ASSERT_EQ(::send(client->impl()->sockfd(), unmasked.data(), unmasked.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(unmasked.size()));
    client->sendFrame("after", 5);
    EXPECT_EQ(serverSide.receiveFrame(m_buffer, sizeof m_buffer), -1);
    EXPECT_TRUE(serverSide.isFailed());
    EXPECT_TRUE(m_capture.channel().contains(serverSide.getName() +
                                             ": Protocol error, unmasked frame, connection failed"));
    EXPECT_EQ(serverSide.receiveFrame(m_buffer, sizeof m_buffer), -1);
}

// A connection the peer resets fails with a line that names the reset; the socket library's
// exception still reaches the caller.
TEST_F(WekWebSocketTest, AResetByThePeerIsLoggedByName) {
    m_peer.server().setLinger(true, 0);  // closing with a zero linger sends a reset
    m_peer.server().close();
    EXPECT_THROW(m_socket->receiveFrame(m_buffer, sizeof m_buffer), Poco::Net::ConnectionResetException);
    EXPECT_TRUE(m_socket->isFailed());
    EXPECT_TRUE(
        m_capture.channel().contains(m_socket->getName() + ": Connection reset by peer, connection failed"));
    for (const auto& line : m_capture.channel().lines())
        EXPECT_EQ(line.text.find("Frame refused: ,"), std::string::npos) << line.text;
    EXPECT_EQ(m_socket->receiveFrame(m_buffer, sizeof m_buffer), -1);
}

// A frame refused for its size leaves the rest of it in the stream: the wrapper is failed, so
// no later receive reads from the middle of that frame.
TEST_F(WekWebSocketTest, AFrameRefusedForItsSizeLeavesTheSocketUnusable) {
    const std::string tail = rawFrame(WebSocket::FRAME_TEXT, "HELLO");
    m_peer.sendRaw(rawFrame(WebSocket::FRAME_BINARY, tail + std::string(20, 'x')) + tail);
    std::unique_ptr<char[]> frame;
    EXPECT_THROW(m_socket->receiveFrame(frame, 10), Poco::Net::WebSocketException);
    EXPECT_TRUE(m_capture.channel().contains(m_socket->getName() +
                                             ": Frame refused: Payload too big, connection failed"));
    EXPECT_EQ(m_socket->receiveFrame(frame, 1000), -1);
    EXPECT_FALSE(frame);

    WekWebSocket small(m_peer.connect(), false, false, "");
    m_peer.sendRaw(rawFrame(WebSocket::FRAME_BINARY, tail + std::string(20, 'x')) + tail);
    char buffer[16];
    EXPECT_THROW(small.receiveFrame(buffer, sizeof buffer), Poco::Net::WebSocketException);
    EXPECT_TRUE(small.isFailed());
    EXPECT_EQ(small.receiveFrame(m_buffer, sizeof m_buffer), -1);
}

}  // namespace
