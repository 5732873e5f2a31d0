// ClientStartup.cpp

#include "ClientStartup.h"

#include "Poco/Exception.h"
#include "Poco/Util/MapConfiguration.h"
#include "Poco/Util/SystemConfiguration.h"
#include "Poco/Util/XMLConfiguration.h"
#include "WekBaseConfig.h"
#include "WekBaseRunConfig.h"
#include "WekCompToken.h"
#include "WekFileUtils.h"
#include "WekLogger.h"

namespace wek {

const char* const ClientStartup::RESOURCE_FILE_NAME = "velmora-client.xml";

Poco::AutoPtr<Poco::Util::LayeredConfiguration> ClientStartup::createConfiguration() {
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration(new Poco::Util::LayeredConfiguration);
    configuration->addWriteable(new Poco::Util::MapConfiguration, APPLICATION_PRIORITY);
    configuration->add(new Poco::Util::SystemConfiguration, SYSTEM_PRIORITY);
    return configuration;
}

bool ClientStartup::loadConfigFile(Poco::Util::LayeredConfiguration& configuration, const std::string& path,
                                   bool recordMissing) {
    if (checkFileAttributes(path, IS_FILE) != FILE_CHECK_OK) {
        if (recordMissing) WekBaseConfig::setConfigFileLoadedStatus(path, false);
        return false;
    }
    try {
        WekBaseConfig::addConfigFileLayer(configuration, new Poco::Util::XMLConfiguration(path));
    } catch (const Poco::Exception& e) {
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_CONF,
                     "Can't load config file '" << path << "': " << e.displayText());
        WekBaseConfig::setConfigFileLoadedStatus(path, false);
        return false;
    }
    WekBaseConfig::setConfigFileLoadedStatus(path, true);
    return true;
}

bool ClientStartup::loadResourceFile(Poco::Util::LayeredConfiguration& configuration) {
    const std::string path = WekBaseRunConfig::configPath() + RESOURCE_FILE_NAME;
    if (!loadConfigFile(configuration, path, false)) return false;
    WekBaseConfig::s_bConfigurationLoaded = true;
    return true;
}

void ClientStartup::setApplicationProperties(Poco::Util::LayeredConfiguration& configuration,
                                             const std::string& productName) {
    configuration.setString("application.dir", WekBaseRunConfig::binPath());
    configuration.setString("application.baseName", productName);
    configuration.setString("application.name", productName);
}

}  // namespace wek
