// ConfigBoolValue.h
//
// An on/off setting ("Client.ParallelDecoding", "Client.KioskMode.Enabled"). A boolean is never
// refused: every truth value is taken, and changes are logged as
// "Configuration value '<key>' => '<true|false>'" with "' (default)" when the new value is the
// default. In a configuration file the key may also be given as an attribute of its parent
// element (<KioskMode Enabled="true"/>), and the text "default" gives the default.

#ifndef WEK_CONFIGBOOLVALUE_H
#define WEK_CONFIGBOOLVALUE_H

#include <string>

#include "ConfigValue.h"

namespace wek {

class ConfigBoolValue : public ConfigValue<bool> {
public:
    // Reads and registers nothing; the default is also the guest default.
    ConfigBoolValue(std::string key, bool defaultValue, unsigned int flags, unsigned long long logComponent);

    std::string configValue() const override { return value(); }
    // "true" or "false" for the default.
    std::string defaultValueStr() const override;
    int valueType() const override { return CONF_TYPE_BOOL; }
    // "true" or "false" for the current value; never loads.
    std::string value() const override;
    // A decimal integer (not 0 is true) or "true"/"yes"/"on"/"false"/"no"/"off" in any letter
    // case; any other text returns false and changes nothing, silently.
    bool setString(std::string text) override;

    // Always accepts; logs a change unless quiet, explicitly set or unchanged.
    bool checkNewValue(bool v) override;

protected:
    // The text "default" gives the default; a text that is no truth value is unusable.
    bool readTyped(const Poco::Util::AbstractConfiguration& config, const std::string& selected,
                   const bool& fallback, bool& value, std::string& shown) override;
    std::string formatValue(const bool& v) const override;
    // Where the boolean differs from the other types: its value may stand as an attribute of
    // the parent element ("Client.KioskMode.Enabled" read from <KioskMode Enabled="true"/>
    // when no <Enabled> element exists).
    bool readsParentAttribute() const override { return true; }
    bool hasGuestVariants() const override { return true; }
    ConfigValue<bool>* newGuestShadow(const std::string& guestKey) const override;
};

}  // namespace wek

#endif  // WEK_CONFIGBOOLVALUE_H
