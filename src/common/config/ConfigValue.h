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

#include <mutex>
#include <string>

#include "ConfigEntry.h"
#include "WekBaseConfig.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

template <typename T>
class ConfigValue : public ConfigEntry {
public:
    ConfigValue(const std::string& key, const T& defaultValue, unsigned int flags, unsigned long long logComponent)
        : ConfigEntry(key, flags, logComponent), m_default(defaultValue), m_current(defaultValue) {}

    // Reads the value from the registry's configuration, checks it, stores it as the current
    // value and marks the entry loaded (as its last step); returns the current value. Never
    // throws: a missing or unusable configured value leaves the default (with a warning for an
    // unusable one). Without a registry configuration nothing is read and the entry stays
    // unloaded, so a later read tries again.
    virtual T loadConfig() = 0;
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
    // Assignment by the program: checkNewValue(v), then v becomes current when accepted; sets
    // the in-configuration-set and explicitly-set marks. True when accepted.
    virtual bool set(T v) = 0;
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
    // Whether loading this entry makes a guest shadow: a "Server." key (not itself a guest key)
    // with CONF_FLAG_HAS_GUEST.
    bool hasGuestVariant() const {
        return hasFlag(CONF_FLAG_HAS_GUEST) && !isGuestConfTag(m_key) && !toGuestConfTag(m_key).empty();
    }
    // Keeps a freshly made guest shadow for the life of the process, puts its value into the
    // configuration when the guest key is absent there and registers it without an updater.
    static void adoptGuestShadow(ConfigValue<T>* shadow) {
        WekBaseConfig::keepEntry(shadow);
        if (WekBaseConfig* base = WekBaseConfig::m_baseConfig) shadow->addToPocoConfig(&base->configuration());
        shadow->ensureRegistered(nullptr);
    }

    // The configured text of `key` exactly as the file holds it; empty when it cannot be read.
    static std::string rawConfigText(const Poco::Util::AbstractConfiguration& config, const std::string& key) {
        try {
            return config.getRawString(key, "");
        } catch (const std::exception&) {
            return std::string();
        }
    }
    // A configured value that cannot be used never stops the program: warns "Illegal value
    // '<shown>' for config setting <key>.  Using default value '<defaultText>'", sets the
    // illegal-value mark and takes the default. Never throws.
    void useDefaultForIllegalValue(const std::string& shown, const std::string& defaultText) {
        WEK_LOG_COMP(WEK_LOG_WARNING, m_logComponent,
                     "Illegal value '" << shown << "' for config setting " << m_key << ".  Using default value '"
                                       << defaultText << "'");
        m_illegalValue = true;
        m_current = m_default;
        m_equalToDefault = true;
    }

    T m_default;
    T m_current;
    bool m_forced = false;
    bool m_showValue = true;
    bool m_illegalValue = false;
};

}  // namespace wek

#endif  // WEK_CONFIGVALUE_H
