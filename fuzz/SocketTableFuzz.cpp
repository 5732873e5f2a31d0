// SocketTableFuzz.cpp
//
// The kernel's TCP tables (/proc/net/tcp and /proc/net/tcp6) as TcpSocketTable reads them for the
// USB owner checks and the tunnels' read meter: the first two input bytes pick a port
// (little-endian), the third the user asking, the rest is the table. Properties:
// - a scan visits exactly the lines that, split at line ends, are at most the line bound long and
//   parse on their own, in order;
// - a parsed line's receive queue is the second half of its fifth field when that field is two
//   groups of eight hexadecimal digits around a colon, and unknown otherwise (recounted apart);
// - a parsed line printed again in the IPv6 table's form (an IPv4 line's addresses as their
//   IPv4-mapped form) parses to the same socket;
// - the listener search finds a listener that takes connections to 127.0.0.1 on the port exactly
//   when one is listed, names another user's whenever one is listed, and names only owners of
//   such lines; the connection search names the owner of the first matching connection.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "VHSocketOwner.h"
#include "TcpSocketTable.h"

namespace {

using wek::TcpSocketTable;

bool sameLine(const TcpSocketTable::Line& a, const TcpSocketTable::Line& b) {
    return a.localAddress == b.localAddress && a.localPort == b.localPort &&
           a.remoteAddress == b.remoteAddress && a.remotePort == b.remotePort && a.state == b.state &&
           a.uid == b.uid && a.receiveQueue == b.receiveQueue;
}

// The receive queue of a line that parses, read apart from the parser: the fifth field split at
// blanks and tabs, when it is "XXXXXXXX:XXXXXXXX" in hexadecimal; -1 otherwise.
long long recountedReceiveQueue(const char* text, std::size_t length) {
    std::size_t at = 0;
    std::string field;
    for (int i = 0; i < 5; ++i) {
        while (at < length && (text[at] == ' ' || text[at] == '\t')) ++at;
        const std::size_t start = at;
        while (at < length && text[at] != ' ' && text[at] != '\t') ++at;
        field.assign(text + start, at - start);
    }
    if (field.size() != 17 || field[8] != ':') return -1;
    for (std::size_t i = 0; i < field.size(); ++i)
        if (i != 8 && !std::isxdigit(static_cast<unsigned char>(field[i]))) return -1;
    return std::stoll(field.substr(9), nullptr, 16);
}

// The line in the IPv6 table's form: each 32-bit word of the address printed from its bytes in
// memory, as the kernel prints it.
std::string printed(const TcpSocketTable::Line& line) {
    auto endpoint = [](const TcpSocketTable::Address& address, std::uint16_t port) {
        std::string text;
        char word[9];
        for (std::size_t w = 0; w < 4; ++w) {
            std::uint32_t value = 0;
            for (std::size_t b = 0; b < 4; ++b)
                reinterpret_cast<std::uint8_t*>(&value)[b] = address[4 * w + b];
            std::snprintf(word, sizeof word, "%08X", static_cast<unsigned int>(value));
            text += word;
        }
        char tail[6];
        std::snprintf(tail, sizeof tail, ":%04X", static_cast<unsigned int>(port));
        return text + tail;
    };
    char state[3];
    std::snprintf(state, sizeof state, "%02X", static_cast<unsigned int>(line.state));
    // An unknown receive queue stays unknown: a queue field the kernel would not print.
    char queues[18] = "-";
    if (line.receiveQueue >= 0)
        std::snprintf(queues, sizeof queues, "00000000:%08X", static_cast<unsigned int>(line.receiveQueue));
    return "   0: " + endpoint(line.localAddress, line.localPort) + " " +
           endpoint(line.remoteAddress, line.remotePort) + " " + state + " " + queues +
           " 00:00000000 00000000 " + std::to_string(line.uid) + " 0 1 1";
}

// The lines of `table` split at line ends, as the scan should see them.
std::vector<TcpSocketTable::Line> expectedLines(const std::string& table) {
    std::vector<TcpSocketTable::Line> lines;
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        TcpSocketTable::Line line;
        if (end - start <= TcpSocketTable::kMaxLineLength &&
            TcpSocketTable::parseLine(table.data() + start, end - start, line)) {
            fuzz::check(line.receiveQueue == recountedReceiveQueue(table.data() + start, end - start),
                        "the receive queue is read as printed, and only then");
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

bool takesLoopbackConnections(const TcpSocketTable::Line& line, std::uint16_t port) {
    return line.state == TcpSocketTable::kListenState && line.localPort == port &&
           (line.localAddress == TcpSocketTable::mappedLoopback() ||
            line.localAddress == TcpSocketTable::mappedAny() ||
            line.localAddress == TcpSocketTable::unspecified());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint16_t port = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    const unsigned int self = data[2];
    const std::string table(reinterpret_cast<const char*>(data) + 3, size - 3);

    std::vector<TcpSocketTable::Line> visited;
    std::istringstream in(table);
    const TcpSocketTable::Scan end = TcpSocketTable::scan(in, [&](const TcpSocketTable::Line& line) {
        visited.push_back(line);
        return false;
    });
    const std::vector<TcpSocketTable::Line> expected = expectedLines(table);
    fuzz::check(end == TcpSocketTable::Scan::Ended || end == TcpSocketTable::Scan::TooLong,
                "a scan that is never stopped reads to the end or to the bound");
    if (end == TcpSocketTable::Scan::Ended) {
        fuzz::check(visited.size() == expected.size(), "a scan visits every line that parses");
        for (std::size_t i = 0; i < visited.size(); ++i)
            fuzz::check(sameLine(visited[i], expected[i]), "a scan visits the lines as they parse alone");
    }

    bool listed = false, foreignListed = false;
    for (const TcpSocketTable::Line& line : visited) {
        const std::string again = printed(line);
        TcpSocketTable::Line reparsed;
        fuzz::check(
            TcpSocketTable::parseLine(again.data(), again.size(), reparsed) && sameLine(reparsed, line),
            "a parsed line printed in the IPv6 form parses to the same socket");
        if (takesLoopbackConnections(line, port)) {
            listed = true;
            foreignListed = foreignListed || line.uid != self;
        }
    }

    unsigned int uid = 0;
    const wek::VHSocketSearch search = wek::findLoopbackListenerOwner(table, port, self, uid);
    if (end == TcpSocketTable::Scan::Ended) {
        fuzz::check((search == wek::VHSocketSearch::Found) == listed, "a listed listener is found");
        fuzz::check(search != wek::VHSocketSearch::Unreadable, "a table within the bound is read");
    }
    if (search == wek::VHSocketSearch::Found) {
        bool owns = false;
        for (const TcpSocketTable::Line& line : visited)
            owns = owns || (takesLoopbackConnections(line, port) && line.uid == uid);
        fuzz::check(owns, "the owner named is one of such a listener");
        fuzz::check(!foreignListed || uid != self, "another user's listener is named when one is listed");
    }

    const std::uint16_t remotePort = static_cast<std::uint16_t>(port ^ 1);
    const bool connectionFound = wek::findLoopbackSocketOwner(table, port, remotePort, uid);
    bool connectionListed = false;
    for (const TcpSocketTable::Line& line : visited)
        if (line.localAddress == TcpSocketTable::mappedLoopback() &&
            line.remoteAddress == TcpSocketTable::mappedLoopback() && line.localPort == port &&
            line.remotePort == remotePort) {
            fuzz::check(!connectionFound || line.uid == uid, "the first matching connection is named");
            connectionListed = true;
            break;
        }
    if (end == TcpSocketTable::Scan::Ended)
        fuzz::check(connectionFound == connectionListed, "a listed connection is found");
    return 0;
}
