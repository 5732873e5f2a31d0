// Stands in for the peer credentials of a loopback TCP connection (read here from the kernel's TCP
// tables, /proc/net/tcp and /proc/net/tcp6).

#include "VHSocketOwner.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

#include "TcpSocketTable.h"

namespace wek {

namespace {

bool isLoopbackSocket(const TcpSocketTable::Line& line, std::uint16_t localPort, std::uint16_t remotePort) {
    const TcpSocketTable::Address loopback = TcpSocketTable::mappedLoopback();
    return line.localAddress == loopback && line.remoteAddress == loopback && line.localPort == localPort &&
           line.remotePort == remotePort;
}

bool takesLoopbackConnections(const TcpSocketTable::Line& line, std::uint16_t port) {
    return line.state == TcpSocketTable::kListenState && line.localPort == port &&
           (line.localAddress == TcpSocketTable::mappedLoopback() ||
            line.localAddress == TcpSocketTable::mappedAny() ||
            line.localAddress == TcpSocketTable::unspecified());
}

// The search for listeners over one or more tables: stops at the first one of another user.
class ListenerSearch {
public:
    ListenerSearch(std::uint16_t port, unsigned int self) : m_port(port), m_self(self) {}

    // Reads one table, up to the first listener of another user.
    void scan(std::istream& table) {
        const TcpSocketTable::Scan end =
            TcpSocketTable::scan(table, [this](const TcpSocketTable::Line& line) {
                if (!takesLoopbackConnections(line, m_port)) return false;
                m_found = true;
                m_foreign = line.uid != m_self;
                m_uid = line.uid;
                return m_foreign;
            });
        if (end == TcpSocketTable::Scan::TooLong || end == TcpSocketTable::Scan::ReadError)
            m_complete = false;
    }
    bool foreignFound() const { return m_foreign; }

    VHSocketSearch result(unsigned int& uid) const {
        if (m_foreign || (m_found && m_complete)) {
            uid = m_uid;
            return VHSocketSearch::Found;
        }
        return m_complete ? VHSocketSearch::NotListed : VHSocketSearch::Unreadable;
    }

private:
    const std::uint16_t m_port;
    const unsigned int m_self;
    bool m_found = false;
    bool m_foreign = false;
    bool m_complete = true;
    unsigned int m_uid = 0;
};

// Opens one of the kernel's tables: false when it cannot be opened; `absent` when it does not
// exist at all.
bool openTable(const char* path, std::ifstream& file, bool& absent) {
    file.open(path);
    absent = !file && ::access(path, F_OK) != 0 && errno == ENOENT;
    return static_cast<bool>(file);
}

}  // namespace

bool findLoopbackSocketOwner(const std::string& table, std::uint16_t localPort, std::uint16_t remotePort,
                             unsigned int& uid) {
    std::istringstream lines(table);
    return TcpSocketTable::scan(lines, [&](const TcpSocketTable::Line& line) {
               if (!isLoopbackSocket(line, localPort, remotePort)) return false;
               uid = line.uid;
               return true;
           }) == TcpSocketTable::Scan::Stopped;
}

VHSocketSearch findLoopbackListenerOwner(const std::string& table, std::uint16_t port, unsigned int self,
                                         unsigned int& uid) {
    std::istringstream lines(table);
    ListenerSearch search(port, self);
    search.scan(lines);
    return search.result(uid);
}

VHSocketSearch loopbackListenerOwner(std::uint16_t port, unsigned int self, unsigned int& uid) {
    ListenerSearch search(port, self);
    for (const char* path : {TcpSocketTable::kIpv4Table, TcpSocketTable::kIpv6Table}) {
        std::ifstream file;
        bool absent = false;
        if (!openTable(path, file, absent)) {
            // A kernel without IPv6 has no IPv6 sockets; the IPv4 table is always there.
            if (absent && path == TcpSocketTable::kIpv6Table) continue;
            return VHSocketSearch::Unreadable;
        }
        search.scan(file);
        if (search.foreignFound()) break;
    }
    return search.result(uid);
}

bool loopbackPeerOwner(std::uint16_t ourPort, std::uint16_t peerPort, unsigned int& uid) {
    for (const char* path : {TcpSocketTable::kIpv4Table, TcpSocketTable::kIpv6Table}) {
        std::ifstream file(path);
        if (!file) continue;
        const TcpSocketTable::Scan end = TcpSocketTable::scan(file, [&](const TcpSocketTable::Line& line) {
            if (!isLoopbackSocket(line, peerPort, ourPort)) return false;
            uid = line.uid;
            return true;
        });
        if (end == TcpSocketTable::Scan::Stopped) return true;
    }
    return false;
}

}  // namespace wek
