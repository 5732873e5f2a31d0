// Tests of reading the kernel's TCP tables line by line: both address widths, the receive queue,
// and the bounds on a line's length and a table's number of lines.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TcpSocketTable.h"

using wek::TcpSocketTable;

namespace {

// Checks how one line of the kernel's TCP table becomes a `Line`, and how a whole table is walked
// line by line. Fixed sample lines go through `parse` to `parseLine`, and the expected addresses
// are built from their last bytes alone. Whole tables go through `owners` to `scan`, which reports
// each socket's uid, so a skipped or extra line shows up in the list. The tests share only
// constant sample lines, so they can run in any order.
TcpSocketTable::Address address(std::initializer_list<std::uint8_t> tail) {
    TcpSocketTable::Address a{};
    // Right-aligns the given bytes and leaves the ones before them zero: {0, 0, 0, 1} gives ::1.
    // The tail must not be longer than the address, or this unsigned subtraction wraps.
    std::size_t at = a.size() - tail.size();
    for (std::uint8_t byte : tail) a[at++] = byte;
    return a;
}

bool parse(const std::string& text, TcpSocketTable::Line& line) {
    return TcpSocketTable::parseLine(text.data(), text.size(), line);
}

// As the kernel prints them on this machine's byte order (127.0.0.1 is 0100007F).
const std::string kIpv4Line =
    "   1: 0100007F:1DFF 0200000A:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 102 1";
// Each group of eight digits is one 32-bit word in host byte order, so FFFF0000 stands for the
// bytes 00 00 FF FF and 0100007F for 127.0.0.1. Ports are plain hexadecimal: 1DFF is 7679.
const std::string kIpv6Line =
    "   0: 0000000000000000FFFF00000100007F:1DFF 00000000000000000000000001000000:9C40 0A "
    "00000000:00000000 00:00000000 00000000 4294967295        0 201 1";

TEST(TcpSocketTableTest, LinesOfBothTablesGiveAddressesInTheirIpv6Form) {
    TcpSocketTable::Line line;
    ASSERT_TRUE(parse(kIpv4Line, line));
    EXPECT_EQ(line.localAddress, TcpSocketTable::mappedLoopback());
    EXPECT_EQ(line.localPort, 7679);
    EXPECT_EQ(line.remoteAddress, address({0xFF, 0xFF, 10, 0, 0, 2}));
    EXPECT_EQ(line.remotePort, 40000);
    EXPECT_EQ(line.state, 1);
    EXPECT_EQ(line.uid, 1000u);

    // The same `line` is parsed into again, so values left from the IPv4 line would fail the
    // checks below.
    ASSERT_TRUE(parse(kIpv6Line, line));
    EXPECT_EQ(line.localAddress, TcpSocketTable::mappedLoopback());
    EXPECT_EQ(line.remoteAddress, address({0, 0, 0, 1}));
    EXPECT_EQ(line.state, TcpSocketTable::kListenState);
    EXPECT_EQ(line.uid, 4294967295u);
}

TEST(TcpSocketTableTest, TheReceiveQueueIsReadWhereTheKernelPrintsIt) {
    const std::string head = "   1: 0100007F:1DFF 0200000A:9C40 01 ";
    const std::string head6 =
        "   0: 0000000000000000FFFF00000100007F:1DFF 0000000000000000FFFF00000100007F:9C40 01 ";
    const std::string tail = " 00:00000000 00000000  1000        0 102 1";
    // A queue of -1 means the field could not be read. The type is wider than 32 bits so that
    // ffffffff, a valid 4294967295, stays distinct from it. Only the half after the colon is
    // reported (0001E240 is 123456), yet a bad send half spoils the field too.
    const struct {
        const char* name;
        std::string text;
        long long queue;
    } cases[] = {
        {"nothing unread", head + "00000000:00000000" + tail, 0},
        {"unread bytes behind a send queue", head + "0000FFFF:0001E240" + tail, 123456},
        {"unread bytes of an IPv6 line", head6 + "00000000:00002000" + tail, 8192},
        {"all 32 bits, lower case", head + "00000000:ffffffff" + tail, 4294967295LL},
        {"a queue field of one digit", head + "0" + tail, -1},
        {"a receive queue of seven digits", head + "00000000:0000000" + tail, -1},
        {"a receive queue of nine digits", head + "00000000:000000000" + tail, -1},
        {"a receive queue not hexadecimal", head + "00000000:0000000G" + tail, -1},
        {"a send queue not hexadecimal", head + "0000000G:00000001" + tail, -1},
        {"no colon", head + "00000000-00000001" + tail, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpSocketTable::Line line;
        // The queue field does not decide whether the line is a socket's.
        ASSERT_TRUE(parse(c.text, line));
        EXPECT_EQ(line.receiveQueue, c.queue);
        // The owner comes after the queue, so this shows that a malformed queue does not shift the
        // later fields.
        EXPECT_EQ(line.uid, 1000u);
    }
}

TEST(TcpSocketTableTest, LinesThatAreNotSocketsAreRefused) {
    // The short queue "0" is no reason for refusal, as the test above shows, so each socket-like
    // line here fails for the fault it is named after. The owner 4294967296 is one more than the
    // largest accepted.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"header",
         "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout"},
        {"empty", ""},
        {"owner above 32 bits", "   1: 0100007F:1DFF 0200000A:9C40 01 0 0 0 4294967296 0"},
        {"owner not decimal", "   1: 0100007F:1DFF 0200000A:9C40 01 0 0 0 1e3 0"},
        {"fields missing", "   1: 0100007F:1DFF 0200000A:9C40 01 0 0 0"},
        {"address of neither width", "   1: 0100007F00:1DFF 0200000A00:9C40 01 0 0 0 0 0"},
        {"mixed widths", "   1: 0100007F:1DFF 00000000000000000000000001000000:9C40 01 0 0 0 0 0"},
        {"not hexadecimal", "   1: 0100007G:1DFF 0200000A:9C40 01 0 0 0 0 0"},
        {"state of three digits", "   1: 0100007F:1DFF 0200000A:9C40 0A0 0 0 0 0 0"},
        {"too long", kIpv4Line + std::string(TcpSocketTable::kMaxLineLength, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpSocketTable::Line line;
        EXPECT_FALSE(parse(c.text, line));
    }
}

// The socket lines a scan of `table` visits, as their owners.
std::vector<unsigned int> owners(const std::string& table, TcpSocketTable::Scan expected) {
    std::istringstream in(table);
    std::vector<unsigned int> seen;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(TcpSocketTable::scan(in,
                                   [&](const TcpSocketTable::Line& line) {
                                       seen.push_back(line.uid);
                                       // False lets the scan go on to the next line.
                                       return false;
                                   }),
              expected);
    return seen;
}

TEST(TcpSocketTableTest, AScanSkipsOverlongLinesAndStopsAfterTheLastLineItReads) {
    // A socket line padded past the bound is skipped whole; the next line is read.
    const std::string padded = kIpv6Line + std::string(2 * TcpSocketTable::kMaxLineLength, ' ') + "\n";
    // The padded line's owner, 4294967295, would appear in the list if it were read. The last line
    // has no newline and still counts.
    EXPECT_EQ(owners(padded + kIpv4Line + "\n" + kIpv4Line, TcpSocketTable::Scan::Ended),
              (std::vector<unsigned int>{1000, 1000}));
    // A line just within the bound is read.
    std::string longest = kIpv4Line;
    // Pads to exactly the bound; the newline added below is not part of the length.
    longest.resize(TcpSocketTable::kMaxLineLength, ' ');
    EXPECT_EQ(owners(longest + "\n", TcpSocketTable::Scan::Ended), (std::vector<unsigned int>{1000}));

    // Every line counts towards the bound, socket or not.
    std::string filler;
    // Makes one line fewer than the bound (a bound of 3 would give two), so the socket line that
    // follows is the last one allowed.
    for (std::size_t i = 0; i + 1 < TcpSocketTable::kMaxTableLines; ++i) filler += "x\n";
    EXPECT_EQ(owners(filler + kIpv4Line + "\n", TcpSocketTable::Scan::Ended),
              (std::vector<unsigned int>{1000}));
    // One more line in front pushes the socket line just past the bound, so it is never visited
    // and the scan reports `TooLong`.
    EXPECT_TRUE(owners("x\n" + filler + kIpv4Line + "\n", TcpSocketTable::Scan::TooLong).empty());
}

}  // namespace
