// WekBaseConfig.cpp
//
// The registry's lists (registered entries, deferred values, loaded files) and its file helpers.

#include "WekBaseConfig.h"

#include <exception>

#include "ConfigEntry.h"
#include "Poco/AutoPtr.h"
#include "Poco/Environment.h"
#include "Poco/Exception.h"
#include "Poco/Path.h"
#include "Poco/String.h"
#include "Poco/Util/XMLConfiguration.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

// Keeps the process-wide lists behind the settings and finds, updates and re-reads settings by
// key. A value that arrives before its setting waits as a deferred pair; registerConfigEntry lists
// the setting and then hands it that value through setString. The lists share one recursive mutex,
// since registering calls further functions here that lock it again. Reads of the layered
// configuration go through m_baseConfig and must allow for it being null.
WekBaseConfig* WekBaseConfig::m_baseConfig = nullptr;
int WekBaseConfig::m_whatToWrite = 1;
std::string WekBaseConfig::s_mainConfigFile;
bool WekBaseConfig::s_bConfigurationLoaded = false;

namespace {

// The user's configuration file when no name is configured.
const char* const kDefaultUserConfigName = "velmora-client.xml";

// The registry's process-wide lists. Made on the heap and never freed, so that settings may
// still be used while static objects are destroyed at exit.
struct RegistryState {
    std::recursive_mutex mutex;
    // Plain pointers that are not deleted here, so a listed entry must outlive its place in the
    // list.
    std::vector<ConfigEntry*> entries;
    // deferredKeys[i] belongs to deferredValues[i], so both vectors must grow, change and be
    // cleared together.
    std::vector<std::string> deferredKeys;
    std::vector<std::string> deferredValues;
    std::vector<std::string> filesLoaded;
    std::vector<std::string> filesNotLoaded;
    std::vector<ConfigEntry*> kept;
};

RegistryState& state() {
    // Built by the first call, so static settings in other source files can use the lists before
    // this file's own statics are initialised. The language makes this first call thread-safe.
    static RegistryState* const s = new RegistryState;
    return *s;
}

}  // namespace

WekBaseConfig::WekBaseConfig(Poco::Util::LayeredConfiguration& configuration)
    : m_configuration(configuration) {}

WekBaseConfig::~WekBaseConfig() {
    // Only the object currently in use clears the pointer; destroying another one leaves it alone.
    if (m_baseConfig == this) m_baseConfig = nullptr;
}

bool WekBaseConfig::getConfigFileEntry(int, std::string&, std::string&, bool) {
    return false;
}

std::recursive_mutex& WekBaseConfig::configMutex() {
    // A setting holds this lock while it loads and registers, and loading can register a guest
    // shadow in turn. A non-recursive mutex would deadlock there.
    return state().mutex;
}

void WekBaseConfig::addConfigFileLayer(Poco::Util::LayeredConfiguration& configuration,
                                       Poco::Util::AbstractConfiguration::Ptr file) {
    configuration.add(file, CONFIG_FILE_PRIORITY);
}

bool WekBaseConfig::registerConfigEntry(ConfigEntry* entry) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // The first entry with a key wins. A later one with the same key is not listed, gets no
    // deferred value here and cannot be found by key.
    for (ConfigEntry* listed : state().entries)
        if (listed->key() == entry->key()) return true;
    // Listed before the deferred value is tried, so a refused value makes the result false but
    // leaves the entry registered.
    state().entries.push_back(entry);
    return applyDeferredUpdate(entry);
}

ConfigEntry* WekBaseConfig::getConfigEntry(const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    for (ConfigEntry* entry : state().entries)
        if (entry->key() == key) return entry;
    return nullptr;
}

std::vector<ConfigEntry*> WekBaseConfig::configEntries() {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // The copy lets callers walk the entries without holding the lock while other threads register
    // more.
    return state().entries;
}

void WekBaseConfig::keepEntry(ConfigEntry* entry) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().kept.push_back(entry);
}

void WekBaseConfig::storeDeferredUpdate(std::string key, std::string value) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    RegistryState& s = state();
    for (std::size_t i = 0; i < s.deferredKeys.size(); ++i) {
        if (s.deferredKeys[i] == key) {
            s.deferredValues[i] = std::move(value);
            return;
        }
    }
    s.deferredKeys.push_back(std::move(key));
    s.deferredValues.push_back(std::move(value));
}

bool WekBaseConfig::deferredUpdate(const std::string& key, std::string& value) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    RegistryState& s = state();
    for (std::size_t i = 0; i < s.deferredKeys.size(); ++i) {
        if (s.deferredKeys[i] == key) {
            value = s.deferredValues[i];
            return true;
        }
    }
    return false;
}

bool WekBaseConfig::applyDeferredUpdate(ConfigEntry* entry) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    std::string value;
    if (!deferredUpdate(entry->key(), value)) return true;
    if (entry->setString(value)) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_CONF, entry->key() << " set by command line option");
        return true;
    }
    // ensureRegistered loads an entry before listing it, so the value shown for such an entry is
    // the one from the file or the default, which the refused text did not replace.
    WEK_LOG_COMP(WEK_LOG_WARNING, WEK_COMP_CONF,
                 entry->key() << ": invalid command line option, reverting to "
                              << entry->textForLog(entry->valueForPoco()));
    return false;
}

