// ConfigValue.h
//
// The typed middle layer of every setting: a default and a current value of type T, read from
// the registry's configuration on first use. The value classes (ConfigIntValue, ConfigBoolValue,
// ConfigStringValue, ...) supply the typed operations.
//
// Life cycle: constructed with current = default (nothing read, nothing registered); registered
// by its owner on first use (ensureRegistered), which loads it; or loaded by its first get().
// A value set with set()/setString() before the first read survives that read.

#ifndef WEK_CONFIGVALUE_H
#define WEK_CONFIGVALUE_H

#include <exception>
#include <mutex>
#include <string>

#include "ConfigEntry.h"
#include "Poco/Util/AbstractConfiguration.h"
#include "WekBaseConfig.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

template <typename T>
class ConfigValue : public ConfigEntry {
public:
    ConfigValue(const std::string& key, const T& defaultValue, unsigned int flags,
                unsigned long long logComponent)
        : ConfigEntry(key, flags, logComponent),
          m_default(defaultValue),
          m_current(defaultValue),
          m_guestDefault(defaultValue) {}

    // The load sequence of every setting, run once per entry (see get and ensureRegistered):
    //  1. without a registry configuration nothing is read, the entry stays unloaded (a later
    //     read tries again) and the current value is returned;
    //  2. a "Server." key with a guest variant: in the guest context the guest key is read
    //     first and, when present, its value is taken; otherwise the guest shadow is made;
    //  3. the key to read is resolved (the key, the parent element's attribute where the type
    //     reads one, a deprecated key), which sets the found-in-configuration mark;
    //  4. an explicitly set value stays, and so do its marks: the file is not looked at;
    //  5. otherwise the OS-selected element of that key is taken through takeConfigured;
    //  6. the loaded mark is set as the last step.
    // Returns the current value. Never throws.
    virtual T loadConfig() {
        WekBaseConfig* base = WekBaseConfig::m_baseConfig;
        if (!base) return m_current;
        bool guestTookOver = false;
        if (hasGuestVariant()) {
            if (g_inGuestServerContext && loadAltConfig(true))
                guestTookOver = true;
            else
                makeGuestShadow();
        }
        const ConfigEntry::ReadKey read =
            resolveReadKey(m_key, readsParentAttribute() ? m_parentKey : std::string());
        m_foundInConfig = read.found;
        if (!guestTookOver && !m_explicitlySet)
            takeConfigured(base->configuration(), WekBaseConfig::osSelectedKey(read.key, read.attribute));
        setLoaded(true);
        return m_current;
    }
    // Reads the guest variant of a "Server." key; with `load` false only reports whether the
    // configuration holds it. With `load` the text "default" gives the guest default, and an
    // unusable value gives it with the warning "Illegal value '<shown>' for config setting
    // <key>.  Using default value '<guest default>' (alt.)"; the entry is then loaded and the
    // result is true. False for other keys and without a registry configuration.
    bool loadAltConfig(bool load) {
        WekBaseConfig* base = WekBaseConfig::m_baseConfig;
        if (toGuestConfTag(m_key).empty() || !base) return false;
        const ConfigEntry::ReadKey read = guestReadKey();
        m_foundInConfig = read.found;
        if (!load) return read.found;

        const Poco::Util::AbstractConfiguration& config = base->configuration();
        const std::string selected = WekBaseConfig::osSelectedKey(read.key, read.attribute);
        T value = m_guestDefault;
        std::string shown;
        bool usable = true;
        if (rawConfigText(config, selected) != kDefaultWord)
            usable = readTyped(config, selected, m_guestDefault, value, shown);
        if (usable && checkNewValue(value)) {
            m_current = value;
            m_inConfigSet = true;
        } else {
            WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                         "Illegal value '" << (usable ? formatValue(value) : shown) << "' for config setting "
                                           << m_key << ".  Using default value '"
                                           << formatValue(m_guestDefault) << "' (alt.)");
            m_illegalValue = true;
            m_current = m_guestDefault;
        }
        setLoaded(true);
        return true;
    }
    // Whether a new value is acceptable (logging refusals and accepted changes); sets the
    // equal-to-default mark for an accepted value. Does not change the current value.
    virtual bool checkNewValue(T v) = 0;
    // The current value, loaded on first use (the first load is serialised by the registry lock).
    virtual T get() {
        if (!isLoaded()) {
            std::lock_guard<std::recursive_mutex> lock(WekBaseConfig::configMutex());
            if (!isLoaded()) loadConfig();
        }
        return m_current;
    }
    // set(v); when accepted the default becomes v and the entry counts as at its default.
    virtual bool setDefault(T v) {
        if (!set(v)) return false;
        m_default = v;
        m_equalToDefault = true;
        return true;
    }
    // Assignment by the program: checkNewValue(v), then v becomes current when accepted, with
    // the in-configuration-set and explicitly-set marks. True when accepted.
    virtual bool set(T v) {
        if (!checkNewValue(v)) return false;
        m_current = v;
        m_inConfigSet = true;
        m_explicitlySet = true;
        return true;
    }
    // The same as get().
    virtual T getValue() { return get(); }

    // The registration sequence, run by the owner on first use: once only, marks the entry
    // registered, loads it when not loaded, lists it with the registry (which applies a deferred
    // value) and remembers the updater (may be null). Returns registerConfigEntry's result, true
    // when the entry was registered already.
    bool ensureRegistered(ConfigUpdater updater = nullptr) {
        std::lock_guard<std::recursive_mutex> lock(WekBaseConfig::configMutex());
        if (m_registered) return true;
        markRegistered();
        if (!isLoaded()) loadConfig();
        const bool result = WekBaseConfig::registerConfigEntry(this);
        setUpdater(updater);
        return result;
    }

    // The default value.
    const T& defaultValue() const { return m_default; }
    // Set when a value was refused; never cleared.
    bool isIllegalValue() const { return m_illegalValue; }

