// ConfigBoolValue.cpp

#include "ConfigBoolValue.h"

#include <exception>

#include "ConfigChangeLine.h"
#include "Poco/NumberParser.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekStringUtils.h"

namespace wek {

namespace {

// The configured text that stands for the setting's default.
const char* const kDefaultWord = "default";

}  // namespace

ConfigBoolValue::ConfigBoolValue(std::string key, bool defaultValue, unsigned int flags,
                                 unsigned long long logComponent)
    : ConfigValue<bool>(key, defaultValue, flags, logComponent), m_guestDefault(defaultValue) {}

std::string ConfigBoolValue::defaultValueStr() const { return BOOLTOSTD(m_default); }

std::string ConfigBoolValue::value() const { return BOOLTOSTD(m_current); }

bool ConfigBoolValue::checkNewValue(bool v) {
    m_equalToDefault = v == m_default;
    if (v == m_current || hasFlag(CONF_FLAG_QUIET) || m_explicitlySet) return true;
    WEK_LOG_CONF_CHANGE(WEK_LOG_DEBUG, changeWord() << " value '" << m_key << "' => '" << BOOLTOSTD(v)
                                                    << (v == m_default ? "' (default)" : "'"));
    return true;
}

bool ConfigBoolValue::set(bool v) {
    if (checkNewValue(v)) m_current = v;
    m_inConfigSet = true;
    m_explicitlySet = true;
    return true;
}

bool ConfigBoolValue::setString(std::string text) {
    bool parsed = false;
    try {
        parsed = Poco::NumberParser::parseBool(text);
    } catch (...) {
        return false;
    }
    return set(parsed);
}

bool ConfigBoolValue::readBool(const std::string& key, const std::string& attribute, bool fallback, bool& usable,
                               std::string& text) const {
    usable = true;
    Poco::Util::LayeredConfiguration& config = WekBaseConfig::m_baseConfig->configuration();
    const std::string selected = WekBaseConfig::osSelectedKey(key, attribute);
    try {
        text = config.getRawString(selected, "");
        if (text == kDefaultWord) return fallback;
        return config.getBool(selected, fallback);
    } catch (const std::exception&) {
        usable = false;
        return fallback;
    }
}

void ConfigBoolValue::makeGuestShadow() {
    const std::string guestKey = toGuestConfTag(m_key);
    if (WekBaseConfig::getConfigEntry(guestKey)) return;
    adoptGuestShadow(new ConfigBoolValue(guestKey, m_guestDefault, m_flags | CONF_FLAG_GUEST_SHADOW, m_logComponent));
}

bool ConfigBoolValue::loadConfig() {
    if (!WekBaseConfig::m_baseConfig) {
        if (!m_explicitlySet) m_current = m_default;
        return m_current;
    }
    bool guestTookOver = false;
    if (hasGuestVariant()) {
        if (g_inGuestServerContext && loadAltConfig(true))
            guestTookOver = true;
        else
            makeGuestShadow();
    }

    bool found = true;
    std::string readKey = m_key;
    std::string attribute;
    if (!WekBaseConfig::has(m_key)) {
        if (!m_parentKey.empty() && WekBaseConfig::has(WekBaseConfig::osSelectedKey(m_parentKey, leaf()))) {
            readKey = m_parentKey;
            attribute = leaf();
        } else {
            readKey = WekBaseConfig::checkActiveKeyName(m_key, found, true);
        }
    }
    m_foundInConfig = found;

    // An explicitly set value stays, and so do its marks: the file's value is not looked at.
    if (!guestTookOver && !m_explicitlySet) {
        bool usable = true;
        std::string text;
        const bool read = readBool(readKey, attribute, m_default, usable, text);
        if (usable) {
            checkNewValue(read);
            m_current = read;
        } else {
            useDefaultForIllegalValue(text, BOOLTOSTD(m_default));
        }
    }
    setLoaded(true);
    return m_current;
}

bool ConfigBoolValue::loadAltConfig(bool load) {
    const std::string guestKey = toGuestConfTag(m_key);
    if (guestKey.empty() || !WekBaseConfig::m_baseConfig) return false;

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

    bool usable = true;
    std::string text;
    const bool read = readBool(readKey, attribute, m_guestDefault, usable, text);
    if (!usable) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     "Illegal value '" << text << "' for config setting " << m_key << ".  Using default value '"
                                       << BOOLTOSTD(m_guestDefault) << "' (alt.)");
        m_illegalValue = true;
    }
    checkNewValue(read);
    m_current = read;
    setLoaded(true);
    return true;
}

}  // namespace wek
