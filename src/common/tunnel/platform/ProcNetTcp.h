// ProcNetTcp.h
//
// Linux: the receive queue of one TCP socket, found in the kernel's socket tables
// /proc/net/tcp and /proc/net/tcp6 (the network namespace of this process) by its four-tuple.
// The fallback of LoopbackReadMeter where the socket diagnostics (netlink) are refused, as a
// container or seccomp policy may do: the same number (rx_queue), at the price of reading the
// table up to the socket's line.
//
// Addresses are given as the kernel keeps them: IPv4 in the first word, each word in network
// byte order; ports in network byte order. Stateless; blocks only for reading the kernel's
// table. Never throws; never logs.

#ifndef WEK_PROCNETTCP_H
#define WEK_PROCNETTCP_H

#include <cstdint>

namespace wek {

class ProcNetTcp {
public:
    enum Status {
        FOUND,      // `queue` holds the socket's receive queue
        NOT_THERE,  // the table has no such socket
        REFUSED     // the table cannot be read
    };

    // Looks up the socket whose local end is (local, localPort) and remote end (remote,
    // remotePort), of `family` (AF_INET or AF_INET6), in `table` (by default the family's own).
    static Status receiveQueue(int family, const std::uint32_t local[4], std::uint16_t localPort,
                               const std::uint32_t remote[4], std::uint16_t remotePort, long long& queue,
                               const char* table = nullptr);
};

}  // namespace wek

#endif  // WEK_PROCNETTCP_H
