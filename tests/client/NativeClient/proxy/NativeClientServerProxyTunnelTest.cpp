// The proxy's port and USB tunnels against the test server, whose far end relays real TCP
// connections: the server's tunnel commands, the tunnel id check, a collapsed tunnel removed at
// the next control message, the USB tunnel after the client id, and traffic from the server's
// remote port through the client's tunnel to a local echo service.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ConnectedProxyFixture.h"
#include "LoopbackListenerProcess.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/StreamSocket.h"
#include "SessionValues.h"
#include "TestCertificates.h"

namespace wektest {
namespace {

// The server's client id of the first control socket, and the message that names it.
const char* const kServerClientId = "srv-1";
std::string clientIdMessage(bool host) {
    return std::string(
               R"({"type":100,"NetProtVer":"5.0","SvrVer":"16.0.0","Paused":0,"ClntID":"srv-1","ClntIsHost":)") +
           (host ? "1" : "0") + "}";
}

std::string tunnelCommand(const std::string& id, int command) {
    return R"({"type":300,"TunnelId":")" + id + R"(","TunnelCmd":)" + std::to_string(command) + "}";
}

// A TCP echo service on 127.0.0.1 that counts the connections it saw end.
class EchoService {
public:
    EchoService() : m_listener(Poco::Net::SocketAddress("127.0.0.1", 0)) {
        m_acceptor = std::thread([this] { accept(); });
    }
    ~EchoService() {
        m_stop = true;
        m_acceptor.join();
        for (auto& socket : m_sockets) ::shutdown(socket.impl()->sockfd(), SHUT_RDWR);
        for (std::thread& t : m_echoes) t.join();
    }
    int port() const { return m_listener.address().port(); }
    int accepted() const { return m_accepted.load(); }
    int ended() const { return m_ended.load(); }

private:
    void accept() {
        while (!m_stop.load()) {
            if (!m_listener.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ)) continue;
            Poco::Net::StreamSocket socket = m_listener.acceptConnection();
            m_sockets.push_back(socket);
            ++m_accepted;
            m_echoes.emplace_back([this, socket]() mutable {
                char buffer[4096];
                for (;;) {
                    int n = 0;
                    try {
                        n = socket.receiveBytes(buffer, sizeof buffer);
                        if (n > 0) socket.sendBytes(buffer, n, MSG_NOSIGNAL);
                    } catch (const Poco::Exception&) {
                        n = 0;
                    }
                    if (n <= 0) break;
                }
                ++m_ended;
            });
        }
    }

