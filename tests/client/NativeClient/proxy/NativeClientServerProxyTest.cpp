// The server proxy end to end: the native client hands a page socket (played by a test peer)
// over to a proxy, which talks to the in-process test server; sessions are stand-ins.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "ClipboardFlags.h"
#include "ClipboardMonitorBaseThread.h"
#include "LocalClipboardAccess.h"
#include "NativeClientDecoderOutOfSyncEvent.h"
#include "NativeClientErrorEvent.h"
#include "NativeClientPasteSender.h"
#include "RecordingClipboard.h"
#include "ServerProxyFixture.h"
#include "WekScopedLock.h"

namespace wektest {
namespace {

constexpr int kWaitMs = kProxyWaitMs;

class ServerProxy : public ServerProxyFixture {};

TEST_F(ServerProxy, HandOverConnectsControlAndVideoAndPageGetsCapabilitiesOnce) {
    TestServer& server = startServer();
    const int page = handOver("page-id");
    ASSERT_TRUE(m_sessions.waitFor("event 0 VS parameter", kWaitMs));

    // Ticket, upgrade, ticket frame of the page's client id; then the video of the server's id
    // (the server records the video upgrade before its ticket frame).
    ASSERT_TRUE(server.events().waitFor(
        "ticket-frame", [](const ServerEvent& e) { return e.get("kind") == "video"; }, kWaitMs));
    const std::vector<ServerEvent> requests = server.events().of("request");
    ASSERT_FALSE(requests.empty());
    const std::vector<ServerEvent> upgrades = server.events().of("upgrade");
    ASSERT_EQ(2u, upgrades.size());
    EXPECT_NE(std::string::npos, upgrades[0].get("target").find("/ws/desktop/native-ctrl/page-id"));
    EXPECT_NE(std::string::npos, upgrades[1].get("target").find("/ws/desktop/screen/srv-"));
    EXPECT_NE(std::string::npos, upgrades[1].get("target").find("/0"));
    EXPECT_EQ(1, server.liveSockets("video"));
    const std::vector<std::string> sessionLines = m_sessions.lines();
    ASSERT_LE(5u, sessionLines.size());
    EXPECT_EQ((std::vector<std::string>{"create 0", "start 0", "event 0 Session id", "socket 0",
                                        "event 0 VS parameter"}),
              std::vector<std::string>(sessionLines.begin(), sessionLines.begin() + 5));

    // The statistics requests of the server reach the session.
    ASSERT_TRUE(m_sessions.waitFor("event 0 Session message", kWaitMs));
    // The page got exactly one capabilities message and no warning.
    std::vector<std::string> messages = readPage(page, 960, kWaitMs);
    EXPECT_EQ(1, countType(messages, 960));
    EXPECT_EQ(0, countType(messages, 108));
    EXPECT_EQ(0, countType(readPage(page, 960, 300), 960));

    // A decoder that lost synchronisation makes the server resynchronise the screen.
    m_sessions.host()->postToOwner(new wek::NativeClientDecoderOutOfSyncEvent(1));
    EXPECT_TRUE(server.events().waitFor(
        "frame", [](const ServerEvent& e) { return e.get("text") == R"({"session":1,"type":30})"; },
        kWaitMs));
}

TEST_F(ServerProxy, OnlyThePageMayAskForTheLocalClipboardOrSwitchAutoSync) {
    RecordingClipboard clipboard;
    // The clipboard stays installed until the proxies and their paste jobs are gone.
    struct Installed {
        explicit Installed(RecordingClipboard* c) { wek::installLocalClipboardAccess(c); }
        ~Installed() {
            wek::NativeClient::destroyInstance();
            eventually(kWaitMs, [] { return wek::NativeClientPasteSender::unfinishedJobs() == 0; });
            wek::installLocalClipboardAccess(nullptr);
        }
    } installed(&clipboard);
    clipboard.put("local-Secret");
    wek::g_maxPastePasteBandwith = 100000;
    TestServer& server = startServer();
    const int page = handOver("page-id");
    ASSERT_TRUE(m_sessions.waitFor("event 0 VS parameter", kWaitMs));
    const auto pasteFrames = [&] {
        int n = 0;
        for (const ServerEvent& e : server.events().of("frame"))
            if (e.get("text").find("\"type\":105") != std::string::npos) ++n;
        return n;
    };

    // A hostile server asks for the local clipboard and switches auto-sync on: both are dropped
    // with a warning naming the type.
    ASSERT_TRUE(server.command(R"({"type":5002})"));
    ASSERT_TRUE(server.command(R"({"type":5000,"NCAutoSync":1})"));
    ASSERT_TRUE(waitLine(": Dropping page message (type '5002') received from the server"));
    ASSERT_TRUE(waitLine(": Dropping page message (type '5000') received from the server"));
    EXPECT_FALSE(wek::g_clipboardAutoSyncClientActive.load());
    EXPECT_EQ(nullptr, wek::ClipboardMonitorBaseThread::m_instance.load());
    EXPECT_EQ(0, pasteFrames());

    // The page's own request is served as before.
    m_peer->send(R"({"type":5002})", Poco::Net::WebSocket::FRAME_TEXT, page);
    EXPECT_TRUE(eventually(kWaitMs, [&] { return pasteFrames() == 1; }));
    EXPECT_TRUE(server.events().waitFor(
        "frame", [](const ServerEvent& e) { return e.get("text").find("local-Secret") != std::string::npos; },
        kWaitMs));
}

TEST_F(ServerProxy, EmptyClientIdFailsWithoutRequestOrWarning) {
    TestServer& server = startServer();
    wek::NativeClient::setError(wek::NativeClient::ERROR_USB_MODULE_VERSION);
    const int page = handOver("");
    ASSERT_TRUE(waitLine(": Connnect Server Ctrl-WebSocket: ClientID missing"));
    ASSERT_TRUE(waitLine("Can't connect incoming request, ignoring it"));
    EXPECT_TRUE(server.events().of("request").empty());
    EXPECT_EQ(0, countType(readPage(page, 108, 500), 108));
    EXPECT_FALSE(m_capture.channel().contains("Sending warning to web-client"));
}

TEST_F(ServerProxy, UnreachableServerStillWarnsThePageAndProxyNeverRuns) {
    struct Case {
        unsigned error;
        const char* warning;
    } cases[] = {
        {0, nullptr},
        {1,
         R"({"WarnCode":1,"WarnDispTime":6000,"WarnMsg":"Update Velmora Client USB Module to version 16.0.0 to )"
         R"(enable USB Forwarding.","WarnSet":1,"type":108})"},
        {2,
         R"({"WarnCode":2,"WarnDispTime":6000,"WarnMsg":"Velmora must be updated to version 13.1 or later to )"
         R"(enable USB Forwarding","WarnSet":1,"type":108})"},
    };
    TestServerOptions options;
    options.failures = {"ticket-403"};
    startServer(options);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        wek::NativeClient::m_errorCode = c.error;
        const int page = handOver("page-id");
        ++round;
        ASSERT_TRUE(waitLine(": Can't connect WebSocket to server", round));
        const std::vector<std::string> messages = readPage(page, 108, c.warning ? kWaitMs : 500);
        if (c.warning) {
            ASSERT_EQ(1u, messages.size());
            EXPECT_EQ(c.warning, messages[0]);
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
    // No proxy thread ever ran.
    EXPECT_FALSE(m_capture.channel().contains(" (WebClCtrl)"));
    EXPECT_TRUE(eventually(kWaitMs, [] { return proxyThreads() == 0; }));
}

