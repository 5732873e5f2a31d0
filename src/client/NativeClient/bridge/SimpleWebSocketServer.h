// SimpleWebSocketServer.h
//
// The js-bridge endpoint: a small HTTP and WebSocket server on 127.0.0.1 through which the
// server's web page, running in the embedded web view, hands its server connection over to the
// native client. It listens on a port the system chooses, which the shell puts into the web
// view's user agent; it admits only loopback peers with the right method, path and single-use
// nonce (JsBridgeHandlers.h) and posts each admitted WebSocket to the native client. Each
// connection carries one request; connections that are idle or slow to send their request are
// bounded in number and time so that they never keep the page's own request waiting
// (JsBridgeGate.h).
//
//     SimpleWebSocketServer bridge;                  // the shell, on the UI thread
//     if (bridge.start()) userAgent += "bridgePort:" +
//     std::to_string(SimpleWebSocketServer::m_webBridgePort);
//     ...
//     NativeClient::stopNativeClient();
//     SimpleWebSocketServer::shutdown();             // at quit
//
// The state is process-wide (one endpoint per process); start and shutdown are called on one
// thread (the UI thread). Requests are handled on the endpoint's own worker threads.

#ifndef WEK_SIMPLEWEBSOCKETSERVER_H
#define WEK_SIMPLEWEBSOCKETSERVER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace wek {

class SimpleWebSocketServer {
public:
    // The port the endpoint listens on; 0 until it started (it keeps its value after shutdown).
    static std::uint16_t m_webBridgePort;

    // Holds no state of its own.
    SimpleWebSocketServer() = default;
    // Stops a running endpoint as shutdown does.
    ~SimpleWebSocketServer();

    // Binds 127.0.0.1 on a port the system chooses (no address reuse, backlog 64), records the
    // port and starts serving; an endpoint started before is stopped first. Logs
    // "JsBridge: Started js-bridge server on local port <port>" and returns true. When the socket
    // cannot be bound or listen, logs "JsBridge: Can't start js-bridge server: <reason>" and
    // returns false; the endpoint then does not run.
    static bool start();

    // Logs "JsBridge: Shutting down", stops accepting, ends the connections still open and closes
    // the listening socket: no request is served after it, and a new connection is refused.
    // Connections already handed over to the native client stay. Nothing to do when not running.
    // Always true.
    static bool shutdown();

    // Whether the endpoint is serving.
    static bool isRunning();

    // Connections now waiting for their request head; 0 when the endpoint does not run.
    static std::size_t waitingConnections();
    // Rounds the endpoint's accepting thread has made so far; 0 when the endpoint does not run.
    // For tests and diagnosis.
    static std::uint64_t waitingRounds();

    // "<address>:<port>" the endpoint listens on; empty when it does not run.
    static std::string listeningAddress();
};

}  // namespace wek

#endif  // WEK_SIMPLEWEBSOCKETSERVER_H
