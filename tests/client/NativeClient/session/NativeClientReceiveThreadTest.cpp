// Tests of the control and video receive threads against a real WebSocket peer on 127.0.0.1,
// with a stand-in for the proxy or session and a recording decoder.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "CapturingChannel.h"
#include "FakeThreadOwner.h"
#include "NativeClientCtrlReceiveThread.h"
#include "NativeClientJSONDataFrameEvent.h"
#include "NativeClientScreenSessionFinishedEvent.h"
#include "NativeClientVideoReceiveThread.h"
#include "Poco/AutoPtr.h"
#include "Poco/Net/WebSocket.h"
#include "Poco/Util/LayeredConfiguration.h"
#include "Poco/Util/XMLConfiguration.h"
#include "WebSocketTestPeer.h"
#include "WekBaseConfig.h"
#include "WekWebSocket.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_HAVE_READABLE_SIZE 1
#endif

using namespace wek;
using Poco::Net::WebSocket;
using wektest::eventually;
using wektest::FakeDecoder;
using wektest::FakeThreadOwner;

namespace {

// Generous bound for "happens at all".
constexpr int kWaitMs = 5000;
constexpr int kClose = WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_CLOSE;
constexpr int kPing = WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PING;

// A registry configuration read from the given XML (the children of the root element) for the
// life of the object, the way the program reads its configuration files.
class ScopedConfig {
public:
    explicit ScopedConfig(const std::string& xml) : m_layered(new Poco::Util::LayeredConfiguration) {
        std::istringstream text("<config>" + xml + "</config>");
        m_layered->add(new Poco::Util::XMLConfiguration(text), 0);
        m_config.reset(new Config(*m_layered));
        WekBaseConfig::m_baseConfig = m_config.get();
    }
    ~ScopedConfig() {
        WekBaseConfig::m_baseConfig = nullptr;
        WekBaseConfig::resetRegistry();
    }

private:
    class Config : public WekBaseConfig {
    public:
        using WekBaseConfig::WekBaseConfig;
        const char* getConfTag(int index) override { return index == 0 ? "Client" : nullptr; }
    };
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> m_layered;
    std::unique_ptr<Config> m_config;
};

// The receive time-out the kernel holds for a socket, in milliseconds.
long long receiveTimeoutMs(WekWebSocket& socket) {
    return socket.getSocket()->getReceiveTimeout().totalMilliseconds();
}

class ReceiveThreadTest : public testing::Test {
protected:
    void SetUp() override {
        // Short time-outs, so that a stop does not wait seconds; tests of the defaults drop them.
        m_config.reset(new ScopedConfig(
            "<Client><Control><InitialTimeout>300</InitialTimeout><Timeout>300</Timeout></Control>"
            "<Video><InitialTimeout>300</InitialTimeout><Timeout>300</Timeout></Video></Client>"));
        m_socket.reset(new WekWebSocket(m_peer.connect(), false, false, "ctrl"));
    }

    void TearDown() override {
        if (m_thread) m_thread->stopThread();
        m_thread.reset();
    }

    void startControl() {
        m_thread.reset(new NativeClientCtrlReceiveThread(&m_owner, " (SvrCtrl)"));
        m_thread->addSocket(m_socket.get());
        m_thread->startThread(-1);
    }

    void startVideo() {
        m_socket.reset(new WekWebSocket(m_peer.connect(), true, false, "screen 0"));
        m_thread.reset(new NativeClientVideoReceiveThread(&m_owner));
        m_thread->addSocket(m_socket.get());
        m_thread->startThread(-1);
    }

    bool threadEnded() const { return (m_thread->getState() & THREAD_MASK_STOP_OR_DONE) != 0; }

    // The session-finished events the thread posted.
    std::vector<NativeClientScreenSessionFinishedEvent*> endEvents() const {
        return m_owner.eventsOf<NativeClientScreenSessionFinishedEvent>();
    }

    wektest::ScopedCaptureLogger m_capture{"trace"};
    std::unique_ptr<ScopedConfig> m_config;
    wektest::WebSocketTestPeer m_peer;
    std::unique_ptr<WekWebSocket> m_socket;
    FakeThreadOwner m_owner{"Session 1", 3};
    std::unique_ptr<NativeClientBaseReceiveThread> m_thread;

