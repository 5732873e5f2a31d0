// ClientConfigInterface.cpp

#include "ClientConfigInterface.h"

#include <mutex>

#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

// The same object as WekBaseConfig::m_baseConfig, under its client type; null until initInstance
// has run.
ClientConfig* g_clientWekConfig = nullptr;

// Later calls return the existing object and ignore their argument. The lock keeps two threads
// from both creating one.
ClientConfig* ClientConfigInterface::initInstance(Poco::Util::LayeredConfiguration& configuration) {
    std::lock_guard<std::recursive_mutex> lock(WekBaseConfig::configMutex());
    // Made once and never destroyed: settings refer to it until the process ends.
    if (!WekBaseConfig::m_baseConfig) WekBaseConfig::m_baseConfig = new ClientConfig(configuration);
    // Null if the base pointer already holds a configuration of another type.
    g_clientWekConfig = dynamic_cast<ClientConfig*>(WekBaseConfig::m_baseConfig);
    return g_clientWekConfig;
}

ClientConfig* ClientConfigInterface::getWekBaseConfig() {
    return g_clientWekConfig;
}

void ClientConfigInterface::setWriteFullConfig() {
    WekBaseConfig::setWriteFullConfig();
}

// Works through the base pointer, so it does not depend on g_clientWekConfig. Callers get no
// result back, whether the write succeeds or fails.
void ClientConfigInterface::writeConfigFile(const std::string& fileName, bool backup, bool fileValuesOnly) {
    WekBaseConfig* config = WekBaseConfig::m_baseConfig;
    if (!config) {
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_CONF, "No configuration to write to '" << fileName << "'");
        return;
    }
    std::string error;  // the writer has logged it
    config->writeConfigFile(fileName, backup, error, false, false, fileValuesOnly);
}

}  // namespace wek
