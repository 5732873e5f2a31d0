// WekTunnelConnection.cpp

#include "WekTunnelConnection.h"

#include "WekLogger.h"

namespace wek {

WekTunnelConnection::WekTunnelConnection(const Poco::Net::StreamSocket& socket, std::uint32_t id,
                                         const std::string& name)
    : m_socket(socket), m_id(id), m_name(name) {}

WekTunnelConnection::~WekTunnelConnection() {
    try {
        WEK_LOG(WEK_LOG_DEBUG, m_name << "-con-" << m_id << ": Packet/Bytes received " << m_packetsReceived
                                      << "/" << m_bytesReceived);
        WEK_LOG(WEK_LOG_DEBUG,
                m_name << "-con-" << m_id << ": Packet/Bytes sent " << m_packetsSent << "/" << m_bytesSent);
        m_socket.close();
    } catch (...) {
        // Nothing may leave a destructor; the socket handle releases the descriptor anyway.
    }
}

}  // namespace wek
