// Tests of the js-bridge endpoint over real connections on 127.0.0.1: admission answers, the
// single-use nonce with a real WebSocket client, the shutdown, and peers that vanish before
// their answer.

#include "SimpleWebSocketServer.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JsBridgeGate.h"
#include "NativeClient.h"
#include "NativeClientFixture.h"
#include "Poco/Net/HTTPClientSession.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Net/WebSocket.h"
#include "Poco/Timespan.h"
#include "SessionValues.h"

using namespace wek;
using wektest::eventually;
using wektest::kNativeClientWaitMs;

namespace {

// The request line and headers of a WebSocket upgrade (or, without them, of a plain request).
std::string requestText(const std::string& method, const std::string& uri, bool upgrade) {
    std::string text = method + " " + uri + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                       std::to_string(SimpleWebSocketServer::m_webBridgePort) + "\r\n";
    if (upgrade)
        text +=
            "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    return text + "Content-Length: 0\r\n\r\n";
}

// A request head with the given header lines (each ending in "\r\n") in place of the usual Host.
std::string requestWithHeaders(const std::string& uri, const std::string& headers) {
    return "GET " + uri + " HTTP/1.1\r\n" + headers +
           "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

// A raw HTTP connection to the bridge.
class RawClient {
public:
    RawClient() : m_socket(Poco::Net::SocketAddress("127.0.0.1", SimpleWebSocketServer::m_webBridgePort)) {}

    void send(const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size())
            sent += static_cast<std::size_t>(
                m_socket.sendBytes(text.data() + sent, static_cast<int>(text.size() - sent)));
    }

    // The answer's head and body (by its Content-Length); what arrived when the peer closed or
    // nothing more came within timeoutMs.
    std::string readResponse(int timeoutMs = kNativeClientWaitMs) {
        std::string data;
        m_socket.setReceiveTimeout(Poco::Timespan(static_cast<long>(timeoutMs) * 1000));
        char buffer[4096];
        try {
            for (;;) {
                const std::size_t headEnd = data.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    const std::size_t at = data.find("Content-Length: ");
                    const std::size_t length =
                        at != std::string::npos && at < headEnd ? std::stoul(data.substr(at + 16)) : 0;
                    if (data.size() >= headEnd + 4 + length) return data;
                }
                const int n = m_socket.receiveBytes(buffer, sizeof buffer);
                if (n <= 0) return data;
                data.append(buffer, static_cast<std::size_t>(n));
            }
        } catch (const Poco::Exception&) {
            return data;
        }
    }

    // Whether the bridge closes the connection (after whatever it answered) within timeoutMs.
    bool closedByBridge(int timeoutMs = kNativeClientWaitMs) {
        m_socket.setReceiveTimeout(Poco::Timespan(static_cast<long>(timeoutMs) * 1000));
        char buffer[4096];
        try {
            for (;;)
                if (m_socket.receiveBytes(buffer, sizeof buffer) <= 0) return true;
        } catch (const Poco::TimeoutException&) {
            return false;
        } catch (const Poco::Exception&) {
            return true;  // reset
        }
    }

    Poco::Net::StreamSocket& socket() { return m_socket; }

private:
    Poco::Net::StreamSocket m_socket;
};

class JsBridgeServerTest : public wektest::NativeClientFixture {
protected:
    void SetUp() override {
        NativeClientFixture::SetUp();
        ASSERT_TRUE(SimpleWebSocketServer::start());
    }
    void TearDown() override {
        SimpleWebSocketServer::shutdown();
        NativeClientFixture::TearDown();
    }

    int blockedPuts() {
        int count = 0;
        for (const auto& line : m_capture.channel().lines())
            if (line.text.find("Blocking HTTP PUT") != std::string::npos) ++count;
        return count;
    }

    int refusals() {
        int count = 0;
        for (const auto& line : m_capture.channel().lines())
            if (line.text.find("Received invalid WS request") != std::string::npos) ++count;
        return count;
    }

    // Sends the upgrade request and expects no answer at all: the refusal is logged and the
    // connection closes without a byte.
    void expectRefused(const std::string& uri) {
        const int before = refusals();
        RawClient client;
        client.send(requestText("GET", uri, true));
        EXPECT_EQ(client.readResponse(), "") << uri;
        EXPECT_EQ(refusals(), before + 1) << uri;
    }

