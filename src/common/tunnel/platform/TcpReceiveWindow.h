// TcpReceiveWindow.h
//
// Linux: the receive side of the TCP socket of a tunnel's peer, while the tunnel reads that peer
// only at its local programs' pace: limits the window the socket offers (TCP_WINDOW_CLAMP) and
// gives it back afterwards, and tells how many bytes have arrived in all and the size of the
// peer's segments (TCP_INFO). (macOS has no window clamp; there the window follows the receive
// buffer alone.)
//
// What the kernel does with a receiver that reads slowly (measured on Linux 6.18, loopback with
// its 64 KiB segments and with 1448-byte segments as on a real network):
//   - It frees a socket's receive memory only when a whole received buffer has been read
//     (loopback delivers 64 KiB buffers, and queued data may be merged into buffers of several
//     hundred KiB), and reopens a shut window only once free space reaches half of min(window
//     clamp, buffer), or else a sixteenth of the buffer (__tcp_select_window). With a buffer of
//     a few MiB that is minutes at a few KiB/s: the sender sees nothing move, however steadily
//     the receiver reads.
//   - A sender sends only into a window of at least one segment; below that it waits on its
//     probe timer, which backs off to 120 s. So the clamp is at least two segments
//     (kMinClampSegments): the window then reopens once about one buffer has been read. A
//     smaller clamp is worse than none, and the window grows back at once after the hold only
//     from a clamp of two segments or more (until data arrives it stays at the clamp).
//   - The clamp caps the window, not the queue: the socket still fills to its receive buffer.
//     A buffer lowered below what the socket holds makes the kernel prune and collapse its queue
//     and drop data, and an autotuned buffer grows to many MiB (32 MiB here) before it shuts the
//     window: the buffer is set once, before the connection is used, and never changed.
//   - The writer's kernel appends to its last unsent 64 KiB buffer, so its socket takes bytes
//     again only after about that much was acknowledged: at a pace of P bytes a second it sees
//     progress every 64 KiB / P at best (16 s at 4 KiB/s, 64 s at 1 KiB/s), whatever the
//     receiver does short of reading ahead of its program.
//   - TCP_WINDOW_CLAMP 0 is refused on a connected socket: giving the window back means setting
//     the clamp read before the first limit.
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
    // The least clamp, in the peer's segments and in bytes.
    static constexpr int kMinClampSegments = 2;
    static constexpr int kMinClampBytes = 16 * 1024;
    // The segment size assumed where the socket does not tell it.
    static constexpr int kDefaultSegment = 64 * 1024;

    // For the connected TCP socket `fd`; nothing is changed before limit().
    explicit TcpReceiveWindow(int fd) : m_fd(fd) {}

    // Offers the peer a window of at most max(`bytes`, leastClamp()) from now on. False when the
    // socket refuses; nothing is limited then.
    bool limit(int bytes);
    // Gives the socket back the clamp it had before the first limit(). Nothing when not limited.
    void release();

    bool isLimited() const { return m_limit > 0; }
    // The window the peer is limited to now (0: not limited).
    int limitBytes() const { return m_limit; }

    // The size of the peer's segments: the largest it may send, or larger ones seen
    // (kDefaultSegment when unknown). A clamp of two segments seen so far is not enough: a peer
    // that sent TLS records of 16 KiB sends 64 KiB segments on loopback later, and a clamp below
    // two of those leaves it waiting on its probe timer, also after the window is given back.
    int segmentBytes() const;
    // The least clamp worth setting: kMinClampSegments segments, kMinClampBytes at least.
    int leastClamp() const;
    // Bytes that arrived from the peer in all (read or not), or -1 when unknown.
    long long bytesArrived() const;

private:
    int m_fd;
    int m_saved = 0;
    int m_limit = 0;
};

}  // namespace wek

#endif  // WEK_TCPRECEIVEWINDOW_H
