// ConfigStringValue.cpp

#include "ConfigStringValue.h"

#include <exception>

#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

namespace {

// The configured text that stands for the guest default.
const char* const kDefaultWord = "default";

}  // namespace

ConfigStringValue::ConfigStringValue(std::string key, std::string defaultValue,
                                     const std::list<std::string>& allowedValues, unsigned int flags,
                                     unsigned long long logComponent)
    : ConfigValue<std::string>(key, defaultValue, flags, logComponent), m_allowedValues(allowedValues) {}

ConfigStringValue::ConfigStringValue(std::string key, std::string defaultValue, unsigned int flags,
                                     unsigned long long logComponent)
    : ConfigStringValue(std::move(key), std::move(defaultValue), std::list<std::string>(), flags, logComponent) {}

bool ConfigStringValue::checkNewValue(std::string v) {
    if (!m_allowedValues.empty()) {
        bool listed = false;
        for (const std::string& allowed : m_allowedValues)
            if (allowed == v) listed = true;
        if (!listed) return false;
    }
    if (v != m_current && !m_forced) logChange(v, m_current.empty() || hasFlag(CONF_FLAG_QUIET));
    m_equalToDefault = v == m_default;
    return true;
}

bool ConfigStringValue::setString(std::string text) {
    if (!checkNewValue(text)) {
        m_illegalValue = true;
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     "Illegal value '" << textForLog(text) << "' for config setting " << m_key << ".  Keeping value '"
                                       << textForLog(m_current) << "'");
        return false;
    }
    m_current = std::move(text);
    m_inConfigSet = true;
    m_explicitlySet = true;
    return true;
}

bool ConfigStringValue::setStringForced(std::string v) {
    m_forced = true;
    const bool result = setString(std::move(v));
    m_forced = false;
    return result;
}

std::string ConfigStringValue::readText(const Poco::Util::AbstractConfiguration& config, const std::string& key,
                                        const std::string& fallback) const {
    return config.getString(key, fallback);
}

void ConfigStringValue::makeGuestShadow() {
    const std::string guestKey = toGuestConfTag(m_key);
    if (WekBaseConfig::getConfigEntry(guestKey)) return;
    adoptGuestShadow(new ConfigStringValue(guestKey, m_guestDefault, m_allowedValues, m_flags | CONF_FLAG_GUEST_SHADOW,
                                           m_logComponent));
}

std::string ConfigStringValue::loadConfig() {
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

    if (!guestTookOver && !m_explicitlySet) {
        const Poco::Util::LayeredConfiguration& config = base->configuration();
        const std::string selected = WekBaseConfig::osSelectedKey(readKey);
        std::string text;
        bool usable = true;
        try {
            text = readText(config, selected, m_default);
        } catch (const std::exception&) {
            // A reference that cannot be expanded (it refers back to itself, say).
            usable = false;
            text = rawConfigText(config, selected);
        }
        if (usable && checkNewValue(text)) {
            m_current = text;
        } else {
            useDefaultForIllegalValue(textForLog(text), textForLog(m_default));
        }
    }
    setLoaded(true);
    return m_current;
}

bool ConfigStringValue::loadAltConfig(bool load) {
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
    if (!load && !found) return false;
    if (load) {
        std::string text = m_guestDefault;
        try {
            text = readText(base->configuration(), WekBaseConfig::osSelectedKey(readKey, attribute), m_guestDefault);
        } catch (const std::exception&) {
        }
        if (text == kDefaultWord) text = m_guestDefault;
        m_current = checkNewValue(text) ? text : m_guestDefault;
        setLoaded(true);
    }
    return found || load;
}

bool operator==(const ConfigStringValue& setting, const std::string& text) { return setting.value() == text; }

bool operator!=(const ConfigStringValue& setting, const std::string& text) { return !(setting == text); }

}  // namespace wek
