// TunnelFuzz.cpp
//
// What a tunnel's peer sends: the WebSocket frame header the tunnel reads in pieces, the packet
// header at the front of every binary message, and the WebSocket path that names a tunnel. The
// whole input is a frame's start, a packet and, as text, a path; its bytes also give the values
// of a path written by the writer. Properties:
// - a frame header is read only when all its bytes are there (2, plus 2 or 8 length bytes, plus
//   4 mask bytes), with the first byte as flags and the length big-endian; a 64-bit length with
//   its top bit is refused; a header written from the values read reads back to them;
// - a packet shorter than the header is refused and leaves the header as it was; a longer one
//   reads kind and id little-endian, whatever the kind, and writing them back gives its bytes;
// - a segment check passes exactly for at most the limit of letters, digits, "_" and "-";
// - a path is read or refused with false, or with Poco::SyntaxException only for a number
//   segment that is not a decimal integer; a path read has every value within its segment's
//   rule, and the path the writer makes of them reads back to the same values.

#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "Poco/Exception.h"
#include "TunnelPacket.h"
#include "WebSocketFrameHeader.h"
#include "TunnelWebSocketURI.h"

namespace {

bool segmentByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool passes(const std::string& text, std::size_t limit) {
    if (text.size() > limit) return false;
    for (char c : text)
        if (!segmentByte(c)) return false;
    return true;
}

void checkPacket(const std::uint8_t* data, std::size_t size) {
    wek::TunnelPacketHeader header;
    header.kind = 77;
    header.id = 78;
    const char* bytes = reinterpret_cast<const char*>(data);
    const bool parsed = wek::parseTunnelPacketHeader(bytes, size, header);
    if (size < static_cast<std::size_t>(wek::kTunnelHeaderSize)) {
        fuzz::check(!parsed && header.kind == 77 && header.id == 78, "a short packet is refused untouched");
        return;
    }
    fuzz::check(parsed, "a packet of a header or more is read");
    std::uint32_t kind = 0;
    std::uint32_t id = 0;
    for (int i = 3; i >= 0; --i) {
        kind = kind << 8 | data[i];
        id = id << 8 | data[4 + i];
    }
    fuzz::check(static_cast<std::uint32_t>(header.kind) == kind && header.id == id,
                "kind and id are little-endian");
    char written[wek::kTunnelHeaderSize];
    wek::writeTunnelPacketHeader(written, header.kind, header.id);
    fuzz::check(std::memcmp(written, data, sizeof written) == 0, "a header written back gives its bytes");
    const std::string name = wek::tunnelPacketKindName(header.kind);
    fuzz::check(name == (kind == 0   ? "data"
                         : kind == 1 ? "open"
                         : kind == 2 ? "close"
                                     : "unknown"),
                "every kind has its name");
}

void checkFrameHeader(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    wek::WebSocketFrameHeader header;
    const int used = wek::parseWebSocketFrameHeader(bytes, size, header);
    if (size < 2) {
        fuzz::check(used == 0, "two bytes are needed");
        return;
    }
    const unsigned code = data[1] & 0x7F;
    const std::size_t extra = code == 126 ? 2 : code == 127 ? 8 : 0;
    const std::size_t need = 2 + extra + ((data[1] & 0x80) ? 4 : 0);
    if (size < need) {
        fuzz::check(used == 0, "a header is read only when all its bytes are there");
        return;
    }
    std::uint64_t length = code;
    if (extra > 0) {
        length = 0;
        for (std::size_t i = 0; i < extra; ++i) length = length << 8 | data[2 + i];
    }
    if (length >> 63) {
        fuzz::check(used == -1, "a length with its top bit is refused");
        return;
    }
    fuzz::check(used == static_cast<int>(need) && header.size == used, "the header's size is its bytes");
    fuzz::check(
        header.flags == data[0] && header.masked == ((data[1] & 0x80) != 0) && header.length == length,
        "flags, mask bit and length as sent");
    char written[wek::kWebSocketMaxHeaderSize];
    const int size2 = wek::writeWebSocketFrameHeader(written, header.flags, header.length,
                                                     header.masked ? header.mask : nullptr);
    wek::WebSocketFrameHeader again;
    fuzz::check(wek::parseWebSocketFrameHeader(written, static_cast<std::size_t>(size2), again) == size2,
                "a written header is read whole");
    fuzz::check(again.flags == header.flags && again.length == header.length &&
                    again.masked == header.masked && std::memcmp(again.mask, header.mask, 4) == 0,
                "a written header reads back to its values");
}

struct TunnelPath {
    std::string clientID = "unset";
    int tunnelType = -7;
    std::string tunnelId = "unset";
    int serverPort = -7;
    int clientPort = -7;

