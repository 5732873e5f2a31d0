// Tests of the port probe (closed, listening, TLS against a plain listener) and of the client's
// invalid-certificate handler; the probe must leave the process-wide TLS set-up alone.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CapturingChannel.h"
#include "CommonUtilsInvalidCertificateHandler.h"
#include "Poco/Net/Context.h"
#include "Poco/Net/SSLException.h"
#include "Poco/Net/SSLManager.h"
#include "Poco/Net/SecureServerSocket.h"
#include "Poco/Net/SecureStreamSocket.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/VerificationErrorArgs.h"
#include "Poco/Net/X509Certificate.h"
#include "TestTlsContext.h"
#include "ThreadTestSupport.h"
#include "WekPortProbe.h"

using wektest::runWithin;

namespace {

const char* const kLoopback = "127.0.0.1";

// A port on which nothing listens (taken from the system, then given back).
std::uint16_t closedPort() {
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress(kLoopback, 0));
    const std::uint16_t port = socket.address().port();
    socket.close();
    return port;
}

TEST(WekPortProbe, ClosedPortIsAvailable) {
    // The refused connection is the answer: available, and nothing is logged. How soon it comes
    // is no test's business (a loaded machine delays any call); the limit only ends a hang.
    for (bool secure : {false, true}) {
        wektest::ScopedCaptureLogger capture("trace");
        const std::uint16_t port = closedPort();
        bool available = false;
        runWithin(5000, [&] { available = wek::testPortAvailable(port, kLoopback, secure, true); });
        EXPECT_TRUE(available) << secure;
        EXPECT_FALSE(capture.channel().contains("already used")) << secure;
    }
}

// A TLS listener with the self-signed certificate that completes one handshake and reads what
// comes.
class TlsListener {
public:
    TlsListener()
        : m_context(wektest::testServerContext()),
          m_socket(Poco::Net::SocketAddress(kLoopback, 0), 64, m_context),
          m_thread([this] { serveOne(); }) {}
    ~TlsListener() { m_thread.join(); }
    std::uint16_t port() const { return m_socket.address().port(); }
    bool handshakeDone() const { return m_handshakeDone; }

private:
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
    // The handshake never completes: the probe gives up at its own time-out (the limit only ends
    // a hang).
    runWithin(10000,
              [&] { available = wek::testPortAvailable(listener.address().port(), kLoopback, true, false); });
    EXPECT_TRUE(available);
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

// The TLS set-up step of the secure probe: the installed maker builds its context; a context the
// library refuses ends the probe with the two error lines and the exception, any other failure
// with the unexpected-error line and "not available"; the plain probe never asks the maker.
TEST(WekPortProbe, TlsSetUpFailuresAreReportedAsSpecified) {
    struct Case {
        const char* name;
        wek::PortProbeContextMaker maker;
        bool throws;
        std::vector<std::string> lines;
    };
    static std::atomic<int> calls{0};
    const Case cases[] = {
        {"refused context",
         [](const Poco::Net::Context::Params&) -> Poco::Net::Context::Ptr {
             ++calls;
             throw Poco::Net::SSLContextException("Cannot load private key file");
         },
         true,
         {"SSL context exception: Cannot load private key file",
          "Verify openSSL.server.privateKeyFile and openSSL.server.certificateFile are correct and try again"}},
        {"other failure",
         [](const Poco::Net::Context::Params&) -> Poco::Net::Context::Ptr {
             ++calls;
             errno = ENOENT;
             throw std::runtime_error("broken");
         },
         false,
         {"Unexpected error while testing server port: 'No such file or directory'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wektest::ScopedCaptureLogger capture("information");
        wek::setPortProbeContextMaker(c.maker);
        calls = 0;
        const std::uint16_t port = closedPort();
        bool threw = false;
        bool available = true;
        try {
            available = wek::testPortAvailable(port, kLoopback, true, false);
        } catch (const Poco::Net::SSLContextException&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws);
        if (!c.throws) {
            EXPECT_FALSE(available);
        }
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(capture.channel().texts(), c.lines);
        // The plain probe makes no context.
        EXPECT_TRUE(wek::testPortAvailable(port, kLoopback, false, false));
        EXPECT_EQ(calls, 1);
    }
    wek::setPortProbeContextMaker(nullptr);
}

// The probe's own context, made once the set-up installed its maker, verifies nothing: a listener
// with a self-signed certificate still counts as used.
TEST(WekPortProbe, InstalledMakerGetsTheProbesParameters) {
    static std::atomic<int> verification{-1};
    wek::setPortProbeContextMaker([](const Poco::Net::Context::Params& params) -> Poco::Net::Context::Ptr {
        verification = params.verificationMode;
        return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    });
    TlsListener listener;
    bool available = true;
    runWithin(10000, [&] { available = wek::testPortAvailable(listener.port(), kLoopback, true, false); });
    wek::setPortProbeContextMaker(nullptr);
    EXPECT_FALSE(available);
    EXPECT_EQ(verification, Poco::Net::Context::VERIFY_NONE);
}

TEST(CommonUtilsInvalidCertificateHandler, KeepsTheVerificationError) {
    wektest::ScopedCaptureLogger capture("trace");
    wek::CommonUtilsInvalidCertificateHandler handler;
    std::istringstream pem(wektest::testCertificatePem());
    const Poco::Net::X509Certificate certificate(pem);
    Poco::Net::VerificationErrorArgs args(nullptr, certificate, 0, 18, "self signed certificate");
    handler.onInvalidCertificate(nullptr, args);
    EXPECT_FALSE(args.getIgnoreError());
    EXPECT_TRUE(capture.channel().lines().empty());
}

}  // namespace
