// The server's answers as the server connection reads them, against the project's test server
// and hostile servers on loopback: binary downloads and the bound of a response body, the length
// and coding a ticket answer's head announces (read from its own bytes), and ticket answers that
// are too large, not whole in time or malformed. No line may hold a ticket or a cookie.

#include <chrono>
#include <string>
#include <vector>

#include "AnswerContentLength.h"
#include "HostileTicketServer.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/NetException.h"
#include "RawHeadResponse.h"
#include "ServerConnectionFixture.h"
#include "ThreadTestSupport.h"

using testing::HasSubstr;
using wek::NativeClientServerConnection;
using wektest::ServerEvent;
using wektest::TestServerOptions;

namespace {

class ServerAnswerTest : public wektest::ServerConnectionFixture {};

// Whether a line of that priority begins with `text`.
bool loggedAt(const wektest::CapturingChannel& channel, Poco::Message::Priority priority,
              const std::string& text) {
    for (const wektest::CapturingChannel::Line& line : channel.lines())
        if (line.priority == priority && line.text.rfind(text, 0) == 0) return true;
    return false;
}

// A GET without the session cookie on a session of its own; the body only when it came whole,
// within the bound and with status 200. The caller's values stay on every failure.
TEST_F(ServerAnswerTest, BinaryDownloadTakesOnlyAWholeBoundedBody) {
    constexpr int kBound = NativeClientServerConnection::kMaxResponseBody;
    const std::string cap = std::to_string(kBound);
    struct Case {
        std::string path;
        int size;  // -1: the download fails
        Poco::Message::Priority priority;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"/app/binary/1000", 1000, Poco::Message::PRIO_TRACE, ""},
        {"/app/binary/0", 0, Poco::Message::PRIO_TRACE, ""},
        {"/app/binary/" + cap, kBound, Poco::Message::PRIO_TRACE, ""},
        {"/app/missing.png", -1, Poco::Message::PRIO_WARNING,
         "Can't access /app/missing.png, reason Not Found"},
        {"/app/binary/" + std::to_string(kBound + 1), -1, Poco::Message::PRIO_ERROR,
         "Refusing binary element /app/binary/" + std::to_string(kBound + 1) + " from server: larger than " +
             cap + " bytes"},
        {"/app/binary/100000/cut", -1, Poco::Message::PRIO_ERROR,
         "Binary element /app/binary/100000/cut ended after 50000 of 100000 bytes"},
        // Without a length the body is read up to the bound.
        {"/app/binary/1000/chunked", 1000, Poco::Message::PRIO_TRACE, ""},
        {"/app/binary/" + cap + "/chunked", kBound, Poco::Message::PRIO_TRACE, ""},
        {"/app/binary/" + std::to_string(kBound + 1) + "/chunked", -1, Poco::Message::PRIO_ERROR,
         "Refusing binary element /app/binary/" + std::to_string(kBound + 1) +
             "/chunked from server: larger than " + cap + " bytes"},
    };
    TestServerOptions options;
    options.prefix = "/app";
    wektest::TestServer& server = startServer(options);
    NativeClientServerConnection connection("127.0.0.1");
    unsigned char untouched = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_capture.channel().clear();
        const std::size_t before = server.events().of("request").size();
        unsigned char* data = &untouched;
        int size = -7;
        const bool ok = connection.downloadBinaryResource(c.path, data, size);
        EXPECT_EQ(ok, c.size >= 0);
        if (ok) {
            ASSERT_EQ(size, c.size);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(size)),
                      wektest::TestServer::binaryBody(static_cast<size_t>(c.size)));
            delete[] data;
        } else {
            EXPECT_EQ(data, &untouched);
            EXPECT_EQ(size, -7);
            EXPECT_TRUE(loggedAt(m_capture.channel(), c.priority, c.line)) << c.line;
        }
        ASSERT_TRUE(wektest::eventually(5000, [&] { return server.events().of("request").size() > before; }));
        const ServerEvent request = server.events().of("request").at(before);
        EXPECT_EQ(request.get("method"), "GET");
        EXPECT_EQ(request.get("target"), c.path);
        EXPECT_EQ(request.get("version"), "HTTP/1.1");
        EXPECT_EQ(header(request, "Cookie"), "");
    }

    // No server on the port any more.
    m_server.reset();
    m_capture.channel().clear();
    unsigned char* data = &untouched;
    int size = -7;
    EXPECT_FALSE(connection.downloadBinaryResource("/app/binary/10", data, size));
    EXPECT_TRUE(
        loggedAt(m_capture.channel(), Poco::Message::PRIO_CRITICAL, "Can't get data connection to server: "));
    EXPECT_EQ(data, &untouched);
}

