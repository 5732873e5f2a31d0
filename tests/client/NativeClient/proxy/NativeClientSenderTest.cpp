// Tests of the control sender thread against a real WebSocket peer on 127.0.0.1, with a stand-in
// for the server proxy.

#include "NativeClientSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "CapturingChannel.h"
#include "FakeThreadOwner.h"
#include "NativeClientDataFrameEvent.h"
#include "NativeClientErrorEvent.h"
#include "NativeClientSocketFailEvent.h"
#include "Poco/Net/WebSocket.h"
#include "WebSocketTestPeer.h"
#include "WekCompToken.h"
#include "WekWebSocket.h"

using namespace wek;
using wektest::eventually;
using wektest::FakeThreadOwner;

namespace {

// Generous bound for "happens at all".
constexpr int kWaitMs = 5000;

class NativeClientSenderTest : public testing::Test {
protected:
    void SetUp() override {
        m_socket.reset(new WekWebSocket(m_peer.connect(), false, false, "ctrl"));
        m_sender.reset(new NativeClientSenderThread(&m_owner));
        ASSERT_TRUE(m_sender->addCtrlSocket(m_socket.get()));
    }

    void TearDown() override {
        if (m_sender) m_sender->stopThread();
    }

    void queue(const std::string& text, const std::string& description = "test", bool log = true) {
        m_sender->addEvent(new NativeClientDataFrameEvent(text, description, log));
    }

    // The next frame the peer receives: its flags and payload.
    std::pair<int, std::string> peerReceives(int timeoutMs = kWaitMs) {
        std::string payload;
        int flags = 0;
        m_peer.receive(payload, flags, timeoutMs, 0);
        return {flags, payload};
    }

    bool senderStopped() const { return (m_sender->getState() & THREAD_MASK_STOP_OR_DONE) != 0; }

    wektest::ScopedCaptureLogger m_capture{"trace"};
    wektest::WebSocketTestPeer m_peer;
    std::unique_ptr<WekWebSocket> m_socket;
    FakeThreadOwner m_owner{"Session 1"};
    std::unique_ptr<NativeClientSenderThread> m_sender;
};

TEST_F(NativeClientSenderTest, WritesOneTextFramePerMessageInQueueOrder) {
    EXPECT_EQ(m_sender->getName(), "Session 1 (Send)");
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (Send): Added message socket to " +
                                             m_socket->getPeerAddress()));
    // Queued before the start: nothing is lost.
    for (int i = 0; i < 5; ++i) queue("{\"n\":" + std::to_string(i) + ",\"type\":118}");
    m_sender->startThread(-1);
    for (int i = 0; i < 5; ++i) {
        const auto frame = peerReceives();
        EXPECT_EQ(frame.first, Poco::Net::WebSocket::FRAME_TEXT);
        EXPECT_EQ(frame.second, "{\"n\":" + std::to_string(i) + ",\"type\":118}");
    }
    EXPECT_EQ(m_owner.eventCount(), 0u);
    // A NUL ends the text.
    queue(std::string("{\"type\":1}\0tail", 15));
    EXPECT_EQ(peerReceives().second, "{\"type\":1}");
}

TEST_F(NativeClientSenderTest, LogsTypeLengthAndDescriptionButNeverTheText) {
    WekLogger::m_featureDebug = WEK_COMP_OTHER;
    m_sender->startThread(-1);
    queue("{\"Text\":\"secret clipboard\",\"type\":120}", "Clipboard data", true);
    queue("{\"Text\":\"quiet secret\",\"type\":120}", "Quiet", false);
    peerReceives();
    peerReceives();
    EXPECT_TRUE(eventually(kWaitMs, [&] {
        return m_capture.channel().contains(
            "Session 1 (Send): Send message of type 120, 38 bytes; \"Clipboard data\" successfully");
    }));
    EXPECT_FALSE(m_capture.channel().contains("\"Quiet\""));
    EXPECT_FALSE(m_capture.channel().contains("secret"));
}