bool WekBaseConfig::has(const std::string& key) {
    WekBaseConfig* base = m_baseConfig;
    if (!base) return false;
    try {
        return base->configuration().has(key);
    } catch (const std::exception&) {
        return false;  // a key the configuration cannot parse is not there
    }
}

bool WekBaseConfig::refreshEntry(std::string key) {
    // Looked up before the file is opened, so an unknown key costs no parsing and cannot raise a
    // file error.
    ConfigEntry* entry = getConfigEntry(key);
    if (!entry) return false;
    // Parsed afresh on each call, which is how edits made since start-up are seen. AutoPtr takes
    // over the initial reference and frees the document on every path, exceptions included.
    Poco::AutoPtr<Poco::Util::XMLConfiguration> file(new Poco::Util::XMLConfiguration(mainConfigFileName()));
    if (!file->has(key)) return false;
    const std::string text = Poco::trim(file->getRawString(key));
    // This compares text, not values: "1,024" in the file differs from a current "1024", so
    // setString runs although the number is the same.
    if (text == entry->configValue()) return false;
    return entry->setString(text);
}

std::string WekBaseConfig::mainConfigFileName() {
    if (!s_mainConfigFile.empty()) return s_mainConfigFile;
    // Throws the same exception type that getString gives for an absent key, so callers handle one
    // case.
    if (!m_baseConfig) throw Poco::NotFoundException("application.config");
    return m_baseConfig->configuration().getString("application.config");
}

void WekBaseConfig::setConfigFileLoadedStatus(std::string name, bool loaded) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    (loaded ? state().filesLoaded : state().filesNotLoaded).push_back(std::move(name));
}

std::vector<std::string> WekBaseConfig::configFilesLoaded() {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return state().filesLoaded;
}

std::vector<std::string> WekBaseConfig::configFilesNotLoaded() {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return state().filesNotLoaded;
}

void WekBaseConfig::logConfigFiles() {
    // Both lists are copied first, so the lock is not held while logging.
    const std::vector<std::string> loaded = configFilesLoaded();
    const std::vector<std::string> missing = configFilesNotLoaded();
    if (!loaded.empty()) {
        for (const std::string& name : loaded)
            WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_CONF, "Config file loaded: '" << name << "'");
        // Missing files are a trace detail once some file was loaded; with none loaded they are
        // raised to debug below, where they help explain the start without configuration.
        for (const std::string& name : missing)
            WEK_LOG_COMP(WEK_LOG_TRACE, WEK_COMP_CONF, "Config file not found '" << name << "'");
        return;
    }
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_CONF, "Started without config file");
    for (const std::string& name : missing)
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_CONF, "Config file not found '" << name << "'");
}

std::string WekBaseConfig::getUserConfigFileName(Poco::Util::LayeredConfiguration&, std::string name) {
    if (name.empty()) name = kDefaultUserConfigName;
    const std::string home = Poco::Path::home();  // ends with "/"
    if (name == "~") return home;
    // The home path already ends with a slash, so both characters are dropped: "~/conf/a.xml" with
    // home "/home/u/" gives "/home/u/conf/a.xml". Other names starting with "~" are not expanded
    // and count as relative.
    if (name.compare(0, 2, "~/") == 0) return home + name.substr(2);
    if (Poco::Path(name).isAbsolute()) return name;
    return home + name;
}

bool WekBaseConfig::getProgEnvVar(std::string name, std::string& value) {
    try {
        // The process environment wins over the configuration. A Poco exception here is swallowed,
        // and the search goes on in the configuration.
        if (Poco::Environment::has(name)) {
            value = Poco::Environment::get(name);
            return true;
        }
    } catch (const Poco::Exception&) {
    }
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_CONF, "Environment variable '" << name << "' not found");
    WekBaseConfig* base = m_baseConfig;
    if (!base) return false;
    const std::string key = "system.env." + name;
    try {
        if (base->configuration().has(key)) {
            // The raw read returns the text without expanding "${...}" references in it.
            value = base->configuration().getRawString(key);
            return true;
        }
    } catch (const Poco::Exception&) {
    }
    WEK_LOG_COMP(WEK_LOG_TRACE, WEK_COMP_CONF, "Environment variable '" << name << "' not found");
    value.clear();
    return false;
}

void WekBaseConfig::resetRegistry() {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    RegistryState& s = state();
    // Forgotten entries still count as registered, so calling ensureRegistered on one returns at
    // once without listing it again; a fresh start needs new entry objects. The kept list is left
    // out on purpose, and m_baseConfig and s_mainConfigFile are not touched either.
    s.entries.clear();
    s.deferredKeys.clear();
    s.deferredValues.clear();
    s.filesLoaded.clear();
    s.filesNotLoaded.clear();
}

}  // namespace wek
