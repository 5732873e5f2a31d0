// Tests of the native client's event loop with stand-in proxies: hand-overs, the ends of server
// sessions, closed screens, the quit, and the error code.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "NativeClient.h"
#include "NativeClientFixture.h"
#include "NativeClientServerSessionFinishedEvent.h"
#include "Poco/Net/WebSocket.h"
#include "WekThread.h"

using namespace wek;
using wektest::eventually;
using wektest::kNativeClientWaitMs;

namespace {

class NativeClientEventLoopTest : public wektest::NativeClientFixture {
protected:
    // Posts an event and waits until the loop has handled it: a screen-closed event behind it
    // reaches the proxy named `marker` (the queue is first in, first out).
    void postAndDrain(BaseEvent* event, const std::string& marker, int screen) {
        NativeClient::getInstance()->addEvent(event);
        NativeClient::setScreenClosed(screen);
        ASSERT_TRUE(
            m_recorder.waitFor("event " + marker + " 10:" + std::to_string(screen), kNativeClientWaitMs));
    }

    std::size_t indexOf(const std::string& line) {
        const std::vector<std::string> lines = m_recorder.lines();
        return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }

    // Whether a thread with that name is still on the active-thread list.
    static bool threadListed(const std::string& name) {
        const std::vector<std::string> names = WekThread::activeThreadNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST_F(NativeClientEventLoopTest, ASecondHandOverDeletesTheFirstProxyBeforeCreatingItsOwn) {
    NativeClient::setServer("desk.example");
    // The first hand-over blocks: the second waits in the queue meanwhile.
    m_recorder.setConnectBlock(kNativeClientWaitMs);
    handOver("first");
    ASSERT_TRUE(m_recorder.waitFor("connect Session 0 first", kNativeClientWaitMs));
    handOver("second");
    EXPECT_FALSE(m_recorder.has("create Session 1 desk.example"));
    m_recorder.releaseConnect();
    ASSERT_TRUE(m_recorder.waitFor("start Session 1", kNativeClientWaitMs));

    EXPECT_EQ(m_recorder.lines(), (std::vector<std::string>{
                                      "create Session 0 desk.example", "connect Session 0 first",
                                      "start Session 0", "delete Session 0", "create Session 1 desk.example",
                                      "connect Session 1 second", "start Session 1"}));
    EXPECT_FALSE(threadListed("Session 0"));
}

TEST_F(NativeClientEventLoopTest, AFailedHandOverClosesThePageSocketAndDeletesTheProxy) {
    m_recorder.setConnectResult(false);
    handOver("ID");
    ASSERT_TRUE(m_recorder.waitFor("delete Session 0", kNativeClientWaitMs));
    EXPECT_TRUE(m_capture.channel().contains("Can't connect incoming request, ignoring it"));
    EXPECT_FALSE(m_recorder.has("start Session 0"));
    // The page sees the closing handshake; the proxy deleted the socket (once: the sanitizer build
    // reports a second delete).
    std::string payload;
    int flags = 0;
    m_peer.receive(payload, flags, kNativeClientWaitMs, 0);
    EXPECT_EQ(flags & Poco::Net::WebSocket::FRAME_OP_BITMASK, Poco::Net::WebSocket::FRAME_OP_CLOSE);

    // The loop goes on: the next hand-over gets a proxy of its own.
    m_recorder.setConnectResult(true);
    handOver("next");
    EXPECT_TRUE(m_recorder.waitFor("start Session 1", kNativeClientWaitMs));
}

TEST_F(NativeClientEventLoopTest, OnlyTheEndOfTheCurrentProxyDeletesIt) {
    handOver("a");
    handOver("b");
    ASSERT_TRUE(m_recorder.waitFor("start Session 1", kNativeClientWaitMs));

    // The end of the proxy that was replaced already, and an end without a name that is not the
    // quit: the current proxy stays.
    postAndDrain(new NativeClientServerSessionFinishedEvent("Server closed", "Session 0"), "Session 1", 1);
    postAndDrain(new NativeClientServerSessionFinishedEvent("Server closed", ""), "Session 1", 2);
    EXPECT_FALSE(m_recorder.has("delete Session 1"));
    EXPECT_TRUE(m_capture.channel().contains(
        "NativeClient: ServerProxy 'Session 0' shutdown requested, ServerProxy 'Session 1' running"));

    NativeClient::getInstance()->addEvent(
        new NativeClientServerSessionFinishedEvent("Server closed", "Session 1"));
    ASSERT_TRUE(m_recorder.waitFor("delete Session 1", kNativeClientWaitMs));
    EXPECT_TRUE(eventually(kNativeClientWaitMs, [&] {
        return m_capture.channel().contains(
            "NativeClient: Session Session 1 terminated, reason \"Server closed\"");
    }));
    EXPECT_FALSE(threadListed("Session 1"));
}

TEST_F(NativeClientEventLoopTest, AClosedScreenReachesTheProxyOrIsDroppedWithoutOne) {
    // No proxy: dropped, not kept for a later one.
    NativeClient::setScreenClosed(3);
    handOver("ID");
    ASSERT_TRUE(m_recorder.waitFor("start Session 0", kNativeClientWaitMs));
    NativeClient::setScreenClosed(4);
    ASSERT_TRUE(m_recorder.waitFor("event Session 0 10:4", kNativeClientWaitMs));
    EXPECT_FALSE(m_recorder.has("event Session 0 10:3"));
    EXPECT_EQ(m_recorder.count("event "), 1);
}

TEST_F(NativeClientEventLoopTest, QuitDuringABlockedHandOverLeavesNoProxyAndNoThread) {
    m_recorder.setConnectBlock(2000);
    handOver("ID");
    ASSERT_TRUE(m_recorder.waitFor("connect Session 0 ID", kNativeClientWaitMs));
    // A hand-over that arrives after the quit was asked for is never handled.
    handOver("late");

    wektest::runWithin(30000, [] { NativeClient::stopNativeClient(); });

    EXPECT_TRUE(m_recorder.has("delete Session 0"));
    EXPECT_FALSE(m_recorder.has("create Session 1 unconnected"));
    EXPECT_FALSE(threadListed("Session 0"));
    EXPECT_NE(NativeClient::getInstance()->getState() & THREAD_JOINED, 0);
    for (WekThread* thread : WekThread::activeThreads())
        EXPECT_EQ(thread->getState() & THREAD_MASK_STARTING_OR_RUNNING, 0) << thread->getName();
    // The late page socket was closed rather than left open.
    std::string payload;
    int flags = 0;
    m_peer.receive(payload, flags, kNativeClientWaitMs, 1);
    EXPECT_EQ(flags & Poco::Net::WebSocket::FRAME_OP_BITMASK, Poco::Net::WebSocket::FRAME_OP_CLOSE);
}

TEST_F(NativeClientEventLoopTest, TheExitEventDeletesTheRunningProxyAndEndsTheLoop) {
    handOver("ID");
    ASSERT_TRUE(m_recorder.waitFor("start Session 0", kNativeClientWaitMs));
    // What the quit posts; taken by an idle loop.
    NativeClient::getInstance()->addEvent(
        new NativeClientServerSessionFinishedEvent(NativeClient::kExitReason, ""));
    ASSERT_TRUE(m_recorder.waitFor("delete Session 0", kNativeClientWaitMs));
    EXPECT_TRUE(eventually(kNativeClientWaitMs,
                           [] { return (NativeClient::getInstance()->getState() & THREAD_WORK_DONE) != 0; }));
    EXPECT_TRUE(m_capture.channel().contains("NativeClient: NativeClient shutdown requested"));
    EXPECT_FALSE(threadListed("Session 0"));
    // The quit that follows finds nothing left to do.
    NativeClient::stopNativeClient();
    EXPECT_EQ(m_recorder.count("delete "), 1);
}

TEST_F(NativeClientEventLoopTest, TheErrorCodeHoldsOneValue) {
    EXPECT_FALSE(NativeClient::hasError());
    NativeClient::setError(NativeClient::ERROR_USB_MODULE_VERSION);
    NativeClient::setError(NativeClient::ERROR_SERVER_NET_MINOR);
    EXPECT_FALSE(NativeClient::hasError(NativeClient::ERROR_USB_MODULE_VERSION));
    EXPECT_TRUE(NativeClient::hasError(NativeClient::ERROR_SERVER_NET_MINOR));
    EXPECT_EQ(NativeClient::getError(), 2u);
    EXPECT_TRUE(m_capture.channel().contains("Setting error to 2"));
}

TEST_F(NativeClientEventLoopTest, TheCsrfTokenAndHostReachTheNextProxy) {
    NativeClient::setServer("host.one");
    NativeClient::setCsrfToken("token-1");
    EXPECT_EQ(NativeClient::getCsrfToken(), "token-1");
    handOver("ID");
    EXPECT_TRUE(m_recorder.waitFor("create Session 0 host.one", kNativeClientWaitMs));
}

}  // namespace
