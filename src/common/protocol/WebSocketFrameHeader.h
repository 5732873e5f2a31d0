// WebSocketFrameHeader.h
//
// The header of one WebSocket frame, written and read without a socket: for code that moves
// frames in pieces (a sender that keeps the unsent tail of a frame, a reader that takes whatever
// bytes have arrived). Layout: first byte FIN, three reserved bits and the opcode; second byte
// the mask bit and a 7-bit length, followed by a 16-bit or 64-bit length (network order) for
// 126 and 127; then the four mask bytes when the mask bit is set.
//
//     char header[kWebSocketMaxHeaderSize];
//     int n = writeWebSocketFrameHeader(header, 0x82, length, maskKey);   // binary, FIN
//     WebSocketFrameHeader h;
//     int used = parseWebSocketFrameHeader(bytes, count, h);   // 0: more bytes needed
//
// The parser reads a peer's bytes: it never reads past `length`, never allocates or throws, and
// refuses only a 64-bit length with its top bit set (the standard forbids it). What a header
// may say (opcode, mask, size) is for the caller to judge.

#ifndef WEK_WEBSOCKETFRAMEHEADER_H
#define WEK_WEBSOCKETFRAMEHEADER_H

#include <cstddef>
#include <cstdint>

namespace wek {

// Longest header: two bytes, a 64-bit length and the mask.
constexpr int kWebSocketMaxHeaderSize = 14;
// Bits of the first byte.
constexpr int kWebSocketFin = 0x80;
constexpr int kWebSocketReservedBits = 0x70;
constexpr int kWebSocketOpcodeBits = 0x0F;

struct WebSocketFrameHeader {
    int flags = 0;               // the first byte: FIN, reserved bits, opcode
    bool masked = false;         // the mask bit
    std::uint64_t length = 0;    // payload bytes
    unsigned char mask[4] = {};  // the mask key (when masked)
    int size = 0;                // bytes of the header itself
};

// Writes the header of a frame with first byte `flags` and `length` payload bytes, masked with
// `maskKey` (four bytes) when it is given; the shortest length form is used. Returns the header's
// size (2 to 14 bytes); `out` holds kWebSocketMaxHeaderSize bytes.
int writeWebSocketFrameHeader(char* out, int flags, std::uint64_t length, const unsigned char* maskKey);

// Reads a header from the first `length` bytes of `data`. Returns its size when it is complete
// (the fields are stored), 0 when more bytes are needed, -1 when the 64-bit length has its top
// bit set (nothing stored in either case).
int parseWebSocketFrameHeader(const char* data, std::size_t length, WebSocketFrameHeader& header);

// XORs `length` bytes with the mask key, the first of them being byte `offset` of the payload.
void applyWebSocketMask(char* data, std::size_t length, const unsigned char* maskKey, std::uint64_t offset);

}  // namespace wek

#endif  // WEK_WEBSOCKETFRAMEHEADER_H
