// Tests of the port probe (closed, listening, TLS against a plain listener) and of the client's
// invalid-certificate handler; the probe must leave the process-wide TLS set-up alone.

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

#include "CapturingChannel.h"
#include "CommonUtilsInvalidCertificateHandler.h"
#include "Poco/Crypto/EVPPKey.h"
#include "Poco/Crypto/X509Certificate.h"
#include "Poco/Net/Context.h"
#include "Poco/Net/SSLManager.h"
#include "Poco/Net/SecureServerSocket.h"
#include "Poco/Net/SecureStreamSocket.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/VerificationErrorArgs.h"
#include "Poco/Net/X509Certificate.h"
#include "ThreadTestSupport.h"
#include "WekPortProbe.h"

using wektest::runWithin;

namespace {

const char* const kLoopback = "127.0.0.1";

// A self-signed certificate (public part only), "CN=velmora-test".
const char* const kSelfSignedPem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDDzCCAfegAwIBAgIUEMtLZ9yxcS1mQUwi/1LP12LVV6cwDQYJKoZIhvcNAQEL\n"
    "BQAwFzEVMBMGA1UEAwwMdmVsbW9yYS10ZXN0MB4XDTI2MTIxNjA5NDAyMloXDTM2\n"
    "MTIxMzA5NDAyMlowFzEVMBMGA1UEAwwMdmVsbW9yYS10ZXN0MIIBIjANBgkqhkiG\n"
    "9w0BAQEFAAOCAQ8AMIIBCgKCAQEAwKoiDIrs0ZJdZ8TeA9tx6mM9VVKI1GRq5OZ2\n"
    "uZ37xsX+2lIdvNdjDxETdSsh6yy5o++xLj/nFjqmXBfyCpVsT3nMzw3Cmco5Gsc5\n"
    "vlQN6CiDJtEoVvefVvIHDVnbxuJBJTT1Ky/FPSyXtiJmCgkWPaey9WxBikDFbMfM\n"
    "vo5Mss7Ppi8tsmskV2432qgO1MT80I0vnHrINpDZJXD9N1W9Va2pyhFaK1PGvuKF\n"
    "iHLskGd8+IR7zFCeBZ4npFdoDjVc1WpRz5G1h0THoOvZzmJCb0siB1y/qyI4JjLZ\n"
    "UF6JmIDAaAgaDMKezgI4ZL2BSutv5kbQ8GwYGIiviaNfMtvIdQIDAQABo1MwUTAd\n"
    "BgNVHQ4EFgQUnNXnWPrA8qQxhM+Ah3SlU+ev7kwwHwYDVR0jBBgwFoAUnNXnWPrA\n"
    "8qQxhM+Ah3SlU+ev7kwwDwYDVR0TAQH/BAUwAwEB/zANBgkqhkiG9w0BAQsFAAOC\n"
    "AQEAsf7pxOMrGiAiqICRocVHZOOO6akntU4xBT0Dt1Et8tQcPW853ztIQSD0XmyG\n"
    "9IeLZ+Yqd6ef7XY5M89gjzEFTmnkU6wfSlcCl3j/kd0Mg1mFW74IzB+05Q1N+cpE\n"
    "fThr7yA3O2LTVTzFGXOM2ZI8n4tzCJwDlRGSU+acuBme9fEDZ7u4gGFHuV/ASY6c\n"
    "/9kbLT5Fp/xZtLHuAmhpX5GRJatRM11KzRWz8oFlJr/OAF5Y1tVx3lNYDXafmneP\n"
    "L4wATeOwjGAykzM1rG/F1898DGFMGuyGM9+AhGcodstZ9LJTw1BT8OoTu65WLjKT\n"
    "7JwBXGEikeRjIz7E5fsmPKo4eg==\n"
    "-----END CERTIFICATE-----\n";

// A port on which nothing listens (taken from the system, then given back).
std::uint16_t closedPort() {
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress(kLoopback, 0));
    const std::uint16_t port = socket.address().port();
    socket.close();
    return port;
}

TEST(WekPortProbe, ClosedPortIsAvailable) {
    for (bool secure : {false, true}) {
        const std::uint16_t port = closedPort();
        bool available = false;
        const long long took =
            runWithin(5000, [&] { available = wek::testPortAvailable(port, kLoopback, secure, true); });
        EXPECT_TRUE(available) << secure;
        EXPECT_LT(took, 2000) << secure;
    }
}

