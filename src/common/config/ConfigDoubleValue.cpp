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

// Formats, parses, range-checks and reads a floating-point setting. The texts for logs, default
// and file share this one fixed notation, with value() shortening only zero. setString parses
// first and passes the number to the inherited set; checkNewValue applies the bounds, logs and
// updates the equal-to-default mark.
std::string fixed(double v) {
    return DBLTOSTDPrec(v, kDecimals);
}

// Casting a NaN or an out-of-range double to int is undefined behaviour, so those cases are
// settled before the cast: 1e12 gives the largest int, -2.7 gives -2.
int truncatedBound(double bound) {
    if (std::isnan(bound)) return 0;
    if (bound >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (bound <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(bound);
}

}  // namespace

ConfigDoubleValue::ConfigDoubleValue(std::string key, double defaultValue, double minimum, double maximum,
                                     unsigned int flags, unsigned long long logComponent)
    : ConfigValue<double>(key, defaultValue, flags, logComponent), m_minimum(minimum), m_maximum(maximum) {}

std::string ConfigDoubleValue::defaultValueStr() const {
    return fixed(m_default);
}

bool ConfigDoubleValue::hasRange() const {
    return !(m_minimum == kNoLimit) || !(m_maximum == kNoLimit);
}

int ConfigDoubleValue::minValue() const {
    // A missing limit, -42.0, becomes -42, which equals CONF_NO_LIMIT, so callers still recognise
    // it.
    return truncatedBound(m_minimum);
}

int ConfigDoubleValue::maxValue() const {
    return truncatedBound(m_maximum);
}

std::string ConfigDoubleValue::value() const {
    // Negative zero also compares equal to 0 and gives "0", while 1e-9 does not and gives
    // "0.000000".
    return m_current == 0 ? std::string("0") : fixed(m_current);
}

bool ConfigDoubleValue::checkNewValue(double v) {
    // The comparisons are strict, so the bounds themselves are allowed: with a range of 0 to 1,
    // 1.0 passes and 1.5 is refused.
    if (m_minimum != kNoLimit && m_minimum > v) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     leaf() << " value '" << fixed(v) << "' is set too low.");
        return false;
    }
    if (m_maximum != kNoLimit && m_maximum < v) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     leaf() << " value '" << fixed(v) << "' is set too high.");
        return false;
    }
    // Compares with the value still in place, so the check has to run before the new one is
    // stored.
    if (v != m_current && !hasFlag(CONF_FLAG_QUIET) && !m_explicitlySet)
        WEK_LOG_CONF_CHANGE(WEK_LOG_DEBUG, changeWord()
                                               << " value '" << m_key << "' => '" << fixed(v) << "'");
    // Reached only after both range checks, so a refused value leaves the mark as it was.
    m_equalToDefault = v == m_default;
    return true;
}

bool ConfigDoubleValue::setString(std::string text) {
    double parsed = 0;
    try {
        // "1,234.5" is read as 1234.5.
        parsed = Poco::NumberParser::parseFloat(text, '.', ',');
    } catch (...) {
        return refuseSyntax(text);
    }
    // The refusal shows the parsed number in fixed notation, so "7" appears as "7.000000"; a
    // syntax error above shows the raw text, as there is no number.
    return set(parsed) || refuseValue(fixed(parsed));
}

std::string ConfigDoubleValue::formatValue(const double& v) const {
    return fixed(v);
}

bool ConfigDoubleValue::readTyped(const Poco::Util::AbstractConfiguration& config,
                                  const std::string& selected, const double& fallback, double& value,
                                  std::string& shown) {
    try {
        // A missing key gives the fallback; a text that is no number throws, and only then is
        // `shown` filled.
        value = config.getDouble(selected, fallback);
        return true;
    } catch (const std::exception&) {
        shown = rawConfigText(config, selected);
        return false;
    }
}

ConfigValue<double>* ConfigDoubleValue::newGuestShadow(const std::string& guestKey) const {
    // The guest variant keeps the same bounds but starts from the guest default.
    return new ConfigDoubleValue(guestKey, m_guestDefault, m_minimum, m_maximum, guestShadowFlags(),
                                 m_logComponent);
}

}  // namespace wek
