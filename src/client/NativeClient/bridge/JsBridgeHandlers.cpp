// JsBridgeHandlers.cpp

#include "JsBridgeHandlers.h"

#include <memory>

#include "JsBridgePath.h"
#include "NativeClient.h"
#include "NativeClientWebSocketEvent.h"
#include "Poco/Exception.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerResponse.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/WebSocket.h"
#include "Poco/String.h"
#include "Poco/URI.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekWebSocket.h"

namespace wek {

namespace {

// Name in front of the endpoint's own lines.
const char* const kBridgeName = "JsBridge";
// Content type of the error answers.
const char* const kJsonContentType = "application/json";
// The header a browser puts on a page's WebSocket request.
const char* const kOriginHeader = "Origin";

// The decoded path of a request URI; throws Poco::SyntaxException for a malformed one.
std::string decodedPath(const std::string& uri) {
    return Poco::URI(uri).getPath();
}

// The refusal of a request inside the hand-over: no answer, one warning line. The connection is
// not kept for a next request: idle ones would hold the server's few worker threads.
void refuseSilently(Poco::Net::HTTPServerResponse& response) {
    const Poco::Net::WebSocketException refusal("", Poco::Net::WebSocket::WS_ERR_UNAUTHORIZED);
    WEK_LOG(WEK_LOG_WARNING, refusal.displayText());
    response.setKeepAlive(false);
}

}  // namespace

// --- Admission ---------------------------------------------------------------------------------

int RequestHandlerFactory::admissionStatus(const std::string& method, const Poco::Net::SocketAddress& peer,
                                           const std::string& uri, const BridgeRequestHeaders& headers) {
    int status = 0;
    if (!isEnabledHTTPMethod(method)) {
        status = Poco::Net::HTTPResponse::HTTP_METHOD_NOT_ALLOWED;
    } else if (!peer.host().isLoopback()) {
        status = Poco::Net::HTTPResponse::HTTP_FORBIDDEN;
    } else if (headers.hosts.size() != 1 || !isBridgeHost(headers.hosts[0], headers.bridgePort)) {
        // A page of another name resolving to the loopback address names itself here.
        WEK_LOG(WEK_LOG_WARNING, kBridgeName << ": Request does not name the js-bridge as its host");
        status = Poco::Net::HTTPResponse::HTTP_FORBIDDEN;
    } else if (headers.origins.size() > 1 ||
               (headers.origins.size() == 1 &&
                !isSessionServerOrigin(headers.origins[0], headers.serverOrigin))) {
        WEK_LOG(WEK_LOG_WARNING, kBridgeName << ": Request from a page of another origin");
        status = Poco::Net::HTTPResponse::HTTP_FORBIDDEN;
    } else {
        try {
            if (getServerPathPrefixDepth(decodedPath(uri)) < 0)
                status = Poco::Net::HTTPResponse::HTTP_BAD_REQUEST;
        } catch (const Poco::Exception&) {
            status = Poco::Net::HTTPResponse::HTTP_BAD_REQUEST;
        }
    }
    if (status != 0)
        WEK_LOG(WEK_LOG_WARNING, "Blocking HTTP " << method << " request from: '" << loggableBridgeURI(uri)
                                                  << "', Status: " << status);
    return status;
}

BridgeRequestHeaders RequestHandlerFactory::requestHeaders(const Poco::Net::HTTPRequest& request,
                                                           std::uint16_t bridgePort,
                                                           const std::string& serverOrigin) {
    BridgeRequestHeaders headers;
    for (auto it = request.find(Poco::Net::HTTPRequest::HOST);
         it != request.end() && Poco::icompare(it->first, Poco::Net::HTTPRequest::HOST) == 0; ++it)
        headers.hosts.push_back(it->second);
    for (auto it = request.find(kOriginHeader);
         it != request.end() && Poco::icompare(it->first, kOriginHeader) == 0; ++it)
        headers.origins.push_back(it->second);
    headers.bridgePort = bridgePort;
    headers.serverOrigin = serverOrigin;
    return headers;
}

Poco::Net::HTTPRequestHandler* RequestHandlerFactory::createRequestHandler(
    const Poco::Net::HTTPServerRequest& request) {
    const int status = admissionStatus(
        request.getMethod(), request.clientAddress(), request.getURI(),
        requestHeaders(request, request.serverAddress().port(), NativeClient::getServerOrigin()));
    if (status != 0) return new SimpleErrorHandler(status);
    return new WebSocketRequestHandler;
}

// --- Error answer ------------------------------------------------------------------------------

std::string SimpleErrorHandler::errorBody(int status) {
    const std::string reason =
        Poco::Net::HTTPResponse::getReasonForStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
    return "{\"success\": false, \"error\": \"" + reason + "\"}";
}

void SimpleErrorHandler::handleRequest(Poco::Net::HTTPServerRequest&,
                                       Poco::Net::HTTPServerResponse& response) {
    const std::string body = errorBody(m_status);
    response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(m_status));
    response.setContentType(kJsonContentType);
    response.setContentLength(static_cast<std::streamsize>(body.size()));
    response.setKeepAlive(false);
    std::ostream& out = response.send();
    out << body;
    out.flush();
}

