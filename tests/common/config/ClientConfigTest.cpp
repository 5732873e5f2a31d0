// Tests of the client's configuration: its sections, the single configuration object, the
// cookie names, the component-switch lists and how the client's keys are written to a file.

#include <fstream>
#include <sstream>

#include "ClientConfig.h"
#include "ClientConfigInterface.h"
#include "ClientConfigKeys.h"
#include "ClientGlobalSettings.h"
#include "ConfigTestSupport.h"
#include "TestFiles.h"
#include "WekBaseRunConfig.h"
#include "WekCompToken.h"
#include "WekLogger.h"

using testing::HasSubstr;
using testing::Not;
using wek::ClientConfig;
using wek::ClientConfigInterface;
using wek::WekBaseConfig;

using wektest::readFile;

namespace {

using ClientConfigTest = wektest::ConfigTest;

TEST_F(ClientConfigTest, SectionsAreClientThenOpenSSL) {
    ClientConfig config(*m_layered);
    EXPECT_STREQ(config.getConfTag(0), "Client");
    EXPECT_STREQ(config.getConfTag(1), "openSSL");
    EXPECT_EQ(config.getConfTag(2), nullptr);
}

TEST_F(ClientConfigTest, SecondInitInstanceReturnsTheFirstObject) {
    WekBaseConfig::m_baseConfig = nullptr;
    EXPECT_EQ(ClientConfigInterface::getWekBaseConfig(), nullptr);
    ClientConfig* first = ClientConfigInterface::initInstance(*m_layered);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(WekBaseConfig::m_baseConfig, first);
    EXPECT_EQ(&first->configuration(), m_layered.get());
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> other(new Poco::Util::LayeredConfiguration);
    EXPECT_EQ(ClientConfigInterface::initInstance(*other), first);
    EXPECT_EQ(&first->configuration(), m_layered.get());
    EXPECT_EQ(ClientConfigInterface::getWekBaseConfig(), first);
    // The object lives for the whole program; the test takes it down again.
    delete first;
    wek::g_clientWekConfig = nullptr;
    WekBaseConfig::m_baseConfig = m_config.get();
}

// The first getCookieName of the process registers the global settings: this test must be the
// first to use them in its process (ctest runs every test in a process of its own).
TEST_F(ClientConfigTest, GlobalSettingsRegisterOnceAndFollowTheirSettings) {
    const std::uint64_t savedDebug = wek::WekLogger::m_featureDebug.load();
    const std::uint64_t savedTrace = wek::WekLogger::m_featureTrace.load();
    // A command-line value kept for a list before it registers sets its text only.
    WekBaseConfig::storeDeferredUpdate("Client.Debug.ComponentsTrace", "NET");

    EXPECT_EQ(wek::getCookieName(true), "SID");
    EXPECT_EQ(wek::getCookieName(false), "httpSID");
    for (const std::string& line : lines()) EXPECT_THAT(line, Not(HasSubstr("Cookie name changed")));
    EXPECT_NE(WekBaseConfig::getConfigEntry("Client.LibAvDirectory"), nullptr);
    EXPECT_EQ(wek::s_wekCompTraceTags.value(), "NET");
    EXPECT_EQ(wek::WekLogger::m_featureTrace.load(), savedTrace);

    wek::g_sessionCookieName.set("JSESSIONID");
    wek::g_httpSessionCookieName.set("plainSID");
    clearLines();
    EXPECT_EQ(wek::getCookieName(true), "JSESSIONID");
    EXPECT_EQ(wek::getCookieName(false), "plainSID");
    for (const std::string& line : lines()) EXPECT_THAT(line, Not(HasSubstr("Cookie name changed")));
    // Registering reports names other than the defaults.
    wek::registerGlobalVariables();
    EXPECT_THAT(lines(Poco::Message::PRIO_DEBUG),
                testing::IsSupersetOf({"Cookie name changed: JSESSIONID", "Cookie name changed: plainSID"}));

    std::string message;
    bool first = true, second = true;
    EXPECT_TRUE(
        WekBaseConfig::updateConfigValue("Client.Debug.ComponentsDebug", "ALL", message, first, second));
    EXPECT_EQ(wek::WekLogger::m_featureDebug.load(), wek::WekCompToken::lookupCodes("ALL"));
    EXPECT_EQ(wek::s_wekCompDebugTags.value(), "ALL");
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    wek::WekLogger::m_featureDebug.store(savedDebug);
    EXPECT_TRUE(WekBaseConfig::updateConfigValue("Client.Debug.ComponentsTrace", "CONF,NOSUCH", message,
                                                 first, second));
    EXPECT_EQ(wek::WekLogger::m_featureTrace.load(), wek::WEK_COMP_CONF);
    wek::WekLogger::m_featureTrace.store(savedTrace);

    std::string value = "ALL";
    EXPECT_TRUE(wek::updateDebugComponents("Client.Other", value, first, second));
    EXPECT_EQ(wek::WekLogger::m_featureDebug.load(), savedDebug);
    EXPECT_EQ(wek::WekLogger::m_featureTrace.load(), savedTrace);

    wek::g_sessionCookieName.set("SID");
    wek::g_httpSessionCookieName.set("httpSID");
}

TEST_F(ClientConfigTest, ClientKeysAreWrittenAsTheirFlagsSay) {
    ClientConfig config(*m_layered);
    WekBaseConfig::m_baseConfig = &config;
    WekBaseConfig::m_whatToWrite = 1;
    // Listed again directly: an earlier test of the same process may have registered them already.
    for (wek::ConfigEntry* entry : std::vector<wek::ConfigEntry*>{
             &wek::s_password, &wek::s_brokerPassword, &wek::s_brokerUsername, &wek::s_kioskMode,
             &wek::s_ignoreCertificateError, &wek::g_persistentStorage, &wek::s_vertexShaderRGB,
             &wek::g_openGLRenderMode}) {
        WekBaseConfig::registerConfigEntry(entry);
    }
    wek::s_password.set("user-secret");
    wek::s_brokerPassword.set("broker-secret");
    wek::s_brokerUsername.set("bob");
    wek::s_kioskMode.set(true);
    wek::s_vertexShaderRGB.setString("shaders/rgb.vert");
    EXPECT_EQ(wek::s_vertexShaderRGB.value(), wek::WekBaseRunConfig::binPath() + "shaders/rgb.vert");
    EXPECT_FALSE(wek::g_openGLRenderMode.setString("fast"));
    EXPECT_TRUE(wek::g_openGLRenderMode.setString("quads"));

    ClientConfigInterface::writeConfigFile(m_dir + "user.xml", false);
    const std::string text = readFile(m_dir + "user.xml");
    EXPECT_THAT(text, HasSubstr("  <Client>\n"
                                "    <!-- <IgnoreCertificateError>false</IgnoreCertificateError> -->\n"
                                "    <KioskMode Enabled=\"true\"/>\n"
                                "    <OpenGL>\n"
                                "      <VShaderRGB>shaders/rgb.vert</VShaderRGB>\n"
                                "    </OpenGL>\n"
                                "    <!-- <PersistentStorage>true</PersistentStorage> -->\n"
                                "    <openGLRenderMode>quads</openGLRenderMode>\n"
                                "  </Client>\n"));
    EXPECT_THAT(text, Not(HasSubstr("secret")));
    EXPECT_THAT(text, Not(HasSubstr("bob")));

    // Back to the program's start values for the other tests of this program.
    wek::s_password.set("");
    wek::s_brokerPassword.set("");
    wek::s_brokerUsername.set("broker");
    wek::s_kioskMode.set(false);
    wek::s_vertexShaderRGB.setString("");
    wek::g_openGLRenderMode.set("normal");
    WekBaseConfig::m_baseConfig = m_config.get();
}

}  // namespace
