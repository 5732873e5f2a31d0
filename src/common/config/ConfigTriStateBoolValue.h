// ConfigTriStateBoolValue.h
//
// A text setting that is either a truth value ("true", "True", "TRUE", "1", "ON", "On", "on" and
// their false forms) or undecided ("default", "auto", "undef", "undefined", "UNDEF",
// "UNDEFINED"). isDefined() tells whether the last text checked was a truth value and state()
// gives that value. No text is refused; an unknown word leaves both unchanged.

#ifndef WEK_CONFIGTRISTATEBOOLVALUE_H
#define WEK_CONFIGTRISTATEBOOLVALUE_H

#include <list>
#include <string>

#include "ConfigStringValue.h"

namespace wek {

class ConfigTriStateBoolValue : public ConfigStringValue {
public:
    // Defined and state start from the default text (undefined and false when it is no truth
    // value). Reads and registers nothing.
    ConfigTriStateBoolValue(std::string key, std::string defaultValue,
                            const std::list<std::string>& allowedValues, unsigned int flags,
                            unsigned long long logComponent);
    ConfigTriStateBoolValue(std::string key, std::string defaultValue, unsigned int flags,
                            unsigned long long logComponent);

    int valueType() const override { return CONF_TYPE_TRISTATE; }
    // Takes the text (always true) and marks it explicitly set.
    bool setString(std::string text) override;
    // Recognises the text (see above) and logs a change, undecided words compared as
    // "undefined" (or as the default text when that is itself undecided). Always true.
    bool checkNewValue(std::string text) override;
    bool set(std::string text) override { return setString(std::move(text)); }
    bool set(const char* text) { return setString(text); }
    // Takes "true" or "false"; defined becomes true.
    bool set(bool v);

    bool isDefined() const { return m_defined; }
    bool state() const { return m_state; }

private:
    bool m_defined = false;
    bool m_state = false;
};

}  // namespace wek

#endif  // WEK_CONFIGTRISTATEBOOLVALUE_H
