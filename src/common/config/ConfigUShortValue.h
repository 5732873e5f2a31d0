// ConfigUShortValue.h
//
// An unsigned 16-bit setting (a port number, say) with an optional inclusive range
// (CONF_NO_LIMIT for an absent bound). It follows the integer setting's rules; a number above
// 65535 is refused as too high, whatever the range. It has no guest variant.

#ifndef WEK_CONFIGUSHORTVALUE_H
#define WEK_CONFIGUSHORTVALUE_H

#include <string>

#include "ConfigValue.h"

namespace wek {

class ConfigUShortValue : public ConfigValue<unsigned short> {
public:
    // Reads and registers nothing.
    ConfigUShortValue(std::string key, unsigned short defaultValue, int minimum, int maximum,
                      unsigned int flags, unsigned long long logComponent);

    std::string configValue() const override { return value(); }
    std::string defaultValueStr() const override { return std::to_string(m_default); }
    int valueType() const override { return CONF_TYPE_INTEGER; }
    bool hasRange() const override { return m_minimum != CONF_NO_LIMIT || m_maximum != CONF_NO_LIMIT; }
    int minValue() const override { return m_minimum; }
    int maxValue() const override { return m_maximum; }
    // Unsigned decimal text of the current value; never loads.
    std::string value() const override { return std::to_string(m_current); }
    // Unsigned decimal text, "," as optional thousands separator; refused with a warning (and
    // false) when it does not parse or lies outside the range.
    bool setString(std::string text) override;

    // Range check and change line as ConfigIntValue::checkNewValue.
    bool checkNewValue(unsigned short v) override;

protected:
    // A number above 65535 is unusable (with the "too high" line).
    bool readTyped(const Poco::Util::AbstractConfiguration& config, const std::string& selected,
                   const unsigned short& fallback, unsigned short& value, std::string& shown) override;
    std::string formatValue(const unsigned short& v) const override { return std::to_string(v); }

private:
    // The range check on the unnarrowed number (values above 65535 are too high).
    bool checkNumber(unsigned long long v);

    int m_minimum;
    int m_maximum;
};

}  // namespace wek

#endif  // WEK_CONFIGUSHORTVALUE_H
