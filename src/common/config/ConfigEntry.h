// ConfigEntry.h
//
// The base of every configuration setting. A setting is a static object with a dotted key
// ("Client.Log.FileSize"), flags, the log-component bits of its own messages and the marks that
// record its state. The registry (WekBaseConfig), the updates by key, the diagnostics and the
// configuration-file writer handle every setting through the virtual operations declared here,
// without knowing its type. ConfigValue<T> adds the typed default and current value.

#ifndef WEK_CONFIGENTRY_H
#define WEK_CONFIGENTRY_H

#include <atomic>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

namespace wek {

// Flag bits of a setting (one unsigned word; value classes pass them through unchanged).
constexpr unsigned int CONF_FLAG_DECLARED = 0x1;       // declared on many settings; nothing tests it
constexpr unsigned int CONF_FLAG_EXPOSED = 0x2;        // listed as "exposed" by the diagnostics
constexpr unsigned int CONF_FLAG_GUEST_SHADOW = 0x4;   // the shadow entry of a guest variant
constexpr unsigned int CONF_FLAG_QUIET = 0x8;          // value changes are not logged
constexpr unsigned int CONF_FLAG_USER = 0x10;          // written in the user section of the file
constexpr unsigned int CONF_FLAG_HAS_GUEST = 0x40;     // "Server." keys get a guest shadow on load
constexpr unsigned int CONF_FLAG_ALWAYS_WRITE = 0x80;  // written also when at its default
constexpr unsigned int CONF_FLAG_MARKED = 0x100;       // declared on some settings; nothing tests it
constexpr unsigned int CONF_FLAG_NO_WRITE = 0x200;     // never written to a configuration file
constexpr unsigned int CONF_FLAG_NO_WRITE_2 = 0x400;   // never written either (tested with 0x200)
constexpr unsigned int CONF_FLAG_NEVER_WRITE = CONF_FLAG_NO_WRITE | CONF_FLAG_NO_WRITE_2;
constexpr unsigned int CONF_FLAG_FULL_ONLY = 0x800;    // written only in full mode, and only when changed
constexpr unsigned int CONF_FLAG_NO_COMMENT = 0x1000;  // never written as a comment

// The flag words the declarations use, by name.
constexpr unsigned int CONF_FLAGS_EXPOSED_ALWAYS_WRITE = CONF_FLAG_EXPOSED | CONF_FLAG_ALWAYS_WRITE;
constexpr unsigned int CONF_FLAGS_EXPOSED_MARKED = CONF_FLAG_EXPOSED | CONF_FLAG_MARKED;
constexpr unsigned int CONF_FLAGS_EXPOSED_MARKED_SHADOW = CONF_FLAGS_EXPOSED_MARKED | CONF_FLAG_GUEST_SHADOW;
// Settings that never reach a configuration file (secrets, per-run values).
constexpr unsigned int CONF_FLAGS_NOT_WRITTEN = CONF_FLAG_NO_WRITE | CONF_FLAG_DECLARED;

// Value-type codes answered by valueType().
constexpr int CONF_TYPE_TEXT = 0;
constexpr int CONF_TYPE_INTEGER = 1;
constexpr int CONF_TYPE_DOUBLE = 2;
constexpr int CONF_TYPE_BOOL = 3;
constexpr int CONF_TYPE_TRISTATE = 4;

// A range limit of this value means "no such limit" (for the minimum and the maximum alike).
constexpr int CONF_NO_LIMIT = -42;

// Change callback of a setting, used by WekBaseConfig::updateConfigValue in place of setString:
// (key, value text, two flags handed through from the caller) -> true when the value was applied.
using ConfigUpdater = bool (*)(const std::string& key, std::string& value, bool& first, bool& second);

// Hardened defaults wanted; set only by confSetHardening. Owners that declare a hardened default
// consult it in their registration sequence before the first load.
extern bool g_useHardenedValues;
// Guest context: while set, the loaders try the guest variant of a "Server." key first.
extern bool g_inGuestServerContext;

// Sets g_useHardenedValues.
void confSetHardening(bool hardening);

// The prefix of every guest key.
const std::string& guestConfPrefix();

// Whether the key begins with the guest prefix "Server.MultiSession.Guest".
bool isGuestConfTag(const std::string& key);

// The guest key of a server key: the guest prefix followed by the whole key when the key begins
// with "Server.", else "" ("Server.Log.Level" -> "Server.MultiSession.GuestServer.Log.Level").
std::string toGuestConfTag(const std::string& key);

class ConfigEntry {
public:
    // Splits the key at every "." (empty components kept; the empty key has no component) and
    // sets the marks to their initial values. Reads and registers nothing.
    ConfigEntry(std::string key, unsigned int flags, unsigned long long logComponent);
    // Entries are normally static and live until the process ends; the registry never deletes one.
    virtual ~ConfigEntry() = default;

