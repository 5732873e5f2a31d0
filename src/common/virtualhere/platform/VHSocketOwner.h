// Stands in for the peer credentials of a loopback TCP connection (read here from the kernel's TCP
// tables, /proc/net/tcp and /proc/net/tcp6).
//
// VHSocketOwner.h
//
// Which user owns the other end of a TCP connection on 127.0.0.1: the kernel lists every TCP
// socket with its local and remote address and the user id of its owner (TcpSocketTable); the
// socket at the other end of our connection is the one whose local port is our peer's port and
// whose remote port is ours. A listener on IPv6 that is not IPv6-only takes IPv4 connections
// too, so both tables are read: such a listener and the sockets it accepts are in the IPv6 one.

#ifndef WEK_VHSOCKETOWNER_H
#define WEK_VHSOCKETOWNER_H

#include <cstdint>
#include <string>

namespace wek {

// How a search of the kernel's tables ended.
enum class VHSocketSearch {
    Found,       // `uid` holds the owner
    NotListed,   // the tables were read in full and list no such socket
    Unreadable,  // a table could not be read in full (missing, failing or too long)
};

// Finds in the text of one of the kernel's tables the socket with local address
// 127.0.0.1:`localPort` and remote 127.0.0.1:`remotePort` (in the IPv6 table: their IPv4-mapped
// form); its owner in `uid`. False when no line matches or the table is too long. Lines that do
// not parse are skipped. Never throws.
bool findLoopbackSocketOwner(const std::string& table, std::uint16_t localPort, std::uint16_t remotePort,
                             unsigned int& uid);

// Finds in the text of one of the kernel's tables the sockets listening on port `port` that may
// take a connection to 127.0.0.1: those on 127.0.0.1 or on every IPv4 address (0.0.0.0), in
// either form, and those on every IPv6 address (::). The table does not tell whether one on ::
// is IPv6-only, so it counts as taking them. When several are listed, `uid` is the owner of one
// that is not `self`'s if there is such. Unreadable only when the table is too long. Never throws.
VHSocketSearch findLoopbackListenerOwner(const std::string& table, std::uint16_t port, unsigned int self,
                                         unsigned int& uid);

// The same search in both of the kernel's tables (a kernel without IPv6 has no IPv6 table: it
// lists no such listener): another user's than `self`'s listener is named when either lists one.
// Never throws; reads two small system files.
VHSocketSearch loopbackListenerOwner(std::uint16_t port, unsigned int self, unsigned int& uid);

// The owner of the socket at the other end of our loopback connection from port `ourPort` to
// `peerPort`, read from the kernel's tables. False when no table that could be read lists such a
// socket. Never throws; reads at most two small system files.
bool loopbackPeerOwner(std::uint16_t ourPort, std::uint16_t peerPort, unsigned int& uid);

}  // namespace wek

#endif  // WEK_VHSOCKETOWNER_H
