// TunnelHoldProbes.h
//
// What the tunnel benchmarks read, from outside the tunnel, of what a held tunnel costs:
//   - PeerSocketProbe: the kernel's memory counters (SO_MEMINFO) of one end of the tunnel's own
//     WebSocket TCP connection, both ends of which live in the benchmark's process. It finds that
//     connection among the process's descriptors (/proc/self/fd) by its addresses: it must be the
//     only loopback TCP connection whose two ends are both in the process when it looks, so look
//     right after the tunnel is built, before any program connects. Read-only: it only calls
//     getsockname, getpeername and getsockopt on descriptors the tunnel owns, and checks their
//     addresses again before each read (a descriptor closed and reused reads as "gone").
//   - ProcessMemory: the process's resident memory (VmRSS) and its peak (VmHWM) from
//     /proc/self/status, and resetting that peak (/proc/self/clear_refs) so that it is one run's.
// Header-only; blocking only on /proc reads; any thread; nothing here throws.

#ifndef VELMORA_BENCH_TUNNELHOLDPROBES_H
#define VELMORA_BENCH_TUNNELHOLDPROBES_H

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <linux/sock_diag.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifndef SO_MEMINFO
#define SO_MEMINFO 55
#endif

namespace wektest {

class PeerSocketProbe {
public:
    struct Reading {
        bool valid = false;
        std::uint32_t drops = 0;      // segments the kernel dropped for this socket (ever)
        std::uint32_t allocated = 0;  // receive memory in use (bytes, with the kernel's overhead)
        std::uint32_t receiveBuffer = 0;
    };

    // Finds the tunnel's WebSocket connection: the side that accepted it (`accepted`) or the side
    // that connected. Not found (none or more than one such connection): valid() is false.
    explicit PeerSocketProbe(bool accepted) {
        std::vector<Tcp> sockets = loopbackTcpSockets();
        int matches = 0;
        for (const Tcp& a : sockets) {
            if (a.listening || a.peerPort == 0) continue;
            for (const Tcp& b : sockets) {
                if (b.listening || b.fd == a.fd || b.localPort != a.peerPort || b.peerPort != a.localPort)
                    continue;
                // The side that accepted has the local port of a listening socket of the process.
                bool aAccepted = false;
                for (const Tcp& l : sockets)
                    if (l.listening && l.localPort == a.localPort) aAccepted = true;
                if (aAccepted != accepted) continue;
                ++matches;
                m_socket = a;
            }
        }
        if (matches != 1) m_socket = Tcp();
    }

    bool valid() const { return m_socket.fd >= 0; }

    // The socket's counters now; not valid once the socket is gone.
    Reading read() const {
        Reading reading;
        Tcp now;
        if (!valid() || !describe(m_socket.fd, now) || now.localPort != m_socket.localPort ||
            now.peerPort != m_socket.peerPort)
            return reading;
        std::uint32_t info[SK_MEMINFO_VARS] = {};
        socklen_t length = sizeof info;
        if (::getsockopt(m_socket.fd, SOL_SOCKET, SO_MEMINFO, info, &length) != 0) return reading;
        reading.valid = true;
        reading.drops = info[SK_MEMINFO_DROPS];
        reading.allocated = info[SK_MEMINFO_RMEM_ALLOC];
        reading.receiveBuffer = info[SK_MEMINFO_RCVBUF];
        return reading;
    }

private:
    struct Tcp {
        int fd = -1;
        bool listening = false;
        int localPort = 0;
        int peerPort = 0;  // 0: no peer
    };

    // A loopback IPv4 TCP socket's ports; false for anything else.
    static bool describe(int fd, Tcp& out) {
        int type = 0;
        socklen_t length = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
        sockaddr_in local{};
        length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            local.sin_family != AF_INET)
            return false;
        int listening = 0;
        length = sizeof listening;
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length);
        out.fd = fd;
        out.listening = listening != 0;
        out.localPort = ntohs(local.sin_port);
        out.peerPort = 0;
        sockaddr_in peer{};
        length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
            out.peerPort = ntohs(peer.sin_port);
        return true;
    }

    static std::vector<Tcp> loopbackTcpSockets() {
        std::vector<Tcp> sockets;
        DIR* dir = ::opendir("/proc/self/fd");
        if (!dir) return sockets;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            const int fd = std::atoi(entry->d_name);
            if (fd == ::dirfd(dir)) continue;
            Tcp socket;
            if (describe(fd, socket)) sockets.push_back(socket);
        }
        ::closedir(dir);
        return sockets;
    }

    Tcp m_socket;
};

class ProcessMemory {
public:
    // Resets the process's peak resident memory to what it uses now; false where refused.
    static bool resetPeak() {
        std::ofstream out("/proc/self/clear_refs");
        out << "5";
        out.flush();
        return static_cast<bool>(out);
    }
    static long residentKiB() { return statusKiB("VmRSS:"); }
    static long peakKiB() { return statusKiB("VmHWM:"); }

private:
    // A "Name:   1234 kB" line of /proc/self/status (-1: not there).
    static long statusKiB(const std::string& name) {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, name.size(), name) == 0) return std::atol(line.c_str() + name.size());
        return -1;
    }
};

}  // namespace wektest

#endif  // VELMORA_BENCH_TUNNELHOLDPROBES_H
