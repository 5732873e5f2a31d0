// Server connection against the project's test server: the requests as the server records them,
// the URL pieces, the three socket paths, refusals and the log lines.

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "HostileTicketServer.h"
#include "Poco/Net/HTMLForm.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/NetException.h"
#include "ServerConnectionFixture.h"
#include "ThreadTestSupport.h"
#include "WebSocketTestPeer.h"
#include "WekLogger.h"

using testing::HasSubstr;
using wek::NativeClientServerConnection;
using wektest::ServerEvent;
using wektest::TestServerOptions;

namespace {

// Checks the client's connection code from both ends: what a connect call returns, and what the
// test server recorded about the requests behind it. A test starts the server through the fixture,
// builds a connection for the same host, and connects a control, video or tunnel socket. It then
// compares the server's events ("request", "upgrade", "ticket-frame", "frame") with the expected
// exchange, which runs in that order. The server records on its own time, so events that may lag
// behind the client are awaited with waitFor before they are read. Tests that run several servers
// release m_server before the next start.
class ServerConnectionTest : public wektest::ServerConnectionFixture {
protected:
    // Reads text frames until one of `type` arrives (at most `frames` frames); its text or "".
    static std::string readUntilType(wek::WekWebSocket& socket, int type, int frames = 64) {
        std::unique_ptr<char[]> frame;
        // The search is on plain text, not parsed JSON, so it relies on the server writing no
        // space after the colon. For type 100 the marker is "type":100 with the key in quotes.
        const std::string marker = "\"type\":" + std::to_string(type);
        for (int i = 0; i < frames; ++i) {
            const int n = socket.receiveFrame(frame, 1 << 20);
            if (n < 0) return "";
            // A zero result carries no text but still uses up one of the `frames` tries, so the
            // loop stays bounded even if nothing else arrives. A negative result ends the search
            // at once.
            if (n == 0) continue;
            // The length comes from receiveFrame, so the text does not depend on a terminating
            // zero in the buffer.
            const std::string text(frame.get(), static_cast<size_t>(n));
            if (text.find(marker) != std::string::npos) return text;
        }
        return "";
    }
};

TEST_F(ServerConnectionTest, TicketRequestUpgradeAndTicketFrameAreOnTheWireAsSpecified) {
    // Runs the whole exchange again with a ticket that ends in a newline, to show that the ticket
    // goes back to the server byte for byte and is not trimmed on the way.
    for (const char* failure : {"", "ticket-newline"}) {
        SCOPED_TRACE(failure);
        TestServerOptions options;
        options.prefix = "/app";
        if (*failure) options.failures.push_back(failure);
        wektest::TestServer& server = startServer(options);
        const std::string port = std::to_string(server.port());
        // The socket URL carries no port although the server listens on one of its own; the port
        // shows up only in the Origin header checked below.
        const std::string socketURL = "http://127.0.0.1/app/ws/desktop/native-ctrl/abc";

        NativeClientServerConnection connection("127.0.0.1");
        // The connect methods return a raw pointer that the caller owns, hence the unique_ptr
        // around each result.
        std::unique_ptr<wek::WekWebSocket> socket(connection.connectCtrlSocket("abc"));
        ASSERT_TRUE(socket);
        EXPECT_FALSE(socket->isVideo());
        EXPECT_EQ(socket->getDescription(), "abc");

        const std::vector<ServerEvent> requests = server.events().of("request");
        ASSERT_EQ(requests.size(), 1u);
        const ServerEvent& request = requests[0];
        EXPECT_EQ(request.get("method"), "POST");
        EXPECT_EQ(request.get("target"), "/app/resource-ticket");
        EXPECT_EQ(request.get("version"), "HTTP/1.1");
        EXPECT_EQ(header(request, "Cookie"), "httpSID=" + server.cookieValue());
        EXPECT_EQ(header(request, "Origin"), "http://127.0.0.1:" + port);
        EXPECT_EQ(header(request, "Content-Type"), "application/x-www-form-urlencoded");
        // No transfer encoding together with a Content-Length equal to the body size means the
        // body was sent whole, not in chunks.
        EXPECT_EQ(header(request, "Transfer-Encoding"), "");
        const std::string body = request.get("body");
        EXPECT_EQ(header(request, "Content-Length"), std::to_string(body.size()));
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test.
        EXPECT_EQ(body.rfind("uri=", 0), 0u) << body;
        EXPECT_THAT(body, testing::EndsWith("&CSRFToken=" + server.csrfToken()));
        // Reading the body as a form undoes the URL encoding, so `uri` can be compared with the
        // plain socket URL.
        std::istringstream in(body);
        Poco::Net::HTMLForm form;
        form.read(in);
        EXPECT_EQ(form.get("uri"), socketURL);
        EXPECT_EQ(request.getInt("status"), 200);

        ServerEvent ticketFrame;
        // connectCtrlSocket can return before the server has recorded the ticket frame, so it is
        // awaited. The ticket travels over the upgraded socket, so the upgrade event can then be
        // read without a wait of its own.
        ASSERT_TRUE(server.events().waitFor("ticket-frame", nullptr, 5000, &ticketFrame));
        const ServerEvent upgrade = server.events().of("upgrade").at(0);
        EXPECT_EQ(upgrade.get("method"), "POST");
        // The upgrade names the full URL as its target, while the ticket request above names only
        // the path. It is also the same string that was sent as `uri` when asking for the ticket.
        EXPECT_EQ(upgrade.get("target"), socketURL);
        EXPECT_EQ(header(upgrade, "Cookie"), "httpSID=" + server.cookieValue());
        EXPECT_EQ(header(upgrade, "Origin"), "http://127.0.0.1:" + port);
        EXPECT_EQ(upgrade.getInt("status"), 101);

        const std::string ticket = request.get("ticket");
        EXPECT_EQ(ticketFrame.get("frame"), ticket);
        // Opcode 1 is a WebSocket text frame.
        EXPECT_EQ(ticketFrame.getInt("opcode"), 1);
        EXPECT_TRUE(ticketFrame.data->getValue<bool>("valid"));
        // Compares two conditions: the ticket ends in a newline exactly when the switch is on.
        // Without this check the second pass could succeed on an ordinary ticket and prove
        // nothing.
        EXPECT_EQ(!ticket.empty() && ticket.back() == '\n', *failure != '\0');

        const std::string id = readUntilType(*socket, 100);
        EXPECT_THAT(id, HasSubstr("\"ClntID\":\"srv-1\""));
        EXPECT_THAT(id, HasSubstr("\"NetProtVer\":\"5.0\""));
        // The client's socket is closed before its server goes away, and the next pass starts a
        // server of its own.
        socket.reset();
        m_server.reset();
    }
}

TEST_F(ServerConnectionTest, VideoAndTunnelSocketsUseTheirPaths) {
    wektest::TestServer& server = startServer();
    NativeClientServerConnection connection("127.0.0.1");

    std::unique_ptr<wek::WekWebSocket> video(connection.connectVideoSocket("abc", 1));
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->isVideo());
    EXPECT_EQ(video->getDescription(), "abc");
    // The arguments after the session id become path segments in the same order: 0, "t1", 17570
    // and 17574 give /0/t1/17570/17574.
    std::unique_ptr<wek::WekWebSocket> tunnel(connection.connectTunnelSocket("abc", 0, "t1", 17570, 17574));
    ASSERT_TRUE(tunnel);
    EXPECT_FALSE(tunnel->isVideo());

