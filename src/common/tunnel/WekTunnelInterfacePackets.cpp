// WekTunnelInterfacePackets.cpp
//
// WekTunnelInterface: the packets that come from the peer (open, data, close) and the local
// connections an open makes.

#include "WekTunnelInterface.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "Poco/Exception.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Timespan.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekScopedLock.h"

namespace wek {

namespace {

// Local ends are on this machine's loopback only.
const char* const kLoopbackHost = "127.0.0.1";

Poco::Timespan millis(int ms) {
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(ms) * 1000);
}

}  // namespace

// Every tunnel line: the thread name, then the text; debug level under the component VH.
#define TUNNEL_LOG(level, streamExpr) WEK_LOG_COMP(level, WEK_COMP_VH, m_name << streamExpr)

void WekTunnelInterface::handlePeerPacket(const char* packet, int length) {
    TunnelPacketHeader header;
    if (!parseTunnelPacketHeader(packet, static_cast<std::size_t>(length), header)) {
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Ignoring packet of " << length << " bytes, shorter than a header");
        return;
    }
    switch (header.kind) {
        case TUNNEL_CLOSE:
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Close tunnel cmd from " << peerHost() << ", id " << header.id);
            handlePeerClose(header.id);
            break;
        case TUNNEL_OPEN:
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Open tunnel request from " << peerHost() << ", id " << header.id);
            handlePeerOpen(header.id);
            break;
        case TUNNEL_DATA:
            handlePeerData(header.id, packet + kTunnelHeaderSize, length - kTunnelHeaderSize);
            break;
        default:
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Ignoring packet of kind " << header.kind << ", id " << header.id);
            break;
    }
}

void WekTunnelInterface::handlePeerClose(std::uint32_t id) {
    TUNNEL_LOG(WEK_LOG_DEBUG, ": Scheduling connection " << id << " to be removed");
    // The bytes of it that came before the close still go to its local socket: the record stays
    // until they are written (or the socket is given up).
    WekTunnelConnection* record = findActive(id);
    if (record != nullptr) record->m_closing = true;
}

void WekTunnelInterface::handlePeerOpen(std::uint32_t id) {
    if (m_kind == kKindClient) {
        // The local end here is a listener of our own, which would announce it back.
        TUNNEL_LOG(WEK_LOG_DEBUG,
                   ": Refusing open request " << id << ", connections of this tunnel start here");
        sendPeerUpdate(TUNNEL_CLOSE, static_cast<int>(id));
        return;
    }
    // An id the peer opens again is over on its side: no byte of the older connection may reach
    // the newer one. (One closed by the peer already only writes out what came before its close.)
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if ((*it)->m_id == id && !(*it)->m_closing) {
            TUNNEL_LOG(WEK_LOG_DEBUG,
                       ": Connection " << id << " opened again by peer, closing the older one");
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
    {
        WekScopedLock lock(&m_connectionMutex);
        m_connectionsToRemove.erase(
            std::remove(m_connectionsToRemove.begin(), m_connectionsToRemove.end(), id),
            m_connectionsToRemove.end());
    }
    // Connections closed in this pass are dropped at the start of the next: they hold no place,
    // unless bytes still wait for their socket.
    const std::size_t live = static_cast<std::size_t>(std::count_if(
        m_connections.begin(), m_connections.end(), [](const std::unique_ptr<WekTunnelConnection>& r) {
            return !r->m_closing || !r->m_toLocal.empty();
        }));
    if (live >= kMaxLocalConnections) {
        if (!m_refusingOpens)
            TUNNEL_LOG(WEK_LOG_WARNING,
                       ": " << live << " local connections open, refusing further open requests");
        m_refusingOpens = true;
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Refusing open request " << id << ", too many local connections");
        sendPeerUpdate(TUNNEL_CLOSE, static_cast<int>(id));
        return;
    }
    m_refusingOpens = false;
    const Poco::Net::SocketAddress address(kLoopbackHost, static_cast<Poco::UInt16>(m_localPort));
    if (!guardAllowsConnect(id)) {
        sendPeerUpdate(TUNNEL_CLOSE, static_cast<int>(id));
        return;
    }
    Poco::Net::StreamSocket socket;
    try {
        socket.connect(address, millis(kLocalConnectTimeoutMs));
        socket.setNoDelay(true);
    } catch (const Poco::Exception& e) {
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Can't connect locally to server (" << address.toString() << ")");
        try {
            socket.close();
        } catch (...) {
        }
        sendPeerUpdate(TUNNEL_CLOSE, static_cast<int>(id));
        return;
    }
    if (!guardAllowsUse(id, socket)) {
        try {
            socket.close();
        } catch (...) {
        }
        sendPeerUpdate(TUNNEL_CLOSE, static_cast<int>(id));
        return;
    }
    TUNNEL_LOG(WEK_LOG_DEBUG, ": Connected " << id << " to local socket " << address.toString());
    std::unique_ptr<WekTunnelConnection> record(new WekTunnelConnection(socket, id, m_name));
    m_connections.push_front(std::move(record));
}

bool WekTunnelInterface::guardAllowsConnect(std::uint32_t id) {
    return !m_localEndGuard || guardAnswer(id, [this] { return m_localEndGuard->mayConnect(m_localPort); });
}

bool WekTunnelInterface::guardAllowsUse(std::uint32_t id, const Poco::Net::StreamSocket& socket) {
    return !m_localEndGuard ||
           guardAnswer(id, [this, &socket] { return m_localEndGuard->mayUse(socket, m_localPort); });
}

bool WekTunnelInterface::guardAnswer(std::uint32_t id, const std::function<bool()>& ask) {
    bool allowed = false;
    try {
        allowed = ask();
    } catch (...) {
        allowed = false;
    }
    if (!allowed)
        TUNNEL_LOG(WEK_LOG_ERROR, ": Local end " << kLoopbackHost << ":" << m_localPort
                                                 << " refused, answering open request " << id
                                                 << " with close");
    return allowed;
}

void WekTunnelInterface::handlePeerData(std::uint32_t id, const char* payload, int length) {
    WekTunnelConnection* record = findActive(id);
    if (record == nullptr) return;
    record->m_packetsReceived += 1;
    record->m_bytesReceived += static_cast<std::uint64_t>(length);
    if (length == 0) return;
    // An answer (or any bytes) came: it no longer waits for the peer.
    record->m_awaitingPeer = false;
    if (!deliverLocal(*record, payload, length)) {
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Can't write to local connection " << id << ", closing it");
        giveUpLocal(*record);
    }
}

}  // namespace wek
