// Tests of the VirtualHere server role: the configuration file with its name and hooks, and the
// server's start and stop through the module stand-in, up to a hook call that reaches the proxy
// program's service. Each case needs a process of its own (as ctest runs them).

#include <sys/stat.h>

#include <gmock/gmock.h>

#include <regex>

#include "StandInModuleHooks.h"
#include "UsbProgramFixture.h"
#include "VHProxyControl.h"
#include "VHProxyCopy.h"
#include "VHSettings.h"
#include "VHSupport.h"

using wek::VHSupport;

namespace {

class VHServerRoleTest : public wektest::UsbProgramTest {
protected:
    void SetUp() override {
        UsbProgramTest::SetUp();
        WEK_NEEDS_FRESH_PROCESS();
    }
    std::string configPath() const { return m_home + "config/velmora-client/vhserver.ini"; }

    // The configuration file as it must be for `name` and `port`.
    static std::string expectedConfig(const std::string& name, int port) {
        const std::string proxy = wek::vhProxyCopyPath();
        std::string text = "ServerName=" + name + "\nTCPPort=" + std::to_string(port) +
                           "\nMinimizeOnStart=1\nUseAVAHI=0\n\n";
        for (const char* hook : {"onBind", "onEnumeration", "onUnbind", "onDeviceUnplug"})
            text += std::string(hook) + "=" + proxy + " " + hook +
                    " \"$ADDRESS$\" \"$PRODUCT_ID$\" \"$VENDOR_ID$\" \"$DEVPATH$\"\n";
        text += "onClientConnect=" + proxy + " onClientConnect \"$CLIENT_IP$\" \"$CONNECTION_ID$\"\n";
        text += "onClientDisconnect=" + proxy +
                " onClientDisconnect \"$CLIENT_IP$\" \"$CONNECTION_ID$\" \"$REASON$\"\n";
        return text;
    }

    // Sends `text` to the local server port and returns all it answers.
    static std::string talk(int port, const std::string& text) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
            ::shutdown(fd, SHUT_WR);
            answer = wektest::readAll(fd);
        }
        ::close(fd);
        return answer;
    }
};

TEST_F(VHServerRoleTest, WritesTheConfigurationWithAGeneratedNameAndTheHooks) {
    addFile("user.xml", "<Client><VirtualHere><ServerPort>17600</ServerPort></VirtualHere></Client>");
    wek::vhInitializeConfig();
    ASSERT_TRUE(VHSupport::createVHServerConfigFile());

    const std::string name = wek::s_sVodivozIrurIriruzName.get();
    EXPECT_TRUE(std::regex_match(name, std::regex("Linux-[0-9a-f]{8}"))) << name;
    EXPECT_EQ(wektest::readFile(configPath()), expectedConfig(name, 17600));
    struct stat info {};
    ASSERT_EQ(::stat(configPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(VHServerRoleTest, AnExistingFileKeepsItsNameWithoutBlanksOrANewOneIsMade) {
    wek::vhInitializeConfig();
    struct Case {
        const char* content;
        const char* name;  // null: a generated one
    } cases[] = {
        {"TCPPort=1\nServerName=  desk-1 \t\r\n", "desk-1"},
        {"ServerName=desk 2\n", "desk 2"},
        {"ServerName=\n", nullptr},
        {"ServerName=   \r\n", nullptr},
        {"TCPPort=1\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        wektest::writeTextFile(m_dir + "existing.ini", c.content);
        wek::s_sVodivozIrurIriruzName.setString("old");
        EXPECT_TRUE(VHSupport::parseVHServerConfigFile(m_dir + "existing.ini"));
        if (c.name)
            EXPECT_EQ(wek::s_sVodivozIrurIriruzName.get(), c.name);
        else
            EXPECT_TRUE(
                std::regex_match(wek::s_sVodivozIrurIriruzName.get(), std::regex("Linux-[0-9a-f]{8}")));
    }
    VHSupport::m_errorCode = 0;
    EXPECT_FALSE(VHSupport::parseVHServerConfigFile(m_dir + "missing.ini"));
    EXPECT_EQ(VHSupport::m_errorCode, 13);

    // The writer keeps the name of the file it replaces while the setting is empty.
    std::filesystem::create_directories(m_home + "config/velmora-client");
    wektest::writeTextFile(configPath(), "ServerName=  kept \r\n");
    wek::s_sVodivozIrurIriruzName.setString("");
    ASSERT_TRUE(VHSupport::createVHServerConfigFile());
    EXPECT_EQ(wektest::readFile(configPath()), expectedConfig("kept", 17570));
}

TEST_F(VHServerRoleTest, StartsTheServerWhoseHooksReachTheProxyService) {
    const int port = wektest::freeLocalPort();
    addFile("user.xml", "<Client><VirtualHere><ServerPort>" + std::to_string(port) +
                            "</ServerPort></VirtualHere></Client>");
    installModule("16.0.0");
    installServer();
    installProxy();
    VHSupport::initVHSupport(false, "");
    ASSERT_TRUE(wek::g_bVirtualHereCurrentlyEnabled);

    // Without its configuration the server is not started.
    EXPECT_FALSE(VHSupport::startVHServer());
    EXPECT_EQ(VHSupport::m_errorCode, 9);
    EXPECT_EQ(VHSupport::m_errorMsg, "Can't start VirtualHere USB Server, config file not created");
    EXPECT_EQ(wektest::moduleCount(2), 0);

    ASSERT_TRUE(VHSupport::createVHServerConfigFile());
    ASSERT_TRUE(VHSupport::startVHServer());
    EXPECT_FALSE(logged("currently running"));  // none of this test's ran yet
    const int first = wektest::moduleCount(2);
    ASSERT_GT(first, 0);
    m_foreign.insert(first);
    ASSERT_TRUE(wektest::eventually(wektest::kProgramWaitMs, [&] { return talk(port, "ping") == "ping"; }));

    // A device event runs the private copy of the proxy program, whose service lists the device.
    ASSERT_TRUE(wek::startVHProxy());
    waitForService();
    EXPECT_EQ(talk(port, "EVENT onBind 1.7 0x1234 0xabcd /dev/bus/usb/001/007\n"), "RAN 0\n");
    std::string reply;
    ASSERT_TRUE(wektest::eventually(
        wektest::kProgramWaitMs, [&] { return wek::VHWComm::sendRequest("{\"type\":324}", reply, false); }));
    EXPECT_THAT(reply, testing::HasSubstr("\"VHDevAddress\":\"1.7\""));
    EXPECT_THAT(reply, testing::HasSubstr("\"VHDevVendorId\":43981"));

    // A start while it runs restarts it.
    EXPECT_TRUE(VHSupport::startVHServer());
    EXPECT_TRUE(loggedLine("VirtualHere USB Server currently running.  Restarting it"));
    const int second = wektest::moduleCount(2);
    EXPECT_NE(second, first);
    m_foreign.insert(second);
    EXPECT_TRUE(VHSupport::stopVHServer());
    EXPECT_TRUE(wek::stopVHProxy());
}

}  // namespace
