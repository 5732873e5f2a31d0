// Stands in for the peer credentials of a loopback TCP connection (read here from the kernel's TCP table,
// /proc/net/tcp).

#include "VHSocketOwner.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace wek {

namespace {

// Where the kernel lists the IPv4 TCP sockets.
const char* const kTcpTable = "/proc/net/tcp";

// Parses "AAAAAAAA:PPPP" (address as the kernel prints the raw 32-bit value, port in host order).
bool parseAddress(const std::string& text, std::uint32_t& address, std::uint16_t& port) {
    const std::size_t colon = text.find(':');
    if (colon != 8 || text.size() != 13) return false;
    for (char c : text)
        if (c != ':' && !std::isxdigit(static_cast<unsigned char>(c))) return false;
    address = static_cast<std::uint32_t>(std::strtoul(text.substr(0, 8).c_str(), nullptr, 16));
    port = static_cast<std::uint16_t>(std::strtoul(text.substr(9).c_str(), nullptr, 16));
    return true;
}

// The state the kernel lists for a listening socket.
const char* const kListenState = "0A";

// One line of the table, split; false when it does not parse.
struct TableLine {
    std::uint32_t localAddress = 0;
    std::uint16_t localPort = 0;
    std::uint32_t remoteAddress = 0;
    std::uint16_t remotePort = 0;
    std::string state;
    std::string owner;
};

bool parseLine(const std::string& line, TableLine& out);

std::string readTable() {
    std::ifstream file(kTcpTable);
    if (!file) return std::string();
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool parseUid(const std::string& text, unsigned int& uid) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFUL) return false;
    uid = static_cast<unsigned int>(value);
    return true;
}

bool parseLine(const std::string& line, TableLine& out) {
    std::istringstream fields(line);
    std::string slot, local, remote, queues, timer, retransmits;
    if (!(fields >> slot >> local >> remote >> out.state >> queues >> timer >> retransmits >> out.owner))
        return false;
    return parseAddress(local, out.localAddress, out.localPort) &&
           parseAddress(remote, out.remoteAddress, out.remotePort);
}

// The owner of the first line of `table` that `matches`; false when no such line has a valid one.
bool findOwner(const std::string& table, const std::function<bool(const TableLine&)>& matches,
               unsigned int& uid) {
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        TableLine fields;
        if (parseLine(line, fields) && matches(fields) && parseUid(fields.owner, uid)) return true;
    }
    return false;
}

}  // namespace

bool findLoopbackSocketOwner(const std::string& table, std::uint16_t localPort, std::uint16_t remotePort,
                             unsigned int& uid) {
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    return findOwner(
        table,
        [&](const TableLine& fields) {
            return fields.localAddress == loopback && fields.remoteAddress == loopback &&
                   fields.localPort == localPort && fields.remotePort == remotePort;
        },
        uid);
}

bool findLoopbackListenerOwner(const std::string& table, std::uint16_t port, unsigned int& uid) {
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    return findOwner(
        table,
        [&](const TableLine& fields) {
            return fields.state == kListenState && fields.localPort == port &&
                   (fields.localAddress == loopback || fields.localAddress == INADDR_ANY);
        },
        uid);
}

bool loopbackPeerOwner(std::uint16_t ourPort, std::uint16_t peerPort, unsigned int& uid) {
    const std::string table = readTable();
    return !table.empty() && findLoopbackSocketOwner(table, peerPort, ourPort, uid);
}

bool loopbackListenerOwner(std::uint16_t port, unsigned int& uid) {
    const std::string table = readTable();
    return !table.empty() && findLoopbackListenerOwner(table, port, uid);
}

}  // namespace wek
