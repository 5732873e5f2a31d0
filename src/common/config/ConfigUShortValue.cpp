// ConfigUShortValue.cpp

#include "ConfigUShortValue.h"

#include <exception>
#include <limits>

#include "ConfigChangeLine.h"
#include "Poco/NumberParser.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

namespace {

// The largest value the setting can hold.
constexpr unsigned long long kLargest = std::numeric_limits<unsigned short>::max();

}  // namespace

ConfigUShortValue::ConfigUShortValue(std::string key, unsigned short defaultValue, int minimum, int maximum,
                                     unsigned int flags, unsigned long long logComponent)
    : ConfigValue<unsigned short>(key, defaultValue, flags, logComponent), m_minimum(minimum), m_maximum(maximum) {}

bool ConfigUShortValue::checkNumber(unsigned long long v) {
    if (m_minimum != CONF_NO_LIMIT && static_cast<long long>(v) < m_minimum) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent, leaf() << " value '" << v << "' is set too low.");
        return false;
    }
    if ((m_maximum != CONF_NO_LIMIT && static_cast<long long>(v) > m_maximum) || v > kLargest) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent, leaf() << " value '" << v << "' is set too high.");
        return false;
    }
    if (v != m_current && !hasFlag(CONF_FLAG_QUIET) && !m_explicitlySet)
        WEK_LOG_CONF_CHANGE(WEK_LOG_DEBUG, changeWord() << " value '" << m_key << "' => '" << v << "'");
    m_equalToDefault = v == m_default;
    return true;
}

bool ConfigUShortValue::checkNewValue(unsigned short v) { return checkNumber(v); }

bool ConfigUShortValue::set(unsigned short v) {
    if (!checkNewValue(v)) return false;
    m_current = v;
    m_inConfigSet = true;
    m_explicitlySet = true;
    return true;
}

bool ConfigUShortValue::setString(std::string text) {
    unsigned long long parsed = 0;
    try {
        parsed = Poco::NumberParser::parseUnsigned(text, ',');
    } catch (...) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     "Illegal number syntax in value '" << text << "' for config setting " << m_key
                                                        << ".  Keeping value '" << m_current << "'");
        m_illegalValue = true;
        return false;
    }
    if (!checkNumber(parsed)) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     "Illegal value '" << text << "' for config setting " << m_key << ".  Keeping value '"
                                       << m_current << "'");
        m_illegalValue = true;
        return false;
    }
    m_current = static_cast<unsigned short>(parsed);
    m_inConfigSet = true;
    m_explicitlySet = true;
    return true;
}

unsigned short ConfigUShortValue::loadConfig() {
    WekBaseConfig* base = WekBaseConfig::m_baseConfig;
    if (!base) return m_current;
    bool found = false;
    const std::string readKey = keyToRead(m_key, found);
    m_foundInConfig = found;
    if (m_explicitlySet) {
        setLoaded(true);
        return m_current;
    }

    const std::string selected = WekBaseConfig::osSelectedKey(readKey);
    Poco::Util::LayeredConfiguration& config = base->configuration();
    unsigned long long read = m_default;
    bool usable = true;
    try {
        read = config.getUInt(selected, m_default);
    } catch (const std::exception&) {
        usable = false;
    }
    if (usable && checkNumber(read)) {
        m_current = static_cast<unsigned short>(read);
        m_inConfigSet = true;
    } else {
        useDefaultForIllegalValue(usable ? std::to_string(read) : rawConfigText(config, selected), std::to_string(m_default));
    }
    setLoaded(true);
    return m_current;
}

}  // namespace wek