// A hostile server frames its answer by a length written otherwise than in digits, which the
// library alone would read as a number (an RFC 2047 encoded word it decodes, a sign) or fail on
// (past any range): the download is refused with its line and takes nothing, also the first 36
// bytes of a 40-byte body that an encoded 36 would frame.
TEST_F(ServerAnswerTest, BinaryDownloadRefusesALengthNotWrittenInDigits) {
    using Ending = wektest::HostileTicketServer::Ending;
    const std::string body(40, 'b');
    const std::string line = "Refusing binary element /app/binary/40 from server: malformed Content-Length";
    struct Case {
        const char* name;
        const char* fields;
    };
    const Case cases[] = {
        {"base64 encoded word naming fewer bytes", "Content-Length: =?utf-8?B?MzY=?=\r\n"},
        {"Q encoded word", "Content-Length: =?us-ascii?Q?40?=\r\n"},
        {"encoded word after digits", "Content-Length: 40\r\nContent-Length: =?utf-8?B?NDA=?=\r\n"},
        {"sign", "Content-Length: +40\r\n"},
        {"past any range", "Content-Length: 99999999999999999999\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_capture.channel().clear();
        wektest::HostileTicketServer server({std::string("HTTP/1.1 200 OK\r\n") + c.fields + "\r\n" + body,
                                             std::chrono::milliseconds(0), Ending::Close});
        wek::SessionValues::setServer(false, server.port());
        NativeClientServerConnection connection("127.0.0.1", std::chrono::seconds(10));
        unsigned char untouched = 0;
        unsigned char* data = &untouched;
        int size = -7;
        EXPECT_FALSE(connection.downloadBinaryResource("/app/binary/40", data, size));
        if (data != &untouched) delete[] data;
        EXPECT_EQ(data, &untouched);
        EXPECT_EQ(size, -7);
        EXPECT_TRUE(loggedAt(m_capture.channel(), Poco::Message::PRIO_ERROR, line)) << line;
    }
}

// The body reader alone: within the bound and the time it reads to the end; over the bound, or
// still reading when the time is up, it refuses with a line and keeps nothing.
TEST_F(ServerAnswerTest, ResponseBodyIsBoundInSizeAndTime) {
    constexpr int kBound = NativeClientServerConnection::kMaxResponseBody;
    const std::string cap = std::to_string(kBound);
    struct Case {
        size_t bytes;
        long long announced;
        std::chrono::steady_clock::duration limit;
        const char* line;  // empty: the whole body
    };
    const auto ample = NativeClientServerConnection::kMaxAnswerTime;
    const Case cases[] = {
        {0, -1, ample, ""},
        {20000, -1, ample, ""},
        {static_cast<size_t>(kBound), -1, ample, ""},
        {static_cast<size_t>(kBound) + 1, -1, ample, "Refusing body from server: larger than "},
        {10, kBound + 1LL, ample, "Refusing body from server: larger than "},
        {20000, -1, std::chrono::seconds(0), "Refusing body from server: not complete after 0 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        m_capture.channel().clear();
        const std::string sent = wektest::TestServer::binaryBody(c.bytes);
        std::istringstream in(sent);
        std::string body = "stale";
        const bool ok =
            NativeClientServerConnection::readResponseBody(in, c.announced, "body", body, c.limit);
        EXPECT_EQ(ok, *c.line == 0);
        EXPECT_EQ(body, ok ? sent : std::string());
        if (!ok) {
            EXPECT_TRUE(loggedAt(m_capture.channel(), Poco::Message::PRIO_ERROR, c.line)) << c.line;
        }
    }
}

// The length an answer's head announces, as its own bytes write it: digits only, and repeated
// fields only when they agree; never a value the library decoded from an encoded word, nor a head
// the library, which frames the body, reads otherwise than its bytes.
TEST_F(ServerAnswerTest, AnnouncedLengthIsDigitsOnlyAndAgreed) {
    using Reading = wek::AnswerContentLength::Reading;
    struct Case {
        const char* fields;
        Reading reading;
        long long length;
    };
    const Case cases[] = {
        {"", Reading::Absent, -1},
        {"Content-Length: 0\r\n", Reading::Length, 0},
        {"Content-Length: 42\r\n", Reading::Length, 42},
        {"content-length:\t0042 \r\n", Reading::Length, 42},
        {"Content-Length: 42\r\nX: 1\r\nCONTENT-LENGTH: 42\r\n", Reading::Length, 42},
        {"Content-Length: 9223372036854775807\r\n", Reading::Length, 9223372036854775807LL},
        {"Content-Length: 42\r\nContent-Length: 43\r\n", Reading::Malformed, -1},
        {"Content-Length: 42\r\nContent-Length: \r\n", Reading::Malformed, -1},
        {"Content-Length: 9223372036854775808\r\n", Reading::Malformed, -1},
        {"Content-Length: +42\r\n", Reading::Malformed, -1},
        {"Content-Length: -1\r\n", Reading::Malformed, -1},
        {"Content-Length: 42,42\r\n", Reading::Malformed, -1},
        {"Content-Length: 42, 42\r\n", Reading::Malformed, -1},
        {"Content-Length: 4 2\r\n", Reading::Malformed, -1},
        {"Content-Length: 0x2a\r\n", Reading::Malformed, -1},
        {"Content-Length:\r\n", Reading::Malformed, -1},
        // Encoded words (RFC 2047), which the library decodes to digits, and a "=?" it drops.
        {"Content-Length: =?utf-8?B?NDA=?=\r\n", Reading::Malformed, -1},
        {"Content-Length: =?us-ascii?Q?40?=\r\n", Reading::Malformed, -1},
        {"Content-Length: 40\r\nContent-Length: =?utf-8?B?NDA=?=\r\n", Reading::Malformed, -1},
        {"Content-Length: 4=?0\r\n", Reading::Malformed, -1},
        // Folded over two lines.
        {"Content-Length: 4\r\n 0\r\n", Reading::Malformed, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        std::istringstream in(std::string("HTTP/1.1 200 OK\r\n") + c.fields + "\r\n");
        wek::RawHeadResponse head;
        head.read(in);
        long long length = 7;
        EXPECT_EQ(wek::AnswerContentLength::read(head.headBytes(), head, length), c.reading);
        EXPECT_EQ(length, c.length);
    }
    // Heads whose status line the library finds after blank lines: its fields are the library's
    // alone, and a length only it sees frames no body.
    for (const char* head : {"\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n",
                             "HTTP/1.1\r\n\r\n200 OK\r\nContent-Length: 40\r\n\r\n"}) {
        SCOPED_TRACE(head);
        std::istringstream in(head);
        wek::RawHeadResponse response;
        response.read(in);
        EXPECT_EQ(response.headBytes(), head);
        long long length = 7;
        EXPECT_EQ(wek::AnswerContentLength::read(response.headBytes(), response, length), Reading::Malformed);
        EXPECT_EQ(length, -1);
    }
}

// The head's bytes as they came, also after an interim answer read before it; a head past the
// bound is refused, not kept.
TEST_F(ServerAnswerTest, RawHeadKeepsTheBytesOfTheHeadAlone) {
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: =?utf-8?B?NDA=?=\r\nX:  a \r\n\r\n";
    std::istringstream in(interim + head + "body");
    wek::RawHeadResponse response;
    response.read(in);
    EXPECT_EQ(response.headBytes(), interim);
    response.read(in);
    EXPECT_EQ(response.headBytes(), head);
    // The library's decoding, which is not taken.
    EXPECT_EQ(response.get("Content-Length"), "40");
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "body");

    std::istringstream endless(
        "HTTP/1.1 200 OK\r\nX:" + std::string(wek::RawHeadResponse::kMaxHeadBytes, ' ') + "a\r\n\r\n");
    wek::RawHeadResponse overlong;
    EXPECT_THROW(overlong.read(endless), Poco::Net::MessageException);
    EXPECT_LE(overlong.headBytes().size(), wek::RawHeadResponse::kMaxHeadBytes);
}

// A transfer coding in an answer's head, whatever its value and the letter case of its name; the
// lengths beside it are read as they are.
TEST_F(ServerAnswerTest, TransferCodingIsSeenWhateverItsValueOrCase) {
    struct Case {
        const char* fields;
        bool coded;
    };
    const Case cases[] = {
        {"", false},
        {"Content-Length: 42\r\n", false},
        {"X-Transfer-Encoding: chunked\r\nTE: chunked\r\n", false},
        {"Transfer-Encoding: chunked\r\n", true},
        {"Content-Length: 42\r\nTransfer-Encoding: chunked\r\n", true},
        {"Content-Length: 42\r\nTransfer-Encoding: identity\r\n", true},
        {"tRANSFER-eNCODING: gzip, chunked\r\nContent-Length: 42\r\n", true},
        {"Content-Length: 42\r\nTransfer-Encoding:\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        std::istringstream in(std::string("HTTP/1.1 200 OK\r\n") + c.fields + "\r\n");
        Poco::Net::HTTPResponse head;
        head.read(in);
        EXPECT_EQ(wek::AnswerContentLength::coded(head), c.coded);
    }
}

// A ticket answer over the same bound is refused, and no upgrade follows.
TEST_F(ServerAnswerTest, OversizedTicketIsRefusedWithALine) {
    TestServerOptions options;
    options.failures.push_back("ticket-oversize");
    wektest::TestServer& server = startServer(options);
    NativeClientServerConnection connection("127.0.0.1");
    EXPECT_EQ(connection.connectCtrlSocket("abc"), nullptr);
    EXPECT_TRUE(loggedAt(m_capture.channel(), Poco::Message::PRIO_ERROR,
                         "Refusing authToken from server: larger than " +
                             std::to_string(NativeClientServerConnection::kMaxResponseBody) + " bytes"));
    EXPECT_TRUE(server.events().of("upgrade").empty());
}

// A ticket answer that is not whole in time is no ticket: a body shorter than its length (the
// server closed, or went silent), or an answer whose head comes one byte at a time, each inside
// the time-out of one read. The connection gives up by its answer limit (one second here instead
// of two minutes), and no upgrade follows. Nor is an answer whose length can be read more than one
// way: repeated lengths that differ, a sign, a list, a number past any range, an RFC 2047 encoded
// word that the library decodes to digits (also one that names fewer bytes than the body holds,
// whose first bytes would otherwise go out as the ticket); nor one whose body
// comes in a transfer coding (the client asks for none), whatever length it also announces; nor
// one with a field line that another reader may take for a field the library does not see (a
// blank, a tab or a NUL before the colon, a blank before the first field), nor one with a head
// line that is no field line or a head the library ended before its empty line. No line shows the
// ticket or the cookie.
TEST_F(ServerAnswerTest, TicketAnswerNotWholeInTimeOrMalformedIsRefused) {
    using Ending = wektest::HostileTicketServer::Ending;
    const std::chrono::seconds limit(1);
    // 630 bytes, one every 50 ms: the head alone would take more than 30 s.
    const std::string slowHead =
        "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nX-Slow: " + std::string(600, 'a') + "\r\n\r\nticket";
    // A field's value begins after 20 bytes (200 ms) and takes 6 s more: the limit cuts the head
    // inside it, where the library's reader sees a head without a length, not an exception.
    const std::string slowValue =
        "HTTP/1.1 200 OK\r\nX: " + std::string(600, 'a') + "\r\nContent-Length: 6\r\n\r\nticket";
    const auto answerWith = [](const std::string& lengthFields) {
        return wektest::HostileTicketServer::Plan{"HTTP/1.1 200 OK\r\n" + lengthFields + "\r\nticket",
                                                  std::chrono::milliseconds(0), Ending::Close};
    };
    const char* const malformed = "Refusing authToken from server: malformed Content-Length";
    const char* const coded = "Refusing authToken from server: malformed Transfer-Encoding";
    const char* const badName = "Refusing authToken from server: malformed field name";
    const std::string chunkedTicket = "6\r\nticket\r\n0\r\n\r\n";
    // A ticket and a cookie no other text of the exchange holds.
    const std::string secretTicket = "T1ck3t";
    const std::string chunkedSecret = "6\r\n" + secretTicket + "\r\n0\r\n\r\n";
    // A body of 40 bytes that ends with the secret.
    const std::string secretBody40 = std::string(40 - secretTicket.size(), 'x') + secretTicket;
    const std::string cookie = "C00k1e-of-the-session";
    wek::SessionValues::setCookieValue(cookie);
    const auto answerOf = [](const std::string& fields, const std::string& body) {
        return wektest::HostileTicketServer::Plan{"HTTP/1.1 200 OK\r\n" + fields + "\r\n" + body,
                                                  std::chrono::milliseconds(0), Ending::Close};
    };
    struct Case {
        const char* name;
        wektest::HostileTicketServer::Plan plan;
        const char* line;
        bool cutOff;  // the client must go before the whole head was sent
        Poco::Message::Priority priority = Poco::Message::PRIO_ERROR;
    };
    const Case cases[] = {
        {"short body, closed",
         {"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\nshort", std::chrono::milliseconds(0), Ending::Close},
         "Refusing authToken from server: ended after 5 of 40 bytes",
         false},
        {"short body, then silent",
         {"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\nshort", std::chrono::milliseconds(0),
          Ending::StaySilent},
         "Refusing authToken from server: not complete after 1 s",
         false},
        {"head dripped",
         {slowHead, std::chrono::milliseconds(50), Ending::Close},
         "Refusing authToken from server: not complete after 1 s",
         true},
        {"head cut inside a value",
         {slowValue, std::chrono::milliseconds(10), Ending::Close},
         "Refusing authToken from server: not complete after 1 s",
         true},
        {"two lengths", answerWith("Content-Length: 6\r\nContent-Length: 3\r\n"), malformed, false},
        {"length with a sign", answerWith("Content-Length: +6\r\n"), malformed, false},
        {"length list", answerWith("Content-Length: 6,6\r\n"), malformed, false},
        {"length past any range", answerWith("Content-Length: 99999999999999999999\r\n"), malformed, false},
        {"length as a base64 encoded word", answerOf("Content-Length: =?utf-8?B?NDA=?=\r\n", secretBody40),
         malformed, false},
        {"length as a Q encoded word", answerOf("Content-Length: =?us-ascii?Q?40?=\r\n", secretBody40),
         malformed, false},
        {"encoded length shorter than the body",
         answerOf("Content-Length: =?utf-8?B?MzY=?=\r\n", secretBody40), malformed, false},
        // Any transfer coding: the ticket inside is never taken. Without a length the answer is
        // refused as every answer without one is.
        {"chunked beside a length",
         answerOf("Content-Length: 6\r\nTransfer-Encoding: chunked\r\n", chunkedTicket), coded, false},
        {"chunked without a length", answerOf("Transfer-Encoding: chunked\r\n", chunkedTicket),
         "Received 200 status during authTokenRequest, response length: -1", false,
         Poco::Message::PRIO_NOTICE},
        {"identity beside a length",
         answerOf("Content-Length: 6\r\nTransfer-Encoding: identity\r\n", "ticket"), coded, false},
        {"coding list beside a length",
         answerOf("Content-Length: 6\r\nTransfer-Encoding: gzip, chunked\r\n", "ticket"), coded, false},
        {"name in odd letter case",
         answerOf("tRANSFER-eNCODING: chunked\r\nContent-Length: 6\r\n", chunkedTicket), coded, false},
        // The library keeps what comes before the colon as the name, so sees no coding here.
        {"blank before the colon",
         answerOf("Content-Length: 6\r\nTransfer-Encoding : chunked\r\n", chunkedSecret), badName, false},
        {"tab before the colon",
         answerOf("Content-Length: 6\r\nTransfer-Encoding\t: chunked\r\n", chunkedSecret), badName, false},
        {"NUL before the colon",
         answerOf("Content-Length: 6\r\nTransfer-Encoding" + std::string(1, '\0') + ": chunked\r\n",
                  chunkedSecret),
         badName, false},
        {"blank before the colon of a second length",
         answerOf("Content-Length: 6\r\nContent-Length : 3\r\n", secretTicket), badName, false},
        {"blank before the first field",
         answerOf(" Transfer-Encoding: chunked\r\nContent-Length: 6\r\n", chunkedSecret), badName, false},
        {"separator in a name", answerOf("Content-Length: 6\r\nX(y): z\r\n", secretTicket), badName, false},
        // A line that is no field: the library passes it over, and its line reader takes a line
        // of two bytes, or the last piece of a line it divides, for the head's end, so that the
        // rest of the head would go out as the ticket.
        {"line without a colon ending in a bare line feed",
         answerOf("Content-Length: 6\r\nZ\nX-Filler: aaaa\r\nContent-Length: 9\r\n", secretTicket), badName,
         false},
        {"line without a colon", answerOf("Content-Length: 6\r\nZ\r\nX-Filler: aaaa\r\n", secretTicket),
         badName, false},
        {"line as long as the library's line reader takes",
         answerOf("Content-Length: 6\r\nX: " + std::string(4089, 'a') + "\r\nX-Filler: aaaa\r\n",
                  secretTicket),
         badName, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_capture.channel().clear();
        wektest::HostileTicketServer server(c.plan);
        wek::SessionValues::setServer(false, server.port());
        NativeClientServerConnection connection("127.0.0.1", limit);
        wek::WekWebSocket* socket = reinterpret_cast<wek::WekWebSocket*>(1);
        wektest::runWithin(60000, [&] { socket = connection.connectCtrlSocket("abc"); });
        EXPECT_EQ(socket, nullptr);
        EXPECT_TRUE(loggedAt(m_capture.channel(), c.priority, c.line)) << c.line;
        EXPECT_EQ(server.laterConnections(), 0);
        if (c.cutOff) {
            EXPECT_FALSE(server.headSent());
        }
        EXPECT_TRUE(linesWith(secretTicket).empty());
        EXPECT_TRUE(linesWith(cookie).empty());
    }
}

}  // namespace