    // How many lines of the log so far are `line`.
    std::size_t timeoutsLogged(const std::string& line) {
        std::size_t count = 0;
        for (const std::string& text : m_capture.channel().texts())
            if (text == line) ++count;
        return count;
    }
};

TEST_F(ReceiveThreadTest, ControlFramesBecomeMessagesInTheProxysQueueInOrder) {
    startControl();
    EXPECT_EQ(m_thread->getName(), "Session 1 (SvrCtrl)");
    EXPECT_EQ(m_thread->getSocketAddress(), m_socket->getPeerAddress());
    m_peer.send("{\"type\":100}");
    m_peer.send("not json");
    m_peer.send(std::string("{\"type\":102}\0{\"x\"", 17));  // parsed up to the NUL
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_owner.eventCount() == 3; }));
    const auto messages = m_owner.eventsOf<NativeClientJSONDataFrameEvent>();
    ASSERT_EQ(messages.size(), 3u);
    for (const auto* message : messages) EXPECT_EQ(message->getDescription(), "Received");
    EXPECT_EQ(messages[0]->getMessage().getMsgType(), 100);
    EXPECT_FALSE(messages[1]->getMessage().isValid());  // posted all the same
    EXPECT_EQ(messages[2]->getMessage().getMsgType(), 102);
    EXPECT_FALSE(threadEnded());
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (SvrCtrl): created"));
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (SvrCtrl): Added socket to " +
                                             m_socket->getPeerAddress() + " (" + m_socket->getName() + ")"));
}

TEST_F(ReceiveThreadTest, TheFirstDataFrameSwitchesToTheSteadyTimeOut) {
    const struct {
        bool video;
        int initialMs;
        int steadyMs;
    } cases[] = {{false, 4000, 3000}, {true, 6000, 2000}};
    m_config.reset();  // the defaults
    for (const auto& c : cases) {
        if (c.video)
            startVideo();
        else
            startControl();
        ASSERT_TRUE(eventually(kWaitMs, [&] {
            return std::llabs(receiveTimeoutMs(*m_socket) - c.initialMs) <= 10;
        })) << receiveTimeoutMs(*m_socket);
        // A PING delivers nothing and counts for nothing.
        m_peer.send("p", kPing);
        std::string pong;
        int flags = 0;
        m_peer.receive(pong, flags, kWaitMs);
        EXPECT_NEAR(receiveTimeoutMs(*m_socket), c.initialMs, 10);
        m_peer.send("{\"type\":1}");
        EXPECT_TRUE(eventually(kWaitMs, [&] {
            return std::llabs(receiveTimeoutMs(*m_socket) - c.steadyMs) <= 10;
        })) << receiveTimeoutMs(*m_socket);
        m_peer.send("", kClose);  // ends the thread without waiting for a time-out
        ASSERT_TRUE(eventually(kWaitMs, [&] { return threadEnded(); }));
    }
}

TEST_F(ReceiveThreadTest, ThePeersCloseStopsTheProxyWithOneEndEvent) {
    startControl();
    m_peer.send("", kClose);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return threadEnded() && m_owner.eventCount() == 1; }));
    EXPECT_TRUE(m_owner.m_stopping);
    const auto ends = endEvents();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]->getScreenIdx(), -1);
    EXPECT_EQ(ends[0]->getReason(), "");
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (SvrCtrl): Control connection closed, (" +
                                             m_socket->getName() + ")"));
}

// A TCP reset by the server ends the loop with lines that name it, never with an empty reason.
TEST_F(ReceiveThreadTest, AResetByTheServerIsLoggedByName) {
    startControl();
    m_peer.server().setLinger(true, 0);  // closing with a zero linger sends a reset
    m_peer.server().close();
    ASSERT_TRUE(eventually(kWaitMs, [&] { return threadEnded(); }));
    EXPECT_TRUE(
        m_capture.channel().contains(m_socket->getName() + ": Connection reset by peer, connection failed"));
    EXPECT_TRUE(m_capture.channel().contains(
        "Session 1 (SvrCtrl): caught exception on socket 'Connection reset by peer'"));
    for (const auto& line : m_capture.channel().lines()) {
        EXPECT_EQ(line.text.find("Frame refused: ,"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("on socket ''"), std::string::npos) << line.text;
    }
}

TEST_F(ReceiveThreadTest, TheEndOfAVideoStreamStopsTheSession) {
    startVideo();
    EXPECT_EQ(m_thread->getName(), "Session 1 (Video-Revr)");
    m_peer.endStream();
    ASSERT_TRUE(eventually(kWaitMs, [&] { return threadEnded() && m_owner.eventCount() == 1; }));
    EXPECT_TRUE(m_owner.m_stopping);
    const auto ends = endEvents();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]->getReason(), "VideoReceiver failed");
    EXPECT_EQ(ends[0]->getScreenIdx(), 3);
}