    // The tunnel is connected last, so once its ticket frame is recorded both upgrades are there,
    // in connection order: video at index 0, tunnel at index 1.
    ASSERT_TRUE(server.events().waitFor(
        "ticket-frame", [](const ServerEvent& e) { return e.get("kind") == "tunnel"; }, 5000));
    const std::vector<ServerEvent> upgrades = server.events().of("upgrade");
    ASSERT_EQ(upgrades.size(), 2u);
    EXPECT_EQ(upgrades[0].get("target"), "http://127.0.0.1/ws/desktop/screen/abc/1");
    EXPECT_EQ(upgrades[1].get("target"), "http://127.0.0.1/ws/tunnel/abc/0/t1/17570/17574");
    for (const ServerEvent& frame : server.events().of("ticket-frame"))
        EXPECT_TRUE(frame.data->getValue<bool>("valid")) << frame.line;
}

TEST_F(ServerConnectionTest, ControlMessagesAndVideoFollowTheServersTables) {
    TestServerOptions options;
    options.fps = 0;
    wektest::TestServer& server = startServer(options);
    NativeClientServerConnection connection("127.0.0.1");
    std::unique_ptr<wek::WekWebSocket> control(connection.connectCtrlSocket("abc"));
    ASSERT_TRUE(control);
    // readUntilType drops the frames it passes over, so these reads must follow the order in which
    // the server sends: 101, then 12, then 102. Asking for 102 first would lose the other two.
    EXPECT_THAT(readUntilType(*control, 101), HasSubstr("\"SvrPFeatures\":4195840"));
    EXPECT_THAT(readUntilType(*control, 12), HasSubstr("\"session\":0"));
    const std::string stream = readUntilType(*control, 102);
    EXPECT_THAT(stream, HasSubstr("\"SrvVSWth\":1280"));
    EXPECT_THAT(stream, HasSubstr("\"VConf\":\"3,0,8\""));

    std::unique_ptr<wek::WekWebSocket> video(connection.connectVideoSocket("abc", 0));
    ASSERT_TRUE(video);
    // The type 14 message goes out on the control socket, but its effect is seen on the video
    // socket, so both must be connected before it is sent.
    const std::string start = "{\"session\":0,\"type\":14}";
    ASSERT_EQ(control->sendFrame(start.data(), static_cast<int>(start.size())),
              static_cast<int>(start.size()));
    std::unique_ptr<char[]> frame;
    const int n = video->receiveFrame(frame, 1 << 22);
    ASSERT_GT(n, 0);
    // The first video frame must equal the clip's first access unit byte for byte, with nothing
    // added in front or behind.
    EXPECT_EQ(std::string(frame.get(), static_cast<size_t>(n)), server.clip().accessUnits.at(0));

    // Limits the wait of a single receive, so that a missing type 122 message does not block the
    // test for good.
    control->setReceiveTimeout(3000);
    EXPECT_THAT(readUntilType(*control, 122), HasSubstr("\"StatSvrFrNo\""));
    EXPECT_TRUE(server.events().waitFor(
        "frame", [](const ServerEvent& e) { return e.getInt("type") == 14; }, 5000));
}

