// The proxy's port and USB tunnels against the test server, whose far end relays real TCP
// connections: the server's tunnel commands, the tunnel id check, a collapsed tunnel removed at
// the next control message, the USB tunnel after the client id, and traffic from the server's
// remote port through the client's tunnel to a local echo service.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ConnectedProxyFixture.h"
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

// A listener on 127.0.0.1 run by another local user (65534) in a child process, on a free port or
// on `port`; needs root. It tells the parent of every connection it accepts.
class OtherUsersListener {
public:
    explicit OtherUsersListener(int port = 0) : m_port(port) {
        if (m_port == 0) {
            Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
            m_port = probe.address().port();
            probe.close();
        }
        int ready[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(m_accepts) != 0) return;
        m_child = ::fork();
        if (m_child == 0) {
            // Only system calls from here on: the parent has threads.
            ::close(ready[0]);
            ::close(m_accepts[0]);
            const uid_t other = 65534;
            if (::setgid(other) != 0 || ::setuid(other) != 0) ::_exit(2);
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            // The port may have been another listener's a moment ago.
            const int reuse = 1;
            (void)::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(m_port));
            if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0)
                ::_exit(3);
            const char go = 1;
            if (::write(ready[1], &go, 1) != 1) ::_exit(4);
            // Greets every connection with a banner, as a service would.
            for (;;) {
                const int fd = ::accept(s, nullptr, nullptr);
                if (fd < 0) ::_exit(5);
                (void)::write(m_accepts[1], &go, 1);
                (void)::send(fd, "BANNER", 6, MSG_NOSIGNAL);
                ::close(fd);
            }
        }
        ::close(ready[1]);
        ::close(m_accepts[1]);
        m_accepts[1] = -1;
        // Read without waiting: accepted() counts what has come.
        (void)::fcntl(m_accepts[0], F_SETFL, ::fcntl(m_accepts[0], F_GETFL) | O_NONBLOCK);
        char go = 0;
        m_listening = m_child > 0 && ::read(ready[0], &go, 1) == 1;
        ::close(ready[0]);
    }
    ~OtherUsersListener() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        for (int fd : m_accepts)
            if (fd >= 0) ::close(fd);
    }
    bool listening() const { return m_listening; }
    int port() const { return m_port; }
    // Connections it has accepted so far.
    int accepted() {
        char bytes[64];
        ssize_t n = 0;
        while (m_accepts[0] >= 0 && (n = ::read(m_accepts[0], bytes, sizeof bytes)) > 0)
            m_acceptedCount += static_cast<int>(n);
        return m_acceptedCount;
    }

private:
    int m_port = 0;
    pid_t m_child = -1;
    bool m_listening = false;
    int m_accepts[2] = {-1, -1};
    int m_acceptedCount = 0;
};

TEST_F(ProxyTunnel, UsbTunnelsReachOnlyTheUsersOwnServiceWhileForwardingIsOn) {
    EchoService own;
    std::unique_ptr<OtherUsersListener> other;
    if (::geteuid() == 0) other.reset(new OtherUsersListener);
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
    const int unused = probe.address().port();
    probe.close();
    struct Case {
        const char* name;
        bool forwarding;
        int port;
        const char* line;  // empty: the tunnel is set up
    };
    std::vector<Case> cases = {
        {"forwarding off", false, own.port(), ": USB forwarding disabled, refusing tunnel 'usb-0'"},
        {"nothing listens", true, unused, " is not this user's, refusing tunnel 'usb-1'"},
    };
    if (other && other->listening())
        cases.push_back(
            {"another user's service", true, other->port(), " is not this user's, refusing tunnel 'usb-2'"});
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
        if (*c.line) {
            EXPECT_FALSE(opened);
            EXPECT_TRUE(logged(c.line));
            EXPECT_FALSE(m_proxy->hasTunnel());
            EXPECT_TRUE(tunnelUpgrades().empty());
            // As the USB proxy channel, the tunnel names the other user.
            if (c.port == (other ? other->port() : -1))
                EXPECT_TRUE(logged("belongs to user 65534, not to user 0, not using it"));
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
// user's program takes its port: the connections the server opens afterwards never reach it.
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
    OtherUsersListener other(port);
    ASSERT_TRUE(other.listening());
    m_capture.channel().clear();
    // Connection 2: the server opens it; the tunnel refuses it.
    Poco::Net::StreamSocket client;
    client.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(remote)));
    client.setReceiveTimeout(Poco::Timespan(kWaitMs / 1000 * waitScale(), 0));
    char byte = 0;
    EXPECT_EQ(0, client.receiveBytes(&byte, 1)) << "the other user's banner came through";
    ServerEvent close;
    EXPECT_TRUE(m_server->events().waitFor(
        "frame", [](const ServerEvent& e) { return e.getInt("packet") == 2 && e.getInt("connection") == 2; },
        kWaitMs, &close));
    for (const ServerEvent& e : m_server->events().of("frame"))
        EXPECT_FALSE(e.getInt("packet") == 0 && e.getInt("connection") == 2) << "data of connection 2";
    EXPECT_EQ(0, other.accepted());
    EXPECT_TRUE(logged("belongs to user 65534, not to user 0, not using it"));
    EXPECT_TRUE(logged("usb-swap: Local end 127.0.0.1:" + std::to_string(port) +
                       " refused, answering open request 2 with close"));
    EXPECT_TRUE(m_proxy->hasTunnel());
}

}  // namespace
}  // namespace wektest