    Poco::Net::ServerSocket m_listener;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_ended{0};
    std::thread m_acceptor;
    // Touched by the acceptor only until it is joined.
    std::vector<Poco::Net::StreamSocket> m_sockets;
    std::vector<std::thread> m_echoes;
};

class ProxyTunnel : public ConnectedProxyFixture {
protected:
    void TearDown() override {
        ConnectedProxyFixture::TearDown();
        wek::NativeClientServerProxy::setTunnelEstablishedHook(nullptr);
        wek::s_iVodivozIrurIriruzPortNumber.setString(std::to_string(wek::kVHDefaultServerPort));
    }
    void countEstablished() {
        wek::NativeClientServerProxy::setTunnelEstablishedHook([this] { ++m_established; });
    }
    std::vector<ServerEvent> tunnelUpgrades() {
        std::vector<ServerEvent> found;
        for (const ServerEvent& e : m_server->events().of("upgrade"))
            if (e.get("kind") == "tunnel") found.push_back(e);
        return found;
    }
    // The remote port of the far end for the tunnel id; 0 when it does not appear.
    int remotePort(const std::string& tunnelId) {
        ServerEvent found;
        if (!m_server->events().waitFor(
                "tunnel-listen", [&](const ServerEvent& e) { return e.get("tunnelId") == tunnelId; }, kWaitMs,
                &found))
            return 0;
        return found.getInt("port");
    }
    // Sends `text` from a client of the remote port and reads it back through the tunnel.
    static std::string echoThrough(int port, const std::string& text) {
        Poco::Net::StreamSocket client;
        client.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)));
        client.setReceiveTimeout(Poco::Timespan(kWaitMs / 1000 * waitScale(), 0));
        client.sendBytes(text.data(), static_cast<int>(text.size()));
        std::string back(text.size(), '\0');
        std::size_t done = 0;
        while (done < back.size()) {
            const int n = client.receiveBytes(&back[done], static_cast<int>(back.size() - done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        back.resize(done);
        return back;
    }

    std::atomic<int> m_established{0};
};

TEST_F(ProxyTunnel, TunnelCommandsOpenOnceCloseAndRefuseWhatTheyCannotDo) {
    EchoService usbService;
    const std::string port = std::to_string(usbService.port());
    wek::s_iVodivozIrurIriruzPortNumber.setString(port);
    TestServer& server = connect();
    ASSERT_TRUE(m_connected);
    ASSERT_TRUE(dispatch(clientIdMessage(true)));
    ASSERT_EQ(kServerClientId, m_proxy->getClientId());
    wek::g_bVirtualHereCurrentlyEnabled = true;

    EXPECT_TRUE(dispatch(tunnelCommand("tun7", 0)));
    EXPECT_TRUE(m_proxy->hasTunnel());
    ASSERT_TRUE(server.events().waitFor(
        "ticket-frame",
        [](const ServerEvent& e) { return e.get("kind") == "tunnel" && e.get("valid") == "true"; }, kWaitMs));
    ASSERT_EQ(1u, tunnelUpgrades().size());
    EXPECT_NE(std::string::npos,
              tunnelUpgrades()[0].get("target").find("/ws/tunnel/srv-1/0/tun7/" + port + "/17574"));
    EXPECT_TRUE(logged(": Setting up tunnel to server to forward port " + port + " to 17574"));
    EXPECT_TRUE(logged(": Tunnel 'tun7' is setup at ports " + port + "/17574"));

    // A second open changes nothing.
    EXPECT_TRUE(dispatch(tunnelCommand("tun8", 0)));
    EXPECT_EQ(1u, tunnelUpgrades().size());

    EXPECT_TRUE(dispatch(tunnelCommand("other", 1)));
    EXPECT_TRUE(logged(": Disconnecting tunnel to server"));
    EXPECT_FALSE(m_proxy->hasTunnel());
    EXPECT_TRUE(server.events().waitFor("tunnel-end", nullptr, kWaitMs));

    struct Case {
        std::string message;
        const char* line;
    } refused[] = {
        {tunnelCommand("tun7", 1), ": Tunnel not connected"},
        {tunnelCommand("tun7", 2), ": Retrieved invalid value 2 for TunnelCmd (WEK_TUN_CMD)"},
        {tunnelCommand("tun7", -1), ": Retrieved invalid value -1 for TunnelCmd (WEK_TUN_CMD)"},
        {R"({"type":300,"TunnelCmd":0})", ": WEK_TUN_ID value missing, type 300"},
        {tunnelCommand("a/b", 0), ": WEK_TUN_ID value invalid, type 300"},
        {tunnelCommand("..", 0), ": WEK_TUN_ID value invalid"},
        {tunnelCommand("x y", 0), ": WEK_TUN_ID value invalid"},
        {tunnelCommand("", 0), ": WEK_TUN_ID value invalid"},
        {tunnelCommand("t%2F", 1), ": WEK_TUN_ID value invalid"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.message);
        m_capture.channel().clear();
        EXPECT_FALSE(dispatch(c.message));
        EXPECT_TRUE(logged(c.line));
    }
    for (int type : {2, -1}) {
        EXPECT_FALSE(m_proxy->setupTunnelConnection(type, "t", 17570, 17574));
        EXPECT_TRUE(logged(": Retrieved invalid value " + std::to_string(type) +
                           " for TunnelSetupType (WEK_TUN_TYPE)"));
    }
    EXPECT_FALSE(m_proxy->hasTunnel());
    EXPECT_EQ(1u, tunnelUpgrades().size());
}

TEST_F(ProxyTunnel, EqualPortsAreNamedOnce) {
    connect();
    ASSERT_TRUE(m_connected);
    EXPECT_TRUE(m_proxy->setupTunnelConnection(0, "same", 17570, 17570));
    EXPECT_TRUE(logged(": Setting up tunnel to server to forward port 17570"));
    EXPECT_FALSE(logged("forward port 17570 to"));
}

TEST_F(ProxyTunnel, TrafficReachesTheLocalServiceAndACollapsedTunnelIsReplacedAfterTheNextMessage) {
    EchoService echo;
    wek::s_iVodivozIrurIriruzPortNumber.setString(std::to_string(echo.port()));
    TestServer& server = connect();
    ASSERT_TRUE(m_connected);
    ASSERT_TRUE(dispatch(clientIdMessage(true)));
    wek::g_bVirtualHereCurrentlyEnabled = true;

    // Open: the server's remote port reaches the echo through the client's tunnel.
    m_proxy->handleControlMessage(wek::WekMessage(tunnelCommand("e2e1", 0)));
    int port = remotePort("e2e1");
    ASSERT_NE(0, port);
    EXPECT_EQ("hello through the tunnel", echoThrough(port, "hello through the tunnel"));
    EXPECT_EQ("second connection", echoThrough(port, "second connection"));

    // Close: every local connection of the tunnel ends (the first one the service saw was the
    // check of its owner, closed at once).
    Poco::Net::StreamSocket held;
    held.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)));
    ASSERT_TRUE(eventually(kWaitMs, [&] { return echo.accepted() == 4 && echo.ended() == 3; }));
    m_proxy->handleControlMessage(wek::WekMessage(tunnelCommand("e2e1", 1)));
    EXPECT_TRUE(eventually(kWaitMs, [&] { return echo.ended() == 4; }));

    // Open again: traffic again.
    m_proxy->handleControlMessage(wek::WekMessage(tunnelCommand("e2e2", 0)));
    port = remotePort("e2e2");
    ASSERT_NE(0, port);
    EXPECT_EQ("after a close", echoThrough(port, "after a close"));

    // The tunnel socket drops: the tunnel stays until the next valid control message.
    ASSERT_TRUE(server.command("tunnel drop"));
    ASSERT_TRUE(eventually(kWaitMs, [&] { return logged("e2e2: Shutdown done"); }));
    EXPECT_TRUE(m_proxy->hasTunnel());
    m_proxy->handleControlMessage(wek::WekMessage("not json"));
    EXPECT_TRUE(m_proxy->hasTunnel());
    EXPECT_FALSE(logged("Tunnel to peer collapsed"));
    m_proxy->handleControlMessage(wek::WekMessage(R"({"type":92})"));
    EXPECT_TRUE(logged(": Tunnel to peer collapsed, cleaning up ..."));
    EXPECT_FALSE(m_proxy->hasTunnel());

    m_proxy->handleControlMessage(wek::WekMessage(tunnelCommand("e2e3", 0)));
    port = remotePort("e2e3");
    ASSERT_NE(0, port);
    EXPECT_EQ("after a collapse", echoThrough(port, "after a collapse"));
}

