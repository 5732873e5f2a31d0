// ConfigIntValue.h
//
// An integer setting with an optional inclusive range (CONF_NO_LIMIT for an absent bound), e.g.
// the number of log files "Client.Log.FileNumber" (default 4, range 1 to 32). A refused value
// keeps the current value when set by the program and gives the default when read from a file,
// each time with a warning; accepted changes are logged under the CONF component.

#ifndef WEK_CONFIGINTVALUE_H
#define WEK_CONFIGINTVALUE_H

#include <string>

#include "ConfigValue.h"

namespace wek {

class ConfigIntValue : public ConfigValue<int> {
public:
    // Reads and registers nothing.
    ConfigIntValue(std::string key, int defaultValue, int minimum, int maximum, unsigned int flags,
                   unsigned long long logComponent);
    // The same with the default read from text by stringToBitrate (unit letters allowed); the
    // text must hold a number that fits in 32 bits.
    ConfigIntValue(std::string key, const std::string& defaultText, int minimum, int maximum,
                   unsigned int flags, unsigned long long logComponent);

    std::string configValue() const override { return value(); }
    std::string defaultValueStr() const override { return std::to_string(m_default); }
    int valueType() const override { return CONF_TYPE_INTEGER; }
    bool hasRange() const override { return m_minimum != CONF_NO_LIMIT || m_maximum != CONF_NO_LIMIT; }
    int minValue() const override { return m_minimum; }
    int maxValue() const override { return m_maximum; }
    // Decimal text of the current value; never loads.
    std::string value() const override { return std::to_string(m_current); }
    // Decimal text with "," as optional thousands separator ("1,024"); refused with a warning
    // (and false) when it does not parse or lies outside the range.
    bool setString(std::string text) override;

    // Range check with the warnings "<leaf> value '<v>' is set too low." / "... too high.";
    // logs an accepted change unless quiet or explicitly set.
    bool checkNewValue(int v) override;

protected:
    bool readTyped(const Poco::Util::AbstractConfiguration& config, const std::string& selected,
                   const int& fallback, int& value, std::string& shown) override;
    std::string formatValue(const int& v) const override { return std::to_string(v); }
    bool hasGuestVariants() const override { return true; }
    ConfigValue<int>* newGuestShadow(const std::string& guestKey) const override;

private:
    int m_minimum;
    int m_maximum;
};

}  // namespace wek

#endif  // WEK_CONFIGINTVALUE_H
