// LoopbackListenerProcess.h
//
// A program of some local user listening where connections to 127.0.0.1:<port> reach it, in one
// of the three forms a program may listen in: IPv4 on 127.0.0.1, IPv6 on every address and not
// IPv6-only (dual-stack, [::]), or IPv6 on the IPv4-mapped ::ffff:127.0.0.1. It runs in a child
// process (forked, not started from a file, so a checkout below a 0700 folder does not matter)
// as the given user, which needs root when it is another one. It greets every connection with a
// banner, closes it, and reports each one to the parent.
//
//     LoopbackListenerProcess other(LoopbackListenerForm::DualStack, 65534);
//     ASSERT_TRUE(other.listening());
//     ... the code under test, given other.port() ...
//     EXPECT_EQ(0, other.acceptedSoFar());
//
// One thread uses an object. The child is killed when the object is destroyed.

#ifndef VELMORA_TEST_LOOPBACKLISTENERPROCESS_H
#define VELMORA_TEST_LOOPBACKLISTENERPROCESS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace wektest {

enum class LoopbackListenerForm { Ipv4, DualStack, Mapped };

inline const char* loopbackListenerFormName(LoopbackListenerForm form) {
    switch (form) {
        case LoopbackListenerForm::Ipv4:
            return "IPv4 on 127.0.0.1";
        case LoopbackListenerForm::DualStack:
            return "dual-stack on [::]";
        case LoopbackListenerForm::Mapped:
            return "IPv6 on [::ffff:127.0.0.1]";
    }
    return "?";
}

class LoopbackListenerProcess {
public:
    // How long acceptedSoFar waits for the child to report its own test connection: far above
    // what an accept takes on a loaded machine.
    static constexpr int kReportWaitMs = 60000;

    // Listens on `port`, or on a port the system picks when it is 0 (the port may have been
    // another listener's a moment ago: address reuse is on). listening() tells whether it does.
    LoopbackListenerProcess(LoopbackListenerForm form, uid_t user, int port = 0) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(m_reports) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            // Only system calls from here on: the parent has threads.
            ::close(ready[0]);
            ::close(m_reports[0]);
            listenAndServe(form, user, port, ready[1], m_reports[1]);
        }
        ::close(ready[1]);
        ::close(m_reports[1]);
        m_reports[1] = -1;
        std::uint16_t bound = 0;
        m_listening = m_child > 0 && readFully(ready[0], &bound, sizeof bound);
        m_port = bound;
        ::close(ready[0]);
    }

    ~LoopbackListenerProcess() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        for (int fd : m_reports)
            if (fd >= 0) ::close(fd);
    }

    LoopbackListenerProcess(const LoopbackListenerProcess&) = delete;
    LoopbackListenerProcess& operator=(const LoopbackListenerProcess&) = delete;

    bool listening() const { return m_listening; }
    int port() const { return m_port; }

    // The connections it has accepted so far, apart from its own test connections: connects once
    // itself and reads the reports up to that connection's (accepts come in the order of the
    // connections). -1 when the report does not come within kReportWaitMs.
    int acceptedSoFar() {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = ipv4Loopback(m_port);
        socklen_t length = sizeof address;
        if (probe < 0 || ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (probe >= 0) ::close(probe);
            return -1;
        }
        const std::uint16_t probePort = ntohs(address.sin_port);
        for (;;) {
            pollfd fd{m_reports[0], POLLIN, 0};
            std::uint16_t peerPort = 0;
            if (::poll(&fd, 1, kReportWaitMs) != 1 || !readFully(m_reports[0], &peerPort, sizeof peerPort)) {
                ::close(probe);
                return -1;
            }
            if (peerPort == probePort) break;
            ++m_accepted;
        }
        ::close(probe);
        return m_accepted;
    }

private:
    static sockaddr_in ipv4Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return address;
    }

    static bool readFully(int fd, void* data, std::size_t size) {
        char* at = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t n = ::read(fd, at, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // The child: never returns.
    [[noreturn]] static void listenAndServe(LoopbackListenerForm form, uid_t user, int port, int ready,
                                            int reports) {
        if (user != ::geteuid() && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(2);
        const int s = ::socket(form == LoopbackListenerForm::Ipv4 ? AF_INET : AF_INET6, SOCK_STREAM, 0);
        const int on = 1;
        const int off = 0;
        (void)::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        int bound = -1;
        if (form == LoopbackListenerForm::Ipv4) {
            sockaddr_in address = ipv4Loopback(port);
            bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            (void)::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(static_cast<std::uint16_t>(port));
            if (form == LoopbackListenerForm::Mapped) {
                address.sin6_addr.s6_addr[10] = 0xFF;
                address.sin6_addr.s6_addr[11] = 0xFF;
                const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
                std::memcpy(&address.sin6_addr.s6_addr[12], &loopback, sizeof loopback);
            }
            bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        if (s < 0 || bound != 0 || ::listen(s, 16) != 0) ::_exit(3);
        sockaddr_storage name{};
        socklen_t length = sizeof name;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&name), &length) != 0) ::_exit(4);
        const std::uint16_t boundPort =
            ntohs(form == LoopbackListenerForm::Ipv4 ? reinterpret_cast<sockaddr_in*>(&name)->sin_port
                                                     : reinterpret_cast<sockaddr_in6*>(&name)->sin6_port);
        if (::write(ready, &boundPort, sizeof boundPort) != sizeof boundPort) ::_exit(5);
        ::close(ready);
        for (;;) {
            sockaddr_storage peer{};
            socklen_t peerLength = sizeof peer;
            const int fd = ::accept(s, reinterpret_cast<sockaddr*>(&peer), &peerLength);
            if (fd < 0) ::_exit(6);
            const std::uint16_t peerPort =
                ntohs(peer.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&peer)->sin_port
                                                : reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
            (void)::write(reports, &peerPort, sizeof peerPort);
            (void)::send(fd, "BANNER", 6, MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    pid_t m_child = -1;
    bool m_listening = false;
    int m_port = 0;
    int m_reports[2] = {-1, -1};
    int m_accepted = 0;
};

}  // namespace wektest

#endif  // VELMORA_TEST_LOOPBACKLISTENERPROCESS_H
