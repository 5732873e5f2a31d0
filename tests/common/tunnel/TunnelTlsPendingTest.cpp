// A TLS peer that puts two tunnel packets into one TLS record: the second is decrypted together
// with the first and never makes the socket readable again, so the tunnel must take it without
// waiting for the next byte on the socket.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CapturingChannel.h"
#include "Poco/Base64Encoder.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Net/SecureServerSocket.h"
#include "Poco/Net/SecureStreamSocket.h"
#include "Poco/SHA1Engine.h"
#include "ThreadTestSupport.h"
#include "TlsWebSocketTestPeer.h"
#include "TunnelTestSupport.h"
#include "WekTunnelServerInterface.h"
#include "WekWebSocket.h"

using namespace wek;

namespace {

// The far end written by hand: TLS listener, WebSocket handshake, unmasked binary frames sent as
// the test composes them.
class RawTlsWebSocketPeer {
public:
    RawTlsWebSocketPeer()
        : m_context(serverContext()), m_listener(Poco::Net::SocketAddress("127.0.0.1", 0), 4, m_context) {}

    int port() const { return m_listener.address().port(); }

    // Accepts one connection and answers its upgrade request (run beside the client's connect).
    void acceptUpgrade() {
        m_connection = m_listener.acceptConnection();
        m_connection.setReceiveTimeout(wektest::spanMs(wektest::kAnswerMs));
        std::string request;
        char c;
        while (request.find("\r\n\r\n") == std::string::npos && m_connection.receiveBytes(&c, 1) == 1)
            request += c;
        const std::string keyField = "Sec-WebSocket-Key: ";
        const std::string::size_type start = request.find(keyField) + keyField.size();
        const std::string key = request.substr(start, request.find("\r\n", start) - start);
        Poco::SHA1Engine sha1;
        sha1.update(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
        const Poco::DigestEngine::Digest& digest = sha1.digest();
        std::ostringstream accept;
        Poco::Base64Encoder encoder(accept);
        encoder.write(reinterpret_cast<const char*>(digest.data()),
                      static_cast<std::streamsize>(digest.size()));
        encoder.close();
        wektest::sendAll(m_connection,
                         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                         "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                             accept.str() + "\r\n\r\n");
    }

    // One unmasked binary frame (payloads under 64 KiB).
    static std::string frame(const std::string& payload) {
        std::string f(1, '\x82');
        if (payload.size() < 126) {
            f += static_cast<char>(payload.size());
        } else {
            f += '\x7E';
            f += static_cast<char>((payload.size() >> 8) & 0xFF);
            f += static_cast<char>(payload.size() & 0xFF);
        }
        return f + payload;
    }

    // Sends the bytes in one write: one TLS record.
    void sendTogether(const std::string& bytes) { wektest::sendAll(m_connection, bytes); }

private:
    static Poco::Net::Context::Ptr serverContext() {
        Poco::Net::initializeSSL();
        return wektest::testServerContext();
    }

    Poco::Net::Context::Ptr m_context;
    Poco::Net::SecureServerSocket m_listener;
    Poco::Net::SecureStreamSocket m_connection;
};

TEST(TunnelTlsPending, PacketDecryptedWithThePreviousOneIsHandledAtOnce) {
    wektest::ScopedCaptureLogger capture("debug");
    std::mutex mutex;
    std::string received;
    wektest::LocalServer service([&](Poco::Net::StreamSocket& socket) {
        const std::string data = wektest::receiveExactly(socket, 4);
        std::lock_guard<std::mutex> lock(mutex);
        received = data;
    });
    RawTlsWebSocketPeer peer;
    std::thread acceptor([&] { peer.acceptUpgrade(); });
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_NONE;
    Poco::Net::HTTPSClientSession session("127.0.0.1", static_cast<Poco::UInt16>(peer.port()),
                                          new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
    Poco::Net::HTTPResponse response;
    auto* client = new Poco::Net::WebSocket(session, request, response);
    acceptor.join();
    std::unique_ptr<WekTunnelServerInterface> tunnel(new WekTunnelServerInterface(
        "client", "t1", service.port(), new WekWebSocket(client, false, false, "tunnel")));

    peer.sendTogether(RawTlsWebSocketPeer::frame(wektest::RawPeer::header(TUNNEL_OPEN, 1)) +
                      RawTlsWebSocketPeer::frame(wektest::RawPeer::header(TUNNEL_DATA, 1) + "ping"));
    EXPECT_TRUE(wektest::eventually(wektest::kAnswerMs, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return received == "ping";
    }));
    tunnel.reset();
}

}  // namespace
