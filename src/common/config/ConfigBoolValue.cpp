// ConfigBoolValue.cpp

#include "ConfigBoolValue.h"

#include <exception>

#include "ConfigChangeLine.h"
#include "Poco/NumberParser.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekStringUtils.h"

namespace wek {

// Turns an on/off setting into the texts "true" and "false" and back, and reads it from a
// configuration. setString parses a text and leaves the storing to the inherited set, while
// checkNewValue updates the equal-to-default mark and logs the change.
ConfigBoolValue::ConfigBoolValue(std::string key, bool defaultValue, unsigned int flags,
                                 unsigned long long logComponent)
    : ConfigValue<bool>(key, defaultValue, flags, logComponent) {}

std::string ConfigBoolValue::defaultValueStr() const {
    return BOOLTOSTD(m_default);
}

std::string ConfigBoolValue::value() const {
    return BOOLTOSTD(m_current);
}

bool ConfigBoolValue::checkNewValue(bool v) {
    // The mark is updated before the early return, so it stays right for quiet and unlogged
    // changes too.
    m_equalToDefault = v == m_default;
    if (v == m_current || hasFlag(CONF_FLAG_QUIET) || m_explicitlySet) return true;
    WEK_LOG_CONF_CHANGE(WEK_LOG_DEBUG, changeWord() << " value '" << m_key << "' => '" << BOOLTOSTD(v)
                                                    << (v == m_default ? "' (default)" : "'"));
    return true;
}

bool ConfigBoolValue::setString(std::string text) {
    bool parsed = false;
    try {
        // parseBool throws on a text it does not know; the exception ends here because setString
        // must never throw.
        parsed = Poco::NumberParser::parseBool(text);
    } catch (...) {
        return false;
    }
    return set(parsed);
}

std::string ConfigBoolValue::formatValue(const bool& v) const {
    return BOOLTOSTD(v);
}

bool ConfigBoolValue::readTyped(const Poco::Util::AbstractConfiguration& config, const std::string& selected,
                                const bool& fallback, bool& value, std::string& shown) {
    try {
        // Taken first, so the caller has the raw text to show even when getBool throws.
        shown = config.getRawString(selected, "");
        // getBool would refuse the word "default", so it is compared beforehand, exactly and
        // case-sensitively. A missing key leaves `shown` empty and yields the fallback.
        value = shown == kDefaultWord ? fallback : config.getBool(selected, fallback);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

ConfigValue<bool>* ConfigBoolValue::newGuestShadow(const std::string& guestKey) const {
    return new ConfigBoolValue(guestKey, m_guestDefault, guestShadowFlags(), m_logComponent);
}

}  // namespace wek