    ConfigEntry(const ConfigEntry&) = delete;
    ConfigEntry& operator=(const ConfigEntry&) = delete;

    // The value as text for the configuration file.
    virtual std::string configValue() const = 0;
    // The default as text.
    virtual std::string defaultValueStr() const = 0;
    // One of the CONF_TYPE_* codes; CONF_TYPE_TEXT here.
    virtual int valueType() const { return CONF_TYPE_TEXT; }
    // Whether the setting has a minimum or a maximum; false here.
    virtual bool hasRange() const { return false; }
    // The minimum, or CONF_NO_LIMIT.
    virtual int minValue() const { return CONF_NO_LIMIT; }
    // The maximum, or CONF_NO_LIMIT.
    virtual int maxValue() const { return CONF_NO_LIMIT; }
    // Whether the setting accepts only the texts of a list; false here.
    virtual bool hasAllowedValues() const { return false; }
    // That list, or null.
    virtual const std::list<std::string>* allowedValues() const { return nullptr; }
    // The text the configuration-file writer stores; configValue() here.
    virtual std::string configFileValue() const { return configValue(); }
    // The current value as text; never loads.
    virtual std::string value() const = 0;
    // The text put into the Poco configuration; value() here.
    virtual std::string valueForPoco() const { return value(); }
    // Parses, checks and takes the text as the current value; true when taken. Never throws.
    virtual bool setString(std::string text) = 0;
    // Sets the in-configuration-set mark and writes value() under the key into the registry's
    // configuration (its writable layer). Does nothing without a registry configuration.
    virtual void setToConfig();
    // Whether the value must never appear in a log line or message (passwords); false here.
    virtual bool isSecret() const { return false; }

    // The text as log lines and messages may show it: for a secret entry "set" or, for the
    // empty text, "unset"; otherwise the text itself.
    std::string textForLog(const std::string& text) const;

    // The in-configuration-set mark and, when set, whether the registry's configuration holds
    // the key (false while no registry configuration exists).
    bool inConfigSet() const;
    // False with CONF_FLAG_NO_COMMENT; otherwise whether the entry is at its default or keeps it.
    bool isCommentedOut() const;

    // --- What the configuration-file writer sees of the entry ---
    //
    // With `fileValues` the writer takes the value the entry has from its default and the
    // configuration files, leaving out a value set explicitly (command line, run time): an
    // explicitly set entry then shows the text it had when it was loaded without such a value,
    // or its default when it was never loaded so. Without `fileValues` the current value.

    // Whether the entry is written in the what-to-write mode (1 changed entries, 2 full) and
    // section (`userOnly`: the user section, flag CONF_FLAG_USER). An unknown mode logs a
    // critical line under the entry's components and answers false.
    bool writeToConfigEnabled(int mode, bool userOnly, bool fileValues = false) const;
    // Writes one leaf element (no indentation): "<Name>V</Name>", "<Name></Name>" when `empty`,
    // each inside "<!-- " and " -->" when `commented`. Name is the last key component cut before
    // its first "["; V is the default text with the keep-default mark, else configValue(),
    // XML-escaped. A secret entry's text is never written: it always takes the commented empty
    // form. Throws Poco::WriteFileException when the stream refuses the text.
    void writeToFile(FILE* file, bool commented, bool empty, bool fileValues = false) const;
    // isCommentedOut() for the value the writer takes.
    bool isCommentedOut(bool fileValues) const;
    // The equal-to-default mark for the value the writer takes.
    bool isEqualToDefault(bool fileValues) const;
    // configValue() and configFileValue() for the value the writer takes.
    std::string writtenValue(bool fileValues) const;
    std::string writtenFileValue(bool fileValues) const;
    // When the Poco configuration (an AbstractConfiguration) lacks the key, writes
    // valueForPoco() under it; otherwise nothing. Errors of the configuration are swallowed.
    void addToPocoConfig(void* configuration);
    // False when not registered; otherwise WekBaseConfig::refreshEntry(key). Exceptions of
    // reading the main file pass to the caller.
    bool refresh();

