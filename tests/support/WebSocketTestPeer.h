// WebSocketTestPeer.h
//
// Test helper: a real WebSocket server on 127.0.0.1 (Poco's HTTP server on an ephemeral port)
// whose server side of each connection the test drives by hand: send any frame (text, binary,
// PING, PONG, CLOSE, empty ones), read what the client wrote, end the stream without a CLOSE
// frame. It answers nothing by itself (Poco answers no PING either).
//
//     WebSocketTestPeer peer;
//     Poco::Net::WebSocket* client = peer.connect();      // the client side; caller owns it
//     peer.send("hello");                                 // from the server side
//     std::string payload; int flags;
//     peer.receive(payload, flags, 2000);                 // what the client sent
//
// Every handler thread waits until the peer is destroyed, so the server side of each connection
// stays usable for the whole test.

#ifndef VELMORA_TEST_WEBSOCKETTESTPEER_H
#define VELMORA_TEST_WEBSOCKETTESTPEER_H

#include <sys/socket.h>

#include <stdexcept>
#include <string>

#include "Poco/Buffer.h"
#include "Poco/Exception.h"
#include "Poco/Net/HTTPClientSession.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPServer.h"
#include "Poco/Net/HTTPServerParams.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/WebSocket.h"
#include "Poco/ThreadPool.h"
#include "Poco/Timespan.h"
#include "WebSocketServerSides.h"

namespace wektest {

class WebSocketTestPeer {
public:
    // Longest wait for the server side of a new connection.
    static constexpr int kAcceptWaitMs = 5000;

    WebSocketTestPeer()
        : m_pool(1, 8),
          m_server(m_sides.factory(), m_pool,
                   Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0)),
                   new Poco::Net::HTTPServerParams) {
        m_server.start();
    }

    ~WebSocketTestPeer() {
        m_sides.release();
        m_server.stopAll(true);
        m_pool.joinAll();
    }

    int port() const { return m_server.port(); }

    // Opens a WebSocket to the peer (Nagle off) and waits for its server side, which becomes
    // server(). The caller owns the returned client socket.
    Poco::Net::WebSocket* connect(const std::string& path = "/ws") {
        Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port()));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path,
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        Poco::Net::HTTPResponse response;
        const std::size_t before = m_sides.count();
        auto* client = new Poco::Net::WebSocket(session, request, response);
        client->setNoDelay(true);
        if (!m_sides.waitForMore(before, kAcceptWaitMs)) {
            delete client;
            throw std::runtime_error("WebSocketTestPeer: no server side");
        }
        return client;
    }

    // The server side of a connection: by its number in order of connection, or the newest (-1).
    Poco::Net::WebSocket& server(int index = -1) {
        Poco::Net::WebSocket* socket = m_sides.at(index);
        if (!socket) throw std::runtime_error("WebSocketTestPeer: no such connection");
        return *socket;
    }

    // The connection under a server side, for raw frame bytes (see WebSocketServerSides).
    Poco::Net::StreamSocket connection(int index = -1) { return m_sides.connectionAt(index); }

    // Sends one frame from the server side; flags is the first header byte.
    void send(const std::string& payload, int flags = Poco::Net::WebSocket::FRAME_TEXT, int index = -1) {
        server(index).sendFrame(payload.data(), static_cast<int>(payload.size()), flags);
    }

    // Writes bytes as they are on the server side's connection, bypassing the frame writer: for
    // frames the library would not write (masked, reserved bits, a frame cut in two).
    void sendRaw(const std::string& bytes, int index = -1) {
        const int fd = server(index).impl()->sockfd();
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("WebSocketTestPeer: raw send failed");
            sent += static_cast<std::size_t>(n);
        }
    }

    // Reads one frame on the server side, waiting at most timeoutMs. Returns the library's count
    // (0 with flags 0: the client ended the stream); throws Poco::TimeoutException.
    int receive(std::string& payload, int& flags, int timeoutMs, int index = -1) {
        Poco::Net::WebSocket& socket = server(index);
        socket.setReceiveTimeout(Poco::Timespan(static_cast<long>(timeoutMs) * 1000));
        Poco::Buffer<char> buffer(0);
        const int n = socket.receiveFrame(buffer, flags);
        payload.assign(buffer.begin(), buffer.size());
        return n;
    }

    // Reads the next frame of the connection, waiting at most timeoutMs: 1 with its payload, 0 when
    // none came in time, -1 when the client ended the stream, sent CLOSE or the connection failed.
    int receiveUntilEnd(std::string& payload, int timeoutMs, int index = -1) {
        int flags = 0;
        int n = 0;
        try {
            n = receive(payload, flags, timeoutMs, index);
        } catch (const Poco::TimeoutException&) {
            return 0;
        } catch (const Poco::Exception&) {
            return -1;
        }
        if (n <= 0 && flags == 0) return -1;
        if ((flags & Poco::Net::WebSocket::FRAME_OP_BITMASK) == Poco::Net::WebSocket::FRAME_OP_CLOSE)
            return -1;
        return 1;
    }

    // Ends the stream towards the client without a CLOSE frame.
    void endStream(int index = -1) { server(index).shutdownSend(); }

private:
    WebSocketServerSides m_sides;
    Poco::ThreadPool m_pool;
    Poco::Net::HTTPServer m_server;
};

}  // namespace wektest

#endif  // VELMORA_TEST_WEBSOCKETTESTPEER_H
