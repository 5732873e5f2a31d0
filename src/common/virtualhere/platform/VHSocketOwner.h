// Stands in for the peer credentials of a loopback TCP connection (read here from the kernel's TCP table,
// /proc/net/tcp).
//
// VHSocketOwner.h
//
// Which user owns the other end of a TCP connection on 127.0.0.1: the kernel lists every IPv4
// TCP socket with its local and remote address and the user id of its owner; the socket at the
// other end of our connection is the one whose local port is our peer's port and whose remote
// port is ours.

#ifndef WEK_VHSOCKETOWNER_H
#define WEK_VHSOCKETOWNER_H

#include <cstdint>
#include <string>

namespace wek {

// Finds in the text of the kernel's table (one header line, then one line per socket:
// "sl local rem st queues timer retransmits uid ...", addresses as hexadecimal "ADDR:PORT") the
// socket with local address 127.0.0.1:`localPort` and remote 127.0.0.1:`remotePort`; its owner
// in `uid`. False when no line matches. Lines that do not parse are skipped. Never throws.
bool findLoopbackSocketOwner(const std::string& table, std::uint16_t localPort, std::uint16_t remotePort,
                             unsigned int& uid);

// Finds in the same table the socket listening on port `port` of 127.0.0.1 or of every IPv4
// address (0.0.0.0: it takes connections to 127.0.0.1 too); its owner in `uid`. False when no
// listener on that port is listed. Never throws.
bool findLoopbackListenerOwner(const std::string& table, std::uint16_t port, unsigned int& uid);

// The owner of the listener on 127.0.0.1 at `port`, read from the kernel's table. False when the
// table cannot be read or lists no such listener (one listening on IPv6 only is not in it).
// Never throws; reads one small system file.
bool loopbackListenerOwner(std::uint16_t port, unsigned int& uid);

// The owner of the socket at the other end of our loopback connection from port `ourPort` to
// `peerPort`, read from the kernel's table. False when the table cannot be read or lists no such
// socket. Never throws; reads one small system file.
bool loopbackPeerOwner(std::uint16_t ourPort, std::uint16_t peerPort, unsigned int& uid);

}  // namespace wek

#endif  // WEK_VHSOCKETOWNER_H
