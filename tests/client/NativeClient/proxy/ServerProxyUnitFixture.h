// ServerProxyUnitFixture.h
//
// A server proxy that is never connected nor started, driven straight through its dispatch on
// the test's thread: sessions come from a SessionRecorder, the server values are those of a
// fresh process, every line is captured. Put back after each test.

#ifndef VELMORA_TEST_SERVERPROXYUNITFIXTURE_H
#define VELMORA_TEST_SERVERPROXYUNITFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "FakeSession.h"
#include "NativeClient.h"
#include "NativeClientClipboardValues.h"
#include "NativeClientPasteSender.h"
#include "NativeClientServerProxy.h"
#include "ThreadTestSupport.h"
#include "VHSettings.h"
#include "WekMessage.h"

namespace wektest {

class ServerProxyUnitFixture : public testing::Test {
protected:
    void SetUp() override {
        resetProcessValues();
        m_previousFactory = wek::NativeClientServerProxy::setSessionFactory(m_sessions.factory());
        m_proxy.reset(new wek::NativeClientServerProxy("127.0.0.1"));
    }
    void TearDown() override {
        m_proxy.reset();
        // A paste job (type 5002) may still log: it ends before the logger goes.
        EXPECT_TRUE(eventually(20000, [] { return wek::NativeClientPasteSender::unfinishedJobs() == 0; }));
        wek::NativeClientServerProxy::setSessionFactory(m_previousFactory);
        resetProcessValues();
    }
    static void resetProcessValues() {
        wek::NativeClient::m_serverParams.reset();
        wek::NativeClient::m_errorCode = 0;
        wek::resetClipboardValues();
        wek::g_bVirtualHereCurrentlyEnabled = false;
    }
    // One message as if it came from the server's control socket.
    bool dispatch(const std::string& json) {
        return m_proxy->processServerCtrlMessage(wek::WekMessage(json), wek::CONTROL_FROM_SERVER);
    }
    // One message as if it came from the page's socket.
    bool dispatchFromPage(const std::string& json) {
        return m_proxy->processServerCtrlMessage(wek::WekMessage(json), wek::CONTROL_FROM_PAGE);
    }
    int linesWith(const std::string& part) const {
        int n = 0;
        for (const CapturingChannel::Line& line : m_capture.channel().lines())
            if (line.text.find(part) != std::string::npos) ++n;
        return n;
    }
    bool logged(const std::string& part) const { return linesWith(part) > 0; }

    mutable ScopedCaptureLogger m_capture{"trace"};
    SessionRecorder m_sessions;
    wek::NativeClientSessionFactory m_previousFactory;
    std::unique_ptr<wek::NativeClientServerProxy> m_proxy;
};

}  // namespace wektest

#endif  // VELMORA_TEST_SERVERPROXYUNITFIXTURE_H
