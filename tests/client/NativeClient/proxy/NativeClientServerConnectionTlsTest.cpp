// Server connection over TLS: the server's certificate decides, unless certificate errors are
// ignored for the session.

#include <cstdlib>

#include "MyInvalidCertificateHandler.h"
#include "ServerConnectionFixture.h"
#include "TestCertificates.h"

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

}  // namespace
