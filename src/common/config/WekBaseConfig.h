// WekBaseConfig.h
//
// The configuration registry. It binds the typed settings to the application's layered Poco
// configuration, keeps the list of registered settings, answers lookups by key, fixes how a key
// is read (the operating-system selector, deprecated keys), keeps values given by key before
// their setting is registered (deferred values), applies updates by key, and names the user's
// configuration file. Everything but the configuration object itself is static and shared by
// the process.
//
// Where a value comes from, lowest precedence first: the setting's built-in default; the
// configuration files (the resource file, then the user's file, both added with
// addConfigFileLayer so that the later file wins); a value set explicitly on the setting (the
// command line, a deferred value applied at registration, a run-time update).
//
// The registry's lists and the first read of each setting are guarded by one recursive mutex
// (configMutex), so settings may be registered and first read from any thread.

#ifndef WEK_WEKBASECONFIG_H
#define WEK_WEKBASECONFIG_H

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Poco/Util/AbstractConfiguration.h"
#include "Poco/Util/LayeredConfiguration.h"

namespace wek {

class ConfigEntry;

class WekBaseConfig {
public:
    // Configuration files share one priority: a layer added later at the same priority is
    // searched first, so the user's file (added after the resource file) wins.
    static constexpr int CONFIG_FILE_PRIORITY = 0;

    // Binds the registry object to the application's configuration (not owned; it must outlive
    // the object). Does not set m_baseConfig.
    explicit WekBaseConfig(Poco::Util::LayeredConfiguration& configuration);
    virtual ~WekBaseConfig();

    WekBaseConfig(const WekBaseConfig&) = delete;
    WekBaseConfig& operator=(const WekBaseConfig&) = delete;

    // Answers false and touches nothing; no caller.
    virtual bool getConfigFileEntry(int index, std::string& key, std::string& value, bool flag);
    // The index-th top-level tag of the configuration files, null after the last.
    virtual const char* getConfTag(int index) = 0;

    // The application's layered configuration.
    Poco::Util::LayeredConfiguration& configuration() const { return m_configuration; }

    // The registry object; null until the client configuration is created at start-up.
    static WekBaseConfig* m_baseConfig;
    // What-to-write mode of the configuration-file writer: 1 changed entries, 2 full.
    static int m_whatToWrite;
    // Name of the main configuration file; empty unless an owner sets it.
    static std::string s_mainConfigFile;
    // Set by the start-up once it has loaded the resource configuration file.
    static bool s_bConfigurationLoaded;

    // Adds a loaded configuration file to `configuration` at CONFIG_FILE_PRIORITY, read-only.
    // Add the resource file first, then the user's file.
    static void addConfigFileLayer(Poco::Util::LayeredConfiguration& configuration,
                                   Poco::Util::AbstractConfiguration::Ptr file);

    // --- Registered entries ---

    // Lists the entry unless an entry with the same key is listed (then answers true and does
    // nothing). A newly listed entry gets the deferred value of its key: the result is false
    // only when that value was refused.
    static bool registerConfigEntry(ConfigEntry* entry);
    // The first registered entry whose key equals `key` byte for byte, or null.
    static ConfigEntry* getConfigEntry(const std::string& key);
    // A copy of the registered entries in registration order.
    static std::vector<ConfigEntry*> configEntries();
    // Keeps an entry made on the heap by a loader (a guest shadow) alive for the whole process.
    static void keepEntry(ConfigEntry* entry);

    // --- Deferred values (values by key for entries not registered yet) ---

    // Keeps a value for a key; a second value for the same key replaces the first in place.
    static void storeDeferredUpdate(std::string key, std::string value);
    // Applies the deferred value of the entry's key, if any: logs "<key> set by command line
    // option" when taken, or the warning "<key>: invalid command line option, reverting to
    // <value>" when refused (then false). True when there is none. The pair stays.
    static bool applyDeferredUpdate(ConfigEntry* entry);
    // Whether a deferred value exists for the key; `value` receives it.
    static bool deferredUpdate(const std::string& key, std::string& value);

    // --- Reading keys ---