// The server's own switches that later tests build on.
TEST_F(ServerConnectionTest, ServerFailureSwitchesBehaveAsNamed) {
    {
        SCOPED_TRACE("ticket-reject");
        TestServerOptions options;
        options.failures.push_back("ticket-reject");
        wektest::TestServer& server = startServer(options);
        NativeClientServerConnection connection("127.0.0.1");
        std::unique_ptr<wek::WekWebSocket> socket(connection.connectCtrlSocket("abc"));
        // Connecting succeeds although the ticket is rejected, because the client does not wait
        // for a verdict after sending it. The refusal shows only at the next receive, as -2.
        ASSERT_TRUE(socket);
        char buffer[256];
        EXPECT_EQ(socket->receiveFrame(buffer, sizeof buffer), -2);
        EXPECT_FALSE(server.events().of("ticket-frame").at(0).data->getValue<bool>("valid"));
        m_server.reset();
    }
    {
        SCOPED_TRACE("video-oversize");
        TestServerOptions options;
        options.failures.push_back("video-oversize");
        startServer(options);
        NativeClientServerConnection connection("127.0.0.1");
        std::unique_ptr<wek::WekWebSocket> control(connection.connectCtrlSocket("abc"));
        std::unique_ptr<wek::WekWebSocket> video(connection.connectVideoSocket("abc", 0));
        ASSERT_TRUE(control && video);
        const std::string start = "{\"session\":0,\"type\":14}";
        control->sendFrame(start.data(), static_cast<int>(start.size()));
        video->setReceiveTimeout(10000);
        std::unique_ptr<char[]> frame;
        // The limit is one byte below kOversizeFrame, the tightest value that must still be
        // refused. An oversized frame has to throw rather than come back cut short.
        EXPECT_THROW(video->receiveFrame(frame, wektest::TestServer::kOversizeFrame - 1), Poco::Exception);
        m_server.reset();
    }
    {
        SCOPED_TRACE("stop-reading");
        TestServerOptions options;
        options.failures.push_back("stop-reading");
        startServer(options);
        NativeClientServerConnection connection("127.0.0.1");
        std::unique_ptr<wek::WekWebSocket> control(connection.connectCtrlSocket("abc"));
        ASSERT_TRUE(control);
        // Without a send timeout, sendFrame would block for good once the peer stops reading and
        // the buffers are full; with it, the blocked send ends in a TimeoutException.
        control->setSendTimeout(500);
        const std::string chunk(1 << 20, 'x');
        bool blocked = false;
        // Early sends succeed because socket buffers take them in. The loop offers up to 256
        // chunks of 1 MiB, 256 MiB in total, and stops at the first send that times out.
        for (int i = 0; i < 256 && !blocked; ++i) {
            try {
                control->sendFrame(chunk.data(), static_cast<int>(chunk.size()));
            } catch (const Poco::TimeoutException&) {
                blocked = true;
            }
        }
        EXPECT_TRUE(blocked);
        control->wakeBlockedIO();
        m_server.reset();
    }
}

