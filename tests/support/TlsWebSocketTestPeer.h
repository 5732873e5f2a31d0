// TlsWebSocketTestPeer.h
//
// Test helper: the TLS twin of WebSocketTestPeer. A WebSocket server on 127.0.0.1 behind TLS
// (a throw-away self-signed certificate), whose server side of each connection the test takes
// with server(); connect() opens the client side over HTTPS without checking the certificate
// (the test's own listener). Handler threads wait until the peer is destroyed.

#ifndef VELMORA_TEST_TLSWEBSOCKETTESTPEER_H
#define VELMORA_TEST_TLSWEBSOCKETTESTPEER_H

#include <stdexcept>
#include <string>

#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Net/HTTPServer.h"
#include "Poco/Net/HTTPServerParams.h"
#include "Poco/Net/SSLManager.h"
#include "Poco/Net/SecureServerSocket.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/WebSocket.h"
#include "Poco/ThreadPool.h"
#include "TestTlsContext.h"
#include "WebSocketServerSides.h"

namespace wektest {

class TlsWebSocketTestPeer {
public:
    static constexpr int kAcceptWaitMs = 5000;

    TlsWebSocketTestPeer()
        : m_serverContext(serverContext()),
          m_clientContext(clientContext()),
          m_pool(1, 8),
          m_server(
              m_sides.factory(), m_pool,
              Poco::Net::SecureServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0), 64, m_serverContext),
              new Poco::Net::HTTPServerParams) {
        m_server.start();
    }

    ~TlsWebSocketTestPeer() {
        m_sides.release();
        m_server.stopAll(true);
        m_pool.joinAll();
    }

    int port() const { return m_server.port(); }

    // Opens a WebSocket over TLS (Nagle off) and waits for its server side. Caller owns it.
    Poco::Net::WebSocket* connect(const std::string& path = "/ws") {
        Poco::Net::HTTPSClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port()),
                                              m_clientContext);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path,
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        Poco::Net::HTTPResponse response;
        const std::size_t before = m_sides.count();
        auto* client = new Poco::Net::WebSocket(session, request, response);
        client->setNoDelay(true);
        if (!m_sides.waitForMore(before, kAcceptWaitMs)) {
            delete client;
            throw std::runtime_error("TlsWebSocketTestPeer: no server side");
        }
        return client;
    }

    // The newest server side.
    Poco::Net::WebSocket& server() {
        Poco::Net::WebSocket* socket = m_sides.at(-1);
        if (!socket) throw std::runtime_error("TlsWebSocketTestPeer: no connection");
        return *socket;
    }

    // The TLS connection under the newest server side: a write there is one TLS write of raw
    // frame bytes (see WebSocketServerSides).
    Poco::Net::StreamSocket connection() { return m_sides.connectionAt(-1); }

private:
    static Poco::Net::Context::Ptr serverContext() {
        Poco::Net::initializeSSL();
        return testServerContext();
    }

    static Poco::Net::Context::Ptr clientContext() {
        Poco::Net::Context::Params params;
        params.verificationMode = Poco::Net::Context::VERIFY_NONE;
        return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    }

    WebSocketServerSides m_sides;
    Poco::Net::Context::Ptr m_serverContext;
    Poco::Net::Context::Ptr m_clientContext;
    Poco::ThreadPool m_pool;
    Poco::Net::HTTPServer m_server;
};

}  // namespace wektest

#endif  // VELMORA_TEST_TLSWEBSOCKETTESTPEER_H
