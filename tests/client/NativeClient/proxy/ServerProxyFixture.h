// ServerProxyFixture.h
//
// Fixture of the server proxy's end-to-end tests: the native client runs and hands page
// connections (played by a test peer) over to real proxies, which talk to the in-process test
// server; the sessions are stand-ins that record what reaches them (a test may install the real
// ones). Control receive time-outs are short, so that an ending proxy does not wait long for its
// receive threads. Everything is put back after each test.

#ifndef VELMORA_TEST_SERVERPROXYFIXTURE_H
#define VELMORA_TEST_SERVERPROXYFIXTURE_H

#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeSession.h"
#include "NativeClientClipboardValues.h"
#include "NativeClientServerProxy.h"
#include "NativeClientWebSocketEvent.h"
#include "ServerConnectionFixture.h"
#include "ShortTimeoutConfig.h"
#include "ThreadTestSupport.h"
#include "VHSettings.h"
#include "WebSocketTestPeer.h"
#include "WekThread.h"

namespace wektest {

constexpr int kProxyWaitMs = 20000;

class ServerProxyFixture : public ServerConnectionFixture {
protected:
    void SetUp() override {
        m_config.reset(new ShortTimeoutConfig);
        resetProcessValues();
        m_previousFactory = wek::NativeClientServerProxy::setSessionFactory(m_sessions.factory());
        wek::NativeClient::setServer("127.0.0.1");
        wek::NativeClient::getInstance()->startThread(-1);
    }
    void TearDown() override {
        wek::NativeClient::destroyInstance();
        wek::NativeClientServerProxy::setSessionFactory(m_previousFactory);
        resetProcessValues();
        ServerConnectionFixture::TearDown();
        m_config.reset();
    }
    static void resetProcessValues() {
        wek::NativeClient::m_serverParams.reset();
        wek::NativeClient::m_errorCode = 0;
        wek::resetClipboardValues();
        wek::g_bVirtualHereCurrentlyEnabled = false;
    }
    // Hands a new page connection over with the client id; returns the page's connection number.
    int handOver(const std::string& clientId) {
        // Each handler of the test peer stays until the peer ends: a fresh peer every few pages.
        if (m_pages == kPagesPerPeer) {
            m_peer.reset(new WebSocketTestPeer);
            m_pages = 0;
        }
        auto* socket = new wek::WekWebSocket(m_peer->connect(), false, false, "page");
        const int page = m_pages++;
        // The bridge uses each nonce once; a hand-over renews it.
        wek::NativeClient::useCurrentNonce(wek::NativeClient::updateCurrentNonce(), false, "");
        wek::NativeClient::getInstance()->addEvent(new wek::NativeClientWebSocketEvent(socket, clientId));
        return page;
    }
    // The messages the page received until one of `type` arrived (or the wait ran out); the
    // page's stream ending ends the wait too.
    std::vector<std::string> readPage(int page, int type, int timeoutMs) {
        std::vector<std::string> received;
        const long long end = steadyMs() + timeoutMs;
        while (steadyMs() < end) {
            std::string payload;
            const int got = m_peer->receiveUntilEnd(payload, 200, page);
            if (got == 0) continue;
            if (got < 0) break;
            received.push_back(payload);
            if (payload.find("\"type\":" + std::to_string(type)) != std::string::npos) break;
        }
        return received;
    }
    static int countType(const std::vector<std::string>& messages, int type) {
        int n = 0;
        for (const std::string& m : messages)
            if (m.find("\"type\":" + std::to_string(type)) != std::string::npos) ++n;
        return n;
    }
    bool waitLine(const std::string& part, int times = 1) {
        return eventually(kProxyWaitMs, [&] { return static_cast<int>(linesWith(part).size()) >= times; });
    }
    // Names of the proxies created since the capture was last cleared, in order.
    std::vector<std::string> proxyNames() {
        std::vector<std::string> names;
        const std::string tail = ": Connected to 127.0.0.1";
        for (const CapturingChannel::Line& line : m_capture.channel().lines())
            if (line.text.rfind("Session ", 0) == 0 && line.text.size() > tail.size() &&
                line.text.compare(line.text.size() - tail.size(), tail.size(), tail) == 0 &&
                line.text.find(' ', 8) == line.text.size() - tail.size() + 1)
                names.push_back(line.text.substr(0, line.text.size() - tail.size()));
        return names;
    }
    static int proxyThreads() {
        int n = 0;
        for (const std::string& name : wek::WekThread::activeThreadNames())
            if (name.rfind("Session ", 0) == 0) ++n;
        return n;
    }
    static int openDescriptors() {
        int n = 0;
        if (DIR* dir = opendir("/proc/self/fd")) {
            while (readdir(dir)) ++n;
            closedir(dir);
        }
        return n;
    }
    // Hands over and waits until screen 0's session got its stream parameters.
    void connectUntilStreaming(const std::string& clientId, int sessionRound = 1) {
        handOver(clientId);
        ASSERT_TRUE(m_sessions.waitFor("event 0 VS parameter", kProxyWaitMs, sessionRound));
    }
    // Waits until the proxy named `name` was deleted by the native client.
    bool waitProxyGone(const std::string& name) {
        return waitLine(name + ": Connection to server 127.0.0.1 terminated") &&
               eventually(kProxyWaitMs, [] { return proxyThreads() == 0; });
    }

public:
    // Used by the table of endings too.
    SessionRecorder m_sessions;
    wek::NativeClientSessionFactory m_previousFactory;
    // Connections a test peer's handler pool takes at most.
    static constexpr int kPagesPerPeer = 8;
    std::unique_ptr<ShortTimeoutConfig> m_config;
    std::unique_ptr<WebSocketTestPeer> m_peer{new WebSocketTestPeer};
    int m_pages = 0;
};

}  // namespace wektest

#endif  // VELMORA_TEST_SERVERPROXYFIXTURE_H