TEST_F(ReceiveThreadTest, KeepAlivesAndEmptyFramesKeepTheConnection) {
    startControl();
    m_peer.send("", kPing);
    m_peer.send("", WebSocket::FRAME_TEXT);
    m_peer.send("{\"type\":7}");
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_owner.eventCount() == 1; }));
    EXPECT_EQ(m_owner.eventsOf<NativeClientJSONDataFrameEvent>().size(), 1u);
    EXPECT_FALSE(m_owner.m_stopping);
    EXPECT_FALSE(threadEnded());
}

// Frames of changing sizes, each in a reused buffer: the decoder may read exactly the frame's
// bytes, never those a larger frame before it left behind.
TEST_F(ReceiveThreadTest, VideoFramesReachTheDecoderInOrderAsViewsOfTheirOwnSize) {
    FakeDecoder decoder;
    decoder.startThread(-1);
    m_owner.setDecoder(&decoder);
    startVideo();
    std::vector<std::string> sent;
    for (int i = 0; i < 20; ++i) {
        // Growing, then shrinking sizes.
        std::string frame(i < 10 ? 1000 + i * 5000 : 1000 + (19 - i) * 3001, '\0');
        for (std::size_t j = 0; j < frame.size(); ++j) frame[j] = static_cast<char>(i + j * 31);
        sent.push_back(frame);
        m_peer.send(frame, WebSocket::FRAME_BINARY);
    }
    ASSERT_TRUE(eventually(kWaitMs, [&] { return decoder.frames().size() == sent.size(); }));
    const auto frames = decoder.frames();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_TRUE(frames[i].bytes == sent[i]) << "frame " << i;
#ifdef VELMORA_HAVE_READABLE_SIZE
        EXPECT_EQ(frames[i].readable, sent[i].size()) << "frame " << i;
#endif
    }
    EXPECT_EQ(m_owner.eventCount(), 0u);
    m_thread->stopThread();
    m_owner.setDecoder(nullptr);
}

TEST_F(ReceiveThreadTest, VideoFramesWithoutADecoderOrRefusedByAFullQueueAreFreed) {
    startVideo();
    m_peer.send("dropped", WebSocket::FRAME_BINARY);  // no decoder yet
    FakeDecoder decoder;                              // never started: its queue fills up
    m_peer.send(std::string(), kPing);
    std::string pong;
    int flags = 0;
    m_peer.receive(pong, flags, kWaitMs);  // the dropped frame has been handled by now
    m_owner.setDecoder(&decoder);
    for (int i = 0; i < WekEventThread::kMaxEvents + 5; ++i)
        m_peer.send("f" + std::to_string(i), WebSocket::FRAME_BINARY);
    m_peer.send(std::string(), kPing);
    m_peer.receive(pong, flags, kWaitMs);
    EXPECT_EQ(decoder.queueLength(), static_cast<std::size_t>(WekEventThread::kMaxEvents));
    m_thread->stopThread();
    m_owner.setDecoder(nullptr);
    // The leak check at exit finds any frame that was neither queued nor freed.
}

TEST_F(ReceiveThreadTest, AVideoFrameOfTheMaximumSizeArrivesWhole) {
    FakeDecoder decoder;
    decoder.startThread(-1);
    m_owner.setDecoder(&decoder);
    startVideo();
    std::string frame(NativeClientBaseReceiveThread::kMaxFrameSize, 'v');
    frame.back() = 'z';  // the last byte survives
    m_peer.send(frame, WebSocket::FRAME_BINARY);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return decoder.frames().size() == 1; }));
    EXPECT_TRUE(decoder.frames()[0].bytes == frame);
    m_thread->stopThread();
    m_owner.setDecoder(nullptr);
}