    const std::string& key() const { return m_key; }
    const std::string& parentKey() const { return m_parentKey; }
    const std::vector<std::string>& keyComponents() const { return m_keyComponents; }
    int componentCount() const { return m_componentCount; }
    // The last key component ("" for the empty key).
    std::string leaf() const;
    unsigned int flags() const { return m_flags; }
    bool hasFlag(unsigned int flag) const { return (m_flags & flag) != 0; }
    unsigned long long logComponent() const { return m_logComponent; }

    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    bool isFoundInConfig() const { return m_foundInConfig; }
    bool isEqualToDefault() const { return m_equalToDefault; }
    bool isRegistered() const { return m_registered; }
    bool isExplicitlySet() const { return m_explicitlySet; }
    bool keepDefault() const { return m_keepDefault; }
    // Set by an owner that manages the value itself; the writer then writes the default.
    void setKeepDefault(bool keep) { m_keepDefault = keep; }
    ConfigUpdater updater() const { return m_updater; }
    // Cleared by WekBaseConfig::revokeConfigEntry.
    void revoke() { m_inConfigSet = false; }

protected:
    // Where a loader reads: the key, the attribute name when the value stands as an attribute
    // of the parent element ("" otherwise), and whether the configuration holds it.
    struct ReadKey {
        std::string key;
        std::string attribute;
        bool found = false;
    };
    // The key itself when the configuration holds it; else, with a `parentKey`, the parent
    // element's attribute named after the leaf when this platform's or the plain element holds
    // it; else the previous name of a deprecated key that the configuration holds (found, with
    // the deprecation warning); else the key itself (not found).
    ReadKey resolveReadKey(const std::string& key, const std::string& parentKey) const;
    // resolveReadKey for the guest key and the guest form of the parent key.
    ReadKey guestReadKey() const {
        return resolveReadKey(toGuestConfTag(m_key), toGuestConfTag(m_parentKey));
    }

    // "Configuration" for a registered entry, "Dynamic" otherwise: the first word of change lines.
    const char* changeWord() const { return m_registered ? "Configuration" : "Dynamic"; }
    // Writes the change line of a text setting under the CONF component: "<word> value '<key>'
    // => '<text>'", or with `showValue` off "... => set" ("... => unset" for the empty text).
    // `traceClass` writes it at trace level (information with the CONF prefix while CONF is in
    // the trace mask), otherwise at debug level (information with the prefix while CONF is in the
    // debug or trace mask).
    void logTextChange(const std::string& text, bool showValue, bool traceClass) const;
    // Steps of the registration sequence (ConfigValue<T>::ensureRegistered).
    void markRegistered() { m_registered = true; }
    void setUpdater(ConfigUpdater updater) { m_updater = updater; }
    // Loaders set the loaded mark as their last step, after the current value is in place, so
    // that a reader on another thread never sees a loaded entry with its value half written.
    // A load without an explicitly set value also notes the value as the one that came from the
    // default and the configuration files (what the writer takes with `fileValues`).
    void setLoaded(bool loaded) {
        if (loaded && !m_explicitlySet) noteFileValue();
        m_loaded.store(loaded, std::memory_order_release);
    }
    // Notes the current value as the one from the default and the configuration files. A loader
    // whose setString marks the entry explicitly set calls it after taking the files' value.
    void noteFileValue() {
        m_fileValue = configValue();
        m_hasFileValue = true;
    }

    std::vector<std::string> m_keyComponents;
    int m_componentCount = 0;
    unsigned long long m_logComponent;
    const std::string m_key;
    std::string m_parentKey;
    bool m_inConfigSet = true;
    std::atomic<bool> m_loaded{false};
    bool m_foundInConfig = false;
    bool m_equalToDefault = true;
    bool m_registered = false;
    unsigned int m_flags;
    ConfigUpdater m_updater = nullptr;
    bool m_keepDefault = false;
    bool m_explicitlySet = false;
    // The value text from the default and the configuration files, noted at load (see setLoaded).
    std::string m_fileValue;
    bool m_hasFileValue = false;

private:
    // Whether the writer takes the noted file value instead of the current one.
    bool usesFileValue(bool fileValues) const { return fileValues && m_explicitlySet; }
    // The noted file value, or the default text when none was noted.
    std::string fileValueText() const { return m_hasFileValue ? m_fileValue : defaultValueStr(); }
};

}  // namespace wek

#endif  // WEK_CONFIGENTRY_H
