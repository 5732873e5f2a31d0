// TcpSocketTable.cpp

#include "TcpSocketTable.h"

#include <cstring>
#include <limits>

namespace wek {

namespace {

// The fields a socket line needs: slot, local, remote, state, queues, timer, retransmits, owner.
constexpr std::size_t kFieldsNeeded = 8;
constexpr std::size_t kLocalField = 1;
constexpr std::size_t kRemoteField = 2;
constexpr std::size_t kStateField = 3;
constexpr std::size_t kQueuesField = 4;
constexpr std::size_t kOwnerField = 7;

// Hexadecimal digits of one printed 32-bit word, of an IPv4 and of an IPv6 address, of a port
// and of a state.
constexpr std::size_t kWordDigits = 8;
constexpr std::size_t kIpv4Digits = kWordDigits;
constexpr std::size_t kIpv6Digits = 4 * kWordDigits;
constexpr std::size_t kPortDigits = 4;
constexpr std::size_t kStateDigits = 2;
// The longest user id: 4294967295.
constexpr std::size_t kMaxUidDigits = 10;

struct Field {
    const char* text = nullptr;
    std::size_t length = 0;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// `digits` hexadecimal digits (at most 8) into `value`.
bool parseHex(const char* text, std::size_t digits, std::uint32_t& value) {
    value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0) return false;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// "ADDR:PORT"; `width` is the number of address digits of the line's table.
bool parseEndpoint(const Field& field, std::size_t width, TcpSocketTable::Address& address,
                   std::uint16_t& port) {
    if (field.length != width + 1 + kPortDigits || field.text[width] != ':') return false;
    // Each printed word is the raw 32-bit value in memory: its bytes in memory are the address's
    // bytes in network order, whatever this machine's byte order.
    address = TcpSocketTable::Address{};
    const std::size_t words = width / kWordDigits;
    const std::size_t firstByte = address.size() - 4 * words;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t word = 0;
        if (!parseHex(field.text + w * kWordDigits, kWordDigits, word)) return false;
        std::memcpy(address.data() + firstByte + 4 * w, &word, sizeof word);
    }
    if (words == 1) address[10] = address[11] = 0xFF;
    std::uint32_t value = 0;
    if (!parseHex(field.text + width + 1, kPortDigits, value)) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// "TX:RX", each of kQueueDigits digits: the receive queue RX, or -1.
long long parseReceiveQueue(const Field& field) {
    constexpr std::size_t digits = TcpSocketTable::kQueueDigits;
    std::uint32_t sendQueue = 0;
    std::uint32_t receiveQueue = 0;
    if (field.length != 2 * digits + 1 || field.text[digits] != ':' ||
        !parseHex(field.text, digits, sendQueue) || !parseHex(field.text + digits + 1, digits, receiveQueue))
        return -1;
    return static_cast<long long>(receiveQueue);
}

bool parseUid(const Field& field, unsigned int& uid) {
    if (field.length == 0 || field.length > kMaxUidDigits) return false;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < field.length; ++i) {
        const char c = field.text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    uid = static_cast<unsigned int>(value);
    return true;
}

TcpSocketTable::Address addressOf(std::initializer_list<std::uint8_t> tail) {
    TcpSocketTable::Address address{};
    std::size_t at = address.size() - tail.size();
    for (std::uint8_t byte : tail) address[at++] = byte;
    return address;
}

}  // namespace

TcpSocketTable::Address TcpSocketTable::mappedLoopback() {
    return addressOf({0xFF, 0xFF, 127, 0, 0, 1});
}

TcpSocketTable::Address TcpSocketTable::mappedAny() {
    return addressOf({0xFF, 0xFF, 0, 0, 0, 0});
}

TcpSocketTable::Address TcpSocketTable::unspecified() {
    return Address{};
}

bool TcpSocketTable::parseLine(const char* text, std::size_t length, Line& out) {
    if (length > kMaxLineLength) return false;
    Field fields[kFieldsNeeded];
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < kFieldsNeeded) {
        while (at < length && (text[at] == ' ' || text[at] == '\t')) ++at;
        if (at == length) return false;
        const std::size_t start = at;
        while (at < length && text[at] != ' ' && text[at] != '\t') ++at;
        fields[count++] = Field{text + start, at - start};
    }
    const std::size_t width =
        fields[kLocalField].length == kIpv4Digits + 1 + kPortDigits ? kIpv4Digits : kIpv6Digits;
    std::uint32_t state = 0;
    if (!parseEndpoint(fields[kLocalField], width, out.localAddress, out.localPort) ||
        !parseEndpoint(fields[kRemoteField], width, out.remoteAddress, out.remotePort) ||
        fields[kStateField].length != kStateDigits ||
        !parseHex(fields[kStateField].text, kStateDigits, state))
        return false;
    out.state = static_cast<std::uint8_t>(state);
    out.receiveQueue = parseReceiveQueue(fields[kQueuesField]);
    return parseUid(fields[kOwnerField], out.uid);
}

TcpSocketTable::Scan TcpSocketTable::scan(std::istream& in, const std::function<bool(const Line&)>& visit) {
    // One more than the longest line, for the terminating zero; a line that fills it is too long.
    char buffer[kMaxLineLength + 2];
    for (std::size_t lines = 0;; ++lines) {
        if (in.peek() == std::char_traits<char>::eof()) return in.bad() ? Scan::ReadError : Scan::Ended;
        if (lines == kMaxTableLines) return Scan::TooLong;
        in.getline(buffer, sizeof buffer);
        std::size_t length = static_cast<std::size_t>(in.gcount());
        if (in.bad()) return Scan::ReadError;
        if (in.fail()) {
            // Longer than the buffer: skip the rest of it.
            in.clear();
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            if (in.bad()) return Scan::ReadError;
            continue;
        }
        if (length > 0 && !in.eof()) --length;  // the line end, counted but not stored
        Line line;
        if (parseLine(buffer, length, line) && visit(line)) return Scan::Stopped;
    }
}

}  // namespace wek
