// ConfigEntry.cpp

#include "ConfigEntry.h"

#include "ConfigChangeLine.h"
#include "Poco/Exception.h"
#include "Poco/Util/AbstractConfiguration.h"
#include "WekBaseConfig.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekStringUtils.h"

namespace wek {

// Holds the type-independent part of a setting: splitting its key, finding where a loader reads
// it, deciding whether and how the configuration-file writer puts it out, and copying its text
// into a Poco configuration. The constructor derives the key parts once, and the other methods
// build on them and on the state marks. The writer's questions take `fileValues`, which swaps an
// explicitly set value for the text noted at load. Poco errors while storing a value end as
// warnings, but those of writing the file reach the caller.
bool g_useHardenedValues = false;
bool g_inGuestServerContext = false;

namespace {

// Keys of server settings begin with this; only they have guest variants.
constexpr char kServerPrefix[] = "Server.";

// What-to-write mode bits of the configuration-file writer.
constexpr int kWriteChanged = 1;
constexpr int kWriteFull = 2;

}  // namespace

void confSetHardening(bool hardening) {
    g_useHardenedValues = hardening;
}

const std::string& guestConfPrefix() {
    // A function-local static is built on first use, so the prefix is ready even when static
    // settings in other source files ask for it during start-up.
    static const std::string prefix = "Server.MultiSession.Guest";
    return prefix;
}

bool isGuestConfTag(const std::string& key) {
    return key.compare(0, guestConfPrefix().size(), guestConfPrefix()) == 0;
}

std::string toGuestConfTag(const std::string& key) {
    // The terminating zero is left out of the comparison. A guest key also begins with "Server."
    // and would be prefixed a second time, so pass plain keys only.
    if (key.compare(0, sizeof(kServerPrefix) - 1, kServerPrefix) != 0) return std::string();
    return guestConfPrefix() + key;
}

ConfigEntry::ConfigEntry(std::string key, unsigned int flags, unsigned long long logComponent)
    : m_logComponent(logComponent), m_key(std::move(key)), m_flags(flags) {
    // Split at every "."; empty components are kept, the empty key has none.
    if (!m_key.empty()) {
        std::string::size_type start = 0;
        for (;;) {
            const std::string::size_type dot = m_key.find('.', start);
            if (dot == std::string::npos) {
                m_keyComponents.push_back(m_key.substr(start));
                break;
            }
            // "Client.Log.FileSize" gives three components and the parent key "Client.Log"; a
            // trailing dot, as in "A.", gives "A" and an empty component.
            m_keyComponents.push_back(m_key.substr(start, dot - start));
            start = dot + 1;
        }
    }
    m_componentCount = static_cast<int>(m_keyComponents.size());
    // A key of one component keeps an empty parent key, which makes resolveReadKey skip the
    // attribute lookup.
    if (m_componentCount >= 2) {
        m_parentKey = m_keyComponents[0];
        for (int i = 1; i < m_componentCount - 1; ++i) m_parentKey += "." + m_keyComponents[i];
    }
}

std::string ConfigEntry::leaf() const {
    return m_keyComponents.empty() ? std::string() : m_keyComponents.back();
}

std::string ConfigEntry::textForLog(const std::string& text) const {
    if (!isSecret()) return text;
    return text.empty() ? "unset" : "set";
}

void ConfigEntry::logTextChange(const std::string& text, bool showValue, bool traceClass) const {
    // This method does not ask isSecret(), so the caller must turn `showValue` off for a secret
    // entry.
    const int level = traceClass ? WEK_LOG_TRACE : WEK_LOG_DEBUG;
    if (showValue)
        WEK_LOG_CONF_CHANGE(level, changeWord() << " value '" << m_key << "' => '" << text << "'");
    else
        WEK_LOG_CONF_CHANGE(level, changeWord()
                                       << " value '" << m_key << "' => " << (text.empty() ? "unset" : "set"));
}

bool ConfigEntry::inConfigSet() const {
    return m_inConfigSet && WekBaseConfig::has(m_key);
}

bool ConfigEntry::isCommentedOut() const {
    if (hasFlag(CONF_FLAG_NO_COMMENT)) return false;
    return m_equalToDefault || m_keepDefault;
}

bool ConfigEntry::isEqualToDefault(bool fileValues) const {
    return usesFileValue(fileValues) ? fileValueText() == defaultValueStr() : m_equalToDefault;
}

bool ConfigEntry::isCommentedOut(bool fileValues) const {
    if (hasFlag(CONF_FLAG_NO_COMMENT)) return false;
    return isEqualToDefault(fileValues) || m_keepDefault;
}

std::string ConfigEntry::writtenValue(bool fileValues) const {
    return usesFileValue(fileValues) ? fileValueText() : configValue();
}

std::string ConfigEntry::writtenFileValue(bool fileValues) const {
    return usesFileValue(fileValues) ? fileValueText() : configFileValue();
}

bool ConfigEntry::writeToConfigEnabled(int mode, bool userOnly, bool fileValues) const {
    // The order of the tests ranks the flags: never-write beats everything, and full-only beats
    // always-write.
    if (hasFlag(CONF_FLAG_NEVER_WRITE)) return false;
    if (userOnly && !hasFlag(CONF_FLAG_USER)) return false;
    // An entry that keeps its default counts as unchanged, whatever its current value.
    const bool changed = !isEqualToDefault(fileValues) && !m_keepDefault;
    if (hasFlag(CONF_FLAG_FULL_ONLY)) return (mode & kWriteFull) != 0 && changed;
    // The mode is a bit mask and full wins, so mode 3 acts like mode 2. Always-write entries are
    // accepted here even in a mode with neither bit, such as 4, which for others ends in the
    // critical line.
    if (hasFlag(CONF_FLAG_ALWAYS_WRITE) || (mode & kWriteFull) != 0) return true;
    if ((mode & kWriteChanged) != 0) return changed;
    WEK_LOG_COMP(WEK_LOG_CRITICAL, m_logComponent,
                 "Unknown writeToConfigEnabled type/flag value " << mode << "/" << m_flags);
    return false;
}

void ConfigEntry::writeToFile(FILE* file, bool commented, bool empty, bool fileValues) const {
    std::string name = leaf();
    // An indexed key such as "List.Item[2]" is written as "Item", because brackets are not allowed
    // in an XML element name.
    const std::string::size_type bracket = name.find('[');
    if (bracket != std::string::npos) name.erase(bracket);
    // A secret never reaches the file, whatever the caller asks.
    if (isSecret()) {
        commented = true;
        empty = true;
    }
    std::string element = "<" + name + ">";
    if (!empty) {
        std::string text = m_keepDefault ? defaultValueStr() : writtenValue(fileValues);
        // Without the escaping, a "<" or "&" in the value would break the XML.
        element += xmlEncode(text);
    }
    element += "</" + name + ">";
    if (commented) element = "<!-- " + element + " -->";
    WekBaseConfig::writeConfigText(file, element + "\n");
}

void ConfigEntry::setToConfig() {
    m_inConfigSet = true;
    WekBaseConfig* base = WekBaseConfig::m_baseConfig;
    if (!base) return;
    try {
        base->configuration().setString(m_key, value());
    } catch (const Poco::Exception& e) {
        WEK_LOG_COMP(WEK_LOG_WARNING, WEK_COMP_CONF,
                     "Can't store config value '" << m_key << "': " << e.displayText());
    }
}

void ConfigEntry::addToPocoConfig(void* configuration) {
    // A void pointer is cast back without adjustment, so the caller must have converted its object
    // to AbstractConfiguration* before passing it.
    auto* config = static_cast<Poco::Util::AbstractConfiguration*>(configuration);
    if (!config) return;
    try {
        // Only fills gaps: a value the configuration already holds is kept.
        if (!config->has(m_key)) config->setString(m_key, valueForPoco());
    } catch (const Poco::Exception& e) {
        WEK_LOG_COMP(WEK_LOG_WARNING, WEK_COMP_CONF,
                     "Can't store config value '" << m_key << "': " << e.displayText());
    }
}

ConfigEntry::ReadKey ConfigEntry::resolveReadKey(const std::string& key, const std::string& parentKey) const {
    ReadKey read;
    read.key = key;
    // Preset for the two early returns; the last step passes the flag on to checkActiveKeyName.
    read.found = true;
    if (WekBaseConfig::has(key)) return read;
    // For "Client.KioskMode.Enabled" this looks for the attribute "Enabled" on "Client.KioskMode".
    // The leaf of m_key also fits a guest key, since toGuestConfTag only puts a prefix in front.
    if (!parentKey.empty() && WekBaseConfig::has(WekBaseConfig::osSelectedKey(parentKey, leaf()))) {
        read.key = parentKey;
        read.attribute = leaf();
        return read;
    }
    // Asked last, so the current key, as element or attribute, wins over a deprecated name.
    read.key = WekBaseConfig::checkActiveKeyName(key, read.found, true);
    return read;
}

bool ConfigEntry::refresh() {
    if (!m_registered) return false;
    return WekBaseConfig::refreshEntry(m_key);
}

}  // namespace wek
