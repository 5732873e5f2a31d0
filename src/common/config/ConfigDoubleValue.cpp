// ConfigDoubleValue.cpp

#include "ConfigDoubleValue.h"

#include <cmath>
#include <exception>
#include <limits>

#include "ConfigChangeLine.h"
#include "Poco/NumberParser.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekStringUtils.h"

namespace wek {

namespace {

// The bound that stands for "no limit".
constexpr double kNoLimit = CONF_NO_LIMIT;
// Digits after the point in every text of the value.
constexpr int kDecimals = 6;

std::string fixed(double v) { return DBLTOSTDPrec(v, kDecimals); }

int truncatedBound(double bound) {
    if (std::isnan(bound)) return 0;
    if (bound >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (bound <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(bound);
}

}  // namespace

ConfigDoubleValue::ConfigDoubleValue(std::string key, double defaultValue, double minimum, double maximum,
                                     unsigned int flags, unsigned long long logComponent)
    : ConfigValue<double>(key, defaultValue, flags, logComponent),
      m_minimum(minimum),
      m_maximum(maximum),
      m_guestDefault(defaultValue) {}

std::string ConfigDoubleValue::defaultValueStr() const { return fixed(m_default); }

bool ConfigDoubleValue::hasRange() const { return !(m_minimum == kNoLimit) || !(m_maximum == kNoLimit); }

int ConfigDoubleValue::minValue() const { return truncatedBound(m_minimum); }

int ConfigDoubleValue::maxValue() const { return truncatedBound(m_maximum); }

std::string ConfigDoubleValue::value() const { return m_current == 0 ? std::string("0") : fixed(m_current); }

bool ConfigDoubleValue::checkNewValue(double v) {
    if (m_minimum != kNoLimit && m_minimum > v) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent, leaf() << " value '" << fixed(v) << "' is set too low.");
        return false;
    }
    if (m_maximum != kNoLimit && m_maximum < v) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent, leaf() << " value '" << fixed(v) << "' is set too high.");
        return false;
    }
    if (v != m_current && !hasFlag(CONF_FLAG_QUIET) && !m_explicitlySet)
        WEK_LOG_CONF_CHANGE(WEK_LOG_DEBUG, changeWord()
                                               << " value '" << m_key << "' => '" << fixed(v) << "'");
    m_equalToDefault = v == m_default;
    return true;
}

bool ConfigDoubleValue::set(double v) {
    if (!checkNewValue(v)) return false;
    m_current = v;
    m_inConfigSet = true;
    m_explicitlySet = true;
    return true;
}

bool ConfigDoubleValue::setString(std::string text) {
    double parsed = 0;
    try {
        parsed = Poco::NumberParser::parseFloat(text, '.', ',');
    } catch (...) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     "Illegal number syntax in value '" << text << "' for config setting " << m_key
                                                        << ".  Keeping value '" << fixed(m_current) << "'");
        m_illegalValue = true;
        return false;
    }
    if (!checkNewValue(parsed)) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     "Illegal value '" << fixed(parsed) << "' for config setting " << m_key << ".  Keeping value '"
                                       << fixed(m_current) << "'");
        m_illegalValue = true;
        return false;
    }
    m_current = parsed;
    m_inConfigSet = true;
    m_explicitlySet = true;
    return true;
}

void ConfigDoubleValue::makeGuestShadow() {
    const std::string guestKey = toGuestConfTag(m_key);
    if (WekBaseConfig::getConfigEntry(guestKey)) return;
    adoptGuestShadow(new ConfigDoubleValue(guestKey, m_guestDefault, m_minimum, m_maximum,
                                           m_flags | CONF_FLAG_GUEST_SHADOW, m_logComponent));
}

double ConfigDoubleValue::loadConfig() {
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
    double read = m_default;
    bool usable = true;
    try {
        read = config.getDouble(selected, m_default);
    } catch (const std::exception&) {
        usable = false;
    }
    if (usable && checkNewValue(read)) {
        m_current = read;
        m_inConfigSet = true;
    } else {
        useDefaultForIllegalValue(usable ? fixed(read) : rawConfigText(config, selected), fixed(m_default));
    }
    setLoaded(true);
    return m_current;
}

bool ConfigDoubleValue::loadAltConfig(bool load) {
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
    double read = m_guestDefault;
    bool usable = true;
    std::string text;
    try {
        text = config.getString(selected, "");
        if (text != "default") read = config.getDouble(selected, m_guestDefault);
    } catch (const std::exception&) {
        usable = false;
    }
    if (usable && checkNewValue(read)) {
        m_current = read;
        m_inConfigSet = true;
    } else {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     "Illegal value '" << (usable ? fixed(read) : text) << "' for config setting " << m_key
                                       << ".  Using default value '" << fixed(m_guestDefault) << "' (alt.)");
        m_illegalValue = true;
        m_current = m_guestDefault;
    }
    setLoaded(true);
    return true;
}

}  // namespace wek
