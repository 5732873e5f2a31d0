// WekPortProbe.cpp

#include "WekPortProbe.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "CommonUtilsInvalidCertificateHandler.h"
#include "Poco/Net/HTTPClientSession.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Net/SSLException.h"
#include "Poco/Net/SecureStreamSocket.h"
#include "Poco/SharedPtr.h"
#include "Poco/Timespan.h"
#include "WekLogger.h"

namespace wek {

namespace {

// The probe's request target (no leading "/").
const char* const kProbeTarget = "test-if-port-is-available.html";
constexpr long kMicrosPerMs = 1000;

// Until the TLS set-up installs its maker: the floor the client's settings give by default.
Poco::Net::Context::Ptr builtInContext(const Poco::Net::Context::Params& params) {
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    return context;
}

std::atomic<PortProbeContextMaker> s_contextMaker{nullptr};

// The TLS set-up step: the probe's own context, verifying nothing, so that the handshake
// completes with any listener that speaks an accepted protocol.
Poco::Net::Context::Ptr probeContext() {
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_NONE;
    const PortProbeContextMaker maker = s_contextMaker.load();
    return maker ? maker(params) : builtInContext(params);
}

}  // namespace

void setPortProbeContextMaker(PortProbeContextMaker maker) {
    s_contextMaker.store(maker);
}

bool testPortAvailable(std::uint16_t port, const std::string& host, bool secure, bool critical) {
    Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> handler;
    Poco::Net::Context::Ptr context;
    if (secure) {
        try {
            handler = new CommonUtilsInvalidCertificateHandler;
            context = probeContext();
        } catch (const Poco::Net::SSLContextException& e) {
            WekLogger::error(e.displayText());
            WekLogger::error(
                "Verify openSSL.server.privateKeyFile and openSSL.server.certificateFile are correct and try "
                "again");
            throw;
        } catch (...) {
            WekLogger::error(std::string("Unexpected error while testing server port: '") +
                             std::strerror(errno) + "'");
            return false;
        }
    }
    try {
        std::unique_ptr<Poco::Net::HTTPClientSession> session;
        if (secure)
            session = std::make_unique<Poco::Net::HTTPSClientSession>(host, port, context);
        else
            session = std::make_unique<Poco::Net::HTTPClientSession>(host, port);
        session->setTimeout(Poco::Timespan(0, kPortProbeTimeoutMs * kMicrosPerMs));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, kProbeTarget,
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        session->sendRequest(request);
        // A handshake that timed out ends the sending silently: ask whether it completed (true
        // at once when it did; a time-out or failure throws or gives another value).
        if (secure && Poco::Net::SecureStreamSocket(session->socket()).completeHandshake() != 1) return true;
    } catch (...) {
        // Nothing took the request: the port is free for us.
        return true;
    }
    WEK_LOG(critical ? WEK_LOG_CRITICAL : WEK_LOG_ERROR,
            "Port '" << port << "' already used by other application.");
    return false;
}

}  // namespace wek
