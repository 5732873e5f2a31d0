// TcpReceiveWindow.cpp

#include "TcpReceiveWindow.h"

#include <netinet/in.h>
#include <linux/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace wek {

namespace {

bool tcpInfo(int fd, tcp_info& info) {
    socklen_t length = sizeof info;
    return fd >= 0 && ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
           length >= static_cast<socklen_t>(sizeof info);
}

}  // namespace

bool TcpReceiveWindow::limit(int bytes) {
    if (m_fd < 0) return false;
    bytes = std::max(bytes, leastClamp());
    if (m_limit == 0) {
        int saved = 0;
        socklen_t length = sizeof saved;
        if (::getsockopt(m_fd, IPPROTO_TCP, TCP_WINDOW_CLAMP, &saved, &length) != 0 || saved <= 0)
            return false;
        m_saved = saved;
    }
    if (::setsockopt(m_fd, IPPROTO_TCP, TCP_WINDOW_CLAMP, &bytes, sizeof bytes) != 0) {
        if (m_limit == 0) m_saved = 0;
        return false;
    }
    m_limit = bytes;
    return true;
}

void TcpReceiveWindow::release() {
    if (m_limit == 0) return;
    // The clamp it had; the kernel raises it further as its buffer grows.
    (void)::setsockopt(m_fd, IPPROTO_TCP, TCP_WINDOW_CLAMP, &m_saved, sizeof m_saved);
    m_limit = 0;
    m_saved = 0;
}

int TcpReceiveWindow::segmentBytes() const {
    tcp_info info{};
    if (!tcpInfo(m_fd, info)) return kDefaultSegment;
    // The largest the peer may send (what we advertised), or larger ones seen: a peer that sent
    // small segments so far (TLS records) may send full ones later.
    const unsigned segment = std::max(info.tcpi_rcv_mss, info.tcpi_advmss);
    return segment > 0 ? static_cast<int>(segment) : kDefaultSegment;
}

int TcpReceiveWindow::leastClamp() const {
    return std::max(kMinClampSegments * segmentBytes(), kMinClampBytes);
}

long long TcpReceiveWindow::bytesArrived() const {
    tcp_info info{};
    if (!tcpInfo(m_fd, info)) return -1;
    return static_cast<long long>(info.tcpi_bytes_received);
}

}  // namespace wek
