// TunnelPair.h
//
// Test fixture: a whole tunnel on 127.0.0.1, plain or over TLS. The far end (standing in for the
// server) is a client tunnel listening on a "remote port"; the near end is the server tunnel "t1"
// under test, which connects every connection the far end announces to a local service:
//
//     test client -> remote port -> far tunnel -> WebSocket -> server tunnel "t1" -> service
//
// Both ends take the same time limits (unless given, the tunnel's own, but for the limit of a frame
// stopped half-way, stretched as the tests' waits are: both ends run in this process, and a sending
// thread that gets no processor for that long on a loaded machine would look to the other end
// like a peer that stopped half-way). Destroying the pair deletes the near end first, then the far
// end.

#ifndef VELMORA_TEST_TUNNELPAIR_H
#define VELMORA_TEST_TUNNELPAIR_H

#include <memory>
#include <stdexcept>

#include "ThreadTestSupport.h"
#include "TlsWebSocketTestPeer.h"
#include "TunnelTestSupport.h"
#include "WebSocketTestPeer.h"
#include "WekTunnelClientInterface.h"
#include "WekTunnelServerInterface.h"
#include "WekWebSocket.h"

namespace wektest {

class TunnelPair {
public:
    // The tunnel's own limits, the half-frame limit stretched by waitScale().
    static wek::TunnelTimeLimits productLimits() {
        wek::TunnelTimeLimits limits;
        limits.peerStallMs *= waitScale();
        return limits;
    }

    TunnelPair(bool tls, int servicePort, const wek::TunnelTimeLimits& limits = productLimits()) {
        Poco::Net::WebSocket* nearSide = nullptr;
        Poco::Net::WebSocket* farSide = nullptr;
        if (tls) {
            m_tlsPeer.reset(new TlsWebSocketTestPeer);
            nearSide = m_tlsPeer->connect();
            farSide = new Poco::Net::WebSocket(m_tlsPeer->server());
        } else {
            m_plainPeer.reset(new WebSocketTestPeer);
            nearSide = m_plainPeer->connect();
            farSide = new Poco::Net::WebSocket(m_plainPeer->server());
        }
        m_near.reset(new wek::WekTunnelServerInterface(
            "client", "t1", servicePort, new wek::WekWebSocket(nearSide, false, false, "tunnel"), nullptr,
            limits));
        auto* farSocket = new wek::WekWebSocket(farSide, false, false, "far tunnel");
        // A free port may be taken by someone else before the listener binds it: try again.
        for (int attempt = 0; attempt < 5 && !m_far; ++attempt) {
            std::unique_ptr<wek::WekTunnelClientInterface> far;
            const int port = freePort();
            if (attempt == 4) {
                far.reset(new wek::WekTunnelClientInterface("server", "far", port, farSocket, limits));
            } else {
                // Probe the port first so a failure does not cost the far end's WebSocket.
                try {
                    Poco::Net::ServerSocket probe;
                    probe.bind(Poco::Net::SocketAddress(kLoopback, static_cast<Poco::UInt16>(port)), true,
                               false);
                    probe.close();
                } catch (...) {
                    continue;
                }
                far.reset(new wek::WekTunnelClientInterface("server", "far", port, farSocket, limits));
            }
            if (!far->isConnected()) throw std::runtime_error("TunnelPair: remote port not available");
            m_far = std::move(far);
        }
        if (!m_far) throw std::runtime_error("TunnelPair: no remote port");
    }

    ~TunnelPair() {
        m_near.reset();
        m_far.reset();
        m_plainPeer.reset();
        m_tlsPeer.reset();
    }

    int remotePort() const { return m_far->getLocalPort(); }
    wek::WekTunnelServerInterface& nearEnd() { return *m_near; }
    wek::WekTunnelClientInterface& farEnd() { return *m_far; }
    // Deletes the near end (its records log their counters), or the far end.
    void deleteNearEnd() { m_near.reset(); }
    void deleteFarEnd() { m_far.reset(); }

private:
    std::unique_ptr<WebSocketTestPeer> m_plainPeer;
    std::unique_ptr<TlsWebSocketTestPeer> m_tlsPeer;
    std::unique_ptr<wek::WekTunnelServerInterface> m_near;
    std::unique_ptr<wek::WekTunnelClientInterface> m_far;
};

}  // namespace wektest

#endif  // VELMORA_TEST_TUNNELPAIR_H
