// ConnectedProxyFixture.h
//
// A server proxy connected to the in-process test server (control socket, sender, server receive
// thread) and to a page played by a WebSocketTestPeer, but whose own thread never starts: the
// test drives the dispatch on its own thread, what the proxy sends to the server is in the
// server's "frame" records and what it writes to the page is read from the peer. The local
// clipboard is a recording one; sessions come from a SessionRecorder; every line is captured at
// trace level with the COPY, PASTE and VH components on. Everything is put back after each test.

#ifndef VELMORA_TEST_CONNECTEDPROXYFIXTURE_H
#define VELMORA_TEST_CONNECTEDPROXYFIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include "ClientClipboardMonitorThread.h"
#include "FakeSession.h"
#include "LocalClipboardAccess.h"
#include "NativeClientClipboardValues.h"
#include "NativeClientPasteSender.h"
#include "NativeClientServerProxy.h"
#include "RecordingClipboard.h"
#include "ServerConnectionFixture.h"
#include "ShortTimeoutConfig.h"
#include "ThreadTestSupport.h"
#include "VHSettings.h"
#include "WebSocketTestPeer.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekMessage.h"

namespace wektest {

class ConnectedProxyFixture : public ServerConnectionFixture {
protected:
    static constexpr int kWaitMs = 20000;

    void SetUp() override {
        m_timeouts.reset(new ShortTimeoutConfig);
        resetProcessValues();
        wek::installLocalClipboardAccess(&m_clipboard);
        m_previousFactory = wek::NativeClientServerProxy::setSessionFactory(m_sessions.factory());
        wek::WekLogger::m_featureTrace = wek::WEK_COMP_COPY | wek::WEK_COMP_PASTE | wek::WEK_COMP_VH;
    }
    void TearDown() override {
        m_proxy.reset();
        EXPECT_TRUE(eventually(kWaitMs, [] { return wek::NativeClientPasteSender::unfinishedJobs() == 0; }));
        wek::ClipboardMonitorBaseThread::stopInstance();
        wek::ClipboardMonitorBaseThread::releaseStoppedInstances(true);
        wek::NativeClientServerProxy::setSessionFactory(m_previousFactory);
        wek::installLocalClipboardAccess(nullptr);
        resetProcessValues();
        ServerConnectionFixture::TearDown();
        m_timeouts.reset();
    }
    static void resetProcessValues() {
        wek::NativeClient::m_serverParams.reset();
        wek::NativeClient::m_errorCode = 0;
        wek::resetClipboardValues();
        wek::g_clipboardAutoSyncClientActive = false;
        wek::g_bVirtualHereCurrentlyEnabled = false;
    }

    // Starts the server and connects a proxy to it (not started); fails the test when it cannot.
    TestServer& connect(TestServerOptions options = TestServerOptions()) {
        options.fps = 0;
        TestServer& server = startServer(options);
        connectAgain();
        return server;
    }
    // A new proxy connected to the running server in place of the current one.
    void connectAgain() {
        m_proxy.reset(new wek::NativeClientServerProxy("127.0.0.1"));
        auto* page = new wek::WekWebSocket(m_page.connect(), false, false, "page");
        m_connected = m_proxy->connectServerProxyToServer(page, "page-id");
        EXPECT_TRUE(m_connected);
    }

    // One message as if it came from the server's control socket.
    bool dispatch(const std::string& json) {
        return m_proxy->processServerCtrlMessage(wek::WekMessage(json), wek::CONTROL_FROM_SERVER);
    }
    // One message as if it came from the page's socket.
    bool dispatchFromPage(const std::string& json) {
        return m_proxy->processServerCtrlMessage(wek::WekMessage(json), wek::CONTROL_FROM_PAGE);
    }

    // Control frames the server received whose text contains `part`.
    std::vector<std::string> serverFrames(const std::string& part) {
        std::vector<std::string> found;
        for (const ServerEvent& e : m_server->events().of("frame"))
            if (e.get("kind") == "control" && e.get("text").find(part) != std::string::npos)
                found.push_back(e.get("text"));
        return found;
    }
    bool waitServerFrames(const std::string& part, std::size_t count) {
        return eventually(kWaitMs, [&] { return serverFrames(part).size() >= count; });
    }

    // What the page received within `ms` (text frames).
    std::vector<std::string> readPage(int ms) {
        std::vector<std::string> received;
        const long long end = steadyMs() + ms;
        while (steadyMs() < end) {
            std::string payload;
            int flags = 0;
            try {
                const int n = m_page.receive(payload, flags, 100, 0);
                if (n <= 0 && flags == 0) break;
            } catch (const Poco::TimeoutException&) {
                continue;
            } catch (const Poco::Exception&) {
                break;
            }
            received.push_back(payload);
        }
        return received;
    }

    bool logged(const std::string& part) { return !linesWith(part).empty(); }

    std::unique_ptr<ShortTimeoutConfig> m_timeouts;
    RecordingClipboard m_clipboard;
    SessionRecorder m_sessions;
    wek::NativeClientSessionFactory m_previousFactory;
    WebSocketTestPeer m_page;
    std::unique_ptr<wek::NativeClientServerProxy> m_proxy;
    bool m_connected = false;
};

}  // namespace wektest

#endif  // VELMORA_TEST_CONNECTEDPROXYFIXTURE_H
