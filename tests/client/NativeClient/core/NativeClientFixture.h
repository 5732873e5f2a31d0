// NativeClientFixture.h
//
// A fresh native client per test: the shared state back to a process's start, proxies made by a
// ProxyRecorder, the loop running, a capturing logger; at the end the instance is stopped and
// deleted and the factory restored. Also page sockets: real WebSockets from a test peer.

#ifndef VELMORA_TEST_NATIVECLIENTFIXTURE_H
#define VELMORA_TEST_NATIVECLIENTFIXTURE_H

#include <gtest/gtest.h>

#include "CapturingChannel.h"
#include "FakeServerProxy.h"
#include "NativeClient.h"
#include "NativeClientWebSocketEvent.h"
#include "ThreadTestSupport.h"
#include "VHSettings.h"
#include "VHSupport.h"
#include "WebSocketTestPeer.h"
#include "WekWebSocket.h"

namespace wektest {

// Generous bound for "happens at all".
constexpr int kNativeClientWaitMs = 10000;

class NativeClientFixture : public testing::Test {
protected:
    void SetUp() override {
        wek::NativeClient::destroyInstance();
        wek::NativeClient::m_errorCode = 0;
        wek::NativeClient::resetBridgeState();
        wek::NativeClient::m_serverParams.reset();
        wek::g_bVirtualHereCurrentlyEnabled = false;
        m_previousFactory = wek::NativeClient::setServerProxyFactory(m_recorder.factory());
        if (startLoop()) wek::NativeClient::getInstance()->startThread(-1);
    }

    void TearDown() override {
        wek::NativeClient::destroyInstance();
        wek::NativeClient::setServerProxyFactory(m_previousFactory);
        wek::g_bVirtualHereCurrentlyEnabled = false;
    }

    // Whether SetUp starts the native client's thread.
    virtual bool startLoop() const { return true; }

    // A page socket connected to the test peer (the caller hands it on).
    wek::WekWebSocket* newPageSocket() {
        return new wek::WekWebSocket(m_peer.connect(), false, false, "page");
    }

    // Posts a hand-over of a new page socket with the client id.
    void handOver(const std::string& clientId) {
        wek::NativeClient::getInstance()->addEvent(
            new wek::NativeClientWebSocketEvent(newPageSocket(), clientId));
    }

    ScopedCaptureLogger m_capture{"trace"};
    WebSocketTestPeer m_peer;
    ProxyRecorder m_recorder;
    wek::NativeClientServerProxyFactory m_previousFactory;
};

}  // namespace wektest

#endif  // VELMORA_TEST_NATIVECLIENTFIXTURE_H