TEST_F(ProxyTunnel, TrafficCrossesATunnelOverTls) {
    EchoService echo;
    wek::s_iVodivozIrurIriruzPortNumber.setString(std::to_string(echo.port()));
    TestCertificates certificates;
    TestServerOptions options;
    options.tls = true;
    options.certFile = certificates.selfSignedCert();
    options.keyFile = certificates.selfSignedKey();
    wek::SessionValues::setIgnoreSSLErrors(true);
    connect(options);
    ASSERT_TRUE(m_connected);
    ASSERT_TRUE(dispatch(clientIdMessage(true)));
    wek::g_bVirtualHereCurrentlyEnabled = true;
    m_proxy->handleControlMessage(wek::WekMessage(tunnelCommand("tls1", 0)));
    const int port = remotePort("tls1");
    ASSERT_NE(0, port);
    // Several TLS records each way, with a pattern that shows a lost or shifted range.
    std::string text(64 * 1024, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    EXPECT_TRUE(echoThrough(port, text) == text);
}

TEST_F(ProxyTunnel, UsbTunnelFollowsTheClientIdOfAHostOnly) {
    EchoService usbService;
    const std::string port = std::to_string(usbService.port());
    wek::s_iVodivozIrurIriruzPortNumber.setString(port);
    countEstablished();
    wek::g_bVirtualHereCurrentlyEnabled = true;
    connect();
    ASSERT_TRUE(m_connected);
    ASSERT_TRUE(dispatch(clientIdMessage(true)));
    ASSERT_TRUE(m_proxy->hasTunnel());
    EXPECT_EQ(1, m_established.load());
    // The server records an upgrade once its handshake is done, maybe after the client's return.
    ASSERT_TRUE(eventually(kWaitMs, [&] { return tunnelUpgrades().size() == 1; }));
    const std::string target = tunnelUpgrades()[0].get("target");
    const std::size_t at = target.find("/0/VHTun-");
    ASSERT_NE(std::string::npos, at) << target;
    const int first = std::stoi(target.substr(at + 9));
    EXPECT_NE(std::string::npos, target.find("/" + port + "/17574"));
    EXPECT_TRUE(logged(": Setting up VH tunnel to server to forward port " + port + " (VHTun-" +
                       std::to_string(first) + ")"));
    // A second client id keeps the tunnel.
    ASSERT_TRUE(dispatch(clientIdMessage(true)));
    EXPECT_EQ(1, m_established.load());
    EXPECT_EQ(1u, tunnelUpgrades().size());

    // The next proxy of the process numbers on.
    m_proxy.reset();
    connectAgain();
    ASSERT_TRUE(dispatch(clientIdMessage(true)));
    EXPECT_EQ(2, m_established.load());
    ASSERT_TRUE(eventually(kWaitMs, [&] { return tunnelUpgrades().size() == 2; }));
    EXPECT_NE(std::string::npos,
              tunnelUpgrades()[1].get("target").find("/0/VHTun-" + std::to_string(first + 1) + "/"));

    // A client that is not the host opens nothing and reports success.
    m_proxy.reset();
    connectAgain();
    m_capture.channel().clear();
    EXPECT_TRUE(dispatch(clientIdMessage(false)));
    EXPECT_TRUE(m_proxy->setupVirtualHereTunnelConnection());
    EXPECT_TRUE(logged("VH integration disabled, as client is not host"));
    EXPECT_FALSE(m_proxy->hasTunnel());
    EXPECT_EQ(2u, tunnelUpgrades().size());
    EXPECT_EQ(2, m_established.load());
}

TEST_F(ProxyTunnel, RefusedUsbTunnelSocketLeavesNoTunnelAndTellsNobody) {
    EchoService usbService;
    const std::string port = std::to_string(usbService.port());
    wek::s_iVodivozIrurIriruzPortNumber.setString(port);
    countEstablished();
    wek::g_bVirtualHereCurrentlyEnabled = true;
    TestServerOptions options;
    options.failures = {"ticket-403:tunnel"};
    connect(options);
    ASSERT_TRUE(m_connected);
    EXPECT_TRUE(dispatch(clientIdMessage(true)));
    EXPECT_FALSE(m_proxy->setupVirtualHereTunnelConnection());
    EXPECT_FALSE(m_proxy->hasTunnel());
    EXPECT_EQ(0, m_established.load());
    EXPECT_TRUE(logged("Can't connect tunnel websocket, ports " + port + "/17574"));
}

// Another local user, whose programs the USB tunnels must never reach (listening as it needs
// root).
const uid_t kOtherUser = 65534;
const LoopbackListenerForm kListenerForms[] = {LoopbackListenerForm::Ipv4, LoopbackListenerForm::DualStack,
                                               LoopbackListenerForm::Mapped};

TEST_F(ProxyTunnel, UsbTunnelsReachOnlyTheUsersOwnServiceWhileForwardingIsOn) {
    EchoService own;
    // Another user's service in each form that takes connections to 127.0.0.1.
    std::vector<std::unique_ptr<LoopbackListenerProcess>> others;
    if (::geteuid() == 0)
        for (LoopbackListenerForm form : kListenerForms) {
            others.emplace_back(new LoopbackListenerProcess(form, kOtherUser));
            ASSERT_TRUE(others.back()->listening()) << loopbackListenerFormName(form);
        }
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
    const int unused = probe.address().port();
    probe.close();
    struct Case {
        std::string name;
        bool forwarding;
        int port;
        std::string line;  // empty: the tunnel is set up
    };
    std::vector<Case> cases = {
        {"forwarding off", false, own.port(), ": USB forwarding disabled, refusing tunnel 'usb-0'"},
        {"nothing listens", true, unused, " is not this user's, refusing tunnel 'usb-1'"},
    };
    for (std::size_t i = 0; i < others.size(); ++i)
        cases.push_back(
            {std::string("another user's service, ") + loopbackListenerFormName(kListenerForms[i]), true,
             others[i]->port(),
             " is not this user's, refusing tunnel 'usb-" + std::to_string(cases.size()) + "'"});
    cases.push_back({"the user's own service", true, own.port(), ""});

    TestServer& server = connect();
    ASSERT_TRUE(m_connected);
    ASSERT_TRUE(dispatch(clientIdMessage(false)));
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "usb-" + std::to_string(index++);
        wek::g_bVirtualHereCurrentlyEnabled = c.forwarding;
        wek::s_iVodivozIrurIriruzPortNumber.setString(std::to_string(c.port));
        m_capture.channel().clear();
        const bool opened = dispatch(tunnelCommand(id, 0));
        if (!c.line.empty()) {
            EXPECT_FALSE(opened);
            EXPECT_TRUE(logged(c.line));
            EXPECT_FALSE(m_proxy->hasTunnel());
            EXPECT_TRUE(tunnelUpgrades().empty());
            // As the USB proxy channel, the tunnel names the other user, whom it never connected to.
            for (const auto& other : others)
                if (c.port == other->port()) {
                    EXPECT_TRUE(logged("belongs to user 65534, not to user 0, not using it"));
                    EXPECT_EQ(0, other->acceptedSoFar());
                }
        } else {
            EXPECT_TRUE(opened);
            EXPECT_TRUE(m_proxy->hasTunnel());
            EXPECT_TRUE(eventually(kWaitMs, [&] { return tunnelUpgrades().size() == 1; }));
        }
    }
    (void)server;
    // The USB tunnel after a host's client id is refused the same way.
    m_proxy.reset();
    connectAgain();
    wek::g_bVirtualHereCurrentlyEnabled = true;
    wek::s_iVodivozIrurIriruzPortNumber.setString(std::to_string(unused));
    countEstablished();
    dispatch(clientIdMessage(true));
    EXPECT_FALSE(m_proxy->hasTunnel());
    EXPECT_EQ(0, m_established.load());
    EXPECT_TRUE(logged(" is not this user's, refusing tunnel 'VHTun-"));
}

