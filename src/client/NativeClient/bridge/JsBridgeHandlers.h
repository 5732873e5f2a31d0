// JsBridgeHandlers.h
//
// The request handling of the js-bridge endpoint (SimpleWebSocketServer): the admission of each
// request (method, loopback peer, path shape), the JSON error answer of a refused one, and the
// hand-over of an admitted WebSocket to the native client.
//
// Each handler runs on one of the HTTP server's worker threads; several run at a time. The only
// state they share is the native client's nonce, prefix and event queue (see NativeClient.h).

#ifndef WEK_JSBRIDGEHANDLERS_H
#define WEK_JSBRIDGEHANDLERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/SocketAddress.h"

namespace wek {

// What the admission reads besides method, peer and URI.
struct BridgeRequestHeaders {
    std::vector<std::string> hosts;    // the value of every Host header, in order
    std::vector<std::string> origins;  // the value of every Origin header, in order
    std::uint16_t bridgePort = 0;      // the port the request came to
    std::string serverOrigin;          // the session server's origin; empty when none is known
};

class RequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    // A WebSocketRequestHandler for an admitted request, else a SimpleErrorHandler with the
    // status admissionStatus gives.
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

    // The admission, in this order: a method other than GET, POST and HEAD gives 405; a peer
    // that is not a loopback address 403; anything but one Host header naming the endpoint
    // (isBridgeHost) 403; an Origin header that is not the session server's origin
    // (isSessionServerOrigin), or more than one, 403; a path without the "ws" segment where it
    // belongs (or that cannot be read) 400; 0 admits. A refusal logs the warning
    // "Blocking HTTP <method> request from: '<uri>', Status: <status>" (and, for Host or Origin,
    // the reason, never the header's text).
    static int admissionStatus(const std::string& method, const Poco::Net::SocketAddress& peer,
                               const std::string& uri, const BridgeRequestHeaders& headers);

    // The headers of a request as admissionStatus reads them, with the port it came to and the
    // session server's origin. Never throws but std::bad_alloc.
    static BridgeRequestHeaders requestHeaders(const Poco::Net::HTTPRequest& request,
                                               std::uint16_t bridgePort, const std::string& serverOrigin);
};

class SimpleErrorHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit SimpleErrorHandler(int status) : m_status(status) {}

    // Answers the status with its standard reason, content type application/json and the body
    // {"success": false, "error": "<reason>"}; the connection closes after it.
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override;

    // The body for a status.
    static std::string errorBody(int status);

private:
    int m_status;
};

class WebSocketRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    // The hand-over: reads the client id and nonce from the path, uses the nonce up (renewing it
    // and setting the server path prefix), upgrades the connection, wraps it and posts it to the
    // native client. A request whose path or nonce is refused gets no answer at all (its
    // connection is closed); nonce and prefix stay as they were. A handshake that fails after the nonce was
    // used is answered 400 where the request lacked the upgrade headers.
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override;
};

}  // namespace wek

#endif  // WEK_JSBRIDGEHANDLERS_H
