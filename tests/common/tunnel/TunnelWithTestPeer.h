// TunnelWithTestPeer.h
//
// Test fixture: one server tunnel "t1" on 127.0.0.1 whose peer is the test itself, over plain
// TCP or TLS. The test plays the server: it sends packets and control frames (PINGs) from the
// server side of the tunnel's WebSocket, reads what the tunnel sends, or reads nothing at all.
//
//     TunnelWithTestPeer t(tls, service.port());
//     t.sendPacket(wek::TUNNEL_OPEN, 1);
//     t.ping("keep-alive");
//     std::string payload; int flags = 0;
//     t.receive(payload, flags, kAnswerMs);       // the PONG
//
// One thread sends and one receives at a time over plain TCP; over TLS one thread does both.

#ifndef VELMORA_TEST_TUNNELWITHTESTPEER_H
#define VELMORA_TEST_TUNNELWITHTESTPEER_H

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>

#include "Poco/Buffer.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Net/WebSocket.h"
#include "TlsWebSocketTestPeer.h"
#include "ThreadTestSupport.h"
#include "TunnelTestSupport.h"
#include "WebSocketTestPeer.h"
#include "WekThread.h"
#include "WekTunnelServerInterface.h"
#include "WekWebSocket.h"

namespace wektest {

class TunnelWithTestPeer {
public:
    TunnelWithTestPeer(bool tls, int servicePort,
                       const wek::TunnelTimeLimits& limits = wek::TunnelTimeLimits()) {
        Poco::Net::WebSocket* client = nullptr;
        if (tls) {
            m_tlsPeer.reset(new TlsWebSocketTestPeer);
            client = m_tlsPeer->connect();
            m_server = &m_tlsPeer->server();
            m_connection = m_tlsPeer->connection();
        } else {
            m_plainPeer.reset(new WebSocketTestPeer);
            client = m_plainPeer->connect();
            m_server = &m_plainPeer->server();
            m_connection = m_plainPeer->connection();
        }
        m_tunnelFd = client->impl()->sockfd();
        m_tunnel.reset(new wek::WekTunnelServerInterface(
            "client", "t1", servicePort, new wek::WekWebSocket(client, false, false, "tunnel"), nullptr,
            limits));
    }

    ~TunnelWithTestPeer() {
        m_tunnel.reset();
        m_connection = Poco::Net::StreamSocket();
        m_plainPeer.reset();
        m_tlsPeer.reset();
    }

    wek::WekTunnelServerInterface& tunnel() { return *m_tunnel; }
    // The server side of the tunnel's WebSocket.
    Poco::Net::WebSocket& server() { return *m_server; }

    bool collapsed() const { return (m_tunnel->getState() & wek::THREAD_MASK_STOP_OR_DONE) != 0; }
    bool workReturned() const {
        return (m_tunnel->getState() & (wek::THREAD_WORK_DONE | wek::THREAD_JOINED)) != 0;
    }

    void sendPacket(std::int32_t kind, std::uint32_t id, const std::string& payload = std::string()) {
        const std::string packet = RawPeer::header(kind, id) + payload;
        m_server->sendFrame(packet.data(), static_cast<int>(packet.size()),
                            Poco::Net::WebSocket::FRAME_BINARY);
    }

    // Writes raw bytes (whole frames, several at once) on the connection under the server side,
    // over TLS in one TLS write: as a server that batches its frames does. Throws when the
    // tunnel takes nothing for the send time-out.
    void sendRaw(const std::string& bytes) {
        m_connection.setSendTimeout(spanMs(kAnswerMs * waitScale()));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const int n = m_connection.sendBytes(bytes.data() + done, static_cast<int>(bytes.size() - done));
            if (n <= 0) throw std::runtime_error("raw send failed");
            done += static_cast<std::size_t>(n);
        }
    }

