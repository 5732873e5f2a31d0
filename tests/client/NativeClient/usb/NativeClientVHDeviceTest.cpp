// One USB device end to end with the stand-ins of the outside programs: the VirtualHere server
// stand-in reports a device through its hook to the USB proxy program stand-in, which the client
// launched; the page sees it listed and binds it; the USB tunnel of a host client carries a
// connection of the server to the VirtualHere server stand-in.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/StreamSocket.h"
#include "TestFiles.h"
#include "TestTempDir.h"
#include "UsbForwardingFixture.h"
#include "UsbProgramsLock.h"
#include "WekOSCmd.h"

extern char** environ;

namespace wektest {
namespace {

// A port of 127.0.0.1 that nothing listened on a moment ago.
int freePort() {
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    return socket.address().port();
}

class UsbDeviceEndToEnd : public UsbForwardingTest {
protected:
    void SetUp() override {
        // A client run as a program of its own sees this test's programs: one at a time.
        ASSERT_GE(m_lock.open(), 0);
        ASSERT_EQ(0, m_lock.lock());
        m_serverPort = freePort();
        UsbForwardingTest::SetUp();
        // The real program answers on the channel, not the scripted one.
        m_vhproxy.reset();
        m_proxyPort = freePort();
        wek::VHWComm::setPort(m_proxyPort);
        ::setenv("VELMORA_VHPROXY_PORT", std::to_string(m_proxyPort).c_str(), 1);
        ::setenv("VELMORA_VHPROXY_STATE", m_dir.file("state").c_str(), 1);
        ::unsetenv("VELMORA_VHPROXY_MODE");
        ASSERT_TRUE(copyProgram(VH_STANDIN_PROXY, m_dir.file("vhproxy")));
        ASSERT_TRUE(copyProgram(VH_STANDIN_SERVER, m_dir.file("vhusbdosx")));
        // The VirtualHere server stand-in's port, the port the USB tunnel connects to.
        m_previousServerPort = wek::s_iVodivozIrurIriruzPortNumber.get();
        ASSERT_TRUE(wek::s_iVodivozIrurIriruzPortNumber.setString(std::to_string(m_serverPort)));
        ASSERT_EQ(m_serverPort, wek::s_iVodivozIrurIriruzPortNumber.get());
        m_previousAppPath = wek::gAppPath;
        wek::gAppPath = m_dir.path();
        std::ofstream(m_dir.file("config.ini"))
            << "TCPPort=" << m_serverPort << "\nonEnumeration=" << m_dir.file("vhproxy")
            << " onEnumeration \"$ADDRESS$\" \"$PRODUCT_ID$\" \"$VENDOR_ID$\" \"$DEVPATH$\"\n";
        std::string program = m_dir.file("vhusbdosx");
        std::string config = m_dir.file("config.ini");
        char* argv[] = {&program[0], &config[0], nullptr};
        ASSERT_EQ(0, ::posix_spawn(&m_serverPid, argv[0], nullptr, nullptr, argv, environ));
    }
    void TearDown() override {
        wek::NativeClientVHSupport::stop();
        if (m_serverPid > 0) {
            ::kill(m_serverPid, SIGKILL);
            ::waitpid(m_serverPid, nullptr, 0);
        }
        // The service the client launched: its child, reaped by the client.
        UsbProgramsLock::endProxy(std::atoi(readFile(m_dir.file("state/vhproxy.pid")).c_str()), SIGTERM);
        UsbForwardingTest::TearDown();
        wek::gAppPath = m_previousAppPath;
        if (m_previousServerPort > 0)
            wek::s_iVodivozIrurIriruzPortNumber.setString(std::to_string(m_previousServerPort));
        ::unsetenv("VELMORA_VHPROXY_PORT");
        ::unsetenv("VELMORA_VHPROXY_STATE");
    }
    // One exchange with a local port: sends `text`, reads until the peer closes or `want` bytes.
    static std::string exchange(int port, const std::string& text, std::size_t want) {
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)),
                       Poco::Timespan(5, 0));
        socket.setReceiveTimeout(Poco::Timespan(kUsbWaitMs / 1000, 0));
        socket.sendBytes(text.data(), static_cast<int>(text.size()));
        std::string got;
        char buffer[256];
        while (got.size() < want) {
            const int n = socket.receiveBytes(buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        socket.close();
        return got;
    }

    wektest::UsbProgramsLock m_lock;
    int m_serverPort = 0;
    int m_proxyPort = 0;
    pid_t m_serverPid = 0;
    TempDir m_dir{"velmora-usb"};
    std::string m_previousAppPath;
    int m_previousServerPort = 0;
};

TEST_F(UsbDeviceEndToEnd, DeviceReportedByTheServerHookIsListedBoundAndReachedThroughTheTunnel) {
    wek::g_bVirtualHereCurrentlyEnabled = true;
    wek::NativeClientVHSupport::start();
    ASSERT_TRUE(waitLine("Started vhproxy, pid "));
    ASSERT_TRUE(eventually(kUsbWaitMs, [] { return wek::NativeClientVHSupport::isVHProxyRunning(); }));

    // The server's hook reports a device to the program.
    ASSERT_TRUE(eventually(kUsbWaitMs, [&] {
        try {
            return exchange(m_serverPort, "EVENT onEnumeration 1-1 0001 0002 /dev/usb1\n", 6) == "RAN 0\n";
        } catch (const Poco::Exception&) {
            return false;  // not listening yet
        }
    }));

    // A host client: the USB tunnel opens and the program hears of it.
    startServer();
    const int page = handOver();
    ASSERT_TRUE(waitLine("Setting up VH tunnel to server to forward port " + std::to_string(m_serverPort) +
                         " (VHTun-"));
    ASSERT_TRUE(waitLine("NativeClientVHSupport: Signaled tunnel has started"));
    EXPECT_NE(std::string::npos, readFile(m_dir.file("state/events")).find("onEnumeration\t1-1"));

    // The next list shows the device.
    ASSERT_TRUE(eventually(kUsbWaitMs, [&] {
        waitLists(page, 1);
        return addressesOf(deviceLists().back()) == std::vector<std::string>{"1-1"};
    }));

    // The page binds it: the program's reply to the page, the bind to the server.
    m_peer->send("{\"type\":326,\"VHDevAddress\":\"1-1\"}", Poco::Net::WebSocket::FRAME_TEXT, page);
    ASSERT_TRUE(waitUsbMessages(*m_server, kUsbConnectDevice, 1, kUsbWaitMs));
    const std::string told = usbMessagesFromClient(*m_server, kUsbConnectDevice).front();
    EXPECT_EQ("1-1", fieldOf(told, "VHDevAddress"));
    EXPECT_EQ("Device 1-1", fieldOf(told, "VHDevPrettyName"));
    EXPECT_EQ("Linux-standin", fieldOf(told, "VHSvrName"));
    readPageUntil(page, [&] { return !pageOf(kUsbConnectDevice).empty(); });
    EXPECT_EQ(1u, pageOf(kUsbConnectDevice).size());

    // A connection the server opens through the tunnel echoes off the VirtualHere server.
    ServerEvent listen;
    ASSERT_TRUE(m_server->events().waitFor("tunnel-listen", nullptr, kUsbWaitMs, &listen));
    EXPECT_EQ("through the tunnel", exchange(listen.getInt("port"), "through the tunnel", 18));

    // Quit: no polling thread; once the service ends, no child or zombie of the client stays.
    wek::NativeClientVHSupport::stop();
    EXPECT_EQ(0, pollingThreads());
    ::kill(m_serverPid, SIGKILL);
    ::waitpid(m_serverPid, nullptr, 0);
    m_serverPid = 0;
    const int service = std::atoi(readFile(m_dir.file("state/vhproxy.pid")).c_str());
    ASSERT_GT(service, 0);
    ::kill(service, SIGTERM);
    EXPECT_TRUE(
        eventually(kUsbWaitMs, [] { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }));
}

}  // namespace
}  // namespace wektest