// The throw-away private key of that certificate, for the test's own TLS listener.
const char* const kSelfSignedKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQDAqiIMiuzRkl1n\n"
    "xN4D23HqYz1VUojUZGrk5na5nfvGxf7aUh2812MPERN1KyHrLLmj77EuP+cWOqZc\n"
    "F/IKlWxPeczPDcKZyjkaxzm+VA3oKIMm0ShW959W8gcNWdvG4kElNPUrL8U9LJe2\n"
    "ImYKCRY9p7L1bEGKQMVsx8y+jkyyzs+mLy2yayRXbjfaqA7UxPzQjS+cesg2kNkl\n"
    "cP03Vb1VranKEVorU8a+4oWIcuyQZ3z4hHvMUJ4FniekV2gONVzValHPkbWHRMeg\n"
    "69nOYkJvSyIHXL+rIjgmMtlQXomYgMBoCBoMwp7OAjhkvYFK62/mRtDwbBgYiK+J\n"
    "o18y28h1AgMBAAECggEADx8bUogx26YE+kDHmx5lY7vbw79ZWXAzOpmDDoEBkqGW\n"
    "Jd0Fk/2EuxlAQXU78YkeXelRavudf89lILvJZb7CFD/PTR37nNX0Iu+pjtBqkgLh\n"
    "/lEyvRas1SZkWs4nc4XtDoZIStYyQSGnm6Y6A4YgjoDDyULwpvD7/dR1s6wYBX2W\n"
    "RZRqWCRukgrBinbxUqdOkl6Sbm6Mf+6mu/IfuJSIkGpOa7OAnMYk4jqPnOJCzQKH\n"
    "b8+yAa0OVBEqWVhcwZNqBCEr4w0ivRIPizloSxhEsLBWeLU8/lUkTFW6oLLT4o0u\n"
    "9I5TPuBEgu3dTJ/GSLlhBtOFJ2t0Fhh4KNutbM/VCQKBgQD8WjbA3uYnx56NzpY1\n"
    "6ShwqY+w20aYwCspYJ9F3MZ+omks6dDGCsGsBoiJgmbPWh3CZ0xJurZAb6KTvh4V\n"
    "yETS7dfyZ38WO3J+oK9HusIoyaXqiCuTOivx0Fkt/GFXU/mGoPKorT1erSs29buG\n"
    "loOWPXlyXtlj6ii8jZM2z8/MrQKBgQDDcw4EKKxUt3YAQt3JdlYmdxYkCa5fPebX\n"
    "d6Jj0Yt+G9OVDQxeHSx0nAkeFLXqzq1YKCAam+iHHLIV2JOfWAKAMoolw0YIIxU7\n"
    "PO635q5IW4Z58uUXaQeQIbc7Gi81zqvnu9jL7jU9YZVPuJZ1KWegUKvTdFc96jA1\n"
    "NgcC0v1b6QKBgE51XgCpTLWhgtJkIJ+yVjhw/5PlGRX06XZ77Ak0kyJcLIciSx7H\n"
    "yV9KyLi4Km7dfdMrerSRsIhoLQvyWDg9g+hwumtLcl/fK8HjA5wxnJxB1awNmj60\n"
    "H2WXeaKqjTkxiqso70kyU5pUDNORozQ9J7xWcKP2iXBfJTs6aULpaZohAoGABNTP\n"
    "P+MRf3aZgCAnA1fdgU3oSjPDD6+kCSd36CfB3vgpHsIX0CvAcZF52DiC1q8NMeSs\n"
    "BnxcHxrifA/CdmnihfC54X0WOhVD7Rbwf7NAE6HPjSwn5ZA/E50BvoBDMn1NWokW\n"
    "LtRQlJfY7QOPFI5VdW0JEk0J6wni7y3KtpMomCECgYEAoCUVzbe5pDbPkAaWlheK\n"
    "ROq7CKD2caMT7tkU7iQOuLLwsmsFISBk3ZKPTKw9YMsVCdYTHE+EFfpavcrjMOdX\n"
    "XtdfjFjMR5TyMbb+H0Od2l0yJzZuNMpPaRbpfHPuJaV/e45YJhTlSNTkC8rEnIjk\n"
    "Bzk5pEM4EL6ANjvw6oqteyQ=\n"
    "-----END PRIVATE KEY-----\n";

