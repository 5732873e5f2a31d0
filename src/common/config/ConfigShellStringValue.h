// ConfigShellStringValue.h
//
// A text setting that may hold environment references ("${HOME}/logs/app.log"). The text is kept
// as configured, so the configuration file gets it back unexpanded; value() hands out the
// expanded and normalised text (WekBaseRunConfig::expandEnvironmentString and cleanPath). Every
// text is accepted. A reference that cannot be resolved stays in the text as it is.
//
// The expanded text is computed when the text is set, or on the first value() call, and kept:
// a change of the environment afterwards is not seen.

#ifndef WEK_CONFIGSHELLSTRINGVALUE_H
#define WEK_CONFIGSHELLSTRINGVALUE_H

#include <mutex>
#include <string>

#include "ConfigValue.h"

namespace wek {

class ConfigShellStringValue : public ConfigValue<std::string> {
public:
    // The default text is kept unexpanded. Reads and registers nothing.
    ConfigShellStringValue(std::string key, std::string defaultText, unsigned int flags,
                           unsigned long long logComponent);

    // The text as configured (references unexpanded): what the configuration writer stores.
    std::string configValue() const override { return m_current; }
    // The default text given to the constructor (setDefault does not change it).
    std::string defaultValueStr() const override { return m_rawDefault; }
    // The expanded, normalised text. Does not load the setting.
    std::string value() const override;
    // value(), so the application configuration receives the expanded text.
    std::string valueForPoco() const override { return value(); }
    // setAndValidate(text); marks the entry explicitly set and in the configuration set. True.
    bool setString(std::string text) override;
    // Logs a change against the expanded default (unless quiet or explicitly set) and sets the
    // equal-to-default mark by comparing the expanded texts. Always true.
    bool checkNewValue(std::string text) override;
    // setAndValidate(text).
    bool set(std::string text) override { return setAndValidate(std::move(text)); }
    // Takes the text: nothing happens for the current text; otherwise checkNewValue, then the
    // text and its expansion become current. Always true.
    virtual bool setAndValidate(std::string text);

    // The default text given to the constructor.
    const std::string& rawDefault() const { return m_rawDefault; }

protected:
    // Where the shell text differs from the other types: the configured text is read literally
    // (without the configuration's own expansion; the constructor's default text when absent)
    // and taken through setAndValidate, which expands it.
    void takeConfigured(const Poco::Util::AbstractConfiguration& config,
                        const std::string& selected) override;
    std::string formatValue(const std::string& v) const override { return v; }
    // The expanded, normalised form of a text.
    static std::string expandText(const std::string& text);
    // Replaces the cached expansion.
    void setExpanded(std::string expanded);
    // The expanded default, computed once.
    const std::string& expandedDefault();

private:
    std::string m_expandedDefault;
    mutable std::mutex m_expandedMutex;  // guards m_expanded, which value() may fill
    mutable std::string m_expanded;
    const std::string m_rawDefault;
};

// Compare the text as configured, without loading.
bool operator==(const ConfigShellStringValue& setting, const std::string& text);
bool operator!=(const ConfigShellStringValue& setting, const std::string& text);

}  // namespace wek

#endif  // WEK_CONFIGSHELLSTRINGVALUE_H
