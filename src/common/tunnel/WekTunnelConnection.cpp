// WekTunnelConnection.cpp

#include "WekTunnelConnection.h"

#include "WekLogger.h"

namespace wek {

WekTunnelConnection::WekTunnelConnection(const Poco::Net::StreamSocket& socket, std::uint32_t id,
                                         const std::string& name)
    : m_socket(socket), m_id(id), m_name(name), m_readMeter(socket.impl()->sockfd()) {}

WekTunnelConnection::~WekTunnelConnection() {
    try {
        WEK_LOG(WEK_LOG_DEBUG, m_name << "-con-" << m_id << ": Packet/Bytes received " << m_packetsReceived
                                      << "/" << m_bytesReceived);
        WEK_LOG(WEK_LOG_DEBUG,
                m_name << "-con-" << m_id << ": Packet/Bytes sent " << m_packetsSent << "/" << m_bytesSent);
        // Bytes still waiting are dropped now (the tunnel ended, or the connection was removed).
        dropWaiting();
        if (m_cut) {
            WEK_LOG(WEK_LOG_DEBUG, m_name << "-con-" << m_id << ": Reset, " << m_bytesDropped
                                          << " bytes from the peer dropped");
            // A reset, not the end of the stream: the local program must not take what it got for
            // the whole stream. Also discards what the kernel still holds for it.
            try {
                m_socket.setLinger(true, 0);
            } catch (...) {
                // A socket that failed already ends with its error anyway.
            }
        }
        m_socket.close();
    } catch (...) {
        // Nothing may leave a destructor; the socket handle releases the descriptor anyway.
    }
}

std::uint64_t WekTunnelConnection::cut() {
    m_cut = true;
    return dropWaiting();
}

std::uint64_t WekTunnelConnection::dropWaiting() {
    const std::uint64_t dropped = m_toLocal.size();
    m_toLocal.clear();
    m_bytesDropped += dropped;
    if (dropped > 0) m_cut = true;
    return dropped;
}

}  // namespace wek