    // Sets the prefix the way an admitted request does.
    static void setPrefix(const std::string& prefix) {
        ASSERT_TRUE(NativeClient::useCurrentNonce(NativeClient::updateCurrentNonce(), true, prefix));
    }
};

TEST_F(JsBridgeServerTest, ListensOnLoopbackOnASystemChosenPort) {
    EXPECT_NE(SimpleWebSocketServer::m_webBridgePort, 0);
    EXPECT_EQ(SimpleWebSocketServer::listeningAddress(),
              "127.0.0.1:" + std::to_string(SimpleWebSocketServer::m_webBridgePort));
    EXPECT_TRUE(m_capture.channel().contains("JsBridge: Started js-bridge server on local port " +
                                             std::to_string(SimpleWebSocketServer::m_webBridgePort)));
}

TEST_F(JsBridgeServerTest, RefusedRequestsGetTheirJsonAnswer) {
    struct Case {
        const char* method;
        const char* uri;
        const char* status;
        const char* statusLine;
        const char* body;
        const char* logged;  // the URI as the log line shows it: never a nonce
    };
    for (const Case& c : {Case{"PUT", "/ws/a/b/c", "405", "HTTP/1.1 405 Method Not Allowed",
                               "{\"success\": false, \"error\": \"Method Not Allowed\"}", "/ws/a/b/<nonce>"},
                          Case{"GET", "/a/ws/b", "400", "HTTP/1.1 400 Bad Request",
                               "{\"success\": false, \"error\": \"Bad Request\"}", "/a/ws/<nonce>"},
                          Case{"GET", "/a/b/c/d", "400", "HTTP/1.1 400 Bad Request",
                               "{\"success\": false, \"error\": \"Bad Request\"}", "/a/b/c/<nonce>"}}) {
        RawClient client;
        client.send(requestText(c.method, c.uri, true));
        const std::string response = client.readResponse();
        EXPECT_EQ(response.rfind(c.statusLine, 0), 0u) << response;
        EXPECT_NE(response.find("Content-Type: application/json"), std::string::npos) << response;
        EXPECT_EQ(response.substr(response.find("\r\n\r\n") + 4), c.body);
        EXPECT_TRUE(m_capture.channel().contains(std::string("Blocking HTTP ") + c.method +
                                                 " request from: '" + c.logged + "', Status: " + c.status));
    }
    EXPECT_EQ(m_recorder.count("create "), 0);
}

TEST_F(JsBridgeServerTest, EveryConnectionCarriesOneRequestAndClosesAfterARefusal) {
    // A refusal keeps no connection open for a next request: idle ones would hold the endpoint.
    for (const char* method : {"PUT", "GET"}) {
        RawClient client;
        client.send(requestText(method, "/a/b", true) + requestText(method, "/a/b", true));
        const std::string response = client.readResponse();
        EXPECT_NE(response.find("Connection: Close"), std::string::npos) << response;
        EXPECT_TRUE(client.closedByBridge()) << method;
    }
    EXPECT_EQ(1, blockedPuts());
}

TEST_F(JsBridgeServerTest, HostMustBeTheBridgeAndOriginTheSessionServer) {
    NativeClient::setServer("desk.example");
    SessionValues::setServer(true, 8443);
    const std::string port = std::to_string(SimpleWebSocketServer::m_webBridgePort);
    struct Case {
        std::string headers;
        bool admitted;
    };
    const Case cases[] = {
        // DNS rebinding: a page of another name that resolves to the loopback address.
        {"Host: evil.example:" + port + "\r\n", false},
        {"Host: 127.0.0.1\r\n", false},
        {"", false},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: https://evil.example\r\n", false},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://desk.example:8443\r\n", false},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: null\r\n", false},
        {"Host: localhost:" + port + "\r\nOrigin: https://desk.example:8443\r\n", true},
        {"Host: 127.0.0.1:" + port + "\r\n", true},
    };
    int handOvers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        const std::string nonce = NativeClient::updateCurrentNonce();
        RawClient client;
        client.send(requestWithHeaders("/ws/x/ID" + std::to_string(handOvers) + "/" + nonce, c.headers));
        const std::string response = client.readResponse();
        if (c.admitted) {
            EXPECT_EQ(response.rfind("HTTP/1.1 101", 0), 0u) << response;
            EXPECT_TRUE(m_recorder.waitFor(
                "connect Session " + std::to_string(handOvers) + " ID" + std::to_string(handOvers),
                kNativeClientWaitMs));
            ++handOvers;
        } else {
            EXPECT_EQ(response.rfind("HTTP/1.1 403 Forbidden", 0), 0u) << response;
            // The nonce was not even looked at.
            EXPECT_EQ(NativeClient::getCurrentNonce(), nonce);
        }
        // Refused or used, the nonce never reaches a log line.
        EXPECT_FALSE(m_capture.channel().contains(nonce));
    }
    EXPECT_EQ(m_recorder.count("connect "), 2);
    SessionValues::reset();
}