protected:
    // The configured text that stands for the guest default.
    static constexpr const char* kDefaultWord = "default";

    // --- Per-type hooks of the load sequence ---

    // Takes the configured value at `selected` (the OS-selected element of the key to read):
    // the typed read (readTyped), the range check (checkNewValue) and, for an unusable value,
    // the default (useDefaultForIllegalValue). Types that take the configured text through
    // their setString override it.
    virtual void takeConfigured(const Poco::Util::AbstractConfiguration& config,
                                const std::string& selected) {
        T value = m_default;
        std::string shown;
        const bool usable = readTyped(config, selected, m_default, value, shown);
        if (usable && checkNewValue(value)) {
            m_current = value;
            m_inConfigSet = true;
        } else {
            useDefaultForIllegalValue(usable ? formatValue(value) : shown, formatValue(m_default));
        }
    }
    // The typed read of `selected`: `fallback` when absent. False when the text is no value of
    // the type (or out of what the type can hold), with the text to show in `shown`. Never throws.
    // Only the types that keep takeConfigured need it.
    virtual bool readTyped(const Poco::Util::AbstractConfiguration& config, const std::string& selected,
                           const T& fallback, T& value, std::string& shown) {
        (void)fallback;
        (void)value;
        shown = rawConfigText(config, selected);
        return false;
    }
    // The value as the load warnings show it.
    virtual std::string formatValue(const T& v) const = 0;
    // Whether the type has guest variants; false here.
    virtual bool hasGuestVariants() const { return false; }
    // Whether the value may stand as an attribute of its parent element; false here.
    virtual bool readsParentAttribute() const { return false; }
    // A new entry for the guest key with the guest default and guestShadowFlags(); null here.
    virtual ConfigValue<T>* newGuestShadow(const std::string& guestKey) const {
        (void)guestKey;
        return nullptr;
    }

    // Whether loading this entry makes a guest shadow: a type with guest variants and a
    // "Server." key (not itself a guest key) with CONF_FLAG_HAS_GUEST.
    bool hasGuestVariant() const {
        return hasFlag(CONF_FLAG_HAS_GUEST) && !isGuestConfTag(m_key) && !toGuestConfTag(m_key).empty() &&
               hasGuestVariants();
    }
    // Makes the guest shadow once: kept for the life of the process, its value put into the
    // configuration when the guest key is absent there, registered without an updater.
    void makeGuestShadow() {
        const std::string guestKey = toGuestConfTag(m_key);
        if (WekBaseConfig::getConfigEntry(guestKey)) return;
        ConfigValue<T>* shadow = newGuestShadow(guestKey);
        if (!shadow) return;
        WekBaseConfig::keepEntry(shadow);
        if (WekBaseConfig* base = WekBaseConfig::m_baseConfig)
            shadow->addToPocoConfig(&base->configuration());
        shadow->ensureRegistered(nullptr);
    }
    // The flags of a guest shadow made from this entry.
    unsigned int guestShadowFlags() const { return m_flags | CONF_FLAG_GUEST_SHADOW; }
    // The text at `selected` with references ("${name}") expanded; the text as written when a
    // reference cannot be expanded; `fallback` when absent.
    static std::string configuredText(const Poco::Util::AbstractConfiguration& config,
                                      const std::string& selected, const std::string& fallback) {
        try {
            return config.getString(selected, fallback);
        } catch (const std::exception&) {
            return rawConfigText(config, selected);
        }
    }

    // The configured text of `key` exactly as the file holds it; empty when it cannot be read.
    static std::string rawConfigText(const Poco::Util::AbstractConfiguration& config,
                                     const std::string& key) {
        try {
            return config.getRawString(key, "");
        } catch (const std::exception&) {
            return std::string();
        }
    }
    // The refusals of setString, each with its warning; they set the illegal-value mark and
    // return false. A text that does not parse: "Illegal number syntax in value '<text>' for
    // config setting <key>.  Keeping value '<current>'".
    bool refuseSyntax(const std::string& text) { return refuse("Illegal number syntax in value", text); }
    // A parsed value that set() refused: "Illegal value '<shown>' for config setting <key>.
    // Keeping value '<current>'".
    bool refuseValue(const std::string& shown) { return refuse("Illegal value", shown); }
    // A configured value that cannot be used never stops the program: warns "Illegal value
    // '<shown>' for config setting <key>.  Using default value '<defaultText>'", sets the
    // illegal-value mark and takes the default. Never throws.
    void useDefaultForIllegalValue(const std::string& shown, const std::string& defaultText) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     "Illegal value '" << shown << "' for config setting " << m_key
                                       << ".  Using default value '" << defaultText << "'");
        m_illegalValue = true;
        m_current = m_default;
        m_equalToDefault = true;
    }

private:
    bool refuse(const char* what, const std::string& shown) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     what << " '" << shown << "' for config setting " << m_key << ".  Keeping value '"
                          << formatValue(m_current) << "'");
        m_illegalValue = true;
        return false;
    }

protected:
    T m_default;
    T m_current;
    // The default of the guest variant (the constructor's default).
    T m_guestDefault;
    bool m_forced = false;
    bool m_showValue = true;
    bool m_illegalValue = false;
};

}  // namespace wek

#endif  // WEK_CONFIGVALUE_H