    bool operator==(const TunnelPath& o) const {
        return clientID == o.clientID && tunnelType == o.tunnelType && tunnelId == o.tunnelId &&
               serverPort == o.serverPort && clientPort == o.clientPort;
    }
};

// Reads a path; 1 read, 0 refused, -1 refused with the syntax exception.
int readPath(const std::string& uri, TunnelPath& out) {
    try {
        return wek::parseTunnelWebSocketURI(uri, out.clientID, out.tunnelType, out.tunnelId, out.serverPort,
                                            out.clientPort)
                   ? 1
                   : 0;
    } catch (const Poco::SyntaxException&) {
        return -1;
    }
}

// The writer's path of the values reads back to them, when each value fits its segment.
void checkRoundTrip(const TunnelPath& values) {
    const std::string type = std::to_string(values.tunnelType);
    const std::string server = std::to_string(values.serverPort);
    const std::string client = std::to_string(values.clientPort);
    if (values.clientID.empty() || values.tunnelId.empty() || !passes(values.clientID, 32) ||
        !passes(values.tunnelId, 8) || type.size() > 4 || server.size() > 6 || client.size() > 6)
        return;
    const std::string uri = wek::generateTunnelWebSocketURI(
        values.clientID, values.tunnelType, values.tunnelId, values.serverPort, values.clientPort);
    TunnelPath again;
    fuzz::check(readPath(uri, again) == 1, "a written path is read");
    fuzz::check(again == values, "a written path reads back to its values");
}

void checkPath(const std::string& uri) {
    TunnelPath read;
    const int result = readPath(uri, read);
    if (result != 1) return;
    fuzz::check(passes(read.clientID, 32) && passes(read.tunnelId, 8), "read texts keep their segment rules");
    fuzz::check(read.tunnelType >= -999 && read.tunnelType <= 9999, "the type fits four characters");
    fuzz::check(read.serverPort >= -99999 && read.serverPort <= 999999 && read.clientPort >= -99999 &&
                    read.clientPort <= 999999,
                "the ports fit six characters");
    if (!read.clientID.empty() && !read.tunnelId.empty()) checkRoundTrip(read);
}

// Values made of the input: two texts cut from it, three numbers from its first bytes.
void checkWrittenValues(const std::uint8_t* data, std::size_t size) {
    if (size < 12) return;
    TunnelPath values;
    std::int32_t numbers[3];
    std::memcpy(numbers, data, sizeof numbers);
    values.tunnelType = numbers[0] % 10000;
    values.serverPort = numbers[1] % 1000000;
    values.clientPort = numbers[2] % 1000000;
    const std::string rest(reinterpret_cast<const char*>(data) + 12, size - 12);
    const std::string::size_type cut = rest.find('/');
    values.clientID = rest.substr(0, cut);
    values.tunnelId = cut == std::string::npos ? "t" : rest.substr(cut + 1);
    checkRoundTrip(values);
}

void checkSegment(const std::string& text) {
    for (int limit : {-1, 0, 3, 8, 32})
        fuzz::check(wek::checkUserURLInput(text, limit) ==
                        (limit >= 0 && passes(text, static_cast<std::size_t>(limit))),
                    "a segment passes exactly within its limit and its characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogger();
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkFrameHeader(data, size);
    checkPacket(data, size);
    checkSegment(text);
    checkPath(text);
    checkWrittenValues(data, size);
    return 0;
}
