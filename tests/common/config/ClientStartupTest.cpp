// Tests of the configuration part of the start-up: the layered configuration, loading and
// recording configuration files, and the application properties.

#include <fstream>

#include "ClientStartup.h"
#include "ConfigTestSupport.h"
#include "Poco/Environment.h"
#include "WekBaseRunConfig.h"

using testing::ElementsAre;
using wek::ClientStartup;
using wek::WekBaseConfig;

namespace {

using StartupTest = wektest::ConfigTest;

TEST_F(StartupTest, LoadsFilesInOrderAndRecordsThem) {
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> conf = ClientStartup::createConfiguration();
    const std::string resource = m_dir + "resource.xml";
    const std::string user = m_dir + "user.xml";
    std::ofstream(resource) << "<config><Client><A>res</A><B>res</B></Client></config>";
    std::ofstream(user) << "<config><Client><A>user</A></Client></config>";

    EXPECT_TRUE(ClientStartup::loadConfigFile(*conf, resource, false));
    EXPECT_FALSE(ClientStartup::loadConfigFile(*conf, m_dir + "missing.xml", false));  // not recorded
    EXPECT_TRUE(ClientStartup::loadConfigFile(*conf, user, true));
    EXPECT_FALSE(ClientStartup::loadConfigFile(*conf, m_dir + "absent.xml", true));
    EXPECT_EQ(conf->getString("Client.A"), "user");
    EXPECT_EQ(conf->getString("Client.B"), "res");
    EXPECT_THAT(WekBaseConfig::configFilesLoaded(), ElementsAre(resource, user));
    EXPECT_THAT(WekBaseConfig::configFilesNotLoaded(), ElementsAre(m_dir + "absent.xml"));
}

TEST_F(StartupTest, MalformedFileIsLoggedAndSkipped) {
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> conf = ClientStartup::createConfiguration();
    const std::string broken = m_dir + "broken.xml";
    std::ofstream(broken) << "<config><Client><A>x</Client></config>";
    EXPECT_FALSE(ClientStartup::loadConfigFile(*conf, broken, false));
    EXPECT_FALSE(conf->has("Client.A"));
    EXPECT_THAT(WekBaseConfig::configFilesNotLoaded(), ElementsAre(broken));
    ASSERT_EQ(lines(Poco::Message::PRIO_ERROR).size(), 1u);
    EXPECT_THAT(lines(Poco::Message::PRIO_ERROR)[0],
                testing::StartsWith("Can't load config file '" + broken + "': "));
}

TEST_F(StartupTest, ApplicationLayerAndSystemProperties) {
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> conf = ClientStartup::createConfiguration();
    ClientStartup::setApplicationProperties(*conf, "Velmora Client");
    EXPECT_EQ(conf->getString("application.name"), "Velmora Client");
    EXPECT_EQ(conf->getString("application.baseName"), "Velmora Client");
    EXPECT_EQ(conf->getString("application.dir"), wek::WekBaseRunConfig::binPath());
    Poco::Environment::set("VELMORA_STARTUP_TEST", "here");
    EXPECT_EQ(conf->getString("system.env.VELMORA_STARTUP_TEST"), "here");
}

TEST_F(StartupTest, MissingResourceFileIsNeitherLoadedNorRecorded) {
    const std::string path = wek::WekBaseRunConfig::configPath() + ClientStartup::RESOURCE_FILE_NAME;
    if (Poco::File(path).exists()) GTEST_SKIP() << path << " exists";
    const bool before = WekBaseConfig::s_bConfigurationLoaded;
    EXPECT_FALSE(ClientStartup::loadResourceFile(*m_layered));
    EXPECT_EQ(WekBaseConfig::s_bConfigurationLoaded, before);
    EXPECT_TRUE(WekBaseConfig::configFilesLoaded().empty());
    EXPECT_TRUE(WekBaseConfig::configFilesNotLoaded().empty());
}

}  // namespace
