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

// Converts and checks numbers for a 16-bit setting while they are still wide, so that an oversized
// one is refused instead of wrapping. Configured values come through readTyped and texts given by
// the program through setString. Both narrow only after the 65535 test; the range is then checked
// through checkNewValue, which the base class calls before it stores a value.
ConfigUShortValue::ConfigUShortValue(std::string key, unsigned short defaultValue, int minimum, int maximum,
                                     unsigned int flags, unsigned long long logComponent)
    : ConfigValue<unsigned short>(key, defaultValue, flags, logComponent),
      m_minimum(minimum),
      m_maximum(maximum) {}

bool ConfigUShortValue::checkNumber(unsigned long long v) {
    if (m_minimum != CONF_NO_LIMIT && static_cast<long long>(v) < m_minimum) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent, leaf() << " value '" << v << "' is set too low.");
        return false;
    }
    if ((m_maximum != CONF_NO_LIMIT && static_cast<long long>(v) > m_maximum) || v > kLargest) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent, leaf() << " value '" << v << "' is set too high.");
        return false;
    }
    // m_current still holds the old value here, because callers store only after this check
    // succeeds.
    if (v != m_current && !hasFlag(CONF_FLAG_QUIET) && !m_explicitlySet)
        WEK_LOG_CONF_CHANGE(WEK_LOG_DEBUG, changeWord() << " value '" << m_key << "' => '" << v << "'");
    m_equalToDefault = v == m_default;
    return true;
}

bool ConfigUShortValue::checkNewValue(unsigned short v) {
    return checkNumber(v);
}

bool ConfigUShortValue::setString(std::string text) {
    unsigned long long parsed = 0;
    try {
        parsed = Poco::NumberParser::parseUnsigned(text, ',');
    } catch (...) {
        return refuseSyntax(text);
    }
    // Narrowing first would turn 70000 into 4464 (70000 - 65536), which could then pass the range
    // check.
    if (parsed > kLargest) {
        checkNumber(parsed);  // the "too high" line
        return refuseValue(text);
    }
    return set(static_cast<unsigned short>(parsed)) || refuseValue(text);
}

bool ConfigUShortValue::readTyped(const Poco::Util::AbstractConfiguration& config,
                                  const std::string& selected, const unsigned short& fallback,
                                  unsigned short& value, std::string& shown) {
    unsigned long long read = fallback;
    try {
        // An absent key gives the fallback. Text that is no unsigned number throws, and its raw
        // form goes to the caller for the warning.
        read = config.getUInt(selected, fallback);
    } catch (const std::exception&) {
        shown = rawConfigText(config, selected);
        return false;
    }
    if (read > kLargest) {
        checkNumber(read);  // the "too high" line
        shown = std::to_string(read);
        return false;
    }
    value = static_cast<unsigned short>(read);
    return true;
}

}  // namespace wek