    // Ends the sending direction of the tunnel's own connection (its reads go on): every later
    // write of the tunnel to the peer fails, as after a network fault.
    void cutTunnelSends() { ::shutdown(m_tunnelFd, SHUT_WR); }

    void ping(const std::string& payload) {
        m_server->sendFrame(payload.data(), static_cast<int>(payload.size()),
                            Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_PING);
    }

    // Sends PINGs back to back while `go` holds and the tunnel takes them (a send that waits as
    // long as the test's other waits ends it: on a loaded machine the tunnel's thread can be away
    // for a second, and a flood ended then leaves a tunnel with nothing waiting for the peer).
    // Reads nothing.
    void floodPings(const std::function<bool()>& go) {
        m_server->setSendTimeout(spanMs(kAnswerMs * waitScale()));
        const std::string payload(16, 'p');
        try {
            while (go()) ping(payload);
        } catch (const Poco::Exception&) {
            // The tunnel no longer reads.
        }
    }

    // The next frame from the tunnel, waiting at most timeoutMs: the library's count, the flags
    // (first header byte) and the payload. Throws Poco::TimeoutException.
    int receive(std::string& payload, int& flags, int timeoutMs) {
        m_server->setReceiveTimeout(spanMs(timeoutMs));
        Poco::Buffer<char> buffer(0);
        const int n = m_server->receiveFrame(buffer, flags);
        payload.assign(buffer.begin(), buffer.size());
        return n;
    }

    // Data of connection `id` until `length` bytes came; PONGs and other packets are skipped.
    std::string receiveData(std::uint32_t id, std::size_t length, int timeoutMs = kAnswerMs) {
        std::string data;
        while (data.size() < length) {
            std::string frame;
            int flags = 0;
            const int n = receive(frame, flags, timeoutMs);
            if (n <= 0 && flags == 0) throw std::runtime_error("the tunnel ended the stream");
            if ((flags & Poco::Net::WebSocket::FRAME_OP_BITMASK) != Poco::Net::WebSocket::FRAME_OP_BINARY)
                continue;
            wek::TunnelPacketHeader header;
            if (wek::parseTunnelPacketHeader(frame.data(), frame.size(), header) &&
                header.kind == wek::TUNNEL_DATA && header.id == id)
                data += frame.substr(wek::kTunnelHeaderSize);
        }
        return data;
    }

    // Every frame the tunnel has sent so far, without waiting for more: the payload of connection
    // `id`'s data packets is appended to `data`; returns the PONGs among them. Throws when the
    // tunnel ended the stream.
    long drainReady(std::uint32_t id, std::string& data) {
        long pongs = 0;
        while (m_server->available() > 0 || m_server->poll(spanMs(0), Poco::Net::Socket::SELECT_READ)) {
            std::string frame;
            int flags = 0;
            const int n = receive(frame, flags, kAnswerMs);
            if (n <= 0 && flags == 0) throw std::runtime_error("the tunnel ended the stream");
            const int opcode = flags & Poco::Net::WebSocket::FRAME_OP_BITMASK;
            if (opcode == Poco::Net::WebSocket::FRAME_OP_PONG) ++pongs;
            wek::TunnelPacketHeader header;
            if (opcode == Poco::Net::WebSocket::FRAME_OP_BINARY &&
                wek::parseTunnelPacketHeader(frame.data(), frame.size(), header) &&
                header.kind == wek::TUNNEL_DATA && header.id == id)
                data += frame.substr(wek::kTunnelHeaderSize);
        }
        return pongs;
    }

private:
    std::unique_ptr<WebSocketTestPeer> m_plainPeer;
    std::unique_ptr<TlsWebSocketTestPeer> m_tlsPeer;
    Poco::Net::WebSocket* m_server = nullptr;
    Poco::Net::StreamSocket m_connection;
    int m_tunnelFd = -1;
    std::unique_ptr<wek::WekTunnelServerInterface> m_tunnel;
};

}  // namespace wektest

#endif  // VELMORA_TEST_TUNNELWITHTESTPEER_H
