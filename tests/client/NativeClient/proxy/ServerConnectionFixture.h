// ServerConnectionFixture.h
//
// Fixture of the server-connection tests: the project's test server on 127.0.0.1 (or ::1), the
// session values, prefix and CSRF token the connection reads, set to what that server expects,
// and a logger capturing every line. Everything is put back after each test.

#ifndef VELMORA_TEST_SERVERCONNECTIONFIXTURE_H
#define VELMORA_TEST_SERVERCONNECTIONFIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "NativeClient.h"
#include "NativeClientServerConnection.h"
#include "Poco/Net/SSLManager.h"
#include "SessionValues.h"
#include "TestServer.h"
#include "WekScopedLock.h"
#include "WekWebSocket.h"

namespace wektest {

class ServerConnectionFixture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Poco does not keep a write to a closed peer from raising SIGPIPE on Linux.
        std::signal(SIGPIPE, SIG_IGN);
        Poco::Net::initializeSSL();
    }

    void TearDown() override {
        m_server.reset();
        wek::SessionValues::reset();
        wek::NativeClient::resetBridgeState();
        wek::NativeClient::destroyInstance();
    }

    // Starts a server with these options (the clip directory filled in) and points the session
    // values, prefix and token at it.
    TestServer& startServer(TestServerOptions options = TestServerOptions()) {
        options.dataDir = VELMORA_TEST_DATA_DIR "/video";
        m_server.reset(new TestServer(options));
        m_server->start();
        wek::SessionValues::setServer(options.tls, m_server->port());
        wek::SessionValues::setCookieValue(m_server->cookieValue());
        // The prefix arrives as a bridge hand-over brings it: with the current nonce.
        wek::NativeClient::useCurrentNonce(wek::NativeClient::updateCurrentNonce(), true, options.prefix);
        wek::NativeClient::setCsrfToken(m_server->csrfToken());
        return *m_server;
    }

    // The value of the first header `name` in a recorded request or upgrade ("" when absent).
    static std::string header(const ServerEvent& event, const std::string& name) {
        Poco::JSON::Array::Ptr headers = event.data->getArray("headers");
        for (size_t i = 0; i < headers->size(); ++i) {
            Poco::JSON::Array::Ptr pair = headers->getArray(static_cast<unsigned>(i));
            if (Poco::icompare(pair->getElement<std::string>(0), name) == 0)
                return pair->getElement<std::string>(1);
        }
        return "";
    }

    // Texts of the captured lines containing `part`.
    std::vector<std::string> linesWith(const std::string& part) {
        std::vector<std::string> found;
        for (const CapturingChannel::Line& line : m_capture.channel().lines())
            if (line.text.find(part) != std::string::npos) found.push_back(line.text);
        return found;
    }

    ScopedCaptureLogger m_capture{"trace"};
    std::unique_ptr<TestServer> m_server;
};

}  // namespace wektest

#endif  // VELMORA_TEST_SERVERCONNECTIONFIXTURE_H
