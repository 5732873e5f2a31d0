// TunnelPacket.cpp

#include "TunnelPacket.h"

namespace wek {

namespace {

void putLittleEndian32(char* out, std::uint32_t value) {
    // Shifting the value, not copying its memory, gives the same bytes on any host byte order.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t getLittleEndian32(const char* in) {
    std::uint32_t value = 0;
    // Each byte goes through unsigned char first: where char is signed, 0xFF would otherwise widen
    // to 0xFFFFFFFF and overwrite the higher bytes.
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return value;
}

}  // namespace

void writeTunnelPacketHeader(char* out, std::int32_t kind, std::uint32_t id) {
    // A negative kind keeps its bit pattern: -1 is written as FF FF FF FF.
    putLittleEndian32(out, static_cast<std::uint32_t>(kind));
    putLittleEndian32(out + 4, id);
}

bool parseTunnelPacketHeader(const char* data, std::size_t length, TunnelPacketHeader& header) {
    // Checked before either field is read, so a refused packet leaves header untouched.
    if (data == nullptr || length < static_cast<std::size_t>(kTunnelHeaderSize)) return false;
    header.kind = static_cast<std::int32_t>(getLittleEndian32(data));
    header.id = getLittleEndian32(data + 4);
    return true;
}

const char* tunnelPacketKindName(std::int32_t kind) {
    switch (kind) {
        case TUNNEL_DATA:
            return "data";
        case TUNNEL_OPEN:
            return "open";
        case TUNNEL_CLOSE:
            return "close";
        default:
            return "unknown";
    }
}

}  // namespace wek