// --- Hand-over ---------------------------------------------------------------------------------

void WebSocketRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                            Poco::Net::HTTPServerResponse& response) {
    // Lines show the request's URI in its log form (loggableBridgeURI): percent-encoded, so that a
    // decoded line break cannot forge a log line, and never with its nonce.
    std::string path;
    try {
        path = decodedPath(request.getURI());
    } catch (const Poco::Exception&) {
        WEK_LOG(WEK_LOG_ERROR, "Received invalid WS request, URI = " << loggableBridgeURI(request.getURI()));
        refuseSilently(response);
        return;
    }
    BridgeRequest bridge;
    const BridgePathResult parsed = parseBridgePath(path, bridge);
    if (parsed == BRIDGE_PATH_INVALID) {
        WEK_LOG(WEK_LOG_ERROR, "Received invalid WS request, URI = " << loggableBridgeURI(request.getURI()));
        refuseSilently(response);
        return;
    }
    if (parsed == BRIDGE_PATH_UNSAFE) {
        // The client id and prefix go into the server's request lines: only plain characters.
        WEK_LOG(WEK_LOG_ERROR,
                "Received invalid WS request (refused characters in client id or path prefix)");
        refuseSilently(response);
        return;
    }
    if (!NativeClient::useCurrentNonce(bridge.nonce, bridge.setsPrefix, bridge.prefix)) {
        WEK_LOG(WEK_LOG_ERROR, "Received invalid WS request (nonce outdated), URI = "
                                   << loggableBridgeURI(request.getURI()));
        refuseSilently(response);
        return;
    }
    if (bridge.setsPrefix) WEK_LOG(WEK_LOG_DEBUG, "Received server pathPrefix: '" << bridge.prefix << "'");

    std::unique_ptr<Poco::Net::WebSocket> socket;
    try {
        socket.reset(new Poco::Net::WebSocket(request, response));
    } catch (const Poco::Net::WebSocketException& e) {
        WEK_LOG(WEK_LOG_WARNING, e.displayText());
        switch (e.code()) {
            case Poco::Net::WebSocket::WS_ERR_HANDSHAKE_UNSUPPORTED_VERSION:
                response.set("Sec-WebSocket-Version", Poco::Net::WebSocket::WEBSOCKET_VERSION);
                // Answered like the requests that lack an upgrade header.
                [[fallthrough]];
            case Poco::Net::WebSocket::WS_ERR_NO_HANDSHAKE:
            case Poco::Net::WebSocket::WS_ERR_HANDSHAKE_NO_VERSION:
            case Poco::Net::WebSocket::WS_ERR_HANDSHAKE_NO_KEY:
                response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
                response.setContentLength(0);
                response.send().flush();
                break;
            default:
                break;
        }
        return;
    }
    WEK_LOG(WEK_LOG_DEBUG,
            "Got URI " << loggableBridgeURI(request.getURI()) << ", client id " << bridge.clientId);
    socket->setNoDelay(true);
    // The wrapper owns the socket from here (and deletes it when it cannot read the peer).
    WekWebSocket* wrapper = new WekWebSocket(socket.release(), false, false, "");
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET | WEK_COMP_SMGNT,
                 "WebSocketRequestHandler: Connected WebSocket to " << wrapper->getPeerAddress());
    // The native client owns the socket now; the worker thread is free again, since the upgrade
    // took the connection out of the HTTP server.
    if (!NativeClient::getInstance()->addEvent(new NativeClientWebSocketEvent(wrapper, bridge.clientId))) {
        WEK_LOG(WEK_LOG_ERROR, kBridgeName << ": Native client busy, dropping the js-bridge connection");
        try {
            wrapper->close(false);
        } catch (...) {
        }
        delete wrapper;
    }
}

}  // namespace wek
