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

int TcpReceiveWindow::segmentBytes() const {
    tcp_info info{};
    if (!tcpInfo(m_fd, info)) return kDefaultSegment;
    // The largest the peer may send (what we advertised), or larger ones seen: a peer that sent
    // small segments so far (TLS records) may send full ones later.
    const unsigned segment = std::max(info.tcpi_rcv_mss, info.tcpi_advmss);
    return segment > 0 ? static_cast<int>(segment) : kDefaultSegment;
}

long long TcpReceiveWindow::bytesArrived() const {
    tcp_info info{};
    if (!tcpInfo(m_fd, info)) return -1;
    return static_cast<long long>(info.tcpi_bytes_received);
}

}  // namespace wek
