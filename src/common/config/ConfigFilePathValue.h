// ConfigFilePathValue.h
//
// A file setting that may be given relative to a base directory (the program directory here;
// subclasses choose another in baseDir). It holds the absolute path once set or loaded, writes
// the name relative to the base directory back to the configuration file when the file lies
// inside it, and gives the file name alone on request. Every text is accepted.

#ifndef WEK_CONFIGFILEPATHVALUE_H
#define WEK_CONFIGFILEPATHVALUE_H

#include <string>

#include "ConfigValue.h"

namespace wek {

class ConfigFilePathValue : public ConfigValue<std::string> {
public:
    // The default text is kept as given (it may be relative). Reads and registers nothing.
    ConfigFilePathValue(std::string key, std::string defaultText, unsigned int flags,
                        unsigned long long logComponent);

    // The path relative to baseDir(fileName()) when it begins with that directory, else as it is.
    std::string configValue() const override;
    // The default text given to the constructor.
    std::string defaultValueStr() const override { return m_rawDefault; }
    std::string configFileValue() const override { return configValue(); }
    // The current path (absolute after setString).
    std::string value() const override { return m_current; }
    std::string valueForPoco() const override { return m_current; }
    // Stores the absolute form of the text (a relative text is put after baseDir(text)), sets
    // the loaded, explicitly-set and in-configuration-set marks and the equal-to-default mark
    // (against the absolute form of the default); logs a change unless quiet. Always true.
    bool setString(std::string text) override;
    // Sets the in-configuration-set mark, applies setString to the current path again and
    // writes value() under the key into the registry's configuration.
    void setToConfig() override;
    // Logs a change unless quiet and sets the equal-to-default mark. Always true.
    bool checkNewValue(std::string text) override;
    // setString(text).
    bool set(std::string text) override { return setString(std::move(text)); }
    // The directory, ending with "/", against which the relative name `name` is resolved.
    virtual std::string baseDir(const std::string& name) const;

    // The file-name part of the current path ("" when it ends with "/").
    std::string fileName() const;

protected:
    // Where the path differs from the other types: the configured text (references expanded,
    // trimmed, the constructor's default text when absent) is taken through setString.
    void takeConfigured(const Poco::Util::AbstractConfiguration& config,
                        const std::string& selected) override;
    std::string formatValue(const std::string& v) const override { return v; }
    // The text when absolute, else baseDir(text) followed by the text.
    std::string absoluteForm(const std::string& text) const;

private:
    const std::string m_rawDefault;
};

}  // namespace wek

#endif  // WEK_CONFIGFILEPATHVALUE_H