// The commands that later tests drive the server with, as the program takes them on its input.
TEST_F(ServerConnectionTest, ServerCommandsReachTheClientsSockets) {
    wektest::TestServer& server = startServer();
    NativeClientServerConnection connection("127.0.0.1");
    std::unique_ptr<wek::WekWebSocket> control(connection.connectCtrlSocket("abc"));
    std::unique_ptr<wek::WekWebSocket> tunnel(connection.connectTunnelSocket("abc", 0, "t1", 1, 2));
    ASSERT_TRUE(control && tunnel);
    // The tunnel commands further down need a tunnel socket that the server already knows, so its
    // ticket frame is awaited first.
    ASSERT_TRUE(server.events().waitFor(
        "ticket-frame", [](const ServerEvent& e) { return e.get("kind") == "tunnel"; }, 5000));
    // Reads past the opening messages up to type 102, so the reads below start close to the
    // answers to the commands.
    ASSERT_TRUE(readUntilType(*control, 102).size() > 0);

    ASSERT_TRUE(server.command("copy hello there"));
    const std::string copy = readUntilType(*control, 206);
    EXPECT_THAT(copy, HasSubstr("\"SvrCpyData\":\"hello there\""));
    EXPECT_THAT(copy, HasSubstr("\"SvrCpyTotal\":1"));
    ASSERT_TRUE(server.command("tunnel open t7"));
    EXPECT_THAT(readUntilType(*control, 300), HasSubstr("\"TunnelCmd\":0"));
    ASSERT_TRUE(server.command("{\"type\":999}"));
    EXPECT_FALSE(readUntilType(*control, 999).empty());

    ASSERT_TRUE(server.command("tunnel send data 5 abc"));
    std::unique_ptr<char[]> packet;
    const int n = tunnel->receiveFrame(packet, 1 << 20);
    // A negative result would turn into a huge size_t, so it is raised to 0 and the comparison
    // fails cleanly instead.
    EXPECT_EQ(std::string(packet.get(), static_cast<size_t>(std::max(n, 0))),
              std::string("\0\0\0\0\5\0\0\0abc", 11));
    // The same layout in the other direction, without payload: 1 in the first four bytes, which
    // the server reports as `packet`, and 5 in the next four.
    const std::string open("\1\0\0\0\5\0\0\0", 8);
    tunnel->sendBinaryFrame(open.data(), open.size());
    EXPECT_TRUE(server.events().waitFor(
        "frame", [](const ServerEvent& e) { return e.get("kind") == "tunnel" && e.getInt("packet") == 1; },
        5000));

    ASSERT_TRUE(server.command("CLOSE"));
    // Statistics requests may still come before the CLOSE frame.
    int result = 0;
    // Reads until the first negative result, for at most 64 frames, so a server that never closes
    // fails the check below instead of looping on.
    for (int i = 0; i < 64 && result >= 0; ++i) result = control->receiveFrame(packet, 1 << 20);
    EXPECT_EQ(result, -2);
}

