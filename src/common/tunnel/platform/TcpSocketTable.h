// TcpSocketTable.h
//
// Linux: the kernel's TCP tables, line by line: /proc/net/tcp lists the IPv4 sockets, /proc/net/tcp6
// the IPv6 ones, one header line and then one line per socket,
// "sl local rem st tx:rx tr:when retransmits uid ...", each address as hexadecimal "ADDR:PORT"
// (ADDR as the kernel prints the raw 32-bit words of the address: 8 digits for IPv4, 32 for
// IPv6; PORT in host order). An IPv6 socket that is not IPv6-only also takes IPv4 connections:
// those are listed in the IPv6 table with IPv4-mapped addresses (::ffff:127.0.0.1).
//
// Other local users choose how many sockets the tables hold, so a scan is bounded: a line longer
// than kMaxLineLength is skipped unread (the kernel writes none), and a table of more than
// kMaxTableLines lines is not read past that many.
//
// Stateless; any thread. Never throws (apart from std::bad_alloc).

#ifndef WEK_TCPSOCKETTABLE_H
#define WEK_TCPSOCKETTABLE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>

namespace wek {

class TcpSocketTable {
public:
    TcpSocketTable() = delete;

    // An address in its IPv6 form, network byte order; an IPv4 table's address is given in its
    // IPv4-mapped form (::ffff:a.b.c.d), as the IPv6 table lists IPv4 ends.
    using Address = std::array<std::uint8_t, 16>;

    // One socket of a table.
    struct Line {
        Address localAddress{};
        std::uint16_t localPort = 0;
        Address remoteAddress{};
        std::uint16_t remotePort = 0;
        std::uint8_t state = 0;
        unsigned int uid = 0;
        // The rx_queue half of "tx_queue:rx_queue": of a connection, the bytes received that its
        // owner has not read yet; of a listener, the connections waiting to be accepted. -1 when the
        // field is not two groups of kQueueDigits hexadecimal digits as the kernel prints it (the
        // line is a socket line all the same).
        long long receiveQueue = -1;
    };

    // The digits the kernel prints of each queue ("%08X:%08X").
    static constexpr std::size_t kQueueDigits = 8;

    // Where the kernel lists the IPv4 and the IPv6 TCP sockets of this process's network namespace.
    static constexpr const char* kIpv4Table = "/proc/net/tcp";
    static constexpr const char* kIpv6Table = "/proc/net/tcp6";

    // The state the kernel lists for a listening socket.
    static constexpr std::uint8_t kListenState = 0x0A;
    // The kernel's lines are about 150 (IPv4) and 180 (IPv6) characters long.
    static constexpr std::size_t kMaxLineLength = 512;
    // Far above the few thousand sockets of a busy workstation, and small enough that one scan
    // stays within a fraction of a second.
    static constexpr std::size_t kMaxTableLines = 262144;

    // 127.0.0.1, 0.0.0.0 (both mapped) and :: in the form above.
    static Address mappedLoopback();
    static Address mappedAny();
    static Address unspecified();

    // Parses one line of either table (without its line end). False when it is not a socket line:
    // the header, addresses of neither or of mixed widths, an owner that is not a decimal user id,
    // fewer fields, or more than kMaxLineLength characters. The queue field does not decide it.
    static bool parseLine(const char* text, std::size_t length, Line& out);

    // How a scan ended.
    enum class Scan {
        Stopped,    // `visit` returned true
        Ended,      // every line was read
        TooLong,    // the table has more than kMaxTableLines lines; those after were not read
        ReadError,  // the stream failed
    };

    // Reads the lines of one table from `in` and calls `visit` with each socket line, until it
    // returns true. Lines that do not parse are skipped; every line counts towards the bound.
    static Scan scan(std::istream& in, const std::function<bool(const Line&)>& visit);
};

}  // namespace wek

#endif  // WEK_TCPSOCKETTABLE_H
