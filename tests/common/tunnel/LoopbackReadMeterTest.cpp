// Tests of the read meter against real loopback connections: a program that reads while the
// window to the sender stays shut is seen reading, one that stopped is not, and sockets whose
// other end cannot be looked up are said to be unseen; from the socket diagnostics and from the
// kernel's socket table alike (where the diagnostics are refused).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "LoopbackReadMeter.h"
#include "ThreadTestSupport.h"

using wek::LoopbackReadMeter;
using Source = wek::LoopbackReadMeter::Source;
using wektest::eventually;

namespace {

constexpr int kWaitMs = 10000;
// Large, as a buffer grown by a fast reader is: the kernel caps what an unprivileged program gets.
constexpr int kReaderBuffer = 8 * 1024 * 1024;
// Less than one segment on loopback: reading this much never opens a shut window again.
constexpr std::size_t kStep = 8 * 1024;

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

enum class Kind { V4, V6, MappedWriter, MappedReader };

// A connected loopback pair: `writer` is the side the meter sits on, `reader` the program's.
struct Pair {
    Fd writer;
    Fd reader;
};

bool makePair(Kind kind, Pair& pair) {
    const bool v6Listener = kind != Kind::V4;
    Fd listener(::socket(v6Listener ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.fd < 0) return false;
    sockaddr_storage address{};
    socklen_t length = 0;
    if (kind == Kind::V4) {
        auto& a = reinterpret_cast<sockaddr_in&>(address);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in6&>(address);
        a.sin6_family = AF_INET6;
        // The dual-stack listener takes an IPv4 client: the accepted socket has mapped addresses.
        a.sin6_addr = kind == Kind::V6 ? in6addr_loopback : in6addr_any;
        const int off = 0;
        ::setsockopt(listener.fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        length = sizeof a;
    }
    if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), length) != 0) return false;
    if (::listen(listener.fd, 1) != 0) return false;
    if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    const std::uint16_t port = kind == Kind::V4 ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                                : reinterpret_cast<sockaddr_in6&>(address).sin6_port;

