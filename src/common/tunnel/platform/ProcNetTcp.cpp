// ProcNetTcp.cpp

#include "ProcNetTcp.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wek {

namespace {

// A line of the table is about 150 characters; a longer one is not a socket's line.
constexpr int kLineBytes = 512;

// Reads `digits` hexadecimal digits at `text` into `value`; false when one is not.
bool hexField(const char*& text, int digits, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = text[i];
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            return false;
        value = (value << 4) | static_cast<std::uint32_t>(v);
    }
    text += digits;
    return true;
}

// An address as the table prints it ("%08X" of each word as the kernel keeps it in memory, then
// ":%04X" of the port in host order) equals the given one.
bool sameEnd(const char*& text, int words, const std::uint32_t address[4], std::uint16_t port) {
    for (int w = 0; w < words; ++w) {
        std::uint32_t value;
        if (!hexField(text, 8, value) || value != address[w]) return false;
    }
    std::uint32_t printedPort;
    if (*text++ != ':' || !hexField(text, 4, printedPort)) return false;
    return printedPort == ntohs(port);
}

void skipBlanks(const char*& text) {
    while (*text == ' ') ++text;
}

}  // namespace

ProcNetTcp::Status ProcNetTcp::receiveQueue(int family, const std::uint32_t local[4], std::uint16_t localPort,
                                            const std::uint32_t remote[4], std::uint16_t remotePort,
                                            long long& queue, const char* table) {
    if (table == nullptr) table = family == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp";
    const int words = family == AF_INET6 ? 4 : 1;
    std::FILE* file = std::fopen(table, "re");
    if (file == nullptr) return REFUSED;
    char line[kLineBytes];
    Status status = NOT_THERE;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // "  sl  local_address rem_address   st tx_queue:rx_queue ..."
        const char* text = line;
        skipBlanks(text);
        while (*text >= '0' && *text <= '9') ++text;
        if (*text++ != ':') continue;
        skipBlanks(text);
        if (!sameEnd(text, words, local, localPort)) continue;
        skipBlanks(text);
        if (!sameEnd(text, words, remote, remotePort)) continue;
        skipBlanks(text);
        std::uint32_t state;
        std::uint32_t sendQueue;
        std::uint32_t receiveQueue;
        if (!hexField(text, 2, state)) continue;
        skipBlanks(text);
        if (!hexField(text, 8, sendQueue) || *text++ != ':' || !hexField(text, 8, receiveQueue)) continue;
        queue = static_cast<long long>(receiveQueue);
        status = FOUND;
        break;
    }
    std::fclose(file);
    return status;
}

}  // namespace wek
