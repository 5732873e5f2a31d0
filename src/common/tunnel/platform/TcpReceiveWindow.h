// TcpReceiveWindow.h
//
// Linux: the receive side of the TCP socket of a tunnel's peer, while the tunnel reads that peer
// only at its local programs' pace: how many bytes have arrived in all, and the size of the
// peer's segments (TCP_INFO).
//
// What the kernel does with a receiver that reads slowly (measured on Linux 6.18, loopback with
// its 64 KiB segments and with 1448-byte segments as on a real network):
//   - It frees a socket's receive memory only when a whole received buffer has been read
//     (loopback delivers 64 KiB buffers, and queued data is merged into buffers of 250 KiB and
//     more), and reopens a shut window only once a sixteenth of the buffer (and a segment) is
//     free (__tcp_select_window). With a buffer of a few MiB that is minutes at a few KiB/s: the
//     sender sees nothing move, however steadily the receiver reads.
//   - The writer's kernel appends to its last unsent 64 KiB buffer, so its socket takes bytes
//     again only after about that much was acknowledged: at a pace of P bytes a second it sees
//     progress every 64 KiB / P at best (64 s at 1 KiB/s), whatever the receiver does short of
//     reading ahead of its program. So the tunnel reads ahead in steps (WekTunnelInterface).
//   - TCP_WINDOW_CLAMP while holding makes the window reopen once half the clamp is free, but
//     only from a clamp of two segments (below that the sender waits on its probe timer, backing
//     off to 120 s), and it caps the window, not the queue. A window given back after a hold left
//     a far end that had been about to send waiting past its half-frame limit on a loaded machine
//     (2 to 3 of 4 - 6 loaded runs of a TLS tunnel whose hold ended after seconds): the window is
//     left alone.
//   - A receive buffer lowered below what the socket holds makes the kernel prune and collapse
//     its queue and drop data, and an autotuned one grows to many MiB (32 MiB here) before the
//     window shuts: the buffer is set once, before the connection is used, and never changed.
//   - SO_MEMINFO's drop count also counts the sender's zero-window probes (dropped as out of
//     window): real loss shows as TCPRcvQDrop, RcvPruned and TCPRcvCollapsed.
//
// Not thread-safe (one tunnel thread); the descriptor is not owned. Never throws; never logs.

#ifndef WEK_TCPRECEIVEWINDOW_H
#define WEK_TCPRECEIVEWINDOW_H

#include <cstdint>

namespace wek {

class TcpReceiveWindow {
public:
    // The segment size assumed where the socket does not tell it.
    static constexpr int kDefaultSegment = 64 * 1024;

    // For the connected TCP socket `fd`.
    explicit TcpReceiveWindow(int fd) : m_fd(fd) {}

    // The size of the peer's segments: the largest it may send, or larger ones seen
    // (kDefaultSegment when unknown).
    int segmentBytes() const;
    // Bytes that arrived from the peer in all (read or not), or -1 when unknown.
    long long bytesArrived() const;

private:
    int m_fd;
};

}  // namespace wek

#endif  // WEK_TCPRECEIVEWINDOW_H
