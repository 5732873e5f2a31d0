// ShortTimeoutConfig.h
//
// A registry configuration with short control receive time-outs (300 ms) for the life of the
// object: a receive thread notices its stop within one time-out, so the end of a proxy waits for
// it only that long. `extra` adds elements inside <Client>. The object installs itself as the
// base configuration and, when it ends, removes it and resets the settings' registry. One object
// at a time, on the test's thread.

#ifndef VELMORA_TEST_SHORTTIMEOUTCONFIG_H
#define VELMORA_TEST_SHORTTIMEOUTCONFIG_H

#include <memory>
#include <sstream>
#include <string>

#include "Poco/AutoPtr.h"
#include "Poco/Util/LayeredConfiguration.h"
#include "Poco/Util/XMLConfiguration.h"
#include "WekBaseConfig.h"

namespace wektest {

class ShortTimeoutConfig {
public:
    explicit ShortTimeoutConfig(const std::string& extra = std::string())
        : m_layered(new Poco::Util::LayeredConfiguration) {
        std::istringstream text(
            "<config><Client><Control><InitialTimeout>300</InitialTimeout><Timeout>300</Timeout></Control>" +
            extra + "</Client></config>");
        m_layered->add(new Poco::Util::XMLConfiguration(text), 0);
        m_config.reset(new Config(*m_layered));
        wek::WekBaseConfig::m_baseConfig = m_config.get();
    }
    ~ShortTimeoutConfig() {
        wek::WekBaseConfig::m_baseConfig = nullptr;
        wek::WekBaseConfig::resetRegistry();
    }
    ShortTimeoutConfig(const ShortTimeoutConfig&) = delete;
    ShortTimeoutConfig& operator=(const ShortTimeoutConfig&) = delete;

private:
    class Config : public wek::WekBaseConfig {
    public:
        using wek::WekBaseConfig::WekBaseConfig;
        const char* getConfTag(int index) override { return index == 0 ? "Client" : nullptr; }
    };
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> m_layered;
    std::unique_ptr<Config> m_config;
};

}  // namespace wektest

#endif  // VELMORA_TEST_SHORTTIMEOUTCONFIG_H
