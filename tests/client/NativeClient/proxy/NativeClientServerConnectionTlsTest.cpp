// Server connection over TLS: the server's certificate decides, unless certificate errors are
// ignored for the session.

#include <cstdlib>

#include "MyInvalidCertificateHandler.h"
#include "OldTlsServer.h"
#include "Poco/AutoPtr.h"
#include "Poco/Util/LayeredConfiguration.h"
#include "Poco/Util/MapConfiguration.h"
#include "ServerConnectionFixture.h"
#include "TestCertificates.h"
#include "ThreadTestSupport.h"
#include "WekBaseConfig.h"

using wek::NativeClientServerConnection;
using wektest::TestServerOptions;

namespace {

class ServerConnectionTlsTest : public wektest::ServerConnectionFixture {};

// One test, in this order, since the warning of the certificate handler comes once per process.
TEST_F(ServerConnectionTlsTest, CertificateChecksDecideUnlessErrorsAreIgnored) {
    wektest::TestCertificates certificates;
    // The test authority becomes one the system trusts.
    ::setenv("SSL_CERT_FILE", certificates.authority().c_str(), 1);
    const std::string warning = "Received invalid ssl certificate notification";
    // The warning comes once per process: none at all when an earlier run in this process gave it.
    const bool warnedBefore = wek::MyInvalidCertificateHandler::warnedInvalidSSLCertificate();
    size_t warnings = 0;

    struct Case {
        const char* name;
        std::string cert;
        std::string key;
        bool ignoreErrors;
        bool connects;
        size_t warningsSoFar;
    };
    const Case cases[] = {
        {"trusted", certificates.leafCert(), certificates.leafKey(), false, true, 0},
        {"trusted, wrong name", certificates.wrongNameCert(), certificates.wrongNameKey(), false, false, 0},
        {"self-signed", certificates.selfSignedCert(), certificates.selfSignedKey(), false, false, 1},
        {"self-signed, ignored", certificates.selfSignedCert(), certificates.selfSignedKey(), true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_capture.channel().clear();
        TestServerOptions options;
        options.tls = true;
        options.certFile = c.cert;
        options.keyFile = c.key;
        wektest::TestServer& server = startServer(options);
        wek::SessionValues::setIgnoreSSLErrors(c.ignoreErrors);

        NativeClientServerConnection connection("127.0.0.1");
        std::unique_ptr<wek::WekWebSocket> socket(connection.connectCtrlSocket("abc"));
        EXPECT_EQ(socket != nullptr, c.connects);
        EXPECT_TRUE(linesWith("Can't initialize ssl client").empty());
        if (c.connects) {
            const wektest::ServerEvent request = server.events().of("request").at(0);
            EXPECT_EQ(header(request, "Cookie"), "SID=" + server.cookieValue());
            EXPECT_EQ(header(request, "Origin"), "https://127.0.0.1:" + std::to_string(server.port()));
        } else {
            EXPECT_EQ(linesWith("Error retrieving authToken from server: ").size(), 1u);
            EXPECT_TRUE(server.events().of("upgrade").empty());
        }
        warnings += linesWith(warning).size();
        EXPECT_EQ(warnings, warnedBefore ? 0u : c.warningsSoFar);
        socket.reset();
        m_server.reset();
    }
    ::unsetenv("SSL_CERT_FILE");
}

// A registry configuration of one writable layer, installed for the life of the object.
class FloorConfig : public wek::WekBaseConfig {
public:
    explicit FloorConfig(Poco::Util::LayeredConfiguration& layered) : wek::WekBaseConfig(layered) {
        m_baseConfig = this;
    }
    ~FloorConfig() override { m_baseConfig = nullptr; }
    const char* getConfTag(int index) override { return index == 0 ? "openSSL" : nullptr; }
};

// The client's minimum protocol holds for the ticket request and the sockets: a server that
// speaks nothing newer than TLS 1.1 gets no handshake while "openSSL.client.requireTLSv1_2" is
// true or absent, although the system's policy would let TLS 1.1 through.
TEST_F(ServerConnectionTlsTest, OldProtocolServerGetsNoHandshakeWhileTheFloorIsSet) {
    wektest::LoosenedTlsPolicy policy;
    wektest::OldTlsServer server;
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> layered(new Poco::Util::LayeredConfiguration);
    layered->addWriteable(new Poco::Util::MapConfiguration, 0);
    FloorConfig config(*layered);
    wek::SessionValues::setServer(true, server.port());
    // The certificate is not what is tested: the session accepts it, so only the protocol decides.
    wek::SessionValues::setIgnoreSSLErrors(true);

    struct Case {
        const char* floor;
        int handshakesAfter;
    };
    for (const Case& c : {Case{nullptr, 0}, Case{"true", 0}, Case{"false", 1}}) {
        SCOPED_TRACE(c.floor ? c.floor : "absent");
        if (c.floor) layered->setString("openSSL.client.requireTLSv1_2", c.floor);
        NativeClientServerConnection connection("127.0.0.1");
        std::unique_ptr<wek::WekWebSocket> socket(connection.connectCtrlSocket("abc"));
        // The server speaks no HTTP: no socket either way.
        EXPECT_EQ(socket, nullptr);
        EXPECT_TRUE(wektest::eventually(5000, [&] { return server.handshakes() == c.handshakesAfter; }))
            << server.handshakes();
    }
}

}  // namespace
