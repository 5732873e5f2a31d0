// ConfigStringValue.h
//
// A text setting, optionally limited to a list of allowed texts (compared byte for byte), e.g.
// "Client.openGLRenderMode" with "normal" and "quads". A text outside the list is refused with
// a warning: set by the program it keeps the current text, read from a file it gives the
// default. Changes are logged as "Configuration value '<key>' => '<text>'" (in the trace class
// while the current text is empty or the entry is quiet).

#ifndef WEK_CONFIGSTRINGVALUE_H
#define WEK_CONFIGSTRINGVALUE_H

#include <cstddef>
#include <list>
#include <string>

#include "ConfigValue.h"
#include "Poco/Util/AbstractConfiguration.h"

namespace wek {

class ConfigStringValue : public ConfigValue<std::string> {
public:
    // Copies the list (an empty list allows any text). The default is not checked against it.
    // Reads and registers nothing.
    ConfigStringValue(std::string key, std::string defaultValue, const std::list<std::string>& allowedValues,
                      unsigned int flags, unsigned long long logComponent);
    // A setting that takes any text.
    ConfigStringValue(std::string key, std::string defaultValue, unsigned int flags,
                      unsigned long long logComponent);

    std::string configValue() const override { return value(); }
    std::string defaultValueStr() const override { return m_default; }
    bool hasAllowedValues() const override { return !m_allowedValues.empty(); }
    const std::list<std::string>* allowedValues() const override { return &m_allowedValues; }
    // The current text as it stands; never loads.
    std::string value() const override { return m_current; }
    // Takes an allowed text (true); refuses any other with the warning "Illegal value '<text>'
    // for config setting <key>.  Keeping value '<current>'" (false).
    bool setString(std::string text) override;

    // False, silently, for a text outside a non-empty list; otherwise logs a change (unless
    // forced) and sets the equal-to-default mark.
    bool checkNewValue(std::string v) override;
    // setString(v).
    bool set(std::string v) override { return setString(std::move(v)); }
    // setString without a change line.
    virtual bool setStringForced(std::string v);

protected:
    // The configured text under `key`, `fallback` when absent. References to other properties
    // ("${name}") are expanded. May throw Poco's exceptions.
    virtual std::string readText(const Poco::Util::AbstractConfiguration& config, const std::string& key,
                                 const std::string& fallback) const;
    // Writes the change line for `text` (logTextChange with the show-value mark).
    void logChange(const std::string& text, bool traceClass) const {
        logTextChange(text, m_showValue, traceClass);
    }

    // Where the text differs from the other types: references to other properties ("${name}")
    // are expanded on reading (readText), and the guest key's text "default" gives the guest
    // default.
    bool readTyped(const Poco::Util::AbstractConfiguration& config, const std::string& selected,
                   const std::string& fallback, std::string& value, std::string& shown) override;
    std::string formatValue(const std::string& v) const override { return textForLog(v); }
    bool hasGuestVariants() const override { return true; }
    ConfigValue<std::string>* newGuestShadow(const std::string& guestKey) const override;

    std::list<std::string> m_allowedValues;
};

// The allowed-value list of a text setting from a table of `count` texts, in table order. Every
// allowed-value list is made this way, so that a table of texts is its only spelling. Never
// throws but for memory.
std::list<std::string> makeStringList(const char* const* texts, std::size_t count);

// The same for a whole table.
template <std::size_t N>
std::list<std::string> makeStringList(const char* const (&texts)[N]) {
    return makeStringList(texts, N);
}

// Compare the current text as it stands, without loading.
bool operator==(const ConfigStringValue& setting, const std::string& text);
bool operator!=(const ConfigStringValue& setting, const std::string& text);

}  // namespace wek

#endif  // WEK_CONFIGSTRINGVALUE_H
