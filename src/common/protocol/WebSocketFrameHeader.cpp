// WebSocketFrameHeader.cpp

#include "WebSocketFrameHeader.h"

namespace wek {

namespace {

// Length codes of the second byte: below this the length itself; then a 16-bit, then a 64-bit
// length follows.
constexpr unsigned kLength16 = 126;
constexpr unsigned kLength64 = 127;
constexpr unsigned kMaskBit = 0x80;
constexpr unsigned kLengthBits = 0x7F;
constexpr std::uint64_t kLargest16 = 0xFFFF;
constexpr std::uint64_t kTopBit64 = 1ull << 63;

}  // namespace

int writeWebSocketFrameHeader(char* out, int flags, std::uint64_t length, const unsigned char* maskKey) {
    int size = 0;
    out[size++] = static_cast<char>(flags & 0xFF);
    const unsigned maskBit = maskKey != nullptr ? kMaskBit : 0;
    // Lengths up to 125 fit in the second byte; 300 (0x012C) is written as 126, 0x01, 0x2C, giving
    // a header of 4 bytes, or 8 with a mask.
    if (length < kLength16) {
        out[size++] = static_cast<char>(maskBit | static_cast<unsigned>(length));
    } else if (length <= kLargest16) {
        out[size++] = static_cast<char>(maskBit | kLength16);
        out[size++] = static_cast<char>((length >> 8) & 0xFF);
        out[size++] = static_cast<char>(length & 0xFF);
    } else {
        out[size++] = static_cast<char>(maskBit | kLength64);
        for (int shift = 56; shift >= 0; shift -= 8)
            out[size++] = static_cast<char>((length >> shift) & 0xFF);
    }
    if (maskKey != nullptr)
        for (int i = 0; i < 4; ++i) out[size++] = static_cast<char>(maskKey[i]);
    return size;
}

int parseWebSocketFrameHeader(const char* data, std::size_t length, WebSocketFrameHeader& header) {
    // Plain char may be signed; the unsigned view keeps bytes from 0x80 up from sign-extending
    // when they are combined into the length.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (length < 2) return 0;
    const bool masked = (bytes[1] & kMaskBit) != 0;
    const unsigned code = bytes[1] & kLengthBits;
    const std::size_t extra = code == kLength16 ? 2 : code == kLength64 ? 8 : 0;
    const std::size_t size = 2 + extra + (masked ? 4 : 0);
    // The first two bytes fix the full size, so this one check covers the later reads. A second
    // byte of 0xFE means masked with code 126: 2 + 2 + 4 = 8 bytes are needed.
    if (length < size) return 0;
    std::uint64_t payload = code;
    if (extra > 0) {
        // Codes 126 and 127 are markers, not lengths, so the value restarts from zero.
        payload = 0;
        for (std::size_t i = 0; i < extra; ++i) payload = payload << 8 | bytes[2 + i];
    }
    // Tested before the first store, so a refused header leaves the caller's struct untouched.
    if (payload & kTopBit64) return -1;
    header.flags = bytes[0];
    header.masked = masked;
    header.length = payload;
    // The key follows any extended length; without one the bytes are zeroed, so a reused struct
    // keeps no old key.
    for (int i = 0; i < 4; ++i) header.mask[i] = masked ? bytes[2 + extra + static_cast<std::size_t>(i)] : 0;
    header.size = static_cast<int>(size);
    return header.size;
}

// The offset lets a payload be processed in pieces: a piece starting at byte 5 begins with
// maskKey[1]. XOR is its own inverse, so the same call masks and unmasks.
void applyWebSocketMask(char* data, std::size_t length, const unsigned char* maskKey, std::uint64_t offset) {
    for (std::size_t i = 0; i < length; ++i)
        data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) ^ maskKey[(offset + i) % 4]);
}

}  // namespace wek