TEST_F(ReceiveThreadTest, AVideoFrameLargerThanTheMaximumEndsTheLoop) {
    startVideo();
    // The client stops reading after the frame's header, so the peer's write blocks until the
    // client's socket is closed: it runs on a thread of its own.
    std::thread writer([&] {
        try {
            m_peer.send(std::string(NativeClientBaseReceiveThread::kMaxFrameSize + 1, 'x'),
                        WebSocket::FRAME_BINARY);
        } catch (const Poco::Exception&) {
        }
    });
    const bool ended = eventually(kWaitMs, [&] { return threadEnded() && m_owner.eventCount() == 1; });
    m_socket->close(true);
    writer.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (Video-Revr): caught exception on socket '"));
    EXPECT_EQ(endEvents().size(), 1u);
    EXPECT_FALSE(m_owner.m_stopping);  // an error, not a close: the session decides
}

TEST_F(ReceiveThreadTest, AControlFrameOfTheMaximumSizeArrivesWhole) {
    startControl();
    std::string text = "{\"type\":120,\"Text\":\"";
    text.append(NativeClientBaseReceiveThread::kMaxFrameSize - text.size() - 2, 'x');
    text += "\"}";
    ASSERT_EQ(text.size(), static_cast<std::size_t>(NativeClientBaseReceiveThread::kMaxFrameSize));
    m_peer.send(text);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_owner.eventCount() == 1; }));
    const auto messages = m_owner.eventsOf<NativeClientJSONDataFrameEvent>();
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_TRUE(messages[0]->getMessage().isValid());  // its closing brace survived
    EXPECT_EQ(messages[0]->getMessage().getMsgType(), 120);
}

TEST_F(ReceiveThreadTest, EveryHundredTwentiethFrameIsLogged) {
    startControl();
    for (int i = 0; i < 240; ++i) m_peer.send("{\"type\":1}");
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_owner.eventCount() == 240; }));
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (SvrCtrl); Received frame @ no 120"));
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (SvrCtrl); Received frame @ no 240"));
    EXPECT_FALSE(m_capture.channel().contains("Received frame @ no 119"));
}

TEST_F(ReceiveThreadTest, AStopWhileBlockedReturnsWithinTheTimeOut) {
    for (bool video : {false, true}) {
        if (video)
            startVideo();
        else
            startControl();
        ASSERT_TRUE(eventually(kWaitMs, [&] { return std::llabs(receiveTimeoutMs(*m_socket) - 300) <= 10; }));
        // Time-outs alone do not end the loop: a few of them pass (counted, not timed).
        const std::string timeout = m_thread->getName() + ": Timeout";
        ASSERT_TRUE(eventually(kWaitMs, [&] { return timeoutsLogged(timeout) >= 2; }));
        EXPECT_FALSE(threadEnded());
        // The stop needs nothing from the peer: the loop sees it when its receive times out. At
        // most two more time-outs end: the one under way and one that began just before the stop
        // (the limit only ends a stop that never returns).
        const std::size_t before = timeoutsLogged(timeout);
        wektest::runWithin(kWaitMs, [&] { m_thread->stopThread(); });
        EXPECT_LE(timeoutsLogged(timeout), before + 2);
        EXPECT_FALSE(m_owner.m_stopping);  // the owner stopped it: its state is its own
        ASSERT_EQ(endEvents().size(), video ? 2u : 1u);
        EXPECT_EQ(endEvents().back()->getScreenIdx(), video ? 3 : -1);
        m_thread.reset();
    }
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (SvrCtrl): Timeout"));
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (Video-Revr): Timeout"));
}

TEST_F(ReceiveThreadTest, ASocketIsAddedOnce) {
    NativeClientCtrlReceiveThread thread(&m_owner, " (WebClCtrl)");
    EXPECT_FALSE(thread.addSocket(nullptr));
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (WebClCtrl): Socket not defined"));
    EXPECT_EQ(thread.getSocketAddress(), "unconnected");
    EXPECT_TRUE(thread.addSocket(m_socket.get()));
    WekWebSocket other(m_peer.connect(), false, false, "other");
    EXPECT_FALSE(thread.addSocket(&other));
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (WebClCtrl): Socket already there, (" +
                                             m_socket->getName() + ")"));
    EXPECT_EQ(thread.getSocketAddress(), m_socket->getPeerAddress());
    // The proxy writes to a control socket too: it gets the send time-out.
    EXPECT_NEAR(m_socket->getSocket()->getSendTimeout().totalMilliseconds(), 10000, 10);
    // A socket that is already closed is taken all the same.
    m_socket->close(true);
    NativeClientCtrlReceiveThread late(&m_owner, " (SvrCtrl)");
    EXPECT_TRUE(late.addSocket(m_socket.get()));
}

}  // namespace