    // Whether any layer of the registry's configuration holds the key; false without one (and
    // for a key the configuration cannot parse).
    static bool has(const std::string& key);
    // This platform's selector, "[@OS=<name>]", built once.
    static const std::string& getOSSelector();
    // The key to read for a setting: `key` with this platform's selector when the configuration
    // holds that, otherwise `key` with the empty selector "[@OS=]" (the element without an OS
    // attribute). With `attribute`, the key names that attribute of the selected element.
    static std::string osSelectedKey(const std::string& key, const std::string& attribute = std::string());

    // --- Aliased and deprecated keys ---

    // The full key of the first aliased-key record matching `key` (second alias, then first
    // alias, then both again with the first character in upper case); `key` when none matches.
    static std::string getFullConfigKey(std::string key);
    // Whether any aliased-key record matches.
    static bool hasFullConfigKey(std::string key);
    // The previous key of the first deprecated row whose current key is `key` and whose previous
    // key the configuration holds (found = true; with `log` its warning is logged), else `key`.
    static std::string checkActiveKeyName(const std::string& key, bool& found, bool log);
    // The current key of the first row whose previous key is `key` (found = true), else `key`.
    static std::string getCurrentConfigKeyName(const std::string& key, bool& found);
    // The previous key of the first row whose current key is `key` (found = true), else `key`.
    static std::string getPreviousConfigKeyName(const std::string& key, bool& found);

    // --- Files ---

    // Re-reads one registered entry from the main configuration file (not the layered one); the
    // result of its setString when the file's trimmed text differs from configValue(), else
    // false. Exceptions of naming or loading the file pass to the caller.
    static bool refreshEntry(std::string key);
    // s_mainConfigFile, else "application.config" (Poco::NotFoundException when absent).
    static std::string mainConfigFileName();
    // Appends the name to the loaded or to the missing files.
    static void setConfigFileLoadedStatus(std::string name, bool loaded);
    static std::vector<std::string> configFilesLoaded();
    static std::vector<std::string> configFilesNotLoaded();
    // Logs the loaded and the missing configuration files.
    static void logConfigFiles();
    // The user's configuration file: `name` ("velmora-client.xml" when empty) with a leading "~"
    // or a relative path resolved against the home directory; an absolute name is kept. The
    // directories of the name are kept. The configuration argument is not used.
    static std::string getUserConfigFileName(Poco::Util::LayeredConfiguration& configuration,
                                             std::string name);
    // A program environment variable, else "system.env.<name>" of the configuration; false (with
    // `value` emptied once a configuration exists) when neither has it. Never throws.
    static bool getProgEnvVar(std::string name, std::string& value);

    // --- Writing the configuration file ---
    //
    // The file holds one element per key component below the root "config", one section per
    // configuration tag (getConfTag), leaves sorted byte-wise within each level, groups with an
    // Enabled entry carrying it as the attribute Enabled, and settings at their default written
    // as comments. Every write and the close are checked and the file is replaced by a rename of
    // a temporary file in its directory, so a failure leaves the previous file as it was.

    // From now on every write includes every setting (m_whatToWrite becomes 2).
    static void setWriteFullConfig();
    // Writes the registered settings to `fileName` (the main configuration file when empty) and
    // returns true when the file is in place. With `backup` an existing file is first copied by
    // backupExistingConfig, and a failed copy fails the write. `full` sets full mode for this and
    // every later write. `userSection` writes the single section "User" with the user settings
    // (flag CONF_FLAG_USER) only. `fileValuesOnly` writes the values from the defaults and the
    // configuration files, leaving out values set explicitly (the command line): for a user file
    // created at start-up. A new file is readable and writable by its owner only; a replaced one
    // keeps its permission bits. A symbolic link, special file or file without write access at the
    // path is refused. On failure `errorText` says so (the same text is logged as an error) and
    // any earlier file is left unchanged. Never throws; blocks on file I/O.
    bool writeConfigFile(std::string fileName, bool backup, std::string& errorText, bool full,
                         bool userSection, bool fileValuesOnly = false);
    // Writes the settings below `prefix` (a key of `depth` components) at that depth; recursive.
    // Throws Poco::WriteFileException when the stream refuses a line.
    static void writeConfigFileEntries(FILE* file, const std::string& prefix, int depth, bool userOnly,
                                       bool fileValuesOnly = false);
    // Counts in `count` the settings below `groupKey` written in the present mode; whether any is.
    static bool needsCurrentElement(const std::string& groupKey, int& count, bool userOnly,
                                    bool fileValuesOnly = false);
    // Finds the setting "<groupKey>.Enabled". When it exists and is written in the present mode:
    // its value text in `enabledValue`, whether it is written as a comment in `commented`, true.
    // Otherwise false. The int argument is not read.
    static bool checkConfigEntryEnabled(const std::string& groupKey, int unused, std::string& enabledValue,
                                        bool& commented, bool userOnly, bool fileValuesOnly = false);
    // Writes the text to the stream; throws Poco::WriteFileException when not all of it was taken.
    static void writeConfigText(FILE* file, const std::string& text);