    sockaddr_storage target{};
    socklen_t targetLength = 0;
    int family = AF_INET;
    if (kind == Kind::V6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(target);
        a.sin6_family = family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = port;
        targetLength = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(target);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = port;
        targetLength = sizeof a;
    }
    Fd client(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.fd < 0) return false;
    // The client reads, but for a reader accepted by the dual-stack listener, whose socket is an
    // IPv6 one with mapped addresses. The reader's buffer is set before the connection exists, as
    // the kernel requires: on the client, or on the listener that passes it to the accepted socket.
    const bool clientReads = kind != Kind::MappedReader;
    ::setsockopt(clientReads ? client.fd : listener.fd, SOL_SOCKET, SO_RCVBUF, &kReaderBuffer,
                 sizeof kReaderBuffer);
    if (::connect(client.fd, reinterpret_cast<sockaddr*>(&target), targetLength) != 0) return false;
    Fd accepted(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (accepted.fd < 0) return false;
    pair.writer = clientReads ? std::move(accepted) : std::move(client);
    pair.reader = clientReads ? std::move(client) : std::move(accepted);
    const int flags = ::fcntl(pair.writer.fd, F_GETFL);
    ::fcntl(pair.writer.fd, F_SETFL, flags | O_NONBLOCK);
    return true;
}

// Writes without waiting until the writer's socket takes nothing more; the bytes taken.
std::uint64_t fill(int fd) {
    std::vector<char> block(64 * 1024, 'x');
    std::uint64_t taken = 0;
    for (;;) {
        const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            taken += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return taken;
    }
}

bool readExactly(int fd, std::size_t length) {
    std::vector<char> buffer(length);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::recv(fd, buffer.data() + got, length - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

const char* name(Kind kind) {
    switch (kind) {
        case Kind::V4:
            return "IPv4";
        case Kind::V6:
            return "IPv6";
        case Kind::MappedWriter:
            return "IPv4 client of a dual-stack listener";
        case Kind::MappedReader:
            return "dual-stack listener's socket reading from an IPv4 client";
    }
    return "";
}

TEST(LoopbackReadMeter, AReaderIsSeenReadingWhileTheWindowToTheSenderStaysShut) {
    for (const Source source : {Source::DIAGNOSTICS, Source::SOCKET_TABLE})
        for (const Kind kind : {Kind::V4, Kind::V6, Kind::MappedWriter, Kind::MappedReader}) {
            SCOPED_TRACE(name(kind));
            SCOPED_TRACE(source == Source::DIAGNOSTICS ? "socket diagnostics" : "socket table");
            Pair pair;
            ASSERT_TRUE(makePair(kind, pair));
            LoopbackReadMeter meter(pair.writer.fd, source);
            std::uint64_t taken = 0;
            std::uint64_t read = 0;
            // Fill until the stream rests (the writer's own buffer grows for a while as it is filled).
            const auto rest = [&] {
                long long ours = -1;
                long long theirs = -1;
                return eventually(kWaitMs, [&] {
                    const std::uint64_t more = fill(pair.writer.fd);
                    taken += more;
                    const long long nowOurs = LoopbackReadMeter::sendQueue(pair.writer.fd);
                    const long long nowTheirs = LoopbackReadMeter::peerReceiveQueue(pair.writer.fd);
                    const bool resting = more == 0 && nowOurs == ours && nowTheirs == theirs && nowTheirs > 0;
                    ours = nowOurs;
                    theirs = nowTheirs;
                    return resting;
                });
            };
            // A window that rests may still be one the reader was about to widen: read a step and
            // fill again until a step read lets the writer's socket take nothing. The reader's buffer
            // is then full and its window shut.
            bool shut = false;
            for (int attempt = 0; attempt < 64 && !shut; ++attempt) {
                ASSERT_TRUE(rest());
                ASSERT_TRUE(readExactly(pair.reader.fd, kStep));
                read += kStep;
                const std::uint64_t more = fill(pair.writer.fd);
                taken += more;
                shut = more == 0;
            }
            ASSERT_TRUE(shut);
            // Both sources tell the same queue.
            EXPECT_EQ(LoopbackReadMeter::peerReceiveQueue(pair.writer.fd, Source::SOCKET_TABLE),
                      LoopbackReadMeter::peerReceiveQueue(pair.writer.fd, Source::DIAGNOSTICS));

            for (int step = 1; step <= 3; ++step) {
                long long now = -1;
                EXPECT_TRUE(eventually(kWaitMs,
                                       [&] {
                                           now = meter.readSoFar(taken);
                                           return now == static_cast<long long>(read);
                                       }))
                    << "step " << step << ": read so far " << now << " of " << read;
                ASSERT_TRUE(readExactly(pair.reader.fd, kStep));
                read += kStep;
                // The window stays shut: the writer's socket takes nothing.
                const std::uint64_t more = fill(pair.writer.fd);
                taken += more;
                EXPECT_EQ(more, 0u);
            }
            long long last = -1;
            EXPECT_TRUE(eventually(kWaitMs,
                                   [&] {
                                       last = meter.readSoFar(taken);
                                       return last == static_cast<long long>(read);
                                   }))
                << "read so far " << last << " of " << read;
            EXPECT_TRUE(meter.visible());

            // A reader that stopped shows no more progress, look as often as one likes.
            const long long stopped = meter.readSoFar(taken);
            for (int look = 0; look < 5; ++look) EXPECT_EQ(meter.readSoFar(taken), stopped);
        }
}

TEST(LoopbackReadMeter, SocketsWhoseOtherEndCannotBeLookedUpAreUnseen) {
    int unixPair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, unixPair), 0);
    Fd a(unixPair[0]);
    Fd b(unixPair[1]);
    Fd unconnected(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    Fd datagram(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    struct Case {
        const char* name;
        int fd;
    };
    const Case cases[] = {
        {"a local (unix) socket", a.fd},
        {"an unconnected TCP socket", unconnected.fd},
        {"a UDP socket", datagram.fd},
        {"no descriptor", -1},
    };
    for (const Source source : {Source::DIAGNOSTICS, Source::SOCKET_TABLE})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(LoopbackReadMeter::peerReceiveQueue(c.fd, source), -1);
            LoopbackReadMeter meter(c.fd, source);
            EXPECT_EQ(meter.readSoFar(100), -1);
            EXPECT_FALSE(meter.visible());
            EXPECT_EQ(meter.readSoFar(200), -1);
        }
}

}  // namespace
