// TunnelPacket.h
//
// The packet format of a port tunnel: every binary WebSocket message on a tunnel is one packet,
// an 8-byte header (kind, then connection id, both 32-bit little-endian) followed, in data
// packets, by bytes of that connection's TCP stream. The packet has no length of its own: its
// length is the WebSocket message length.
//
//     char packet[kTunnelHeaderSize];
//     writeTunnelPacketHeader(packet, TUNNEL_OPEN, 5);     // 01 00 00 00 05 00 00 00
//     TunnelPacketHeader header;
//     if (parseTunnelPacketHeader(packet, sizeof packet, header)) ...
//
// The parser reads untrusted bytes from the peer: it never reads beyond `length`, accepts any
// kind value (the receiver decides what an unknown kind means) and refuses only what is too
// short to hold a header. No function here throws or allocates.

#ifndef WEK_TUNNELPACKET_H
#define WEK_TUNNELPACKET_H

#include <cstddef>
#include <cstdint>

namespace wek {

// The kinds of tunnel packets (32-bit signed on the wire).
enum TunnelPacketKind : std::int32_t {
    TUNNEL_DATA = 0,  // bytes of the connection's stream
    TUNNEL_OPEN = 1,  // the sender has a new connection with this id (header only)
    TUNNEL_CLOSE = 2  // the connection with this id has ended on the sender's side (header only)
};

// Bytes of the header: kind and connection id.
constexpr int kTunnelHeaderSize = 8;
// Largest payload of a data packet; a sender reads at most this much per packet.
constexpr int kTunnelMaxPayload = 1048576;
// Largest packet either end sends or accepts.
constexpr int kTunnelMaxPacket = kTunnelHeaderSize + kTunnelMaxPayload;
// Capacity handed to the WebSocket wrapper's receive: it keeps at most capacity - 1 payload
// bytes (one byte for the NUL it writes behind the data), so the largest packet needs one more.
constexpr int kTunnelReceiveCapacity = kTunnelMaxPacket + 1;

struct TunnelPacketHeader {
    std::int32_t kind = 0;
    std::uint32_t id = 0;
};

// Writes kind and id little-endian into the first 8 bytes of `out`.
void writeTunnelPacketHeader(char* out, std::int32_t kind, std::uint32_t id);

// Reads the header of a received packet of `length` bytes. False when the packet is shorter than
// the header (nothing is stored then); true otherwise, whatever the kind. The payload is the
// bytes after the header (length - kTunnelHeaderSize of them).
bool parseTunnelPacketHeader(const char* data, std::size_t length, TunnelPacketHeader& header);

// Name of a kind for log lines: "data", "open", "close", or "unknown".
const char* tunnelPacketKindName(std::int32_t kind);

}  // namespace wek

#endif  // WEK_TUNNELPACKET_H
