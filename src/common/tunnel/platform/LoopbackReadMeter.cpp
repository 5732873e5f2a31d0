// LoopbackReadMeter.cpp

#include "LoopbackReadMeter.h"

#include "TcpSocketTable.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace wek {

namespace {

// One inet_diag_msg and its attributes (none are asked for) fit many times over.
constexpr std::size_t kAnswerBytes = 1024;

// One end of a connection, in the form the diagnostics take (IPv4 in the first word).
struct End {
    int family = AF_UNSPEC;
    std::uint32_t address[4] = {0, 0, 0, 0};
    std::uint16_t port = 0;  // network byte order
};

bool isMapped(const in6_addr& a) {
    static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.s6_addr, prefix, sizeof prefix) == 0;
}

bool isLoopback4(std::uint32_t networkOrder) {
    return (ntohl(networkOrder) >> 24) == 127;
}

// Reads a socket address into `end`; an IPv4-mapped IPv6 address becomes IPv4, as the kernel
// keeps such a connection in its IPv4 table. False for any other family.
bool toEnd(const sockaddr_storage& storage, End& end) {
    if (storage.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(storage);
        end.family = AF_INET;
        end.address[0] = a.sin_addr.s_addr;
        end.port = a.sin_port;
        return true;
    }
    if (storage.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(storage);
        end.port = a.sin6_port;
        if (isMapped(a.sin6_addr)) {
            end.family = AF_INET;
            std::memcpy(&end.address[0], a.sin6_addr.s6_addr + 12, 4);
        } else {
            end.family = AF_INET6;
            std::memcpy(end.address, a.sin6_addr.s6_addr, 16);
        }
        return true;
    }
    return false;
}

bool isLoopback(const End& end) {
    if (end.family == AF_INET) return isLoopback4(end.address[0]);
    in6_addr a;
    std::memcpy(a.s6_addr, end.address, 16);
    return IN6_IS_ADDR_LOOPBACK(&a);
}

// Both ends of the connected socket `fd`, when it is a TCP connection on loopback.
bool loopbackEnds(int fd, End& local, End& remote) {
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM) return false;
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0 || !toEnd(storage, local))
        return false;
    storage = sockaddr_storage{};
    length = sizeof storage;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0 || !toEnd(storage, remote))
        return false;
    return local.family == remote.family && isLoopback(local) && isLoopback(remote);
}

// Closes the netlink socket on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// What one look at the program's socket found.
enum class Look {
    FOUND,     // its receive queue
    UNSEEN,    // not a loopback TCP connection, or the other end is not there: for good
    REFUSED,   // the diagnostics are refused here: the socket table may serve
    NO_ANSWER  // the kernel did not answer (in time)
};

bool isRefusal(int error) {
    return error == EPERM || error == EACCES || error == EAFNOSUPPORT || error == EPROTONOSUPPORT ||
           error == EOPNOTSUPP || error == EINVAL;
}