TEST_F(ServerConnectionTest, UrlPiecesFollowSchemePortAndHost) {
    struct Case {
        const char* host;
        bool secure;
        int port;
        const char* base;
        const char* origin;
    };
    // The base never shows a port. The origin adds it only when it differs from the scheme's
    // default, so 443 is left out for https but kept for http. IPv6 hosts gain brackets in both.
    const Case cases[] = {
        {"h.example", true, 443, "https://h.example", "https://h.example"},
        {"h.example", true, 8443, "https://h.example", "https://h.example:8443"},
        {"h.example", false, 80, "http://h.example", "http://h.example"},
        {"h.example", false, 443, "http://h.example", "http://h.example:443"},
        {"10.1.2.3", false, 8080, "http://10.1.2.3", "http://10.1.2.3:8080"},
        {"fd00::1", true, 443, "https://[fd00::1]", "https://[fd00::1]"},
        {"fd00::1", false, 8080, "http://[fd00::1]", "http://[fd00::1]:8080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + std::to_string(c.port));
        // The prefix "/p/q" must appear both in the socket URL and in the ticket target, which is
        // a path without scheme or host.
        const wek::ServerSocketURLs urls = NativeClientServerConnection::buildURLs(
            c.host, c.secure, c.port, "/p/q", "/ws/desktop/native-ctrl/x");
        EXPECT_EQ(urls.base, c.base);
        EXPECT_EQ(urls.origin, c.origin);
        EXPECT_EQ(urls.socketURL, std::string(c.base) + "/p/q/ws/desktop/native-ctrl/x");
        EXPECT_EQ(urls.ticketTarget, "/p/q/resource-ticket");
    }
}

TEST_F(ServerConnectionTest, ConnectsOverIPv6Loopback) {
    TestServerOptions options;
    options.bind = "::1";
    try {
        // A start that throws is taken as a machine without an IPv6 loopback; GTEST_SKIP then
        // leaves the test before m_server is used.
        startServer(options);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback: " << e.what();
    }
    // The host is given without brackets; the client has to add them in the Origin header, the
    // `uri` field and the upgrade target.
    NativeClientServerConnection connection("::1");
    std::unique_ptr<wek::WekWebSocket> socket(connection.connectCtrlSocket("abc"));
    ASSERT_TRUE(socket);
    const ServerEvent request = m_server->events().of("request").at(0);
    EXPECT_EQ(header(request, "Origin"), "http://[::1]:" + std::to_string(m_server->port()));
    std::istringstream in(request.get("body"));
    Poco::Net::HTMLForm form;
    form.read(in);
    EXPECT_EQ(form.get("uri"), "http://[::1]/ws/desktop/native-ctrl/abc");
    ASSERT_TRUE(m_server->events().waitFor("ticket-frame", nullptr, 5000));
    EXPECT_EQ(m_server->events().of("upgrade").at(0).get("target"),
              "http://[::1]/ws/desktop/native-ctrl/abc");
}

TEST_F(ServerConnectionTest, RefusalsGiveNullWithTheirLineAndNoUpgrade) {
    struct Case {
        const char* failure;
        Poco::Message::Priority priority;
        const char* line;
        bool upgraded;
    };
    // The first four cases end at the ticket request, so no upgrade may follow. A 200 status alone
    // is not enough: with a chunked answer the length is unknown (-1), and with an empty one it is
    // 0, and both are refused. Only upgrade-400 gets as far as the upgrade.
    const Case cases[] = {
        {"ticket-403", Poco::Message::PRIO_NOTICE,
         "Received 403 status during authTokenRequest, response length: 10", false},
        {"ticket-500", Poco::Message::PRIO_NOTICE,
         "Received 500 status during authTokenRequest, response length: 22", false},
        {"ticket-chunked", Poco::Message::PRIO_NOTICE,
         "Received 200 status during authTokenRequest, response length: -1", false},
        {"ticket-empty", Poco::Message::PRIO_NOTICE,
         "Received 200 status during authTokenRequest, response length: 0", false},
        {"upgrade-400", Poco::Message::PRIO_CRITICAL, "Can't establish web socket connection to server: \"",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        // Lines left over from the previous case could otherwise satisfy the search below.
        m_capture.channel().clear();
        TestServerOptions options;
        options.failures.push_back(c.failure);
        wektest::TestServer& server = startServer(options);
        NativeClientServerConnection connection("127.0.0.1");
        EXPECT_EQ(connection.connectCtrlSocket("abc"), nullptr);
        bool found = false;
        for (const wektest::CapturingChannel::Line& line : m_capture.channel().lines())
            found = found || (line.priority == c.priority && line.text.rfind(c.line, 0) == 0);
        EXPECT_TRUE(found) << c.line;
        EXPECT_EQ(server.events().of("upgrade").size(), c.upgraded ? 1u : 0u);
        EXPECT_TRUE(server.events().of("ticket-frame").empty());
        m_server.reset();
    }
}

TEST_F(ServerConnectionTest, SwitchNamingOneSocketKindLeavesTheOthers) {
    TestServerOptions options;
    // The suffix after the colon limits the switch to one socket kind, so the same server accepts
    // the control socket and refuses the tunnel.
    options.failures.push_back("ticket-403:tunnel");
    startServer(options);
    NativeClientServerConnection connection("127.0.0.1");
    std::unique_ptr<wek::WekWebSocket> control(connection.connectCtrlSocket("abc"));
    EXPECT_TRUE(control);
    EXPECT_EQ(connection.connectTunnelSocket("abc", 1, "t", 1, 2), nullptr);
}

TEST_F(ServerConnectionTest, EmptyCookieValueIsStillSent) {
    startServer();
    // Set after startServer, so that this is the value in force when the request is built.
    wek::SessionValues::setCookieValue("");
    NativeClientServerConnection connection("127.0.0.1");
    EXPECT_EQ(connection.connectCtrlSocket("abc"), nullptr);
    const ServerEvent request = m_server->events().of("request").at(0);
    EXPECT_EQ(header(request, "Cookie"), "httpSID=");
    EXPECT_EQ(request.get("refused"), "cookie");
}

TEST_F(ServerConnectionTest, TicketThatCannotBeSentClosesTheSocket) {
    wektest::WebSocketTestPeer peer;
    std::unique_ptr<wek::WekWebSocket> socket(new wek::WekWebSocket(peer.connect(), false, false, "abc"));
    // Shutting the socket down first makes the send inside sendTicket fail. On failure sendTicket
    // closes the socket but does not delete it, so the unique_ptr still owns a live object whose
    // state can be read.
    socket->shutdown();
    EXPECT_FALSE(NativeClientServerConnection::sendTicket(socket.get(), "ticket"));
    EXPECT_TRUE(socket->isClosed());
    EXPECT_EQ(linesWith("Can't send auth message to server, '").size(), 1u);
}

TEST_F(ServerConnectionTest, ConnectingLinesAppearOncePerProcess) {
    wektest::TestServer& server = startServer();
    // The flag is static and outlives a connection object, so an earlier test in the same process
    // may have set it already. Cleared here, it must hold back repeats over four connections made
    // by two objects.
    NativeClientServerConnection::s_serverConnectLogged = false;
    for (int i = 0; i < 2; ++i) {
        NativeClientServerConnection connection("127.0.0.1");
        std::unique_ptr<wek::WekWebSocket> control(connection.connectCtrlSocket("abc"));
        std::unique_ptr<wek::WekWebSocket> video(connection.connectVideoSocket("abc", 0));
        EXPECT_TRUE(control && video);
    }
    const std::string at = "' at port " + std::to_string(server.port());
    EXPECT_EQ(linesWith("Connecting to server '127.0.0.1" + at).size(), 1u);
    EXPECT_EQ(linesWith("Connected to server '127.0.0.1" + at).size(), 1u);
}

TEST_F(ServerConnectionTest, TraceRunWithEveryComponentLogsNoSecret) {
    wek::WekLogger::m_featureTrace = ~0ULL;
    wek::WekLogger::m_featureDebug = ~0ULL;
    wektest::TestServer& server = startServer();
    NativeClientServerConnection connection("127.0.0.1");
    std::unique_ptr<wek::WekWebSocket> control(connection.connectCtrlSocket("abc"));
    ASSERT_TRUE(control);
    // A cookie the server does not accept sends the second connection down the refusal path, so
    // its log lines are searched too. The real value is still part of the changed one, so the
    // search below would find either.
    wek::SessionValues::setCookieValue(server.cookieValue() + "-stale");
    EXPECT_EQ(connection.connectVideoSocket("abc", 0), nullptr);

    // With no captured lines the loop below would check nothing and still succeed.
    ASSERT_FALSE(m_capture.channel().lines().empty());
    const std::string ticket = server.events().of("request").at(0).get("ticket");
    // An empty ticket would count as part of any line, and the search below would then fail for
    // the wrong reason.
    ASSERT_FALSE(ticket.empty());
    for (const wektest::CapturingChannel::Line& line : m_capture.channel().lines()) {
        EXPECT_THAT(line.text, testing::Not(HasSubstr(ticket)));
        EXPECT_THAT(line.text, testing::Not(HasSubstr(server.cookieValue())));
        EXPECT_THAT(line.text, testing::Not(HasSubstr(server.csrfToken())));
    }
}

TEST_F(ServerConnectionTest, SessionValuesChangingDuringConnectionsAreReadConsistently) {
    wektest::TestServer& server = startServer();
    const int port = server.port();
    const std::string cookie = server.cookieValue();
    std::atomic<bool> done{false};
    // The user-interface thread stores the same values again and again, as a page reload does.
    std::thread writer([&] {
        while (!done) {
            wek::SessionValues::setServer(false, port);
            // Builds a new string from the bytes each time, so every store hands over a buffer of
            // its own.
            wek::SessionValues::setCookieValue(std::string(cookie.data(), cookie.size()));
            wek::SessionValues::setIgnoreSSLErrors(false);
        }
    });
    NativeClientServerConnection connection("127.0.0.1");
    int connected = 0;
    // Results are counted rather than asserted here, because an early return would destroy
    // `writer` while it is still joinable and end the whole process. The stored values never
    // differ, so all five connections must succeed.
    for (int i = 0; i < 5; ++i) {
        std::unique_ptr<wek::WekWebSocket> socket(connection.connectCtrlSocket("abc"));
        connected += socket ? 1 : 0;
    }
    // Must come before join, since the writer loops until it sees the flag.
    done = true;
    writer.join();
    EXPECT_EQ(connected, 5);
}

}  // namespace
