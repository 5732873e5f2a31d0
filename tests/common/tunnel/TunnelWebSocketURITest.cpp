// Tests of the tunnel WebSocket path: the writer, the segment check and the reader.

#include <gtest/gtest.h>

#include <string>

#include "CapturingChannel.h"
#include "Poco/Exception.h"
#include "TunnelWebSocketURI.h"

using namespace wek;

namespace {

// Whole strings are compared, so the order client id, type, tunnel id, server port, client port is
// fixed: the reader below finds each value by its position alone. That is why the unescaped "/"
// matters: for "a/b" the reader would take "a" as the tunnel id and "b" as the server port.
TEST(TunnelWebSocketURI, WriterJoinsTheSegmentsInDecimal) {
    EXPECT_EQ(generateTunnelWebSocketURI("abc", 0, "t1", 17570, 17574), "/ws/tunnel/abc/0/t1/17570/17574");
    // Negative numbers keep their sign, and "-" is among the characters the segment check allows,
    // so a type of -1 can be read back.
    EXPECT_EQ(generateTunnelWebSocketURI("abc", -1, "VHTun-1", -5, 0), "/ws/tunnel/abc/-1/VHTun-1/-5/0");
    // Neither checked nor escaped: a "/" in the id adds a segment.
    EXPECT_EQ(generateTunnelWebSocketURI("c", 1, "a/b", 1, 2), "/ws/tunnel/c/1/a/b/1/2");
}

// The limit is inclusive: six characters pass a limit of 6, seven do not, and an empty input
// passes even a limit of 0.
TEST(TunnelWebSocketURI, SegmentCheckAllowsLettersDigitsUnderscoreAndMinusUpToTheLimit) {
    wektest::ScopedCaptureLogger capture("debug");
    struct Case {
        std::string input;
        int maxLength;
        bool ok;
        std::string line;
    };
    // Positions in the log line count bytes from 0, so "ab.c" fails at 2 and a two-byte UTF-8
    // letter at its first byte. The strings with an explicit length matter for the last row:
    // without it the literal would end at the NUL, leaving a plain "a" that passes.
    const Case cases[] = {
        {"", 0, true, ""},
        {"aZ09_-", 6, true, ""},
        {"aZ09_-x", 6, false, "Rejecting potentially corrupted input, input length suspicious: 7 bytes."},
        {"ab.c", 8, false,
         "Rejecting potentially corrupted input, input at postion 2 not an alphabetic letter."},
        {"a b", 8, false, "input at postion 1 not"},
        {std::string("\xC3\xA4", 2), 8, false, "input at postion 0 not"},
        {std::string("a\0b", 3), 8, false, "input at postion 1 not"},
    };
    for (const Case& c : cases) {
        // Without this, a line from an earlier row could satisfy this row's search or break its
        // check for silence.
        capture.channel().clear();
        EXPECT_EQ(checkUserURLInput(c.input, c.maxLength), c.ok) << c.input;
        if (!c.line.empty()) {
            EXPECT_TRUE(capture.channel().contains(c.line)) << c.input;
        }
        if (c.ok) {
            EXPECT_TRUE(capture.channel().lines().empty()) << c.input;
        }
    }
}

// The start values are ones that no row expects from a successful read, so a field still holding
// "-" or -100 was never written.
struct Parsed {
    bool ok = false;
    std::string clientID = "-";
    int type = -100;
    std::string tunnelId = "-";
    int serverPort = -100;
    int clientPort = -100;
};

// The reader writes straight into the fields of p, so whatever it stored before refusing a path
// stays visible to the caller.
Parsed parse(const std::string& uri) {
    Parsed p;
    p.ok = parseTunnelWebSocketURI(uri, p.clientID, p.type, p.tunnelId, p.serverPort, p.clientPort);
    return p;
}

TEST(TunnelWebSocketURI, ReaderTakesSevenCheckedSegments) {
    wektest::ScopedCaptureLogger capture("debug");
    struct Case {
        std::string uri;
        bool ok;
        std::string clientID;
        int type;
        std::string tunnelId;
        int serverPort;
        int clientPort;
        std::string line;  // expected error line, empty for none
    };
    // Made of allowed letters only, so nothing but its length can get it refused.
    const std::string id33(33, 'c');
    // The refused rows show that segments are checked and stored one at a time, left to right:
    // with "80/1234567" at the end, serverPort is already 80 while clientPort keeps -100. The rows
    // also pin the tunnel id's limit at eight characters, as "VHTun-12" passes and "VHTun-100"
    // does not.
    const Case cases[] = {
        {"/ws/tunnel/abc/1/t1/8080/9090", true, "abc", 1, "t1", 8080, 9090, ""},
        // The tags are checked for their form only.
        {"/ab/cd/abc/1/t1/8080/9090", true, "abc", 1, "t1", 8080, 9090, ""},
        // Empty segments vanish; later segments are not examined.
        {"//ws//tunnel/abc/1/t1/8080/9090/", true, "abc", 1, "t1", 8080, 9090, ""},
        {"/ws/tunnel/abc/1/t1/8080/9090/x.y/z", true, "abc", 1, "t1", 8080, 9090, ""},
        {"/ws/tunnel/abc/-1/t1/007/0", true, "abc", -1, "t1", 7, 0, ""},
        // What the writer makes, read back.
        {generateTunnelWebSocketURI("c0ffee", 0, "VHTun-12", 17570, 17574), true, "c0ffee", 0, "VHTun-12",
         17570, 17574, ""},
        // Failures keep what was stored before them.
        {"/ws/tunnel/" + id33 + "/1/t1/8080/9090", false, "-", -100, "-", -100, -100,
         "Tunnel URL format error, clientID not properly formatted"},
        {"/ws/tunnel/abc/1/ab.c/8080/9090", false, "abc", 1, "-", -100, -100,
         "Tunnel URL format error, tunnel id not properly formatted"},
        {"/ws/tunnel/abc/1/VHTun-100/8080/9090", false, "abc", 1, "-", -100, -100,
         "Tunnel URL format error, tunnel id not properly formatted"},
        {"/ws/tunnel/abc/1/t1/1234567/9090", false, "abc", 1, "t1", -100, -100,
         "Tunnel URL format error, tunnel server port not properly formatted"},
        {"/ws/tunnel/abc/1/t1/80/1234567", false, "abc", 1, "t1", 80, -100,
         "Tunnel URL format error, tunnel client port not properly formatted"},
        {"/ws/tunnel/abc/12345/t1/80/81", false, "abc", -100, "-", -100, -100,
         "Tunnel URL format error, tunnel type not properly formatted"},
        {"/wsxx/tunnel/abc/1/t1/80/81", false, "-", -100, "-", -100, -100,
         "Tunnel URL format error, tag 'ws' not properly formatted"},
        {"/ws/tunnel!/abc/1/t1/80/81", false, "-", -100, "-", -100, -100,
         "Tunnel URL format error, tag 'tunnel' not properly formatted"},
        // A missing segment fails silently.
        {"/ws/tunnel/abc/1/t1", false, "abc", 1, "t1", -100, -100, ""},
        {"/", false, "-", -100, "-", -100, -100, ""},
        {"", false, "-", -100, "-", -100, -100, ""},
    };
    for (const Case& c : cases) {
        capture.channel().clear();
        // All five outputs are compared for refused paths too, so a change in the order of
        // checking or storing shows up here.
        const Parsed p = parse(c.uri);
        EXPECT_EQ(p.ok, c.ok) << c.uri;
        EXPECT_EQ(p.clientID, c.clientID) << c.uri;
        EXPECT_EQ(p.type, c.type) << c.uri;
        EXPECT_EQ(p.tunnelId, c.tunnelId) << c.uri;
        EXPECT_EQ(p.serverPort, c.serverPort) << c.uri;
        EXPECT_EQ(p.clientPort, c.clientPort) << c.uri;
        // An empty line demands silence, for accepted paths and for those with missing segments
        // alike; the latter are told apart only by the false result.
        if (c.line.empty())
            EXPECT_TRUE(capture.channel().lines().empty()) << c.uri;
        else
            EXPECT_TRUE(capture.channel().contains(c.line)) << c.uri;
    }
}

// The segment check looks at characters and length, not at whether they form a number: "8-0" gets
// through it and fails only in the conversion. A caller must therefore expect an exception as well
// as false.
TEST(TunnelWebSocketURI, NumberSegmentOfAllowedCharactersThatIsNoNumberThrows) {
    for (const std::string uri :
         {"/ws/tunnel/abc/-/t1/80/81", "/ws/tunnel/abc/1/t1/8-0/81", "/ws/tunnel/abc/1/t1/80/x"}) {
        // The reader is called directly because parse() returns its result by value: an exception
        // would lose the partly filled fields.
        Parsed p;
        EXPECT_THROW(parseTunnelWebSocketURI(uri, p.clientID, p.type, p.tunnelId, p.serverPort, p.clientPort),
                     Poco::SyntaxException)
            << uri;
        // The bad number comes after the client id in each of these paths, so the id was stored
        // before the throw.
        EXPECT_EQ(p.clientID, "abc") << uri;
    }
}

}  // namespace