// The program's socket by one NETLINK_SOCK_DIAG request for exactly that socket.
Look askDiagnostics(const End& local, const End& remote, long long& queue) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = static_cast<std::uint8_t>(local.family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    // The program's socket: its source is our remote end, its destination our local end.
    message.request.id.idiag_sport = remote.port;
    message.request.id.idiag_dport = local.port;
    std::memcpy(message.request.id.idiag_src, remote.address, sizeof remote.address);
    std::memcpy(message.request.id.idiag_dst, local.address, sizeof local.address);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    Descriptor diag{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (diag.fd < 0) return isRefusal(errno) ? Look::REFUSED : Look::NO_ANSWER;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(diag.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return isRefusal(errno) ? Look::REFUSED : Look::NO_ANSWER;
    if (sent != static_cast<ssize_t>(sizeof message)) return Look::NO_ANSWER;

    pollfd ready{diag.fd, POLLIN, 0};
    int polled;
    do {
        polled = ::poll(&ready, 1, LoopbackReadMeter::kAnswerWaitMs);
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0) return Look::NO_ANSWER;
    alignas(nlmsghdr) char answer[kAnswerBytes];
    ssize_t n;
    do {
        n = ::recv(diag.fd, answer, sizeof answer, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return Look::NO_ANSWER;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_seq != message.header.nlmsg_seq) return Look::NO_ANSWER;
        if (h->nlmsg_type == NLMSG_ERROR) {
            // No such socket (ENOENT), or the diagnostics refused.
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return Look::NO_ANSWER;
            const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
            if (error == ENOENT) return Look::UNSEEN;
            return isRefusal(error) ? Look::REFUSED : Look::NO_ANSWER;
        }
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return Look::NO_ANSWER;
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return Look::NO_ANSWER;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        if (found->id.idiag_sport != remote.port || found->id.idiag_dport != local.port) return Look::UNSEEN;
        queue = static_cast<long long>(found->idiag_rqueue);
        return Look::FOUND;
    }
    return Look::NO_ANSWER;
}

// An end as the socket table gives it: IPv4 in its IPv4-mapped form.
TcpSocketTable::Address tableAddress(const End& end) {
    TcpSocketTable::Address address{};
    if (end.family == AF_INET) {
        address[10] = address[11] = 0xFF;
        std::memcpy(address.data() + 12, &end.address[0], 4);
    } else {
        std::memcpy(address.data(), end.address, 16);
    }
    return address;
}

// The program's socket in the kernel's socket table: its local end is our remote one, its remote
// end our local one. An IPv4 connection is in the IPv4 table, or, when the program's socket is
// an IPv6 one that is not IPv6-only, in the IPv6 table with IPv4-mapped addresses.
Look readSocketTable(const End& local, const End& remote, long long& queue) {
    const TcpSocketTable::Address theirLocal = tableAddress(remote);
    const TcpSocketTable::Address theirRemote = tableAddress(local);
    const std::uint16_t theirLocalPort = ntohs(remote.port);
    const std::uint16_t theirRemotePort = ntohs(local.port);
    for (const char* path : {TcpSocketTable::kIpv4Table, TcpSocketTable::kIpv6Table}) {
        if (local.family == AF_INET6 && path == TcpSocketTable::kIpv4Table) continue;
        std::ifstream table(path);
        if (!table) continue;
        long long found = -1;
        const TcpSocketTable::Scan end = TcpSocketTable::scan(table, [&](const TcpSocketTable::Line& line) {
            if (line.localPort != theirLocalPort || line.remotePort != theirRemotePort ||
                line.localAddress != theirLocal || line.remoteAddress != theirRemote)
                return false;
            found = line.receiveQueue;
            return true;
        });
        if (end != TcpSocketTable::Scan::Stopped) continue;
        if (found < 0) return Look::UNSEEN;
        queue = found;
        return Look::FOUND;
    }
    return Look::UNSEEN;
}

// One look at the program's socket from `source`; a refusal of the diagnostics turns `source` to
// the socket table.
Look lookAt(int fd, LoopbackReadMeter::Source& source, long long& queue) {
    End local;
    End remote;
    if (fd < 0 || !loopbackEnds(fd, local, remote)) return Look::UNSEEN;
    if (source == LoopbackReadMeter::Source::DIAGNOSTICS) {
        const Look look = askDiagnostics(local, remote, queue);
        if (look != Look::REFUSED) return look;
        source = LoopbackReadMeter::Source::SOCKET_TABLE;
    }
    return readSocketTable(local, remote, queue);
}

}  // namespace

long long LoopbackReadMeter::peerReceiveQueue(int fd, Source source) {
    long long queue = -1;
    return lookAt(fd, source, queue) == Look::FOUND ? queue : -1;
}

long long LoopbackReadMeter::sendQueue(int fd) {
    int queued = 0;
    if (fd < 0 || ::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return -1;
    return queued;
}

long long LoopbackReadMeter::readSoFar(std::uint64_t taken) {
    if (m_unseen) return -1;
    // Ours first: a byte that moves on between the two looks is then counted as unread twice
    // (too little read, set right at the next look), never as read.
    const long long ours = sendQueue(m_fd);
    if (ours < 0) {
        m_unseen = true;
        return -1;
    }
    long long theirs = -1;
    switch (lookAt(m_fd, m_source, theirs)) {
        case Look::FOUND:
            break;
        case Look::NO_ANSWER:
        case Look::UNSEEN:
        case Look::REFUSED:
            m_unseen = true;
            return -1;
    }
    const long long read = static_cast<long long>(taken) - ours - theirs;
    if (read > m_highWater) m_highWater = read;
    return m_highWater;
}

}  // namespace wek
