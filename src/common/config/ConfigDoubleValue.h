// ConfigDoubleValue.h
//
// A floating-point setting with an optional inclusive range (a bound of exactly -42.0 means no
// limit). It follows the integer setting's rules; every number in its texts and messages is
// written in fixed notation with six decimals (0.25 -> "0.250000"), except that the value text
// of 0 is "0". A NaN passes both range checks and always counts as a change.

#ifndef WEK_CONFIGDOUBLEVALUE_H
#define WEK_CONFIGDOUBLEVALUE_H

#include <string>

#include "ConfigValue.h"

namespace wek {

class ConfigDoubleValue : public ConfigValue<double> {
public:
    // Reads and registers nothing; the default is also the guest default.
    ConfigDoubleValue(std::string key, double defaultValue, double minimum, double maximum,
                      unsigned int flags, unsigned long long logComponent);

    std::string configValue() const override { return value(); }
    // The default with six decimals ("0.000000").
    std::string defaultValueStr() const override;
    int valueType() const override { return CONF_TYPE_DOUBLE; }
    bool hasRange() const override;
    // The bounds truncated toward zero (clamped to the int range; a NaN bound gives 0).
    int minValue() const override;
    int maxValue() const override;
    // "0" for 0, otherwise the current value with six decimals; never loads.
    std::string value() const override;
    // "." decimal separator, "," thousands separator; refused with a warning (and false) when
    // it does not parse or lies outside the range.
    bool setString(std::string text) override;

    bool checkNewValue(double v) override;

protected:
    bool readTyped(const Poco::Util::AbstractConfiguration& config, const std::string& selected,
                   const double& fallback, double& value, std::string& shown) override;
    // Six decimals.
    std::string formatValue(const double& v) const override;
    bool hasGuestVariants() const override { return true; }
    ConfigValue<double>* newGuestShadow(const std::string& guestKey) const override;

private:
    double m_minimum;
    double m_maximum;
};

}  // namespace wek

#endif  // WEK_CONFIGDOUBLEVALUE_H
