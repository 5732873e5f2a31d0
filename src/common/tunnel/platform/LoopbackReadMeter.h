// LoopbackReadMeter.h
//
// Linux: how far the program at the other end of a loopback TCP connection has read, from the
// kernel's socket diagnostics. Both ends of a tunnel's local connection live on this machine, so
// the program's own socket can be seen: it is the one whose four-tuple is ours swapped, and its
// receive queue holds what our socket delivered and the program has not read yet. Of the bytes
// our socket took (counted by the caller), the program has read what is neither still in our
// socket (SIOCOUTQ: sent and not yet acknowledged, or not yet sent) nor in its receive queue:
//
//     LoopbackReadMeter meter(fd);
//     const long long read = meter.readSoFar(bytesOurSocketTook);   // -1: cannot be seen
//
// This shows a program reading while TCP keeps the window to our socket shut: Linux opens a shut
// receive window again only once a good share of the reader's buffer is free (receiver-side
// silly-window avoidance), which for a buffer grown to many MiB and a slow reader takes minutes,
// although the program reads steadily the whole time.
//
// The program's socket is found with one NETLINK_SOCK_DIAG request for exactly that socket (no
// dump of the table). Where the diagnostics are refused (a container or seccomp policy, a kernel
// without them), the meter reads the kernel's socket tables instead (TcpSocketTable.h): the same
// number, by reading the tables up to the socket's line. It cannot be seen when our socket is not
// a connected TCP socket on a loopback address, when the other end is gone or lives in another
// network namespace, when neither source can be read, or when the kernel does not answer in time
// (kAnswerWaitMs); then the meter does not ask again. Nothing is learnt of the other program but
// the length of its receive queue.
//
// Not thread-safe (one tunnel thread); the descriptor is not owned and must stay open while the
// meter is used. Blocks only for the kernel's answer to one netlink request on this machine (at
// most kAnswerWaitMs), or for reading its socket tables. Never throws (but std::bad_alloc); never
// logs.

#ifndef WEK_LOOPBACKREADMETER_H
#define WEK_LOOPBACKREADMETER_H

#include <cstdint>

namespace wek {

class LoopbackReadMeter {
public:
    // Where the program's receive queue is read.
    enum class Source {
        DIAGNOSTICS,  // the socket diagnostics, or the socket table where they are refused
        SOCKET_TABLE  // the socket table only
    };
    // The kernel's answer to one diagnostics request is awaited this long at most. A request it
    // does not answer in time ends the looking, as a socket that cannot be seen does: looking
    // again would cost the tunnel's thread this wait at every look (seen on a loaded machine to
    // leave a far end's frame half-way past its limit).
    static constexpr int kAnswerWaitMs = 100;

    // For the connected TCP socket `fd`. Nothing is asked of the kernel before readSoFar().
    explicit LoopbackReadMeter(int fd, Source source = Source::DIAGNOSTICS) : m_fd(fd), m_source(source) {}

    // The bytes, of the `taken` ones our socket accepted since the connection began, that the
    // program at the other end has read by now, never less than an earlier answer; -1 when its
    // socket cannot be seen now (for good once visible() is false).
    long long readSoFar(std::uint64_t taken);

    // Whether the program's socket may still be seen (true before the first look).
    bool visible() const { return !m_unseen; }

    // The length of the receive queue of the socket at the other end of `fd`'s loopback
    // connection, or -1 when it cannot be seen now (see above). Stateless.
    static long long peerReceiveQueue(int fd, Source source = Source::DIAGNOSTICS);
    // Bytes our socket `fd` holds that the other end has not acknowledged, or -1.
    static long long sendQueue(int fd);

private:
    int m_fd;
    Source m_source;
    bool m_unseen = false;
    long long m_highWater = 0;
};

}  // namespace wek

#endif  // WEK_LOOPBACKREADMETER_H