    // --- Backups of the configuration file ---

    // Copies the existing file `configFile` to "<base>.<YYYYMMDDhhmmss>.xml" (local time) in the
    // "backup" directory beside it when there is one, else beside the file itself; `backupFile`
    // is "" first and then that name. True only when the copy was written completely and reads
    // back equal to the file; a failed copy is removed. Never throws; blocks on file I/O.
    static bool backupExistingConfig(const std::string& configFile, std::string& backupFile);
    // Whether both files exist as regular files with the same length and bytes. Never throws.
    static bool compareBackupConfig(const std::string& configFile, const std::string& backupFile);

    // --- Updates by key ---

    // Sets a value by (translated) key on its registered entry: the result of its setString; a
    // deferred value of that key is replaced by the new one. Without an entry, the value is kept
    // as deferred value when `defer` is set; the result is then false.
    static bool updateConfigEntry(std::string key, std::string value, bool defer);
    // Sets a value on the entry and records it under the entry's key; the result of setString.
    static bool updateConfigEntry(ConfigEntry* entry, std::string value);
    // Clears the in-configuration-set mark of the registered entry with that key; whether found.
    static bool revokeConfigEntry(std::string key);
    // Adds one option to the Poco OptionSet per usable aliased-key record.
    static void setOptions(void* options);
    // The validated run-time update: checks range and allowed values, converts unit suffixes for
    // integers and applies the value through the entry's updater or setString. True when the
    // requested value is in force; otherwise `message` gives the reason. Never throws.
    static bool updateConfigValue(const std::string& key, const std::string& value, std::string& message,
                                  bool& first, bool& second);

    // --- Diagnostics (written to the log under the CONF component; nothing changes) ---

    // Lists every registered setting in registration order: "Got <parent>.<key> <value>
    // <default> '<exposed|not exposed>' <type>", then its allowed values or its range. A secret
    // setting shows "set" or "unset" for both texts. Debug lines (information with the CONF
    // prefix while CONF is switched on).
    static void dumpVars();
    // Warns about every key of the configuration below the roots "Server" and "openSSL.server"
    // (`server`) or "Client" and "openSSL.client" that no registered setting reads: "Deprecated
    // configuration path: '<key>', use '<current key>'" or "Unidentified configuration value:
    // '<key>'". A key is read when it equals a registered key or continues one with "[" or ".";
    // a group element is read when its "<key>.Enabled" is registered; keys below the server's
    // free-form groups (keyboard mappings, session environments) are never reported.
    static void logUnusedConfigVars(bool server);
    // The walk of logUnusedConfigVars below one key, recursively.
    void logUnusedConfigVarsInternal(std::string key);

    // --- Process-wide state ---

    // The lock of the registry's lists and of every setting's first read.
    static std::recursive_mutex& configMutex();
    // Forgets the registered entries (their marks stay), the deferred values and the file lists,
    // for a fresh start of the configuration (tests). Entries kept by keepEntry stay alive.
    static void resetRegistry();

private:
    Poco::Util::LayeredConfiguration& m_configuration;
};

}  // namespace wek

#endif  // WEK_WEKBASECONFIG_H