TEST_F(NativeClientSenderTest, AMessageLongerThanOneFrameIsRefusedNotCut) {
    m_sender->startThread(-1);
    std::string huge = "{\"type\":120,\"Text\":\"";
    huge.append(NativeClientSenderThread::kMaxFrameSize, 'x');
    huge += "\"}";
    queue(huge, "Clipboard data");
    queue("{\"type\":2}", "next");
    // The next frame the peer sees is the following message: nothing of the long one went out.
    EXPECT_EQ(peerReceives().second, "{\"type\":2}");
    EXPECT_TRUE(m_capture.channel().contains(
        "Session 1 (Send): Refused to send \"Clipboard data\": message of type 120 has " +
        std::to_string(huge.size()) + " bytes"));
    EXPECT_EQ(m_owner.eventCount(), 0u);
    EXPECT_FALSE(senderStopped());
    // Exactly one frame still fits.
    std::string full(NativeClientSenderThread::kMaxFrameSize, ' ');
    queue(full, "full");
    EXPECT_EQ(peerReceives().second.size(), full.size());
}

TEST_F(NativeClientSenderTest, AFailedWriteIsReportedOnceAndEndsTheSender) {
    m_socket->close(true);
    // A closed socket is still taken (its first write reports the loss).
    NativeClientSenderThread late(&m_owner);
    EXPECT_TRUE(late.addCtrlSocket(m_socket.get()));
    queue("{\"type\":1}", "first");
    queue("{\"type\":2}", "second");
    m_sender->startThread(-1);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return senderStopped(); }));
    const auto failures = m_owner.eventsOf<NativeClientSocketFailEvent>();
    ASSERT_EQ(m_owner.eventCount(), 1u);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]->getText(), "Failed to send \"first\"");
    EXPECT_EQ(failures[0]->getScreenIdx(), -1);
    EXPECT_TRUE(failures[0]->getFlag());
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (Send): Failed to send \"first\""));
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (Send): Exited"));
    // Later messages stay unsent and are deleted with the queue (the leak check sees them).
    queue("{\"type\":3}", "third");
    m_sender->stopThread();
    EXPECT_EQ(m_owner.eventCount(), 1u);
}

TEST_F(NativeClientSenderTest, ABrokenConnectionIsReportedOnlyWhileTheProxyRuns) {
    // The connection is gone under the wrapper (as after a wake-up): the write fails in the
    // socket library, without a signal ending the process.
    m_socket->wakeBlockedIO();
    queue("{\"type\":1}", "first");
    queue("{\"type\":2}", "second");
    m_sender->startThread(-1);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return senderStopped(); }));
    const auto failures = m_owner.eventsOf<NativeClientSocketFailEvent>();
    ASSERT_EQ(m_owner.eventCount(), 1u);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]->getText().rfind("Caught \"", 0), 0u) << failures[0]->getText();
    EXPECT_TRUE(m_capture.channel().contains("Session 1 (Send): Exited"));

    // The same while the proxy is already going down: the sender only stops.
    FakeThreadOwner leaving("Session 2");
    leaving.m_running = false;
    NativeClientSenderThread quiet(&leaving);
    quiet.addCtrlSocket(m_socket.get());
    quiet.addEvent(new NativeClientDataFrameEvent("{\"type\":3}", "third", false));
    quiet.startThread(-1);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return (quiet.getState() & THREAD_MASK_STOP_OR_DONE) != 0; }));
    quiet.stopThread();
    EXPECT_EQ(leaving.eventCount(), 0u);
}

TEST_F(NativeClientSenderTest, ASendTimeOutIsReportedAsTheLossOfTheConnection) {
    m_socket->setSendTimeout(200);  // the peer never reads
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 128; ++i) queue(chunk, "chunk " + std::to_string(i));
    m_sender->startThread(-1);
    ASSERT_TRUE(eventually(20000, [&] { return senderStopped(); }));
    const auto failures = m_owner.eventsOf<NativeClientSocketFailEvent>();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]->getText().rfind("Caught timeout \"", 0), 0u) << failures[0]->getText();
    EXPECT_NE(failures[0]->getText().find("\" on messaging socket"), std::string::npos);
}

TEST_F(NativeClientSenderTest, StoppingWakesAWriteBlockedOnAPeerThatStoppedReading) {
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 128; ++i) queue(chunk, "chunk");
    m_sender->startThread(-1);
    // Let the socket buffers fill up until the sender blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long long start = wektest::steadyMs();
    m_owner.m_running = false;  // the proxy is going down: the broken write is not reported
    m_sender->stopThread();
    EXPECT_LT(wektest::steadyMs() - start, NativeClientSenderThread::kSendTimeoutMs / 2);
    EXPECT_EQ(m_owner.eventCount(), 0u);
}