TEST_F(JsBridgeServerTest, IdleAndSlowConnectionsNeverKeepThePageWaiting) {
    // Local processes hold many connections: silent ones, one byte, a head that never ends, and
    // whole refused requests whose answers are never read.
    constexpr int kHeld = 200;
    const std::string pieces[] = {"", "G", "GET /ws/x/ID/N HTTP/1.1\r\nHost: 127.0.0.1\r\n",
                                  requestText("PUT", "/ws/a/b/c", true)};
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < kHeld; ++i) {
        held.emplace_back(new RawClient);
        const std::string& piece = pieces[static_cast<std::size_t>(i) % 4];
        if (!piece.empty()) held.back()->send(piece);
    }
    // The page's own hand-over still goes through.
    const std::string nonce = NativeClient::updateCurrentNonce();
    Poco::Net::HTTPClientSession session("127.0.0.1", SimpleWebSocketServer::m_webBridgePort);
    session.setTimeout(Poco::Timespan(kNativeClientWaitMs / 1000, 0));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws/x/ID/" + nonce,
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    Poco::Net::HTTPResponse response;
    std::unique_ptr<Poco::Net::WebSocket> page;
    ASSERT_NO_THROW(page.reset(new Poco::Net::WebSocket(session, request, response)));
    EXPECT_TRUE(m_recorder.waitFor("connect Session 0 ID", kNativeClientWaitMs));
    // The connections waiting for a request stay bounded, and end by the head time-out.
    EXPECT_LE(SimpleWebSocketServer::waitingConnections(), JsBridgeGate::kMaxPendingPerPeer);
    EXPECT_TRUE(
        eventually(kNativeClientWaitMs, [] { return SimpleWebSocketServer::waitingConnections() == 0; }));
    EXPECT_TRUE(held.front()->closedByBridge());
    EXPECT_TRUE(held.back()->closedByBridge());
}

TEST_F(JsBridgeServerTest, AHeadThatCameInPartIsLookedAtOnATickNotInABusyLoop) {
    // Bytes that wait for the rest of their head keep the socket readable. Looked at on the
    // waiting thread's tick, the head time-out takes a few hundred rounds at most; a thread that
    // polled the socket for them again would make that many rounds in a moment.
    constexpr std::uint64_t kFewRounds = 1000;
    RawClient partial;
    const std::uint64_t before = SimpleWebSocketServer::waitingRounds();
    partial.send("GET /ws/x/ID/N HTTP/1.1\r\n");
    EXPECT_TRUE(partial.closedByBridge());
    EXPECT_LT(SimpleWebSocketServer::waitingRounds() - before, kFewRounds);
}

TEST_F(JsBridgeServerTest, NothingIsAdmittedBeforeTheFirstNonce) {
    expectRefused("/ws/x/ID/");
    expectRefused("/ws/x/ID/anything");
    EXPECT_EQ(NativeClient::getCurrentNonce(), "");
}

// One hand-over attempt with the nonce presented as the row says.
struct NonceCase {
    const char* path;  // "{N}" stands for the nonce presented
    enum Presented { CURRENT, WRONG, SHORTER } presented;
    bool admitted;
    const char* prefixAfter;
};

void PrintTo(const NonceCase& c, std::ostream* os) {
    *os << c.path
        << (c.presented == NonceCase::CURRENT ? ""
            : c.presented == NonceCase::WRONG ? " wrong"
                                              : " shorter");
}

class JsBridgeNonceTest : public JsBridgeServerTest, public testing::WithParamInterface<NonceCase> {};

