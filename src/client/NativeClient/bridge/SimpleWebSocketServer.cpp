// SimpleWebSocketServer.cpp

#include "SimpleWebSocketServer.h"

#include <memory>

#include "JsBridgeGate.h"
#include "JsBridgeHandlers.h"
#include "Poco/Exception.h"
#include "Poco/Mutex.h"
#include "Poco/Net/HTTPServerParams.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Timespan.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

namespace {

// Name in front of the endpoint's lines.
const char* const kName = "JsBridge";
// Loopback only, port chosen by the system.
const char* const kBindAddress = "127.0.0.1:0";
// Connections waiting to be accepted.
constexpr int kListenBacklog = 64;
// A request's body or a slow part of its head: the gate already waited for the head itself.
constexpr int kReceiveTimeoutSeconds = 3;

// The endpoint's state: guarded by s_mutex (start and shutdown come from one thread, tests from
// others).
Poco::FastMutex s_mutex;
std::unique_ptr<Poco::Net::ServerSocket> s_socket;
std::unique_ptr<JsBridgeGate> s_server;

// The endpoint's own parameters: one request per connection (no keep-alive, whatever the answer)
// and a short wait for what the request still has to send.
Poco::Net::HTTPServerParams::Ptr bridgeParams() {
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(false);
    params->setMaxKeepAliveRequests(1);
    params->setTimeout(Poco::Timespan(kReceiveTimeoutSeconds, 0));
    params->setMaxThreads(JsBridgeGate::kWorkers);
    params->setMaxQueued(static_cast<int>(JsBridgeGate::kMaxPending));
    return params;
}

// Stops the server and its connections and closes the socket; under s_mutex.
void stopLocked() {
    if (s_server) {
        // Connections still waiting for their request are closed too.
        s_server->stop();
        s_server.reset();
    }
    if (s_socket) {
        try {
            s_socket->close();
        } catch (const Poco::Exception&) {
        }
        s_socket.reset();
    }
}

}  // namespace

std::uint16_t SimpleWebSocketServer::m_webBridgePort = 0;

SimpleWebSocketServer::~SimpleWebSocketServer() {
    try {
        Poco::FastMutex::ScopedLock lock(s_mutex);
        stopLocked();
    } catch (...) {
    }
}

bool SimpleWebSocketServer::start() {
    WEK_LOG(WEK_LOG_DEBUG, "Starting js-bridge server");
    Poco::FastMutex::ScopedLock lock(s_mutex);
    stopLocked();
    std::unique_ptr<Poco::Net::ServerSocket> socket;
    try {
        socket.reset(new Poco::Net::ServerSocket);
        socket->bind(Poco::Net::SocketAddress(kBindAddress), false);
        socket->listen(kListenBacklog);
    } catch (const Poco::Exception& e) {
        WEK_LOG(WEK_LOG_ERROR, kName << ": Can't start js-bridge server: " << e.displayText());
        return false;
    }
    m_webBridgePort = socket->address().port();
    try {
        s_server.reset(new JsBridgeGate(*socket, new RequestHandlerFactory, bridgeParams()));
        s_server->start();
    } catch (const Poco::Exception& e) {
        s_server.reset();
        WEK_LOG(WEK_LOG_ERROR, kName << ": Can't start js-bridge server: " << e.displayText());
        return false;
    }
    s_socket = std::move(socket);
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET | WEK_COMP_SMGNT,
                 kName << ": Started js-bridge server on local port " << m_webBridgePort);
    return true;
}

bool SimpleWebSocketServer::shutdown() {
    WEK_LOG(WEK_LOG_DEBUG, kName << ": Shutting down");
    Poco::FastMutex::ScopedLock lock(s_mutex);
    stopLocked();
    return true;
}

bool SimpleWebSocketServer::isRunning() {
    Poco::FastMutex::ScopedLock lock(s_mutex);
    return s_server != nullptr;
}

std::size_t SimpleWebSocketServer::waitingConnections() {
    Poco::FastMutex::ScopedLock lock(s_mutex);
    return s_server ? s_server->pendingConnections() : 0;
}

std::uint64_t SimpleWebSocketServer::waitingRounds() {
    Poco::FastMutex::ScopedLock lock(s_mutex);
    return s_server ? s_server->rounds() : 0;
}

std::string SimpleWebSocketServer::listeningAddress() {
    Poco::FastMutex::ScopedLock lock(s_mutex);
    return s_socket ? s_socket->address().toString() : std::string();
}

}  // namespace wek