TEST_F(NativeClientSenderTest, DeletingARunningSenderWakesABlockedWriteToo) {
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 128; ++i) queue(chunk, "chunk");
    m_sender->startThread(-1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long long start = wektest::steadyMs();
    m_owner.m_running = false;
    m_sender.reset();  // no stopThread() first
    EXPECT_LT(wektest::steadyMs() - start, NativeClientSenderThread::kSendTimeoutMs / 2);
}

TEST_F(NativeClientSenderTest, AMessageTakenAsTheStopComesIsNotWrittenIntoAFullConnection) {
    // The peer never reads: fill the connection until a write no longer goes through.
    m_socket->setSendTimeout(200);
    const std::string chunk(1 << 20, 'x');
    bool full = false;
    for (int i = 0; i < 256 && !full; ++i) {
        try {
            m_socket->sendBinaryFrame(chunk.data(), chunk.size());
        } catch (const Poco::TimeoutException&) {
            full = true;
        }
    }
    ASSERT_TRUE(full);
    m_socket->setSendTimeout(NativeClientSenderThread::kSendTimeoutMs);
    m_sender->startThread(-1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the sender waits for a message
    // The message wakes the sender while the stop is already under way: the stop found no write
    // to wake, so the sender must not begin one.
    queue(chunk, "late");
    const long long start = wektest::steadyMs();
    m_owner.m_running = false;
    m_sender->stopThread();
    EXPECT_LT(wektest::steadyMs() - start, NativeClientSenderThread::kSendTimeoutMs / 2);
}

TEST_F(NativeClientSenderTest, AStopWithMessagesQueuedReturnsAndDropsTheRest) {
    queue("{\"type\":1}");
    queue("{\"type\":2}");
    // Never started: the stop returns at once and the messages go with the queue unsent (the
    // leak check sees any that stays).
    m_sender->stopThread();
    m_sender.reset();
    EXPECT_THROW(peerReceives(200), Poco::TimeoutException);

    m_sender.reset(new NativeClientSenderThread(&m_owner));
    m_sender->addCtrlSocket(m_socket.get());
    m_sender->startThread(-1);
    constexpr int kQueued = 700;
    for (int i = 0; i < kQueued; ++i) queue("{\"n\":" + std::to_string(i) + "}");
    const long long start = wektest::steadyMs();
    m_sender->stopThread();
    EXPECT_LT(wektest::steadyMs() - start, kWaitMs);
    // What went out is a prefix of the queue, in order.
    int sent = 0;
    try {
        while (sent < kQueued) {
            const auto frame = peerReceives(200);
            if (frame.first == 0) break;  // end of the stream
            EXPECT_EQ(frame.second, "{\"n\":" + std::to_string(sent) + "}");
            ++sent;
        }
    } catch (const Poco::TimeoutException&) {
    }
}

TEST_F(NativeClientSenderTest, OtherEventsAreLoggedAndDropped) {
    m_sender->startThread(-1);
    m_sender->addEvent(new NativeClientErrorEvent("e", true, -1));
    queue("{\"type\":5}");
    EXPECT_EQ(peerReceives().second, "{\"type\":5}");
    EXPECT_TRUE(m_capture.channel().contains("Received unhandled event in "));
    EXPECT_TRUE(m_capture.channel().contains(", value 4"));
    EXPECT_FALSE(senderStopped());
}

TEST_F(NativeClientSenderTest, TheFirstSocketStaysAndGetsASendTimeOut) {
    WekWebSocket other(m_peer.connect(), false, false, "other");
    EXPECT_FALSE(m_sender->addCtrlSocket(&other));
    EXPECT_NEAR(m_socket->getSocket()->getSendTimeout().totalMilliseconds(),
                NativeClientSenderThread::kSendTimeoutMs, 10);
    m_sender->startThread(-1);
    queue("{\"type\":6}");
    EXPECT_EQ(peerReceives().second, "{\"type\":6}");  // on the first socket's server side
}

}  // namespace