TEST_P(JsBridgeNonceTest, OneNonceAdmitsOneWellFormedHandOver) {
    const NonceCase& c = GetParam();
    setPrefix("/old");
    const std::string nonce = NativeClient::updateCurrentNonce();
    ASSERT_EQ(nonce.size(), 43u);
    std::string presented = nonce;
    if (c.presented == NonceCase::WRONG) presented[0] = presented[0] == 'A' ? 'B' : 'A';
    if (c.presented == NonceCase::SHORTER) presented.pop_back();
    std::string uri = c.path;
    uri.replace(uri.find("{N}"), 3, presented);

    if (c.admitted) {
        // A real WebSocket client, as the page is.
        Poco::Net::HTTPClientSession session("127.0.0.1", SimpleWebSocketServer::m_webBridgePort);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, uri,
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        Poco::Net::HTTPResponse response;
        Poco::Net::WebSocket page(session, request, response);
        EXPECT_TRUE(m_recorder.waitFor("connect Session 0 ID", kNativeClientWaitMs));
        EXPECT_NE(NativeClient::getCurrentNonce(), nonce);
    } else {
        expectRefused(uri);
        EXPECT_EQ(NativeClient::getCurrentNonce(), nonce);
        EXPECT_EQ(m_recorder.count("create "), 0);
    }
    EXPECT_EQ(NativeClient::getServerPathPrefix(), c.prefixAfter);
    // A decoded line break never reaches the log: it would forge a line. Nor does the nonce, the
    // current one or the one presented, wherever the path puts it.
    for (const auto& line : m_capture.channel().lines()) {
        EXPECT_EQ(line.text.find_first_of("\r\n"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(nonce), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(presented), std::string::npos) << line.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsBridgeNonceTest,
    testing::Values(NonceCase{"/ws/x/ID/{N}", NonceCase::CURRENT, true, "/old"},
                    NonceCase{"/app/web/ws/x/ID/{N}", NonceCase::CURRENT, true, "/app/web"},
                    NonceCase{"/app/web/ws/x/ID/{N}", NonceCase::WRONG, false, "/old"},
                    NonceCase{"/app/web/ws/x/ID/{N}", NonceCase::SHORTER, false, "/old"},
                    NonceCase{"/p/ws/ws/ID/{N}", NonceCase::CURRENT, false, "/old"},
                    // Segments behind the nonce: it is still the fourth one after "ws".
                    NonceCase{"/ws/x/ID/{N}/tail", NonceCase::CURRENT, true, ""},
                    NonceCase{"/ws/x/ID/{N}/a/..", NonceCase::CURRENT, true, "/old"},
                    NonceCase{"/ws/x/ID/{N}/tail", NonceCase::WRONG, false, "/old"},
                    // A line break in the client id or the prefix would reach the server's request
                    // lines: refused before the nonce is looked at.
                    NonceCase{"/app/ws/x/ID%0D%0AX-Injected:%201/{N}", NonceCase::CURRENT, false, "/old"},
                    NonceCase{"/a%0D%0Ab/ws/x/ID/{N}", NonceCase::CURRENT, false, "/old"},
                    NonceCase{"/ws/x/ID/{N}%0D%0AForged", NonceCase::CURRENT, false, "/old"}));

TEST_F(JsBridgeServerTest, AUsedNonceIsRefusedAndTheShellsNextNonceAdmits) {
    const std::string first = NativeClient::updateCurrentNonce();
    {
        RawClient page;
        page.send(requestText("GET", "/ws/x/ID/" + first, true));
        EXPECT_EQ(page.readResponse().rfind("HTTP/1.1 101", 0), 0u);
        ASSERT_TRUE(m_recorder.waitFor("connect Session 0 ID", kNativeClientWaitMs));
    }
    expectRefused("/ws/x/ID/" + first);
    // The shell's next page load: the nonce it reads back admits the next hand-over.
    const std::string second = NativeClient::updateCurrentNonce();
    RawClient page;
    page.send(requestText("GET", "/ws/x/ID2/" + second, true));
    EXPECT_EQ(page.readResponse().rfind("HTTP/1.1 101", 0), 0u);
    EXPECT_TRUE(m_recorder.waitFor("connect Session 1 ID2", kNativeClientWaitMs));
}

TEST_F(JsBridgeServerTest, APlainGetWithTheNonceUsesItUpAndGetsAnEmpty400) {
    const std::string nonce = NativeClient::updateCurrentNonce();
    RawClient client;
    client.send(requestText("GET", "/ws/x/ID/" + nonce, false));
    const std::string response = client.readResponse();
    EXPECT_EQ(response.rfind("HTTP/1.1 400 Bad Request", 0), 0u) << response;
    EXPECT_NE(response.find("Content-Length: 0"), std::string::npos) << response;
    EXPECT_EQ(response.substr(response.find("\r\n\r\n") + 4), "");
    EXPECT_NE(NativeClient::getCurrentNonce(), nonce);
    EXPECT_EQ(m_recorder.count("create "), 0);
}

TEST_F(JsBridgeServerTest, ConcurrentRequestsWithOneNonceMakeOneHandOver) {
    constexpr int kRequests = 20;
    const std::string nonce = NativeClient::updateCurrentNonce();
    const int refusedBefore = refusals();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kRequests; ++i) clients.emplace_back(new RawClient);
    std::atomic<bool> go{false};
    std::vector<std::thread> senders;
    for (int i = 0; i < kRequests; ++i)
        senders.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            clients[static_cast<std::size_t>(i)]->send(
                requestText("GET", "/ws/x/ID" + std::to_string(i) + "/" + nonce, true));
        });
    go = true;
    for (std::thread& sender : senders) sender.join();

    ASSERT_TRUE(eventually(kNativeClientWaitMs * 2, [&] {
        return refusals() == refusedBefore + kRequests - 1 && m_recorder.count("connect ") == 1;
    }));
    // Only the admitted one was answered; the others' connections closed without a byte.
    int upgraded = 0;
    for (auto& client : clients) {
        const std::string response = client->readResponse();
        if (response.empty()) continue;
        EXPECT_EQ(response.rfind("HTTP/1.1 101", 0), 0u) << response;
        ++upgraded;
    }
    EXPECT_EQ(upgraded, 1);
    EXPECT_EQ(m_recorder.count("connect "), 1);
}