TEST_F(ServerProxy, ProxiesAreNumberedPerProcess) {
    TestServerOptions options;
    options.failures = {"ticket-403"};
    startServer(options);
    handOver("a");
    ASSERT_TRUE(waitLine(": Can't connect WebSocket to server"));
    handOver("b");
    ASSERT_TRUE(waitLine(": Can't connect WebSocket to server", 2));
    const std::vector<std::string> named = proxyNames();
    ASSERT_EQ(2u, named.size());
    const int first = std::stoi(named[0].substr(8));
    EXPECT_EQ("Session " + std::to_string(first + 1), named[1]);
}

// Each way a connection ends runs the exit sequence, the native client deletes the proxy, and
// the next hand-over works.
TEST_F(ServerProxy, EveryEndingRunsTheExitSequenceAndANewHandOverWorks) {
    struct Case {
        const char* name;
        int screens;
        std::function<void(ServerProxy&, TestServer&, int page)> end;
    } cases[] = {
        {"server CLOSE", 1, [](ServerProxy&, TestServer& s, int) { s.command("CLOSE"); }},
        {"server reset", 1, [](ServerProxy&, TestServer& s, int) { s.command("reset"); }},
        {"server reset, two screens", 2, [](ServerProxy&, TestServer& s, int) { s.command("reset"); }},
        {"page CLOSE", 1,
         [](ServerProxy& t, TestServer&, int page) {
             t.m_peer->send(std::string("\x03\xe8", 2),
                            Poco::Net::WebSocket::FRAME_OP_CLOSE | Poco::Net::WebSocket::FRAME_FLAG_FIN,
                            page);
         }},
        {"error event", 1,
         [](ServerProxy& t, TestServer&, int) {
             t.m_sessions.host()->postToOwner(new wek::NativeClientErrorEvent("gone", true, -1));
         }},
        {"end of the only session", 1, [](ServerProxy&, TestServer& s, int) { s.command("91"); }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServerOptions options;
        options.screens = c.screens;
        TestServer& server = startServer(options);
        m_capture.channel().clear();
        const int page = handOver("page-id");
        ++round;
        ASSERT_TRUE(m_sessions.waitFor("event 0 VS parameter", kWaitMs, round));
        ASSERT_TRUE(waitLine(" (WebClCtrl): "));
        ASSERT_EQ(1u, proxyNames().size());
        const std::string name = proxyNames()[0];
        c.end(*this, server, page);
        ASSERT_TRUE(waitProxyGone(name));
        // The exit sequence, in its order.
        const std::vector<std::string> order = {name + ": Terminating",
                                                name + ": Stopped " + name + " (WebClCtrl)",
                                                name + ": Stopped " + name + " (SvrCtrl)",
                                                name + ": Stopping server ctrl send thread",
                                                name + ": Updating NativeClient",
                                                name + ": Exiting"};
        size_t at = 0;
        for (const CapturingChannel::Line& line : m_capture.channel().lines())
            if (at < order.size() && line.text.rfind(order[at], 0) == 0) ++at;
        EXPECT_EQ(order.size(), at);
    }
    EXPECT_EQ(0, proxyThreads());
}

TEST_F(ServerProxy, StoppedReaderServerEndsTheProxyWithinTheSendTimeOut) {
    TestServerOptions options;
    options.failures = {"stop-reading"};
    startServer(options);
    handOver("page-id");
    ASSERT_TRUE(waitLine(": Started Session"));
    // The server reads nothing any more: the key events fill the socket until a write times out.
    ASSERT_TRUE(waitLine(" (WebClCtrl): "));
    const std::string big(1 << 20, 'k');
    for (int i = 0; i < 64 && !m_capture.channel().contains(": Disconnecting from server. Message \""); ++i)
        wek::NativeClient::sendKeyEvent(big, "k", false, false, false, false, false);
    // The write gives up after the send time-out; a loaded machine takes longer to fill the socket.
    ASSERT_TRUE(eventually(3 * kWaitMs, [&] {
        return m_capture.channel().contains(": Disconnecting from server. Message \"");
    }));
    ASSERT_TRUE(waitLine(": Exiting"));
    EXPECT_TRUE(eventually(kWaitMs, [] { return proxyThreads() == 0; }));
}

TEST_F(ServerProxy, SendersDuringTheExitNeverReachADeletedSender) {
    TestServer& server = startServer();
    connectUntilStreaming("page-id");
    wek::NativeClientSessionHost* host = m_sessions.host();
    std::atomic<bool> go{true};
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&] {
            while (go.load()) {
                // The native client's proxy mutex keeps the proxy alive across the call.
                wek::WekScopedLock lock(&wek::NativeClient::m_serverProxyMutex);
                if (!m_capture.channel().contains(": Connection to server 127.0.0.1 terminated"))
                    host->sendControlMsg(R"({"type":2})", "key", false);
            }
        });
    server.command("CLOSE");
    const bool gone = waitLine(": Connection to server 127.0.0.1 terminated");
    go = false;
    for (std::thread& t : senders) t.join();
    ASSERT_TRUE(gone);
}

}  // namespace
}  // namespace wektest