// The user's USB server passes the check when the tunnel is set up, then stops, and another
// user's program takes its port, in each form that takes connections to 127.0.0.1: the
// connections the server opens afterwards never reach it.
TEST_F(ProxyTunnel, UsbTunnelConnectsOnlyToTheUsersOwnServiceAlsoAfterItsPortChangesHands) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    std::unique_ptr<EchoService> own(new EchoService);
    const int port = own->port();
    wek::s_iVodivozIrurIriruzPortNumber.setString(std::to_string(port));
    wek::g_bVirtualHereCurrentlyEnabled = true;
    connect();
    ASSERT_TRUE(m_connected);
    ASSERT_TRUE(dispatch(clientIdMessage(false)));
    ASSERT_TRUE(dispatch(tunnelCommand("usb-swap", 0)));
    const int remote = remotePort("usb-swap");
    ASSERT_NE(0, remote);
    ASSERT_EQ("own service", echoThrough(remote, "own service"));  // connection 1
    own.reset();

    int connection = 1;
    for (LoopbackListenerForm form : kListenerForms) {
        SCOPED_TRACE(loopbackListenerFormName(form));
        ++connection;
        LoopbackListenerProcess other(form, kOtherUser, port);
        ASSERT_TRUE(other.listening());
        m_capture.channel().clear();
        // The server opens the connection; the tunnel refuses it.
        Poco::Net::StreamSocket client;
        client.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(remote)));
        client.setReceiveTimeout(Poco::Timespan(kWaitMs / 1000 * waitScale(), 0));
        char byte = 0;
        EXPECT_EQ(0, client.receiveBytes(&byte, 1)) << "the other user's banner came through";
        ServerEvent close;
        EXPECT_TRUE(m_server->events().waitFor(
            "frame",
            [&](const ServerEvent& e) {
                return e.getInt("packet") == 2 && e.getInt("connection") == connection;
            },
            kWaitMs, &close));
        for (const ServerEvent& e : m_server->events().of("frame"))
            EXPECT_FALSE(e.getInt("packet") == 0 && e.getInt("connection") == connection)
                << "data of connection " << connection;
        EXPECT_EQ(0, other.acceptedSoFar());
        EXPECT_TRUE(logged("belongs to user 65534, not to user 0, not using it"));
        EXPECT_TRUE(logged("usb-swap: Local end 127.0.0.1:" + std::to_string(port) +
                           " refused, answering open request " + std::to_string(connection) + " with close"));
        EXPECT_TRUE(m_proxy->hasTunnel());
    }
}

}  // namespace
}  // namespace wektest