TEST_F(JsBridgeServerTest, NoRequestIsServedAfterShutdown) {
    RawClient keptOpen;
    keptOpen.send(requestText("PUT", "/ws/a/b/c", true));
    ASSERT_EQ(keptOpen.readResponse().rfind("HTTP/1.1 405", 0), 0u);

    EXPECT_TRUE(SimpleWebSocketServer::shutdown());
    EXPECT_TRUE(m_capture.channel().contains("JsBridge: Shutting down"));
    EXPECT_FALSE(SimpleWebSocketServer::isRunning());
    // A new connection is refused; one kept alive from before gets no further answer.
    EXPECT_THROW(RawClient(), Poco::Net::ConnectionRefusedException);
    try {
        keptOpen.send(requestText("PUT", "/ws/a/b/c", true));
    } catch (const Poco::Exception&) {
        // Already reset: nothing is served either way.
    }
    EXPECT_EQ(keptOpen.readResponse(), "");
}

TEST_F(JsBridgeServerTest, PeersThatVanishBeforeTheirAnswerLeaveTheProcessRunning) {
    // The test program ignores SIGPIPE as the client program does: writes that do not suppress it
    // themselves (TLS) would otherwise end the process.
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);

    // Each peer sends a row of requests at once and resets the connection as soon as the first
    // one was read: the answers to the rest go to a connection that is gone.
    constexpr int kPeers = 200;
    constexpr int kRequestsPerPeer = 20;
    std::string row;
    for (int i = 0; i < kRequestsPerPeer; ++i) row += requestText("PUT", "/ws/a/b/c", true);
    for (int i = 0; i < kPeers; ++i) {
        const int before = blockedPuts();
        RawClient client;
        client.send(row);
        ASSERT_TRUE(eventually(kNativeClientWaitMs, [&] { return blockedPuts() > before; }));
        client.socket().setLinger(true, 0);
        client.socket().close();
    }
    RawClient client;
    client.send(requestText("PUT", "/ws/a/b/c", true));
    EXPECT_EQ(client.readResponse().rfind("HTTP/1.1 405", 0), 0u);
}

}  // namespace
