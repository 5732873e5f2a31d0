// TunnelIOWaker.cpp

#include "TunnelIOWaker.h"

#include <sys/socket.h>

#include "WekWebSocket.h"

namespace wek {

TunnelIOWaker::TunnelIOWaker(WekWebSocket* peer) : m_peer(peer) {}

bool TunnelIOWaker::enterPeer() {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    if (m_wakeRequested) return false;
    m_inPeer = true;
    return true;
}

bool TunnelIOWaker::enterLocal(int fd) {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    if (m_wakeRequested) return false;
    m_localFd = fd;
    return true;
}

void TunnelIOWaker::leave() {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_inPeer = false;
    m_localFd = -1;
}

void TunnelIOWaker::wake() {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_wakeRequested = true;
    if (m_inPeer && m_peer != nullptr) m_peer->wakeBlockedIO();
    // Only the receiving direction: a local program must never get the end of a stream the tunnel
    // cuts (the deletion resets its connection); local sends never wait.
    if (m_localFd >= 0) ::shutdown(m_localFd, SHUT_RD);
}

bool TunnelIOWaker::wakeRequested() const {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    return m_wakeRequested;
}

}  // namespace wek