// A TLS listener with the self-signed certificate that completes one handshake and reads what
// comes.
class TlsListener {
public:
    TlsListener()
        : m_context(serverContext()),
          m_socket(Poco::Net::SocketAddress(kLoopback, 0), 64, m_context),
          m_thread([this] { serveOne(); }) {}
    ~TlsListener() { m_thread.join(); }
    std::uint16_t port() const { return m_socket.address().port(); }
    bool handshakeDone() const { return m_handshakeDone; }

private:
    static Poco::Net::Context::Ptr serverContext() {
        std::istringstream certificate(kSelfSignedPem);
        std::istringstream key(kSelfSignedKeyPem);
        Poco::Net::Context::Params params;
        params.verificationMode = Poco::Net::Context::VERIFY_NONE;
        Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, params);
        context->useCertificate(Poco::Crypto::X509Certificate(certificate));
        context->usePrivateKey(Poco::Crypto::EVPPKey(nullptr, &key));
        return context;
    }

    void serveOne() {
        try {
            if (!m_socket.poll(Poco::Timespan(5, 0), Poco::Net::Socket::SELECT_READ)) return;
            Poco::Net::SecureStreamSocket peer = m_socket.acceptConnection();
            peer.setReceiveTimeout(Poco::Timespan(2, 0));
            m_handshakeDone = peer.completeHandshake() == 1;
            char buffer[256];
            peer.receiveBytes(buffer, sizeof buffer);
        } catch (const Poco::Exception&) {
        }
    }

    Poco::Net::Context::Ptr m_context;
    Poco::Net::SecureServerSocket m_socket;
    std::thread m_thread;
    std::atomic<bool> m_handshakeDone{false};
};

TEST(WekPortProbe, SecureProbeTakesAnyTlsListenerAsUsed) {
    TlsListener listener;
    bool available = true;
    runWithin(10000, [&] { available = wek::testPortAvailable(listener.port(), kLoopback, true, false); });
    EXPECT_FALSE(available);
}

TEST(WekPortProbe, ListeningPortIsTakenAndLoggedAtTheAskedLevel) {
    struct Case {
        bool critical;
        Poco::Message::Priority priority;
    };
    for (const Case& c : {Case{true, Poco::Message::PRIO_CRITICAL}, Case{false, Poco::Message::PRIO_ERROR}}) {
        wektest::ScopedCaptureLogger capture("information");
        // Listens without ever accepting: the kernel still takes the connection and the request.
        Poco::Net::ServerSocket listener(Poco::Net::SocketAddress(kLoopback, 0));
        const std::uint16_t port = listener.address().port();
        bool available = true;
        runWithin(5000, [&] { available = wek::testPortAvailable(port, kLoopback, false, c.critical); });
        EXPECT_FALSE(available);
        const auto lines = capture.channel().lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "Port '" + std::to_string(port) + "' already used by other application.");
        EXPECT_EQ(lines[0].priority, c.priority);
    }
}

TEST(WekPortProbe, SecureProbeOfAPlainListenerCountsAsAvailable) {
    Poco::Net::ServerSocket listener(Poco::Net::SocketAddress(kLoopback, 0));
    bool available = false;
    const long long took = runWithin(10000, [&] {
        available = wek::testPortAvailable(listener.address().port(), kLoopback, true, false);
    });
    EXPECT_TRUE(available);
    EXPECT_LT(took, 5000);
}

TEST(WekPortProbe, SecureProbeLeavesTheProcessTlsSetUpAlone) {
    Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> handler =
        new wek::CommonUtilsInvalidCertificateHandler;
    Poco::Net::Context::Ptr context =
        new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, Poco::Net::Context::Params());
    Poco::Net::SSLManager::instance().initializeClient(nullptr, handler, context);

    Poco::Net::ServerSocket listener(Poco::Net::SocketAddress(kLoopback, 0));
    wek::testPortAvailable(listener.address().port(), kLoopback, true, false);
    wek::testPortAvailable(closedPort(), kLoopback, true, false);

    EXPECT_EQ(Poco::Net::SSLManager::instance().defaultClientContext().get(), context.get());
    EXPECT_EQ(Poco::Net::SSLManager::instance().clientCertificateHandler().get(), handler.get());
    Poco::Net::SSLManager::instance().shutdown();
}

TEST(CommonUtilsInvalidCertificateHandler, KeepsTheVerificationError) {
    wektest::ScopedCaptureLogger capture("trace");
    wek::CommonUtilsInvalidCertificateHandler handler;
    std::istringstream pem(kSelfSignedPem);
    const Poco::Net::X509Certificate certificate(pem);
    Poco::Net::VerificationErrorArgs args(nullptr, certificate, 0, 18, "self signed certificate");
    handler.onInvalidCertificate(nullptr, args);
    EXPECT_FALSE(args.getIgnoreError());
    EXPECT_TRUE(capture.channel().lines().empty());
}

}  // namespace
