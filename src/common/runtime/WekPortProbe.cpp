// WekPortProbe.cpp

#include "WekPortProbe.h"

#include <memory>

#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPClientSession.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Net/SecureStreamSocket.h"
#include "Poco/Timespan.h"
#include "WekLogger.h"

namespace wek {

namespace {

// The probe's request target (no leading "/").
const char* const kProbeTarget = "test-if-port-is-available.html";
constexpr long kMicrosPerMs = 1000;

std::unique_ptr<Poco::Net::HTTPClientSession> makeSession(std::uint16_t port, const std::string& host,
                                                          bool secure) {
    if (!secure) return std::make_unique<Poco::Net::HTTPClientSession>(host, port);
    // A context of the probe's own, so that the handshake completes with any listener and no
    // process-wide TLS set-up is touched.
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_NONE;
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    return std::make_unique<Poco::Net::HTTPSClientSession>(host, port, context);
}

}  // namespace

bool testPortAvailable(std::uint16_t port, const std::string& host, bool secure, bool critical) {
    try {
        std::unique_ptr<Poco::Net::HTTPClientSession> session = makeSession(port, host, secure);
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
