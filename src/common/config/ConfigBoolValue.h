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

    // Reads the key, else its attribute form (parent key, "[@", last component, "]"), else a
    // deprecated key; this platform's element first. "default" gives the default; a text that is
    // no truth value gives the default with the warning "Illegal value '<text>' for config
    // setting <key>.  Using default value '<d>'". Without a registry configuration the default
    // (or the explicitly set value) is used and the entry stays unloaded.
    bool loadConfig() override;
    // Always accepts; logs a change unless quiet, explicitly set or unchanged.
    bool checkNewValue(bool v) override;
    bool set(bool v) override;

    // Reads the guest variant of a "Server." key; with `load` false only reports whether it is
    // present. False for other keys.
    bool loadAltConfig(bool load);

private:
    void makeGuestShadow();
    // Reads the truth value under `key` (with `attribute`), this platform's element first;
    // false in `usable` (with the text in `text`) when the text is no truth value.
    bool readBool(const std::string& key, const std::string& attribute, bool fallback, bool& usable,
                  std::string& text) const;

    bool m_guestDefault;
};

}  // namespace wek

#endif  // WEK_CONFIGBOOLVALUE_H
