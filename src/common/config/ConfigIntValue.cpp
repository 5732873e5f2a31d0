// ConfigIntValue.cpp

#include "ConfigIntValue.h"

#include <exception>

#include "ConfigChangeLine.h"
#include "Poco/NumberParser.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekStringUtils.h"

namespace wek {

ConfigIntValue::ConfigIntValue(std::string key, int defaultValue, int minimum, int maximum, unsigned int flags,
                               unsigned long long logComponent)
    : ConfigValue<int>(key, defaultValue, flags, logComponent),
      m_minimum(minimum),
      m_maximum(maximum),
      m_guestDefault(defaultValue) {}

ConfigIntValue::ConfigIntValue(std::string key, const std::string& defaultText, int minimum, int maximum,
                               unsigned int flags, unsigned long long logComponent)
    : ConfigIntValue(std::move(key), static_cast<int>(stringToBitrate(defaultText.c_str())), minimum, maximum, flags,
                     logComponent) {}

bool ConfigIntValue::checkNewValue(int v) {
    if (m_minimum != CONF_NO_LIMIT && v < m_minimum) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent, leaf() << " value '" << v << "' is set too low.");
        return false;
    }
    if (m_maximum != CONF_NO_LIMIT && v > m_maximum) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent, leaf() << " value '" << v << "' is set too high.");
        return false;
    }
    if (v != m_current && !hasFlag(CONF_FLAG_QUIET) && !m_explicitlySet)
        WEK_LOG_CONF_CHANGE(WEK_LOG_DEBUG, changeWord() << " value '" << m_key << "' => '" << v << "'");
    m_equalToDefault = v == m_default;
    return true;
}

bool ConfigIntValue::set(int v) {
    if (!checkNewValue(v)) return false;
    m_current = v;
    m_inConfigSet = true;
    m_explicitlySet = true;
    return true;
}

bool ConfigIntValue::setString(std::string text) {
    int parsed = 0;
    try {
        parsed = Poco::NumberParser::parse(text, ',');
    } catch (...) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     "Illegal number syntax in value '" << text << "' for config setting " << m_key
                                                        << ".  Keeping value '" << m_current << "'");
        m_illegalValue = true;
        return false;
    }
    if (!checkNewValue(parsed)) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     "Illegal value '" << text << "' for config setting " << m_key << ".  Keeping value '"
                                       << m_current << "'");
        m_illegalValue = true;
        return false;
    }
    m_current = parsed;
    m_inConfigSet = true;
    m_explicitlySet = true;
    return true;
}

void ConfigIntValue::makeGuestShadow() {
    const std::string guestKey = toGuestConfTag(m_key);
    if (WekBaseConfig::getConfigEntry(guestKey)) return;
    adoptGuestShadow(new ConfigIntValue(guestKey, m_guestDefault, m_minimum, m_maximum,
                                        m_flags | CONF_FLAG_GUEST_SHADOW, m_logComponent));
}

int ConfigIntValue::loadConfig() {
    WekBaseConfig* base = WekBaseConfig::m_baseConfig;
    if (!base) return m_current;
    bool guestTookOver = false;
    if (hasGuestVariant()) {
        if (g_inGuestServerContext && loadAltConfig(true))
            guestTookOver = true;
        else
            makeGuestShadow();
    }
    bool found = false;
    const std::string readKey = keyToRead(m_key, found);
    m_foundInConfig = found;
    if (guestTookOver || m_explicitlySet) {
        setLoaded(true);
        return m_current;
    }

    const std::string selected = WekBaseConfig::osSelectedKey(readKey);
    Poco::Util::LayeredConfiguration& config = base->configuration();
    int read = m_default;
    bool usable = true;
    try {
        read = config.getInt(selected, m_default);
    } catch (const std::exception&) {
        usable = false;
    }
    if (usable && checkNewValue(read)) {
        m_current = read;
        m_inConfigSet = true;
    } else {
        // A bad configured value never stops the program: it gives the default.
        useDefaultForIllegalValue(usable ? std::to_string(read) : rawConfigText(config, selected), std::to_string(m_default));
    }
    setLoaded(true);
    return m_current;
}

bool ConfigIntValue::loadAltConfig(bool load) {
    const std::string guestKey = toGuestConfTag(m_key);
    WekBaseConfig* base = WekBaseConfig::m_baseConfig;
    if (guestKey.empty() || !base) return false;

    bool found = true;
    std::string readKey = guestKey;
    std::string attribute;
    if (!WekBaseConfig::has(guestKey)) {
        const std::string guestParent = toGuestConfTag(m_parentKey);
        if (!guestParent.empty() && WekBaseConfig::has(WekBaseConfig::osSelectedKey(guestParent, leaf()))) {
            readKey = guestParent;
            attribute = leaf();
        } else {
            readKey = WekBaseConfig::checkActiveKeyName(guestKey, found, true);
        }
    }
    m_foundInConfig = found;
    if (!load) return found;

    const std::string selected = WekBaseConfig::osSelectedKey(readKey, attribute);
    Poco::Util::LayeredConfiguration& config = base->configuration();
    int read = m_guestDefault;
    bool usable = true;
    std::string text;
    try {
        text = config.getString(selected, "");
        if (text != "default") read = config.getInt(selected, m_guestDefault);
    } catch (const std::exception&) {
        usable = false;
    }
    if (usable && checkNewValue(read)) {
        m_current = read;
        m_inConfigSet = true;
    } else {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     "Illegal value '" << (usable ? std::to_string(read) : text) << "' for config setting " << m_key
                                       << ".  Using default value '" << m_guestDefault << "' (alt.)");
        m_illegalValue = true;
        m_current = m_guestDefault;
    }
    setLoaded(true);
    return true;
}

}  // namespace wek
