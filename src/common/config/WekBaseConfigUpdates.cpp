// WekBaseConfigUpdates.cpp
//
// Values that reach settings by key: updates by key (deferred until the setting registers),
// revocation, command-line options of aliased keys and the validated run-time update.

#include <stdexcept>

#include "ConfigEntry.h"
#include "ConfigKeyTables.h"
#include "ConfigTimeValue.h"
#include "Poco/Ascii.h"
#include "Poco/Util/Option.h"
#include "Poco/Util/OptionSet.h"
#include "WekBaseConfig.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekStringUtils.h"

namespace wek {

namespace {

// An explicit update replaces a value kept for the key (from the command line), so that the
// kept value can never be applied again over the newer one.
void replaceDeferredValue(const std::string& key, const std::string& value) {
    std::string previous;
    if (WekBaseConfig::deferredUpdate(key, previous)) WekBaseConfig::storeDeferredUpdate(key, value);
}

bool refuse(std::string& message, const std::string& text) {
    message = text;
    WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_CONF, "Update config value: " << message);
    return false;
}

}  // namespace

bool WekBaseConfig::updateConfigEntry(std::string key, std::string value, bool defer) {
    const std::string fullKey = getFullConfigKey(key);
    if (ConfigEntry* entry = getConfigEntry(fullKey)) {
        if (!entry->setString(value)) return false;
        replaceDeferredValue(fullKey, value);
        return true;
    }
    if (defer) storeDeferredUpdate(fullKey, value);
    return false;
}

bool WekBaseConfig::updateConfigEntry(ConfigEntry* entry, std::string value) {
    const bool taken = entry->setString(value);
    if (taken) updateConfigEntry(entry->key(), value, true);
    return taken;
}

bool WekBaseConfig::revokeConfigEntry(std::string key) {
    ConfigEntry* entry = getConfigEntry(key);
    if (!entry) return false;
    entry->revoke();
    return true;
}

void WekBaseConfig::setOptions(void* options) {
    auto* optionSet = static_cast<Poco::Util::OptionSet*>(options);
    if (!optionSet) return;
    for (const AliasedConfigEntry& row : aliasedConfigEntries()) {
        if (row.description.empty() || row.argumentName.empty()) continue;
        std::string name = row.firstAlias.empty() ? row.secondAlias : row.firstAlias;
        if (!name.empty()) name[0] = static_cast<char>(Poco::Ascii::toLower(name[0]));
        Poco::Util::Option option(name, "", row.description + " (" + row.fullKey + ")", false);
        option.required(false).repeatable(false).argument(row.argumentName, true);
        optionSet->addOption(option);
    }
}

bool WekBaseConfig::updateConfigValue(const std::string& key, const std::string& value, std::string& message,
                                      bool& first, bool& second) {
    ConfigEntry* entry = getConfigEntry(key);
    if (!entry) return refuse(message, "Can't find config key '" + key + "'");

    // A password's text never appears in a message or a log line.
    const std::string shown = entry->textForLog(value);

    if (!entry->hasRange() && entry->hasAllowedValues()) {
        const std::list<std::string>& allowed = *entry->allowedValues();
        bool listed = false;
        std::string list;
        for (const std::string& candidate : allowed) {
            if (candidate == value) listed = true;
            if (!list.empty()) list += ", ";
            list += "'" + candidate + "'";
        }
        if (!listed)
            return refuse(message, "Invalid value '" + shown + "' for key '" + key +
                                       "', only the following values are accepted: " + list);
    }

    // Numbers may carry a unit letter (k, M, G). Text that holds no number is refused here
    // instead of letting the conversion's exception escape. A duration reads its own
    // notations ("1.5" seconds) and checks its own range in setString.
    const bool unitNumber = entry->valueType() == CONF_TYPE_INTEGER && !dynamic_cast<ConfigTimeValue*>(entry);
    long long number = 0;
    if (entry->hasRange() || unitNumber) {
        try {
            number = stringToBitrate(value.c_str());
        } catch (const std::exception&) {
            return refuse(message,
                          "Invalid value '" + shown + "' for key '" + key + "', a number is expected");
        }
    }
    if (entry->hasRange()) {
        if (entry->minValue() != CONF_NO_LIMIT && number < entry->minValue())
            return refuse(message, "Value '" + shown + "' is too low for '" + key +
                                       "', min. allowed value is " + std::to_string(entry->minValue()));
        if (entry->maxValue() != CONF_NO_LIMIT && number > entry->maxValue())
            return refuse(message, "Value '" + shown + "' is too high for '" + key +
                                       "', max. allowed value is " + std::to_string(entry->maxValue()));
    }

    std::string text = unitNumber ? std::to_string(number) : value;

    if (ConfigUpdater updater = entry->updater()) {
        if (!updater(key, text, first, second))
            return refuse(message,
                          "Internal error occured changing key '" + key + "' with value '" + shown + "'");
        replaceDeferredValue(key, text);
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_CONF,
                     "Successfully configured '" << key << "' to value '" << shown << "'");
        return true;
    }
    if (!entry->setString(text)) {
        // A double setting reads the fraction the integral range check above dropped ("4.5"
        // against a maximum of 4): the refusal names the bound it passed.
        if (entry->hasRange() && entry->valueType() == CONF_TYPE_DOUBLE) {
            const double exact = readLeadingNumber(value);
            if (entry->maxValue() != CONF_NO_LIMIT && exact > entry->maxValue())
                return refuse(message, "Value '" + shown + "' is too high for '" + key +
                                           "', max. allowed value is " + std::to_string(entry->maxValue()));
            if (entry->minValue() != CONF_NO_LIMIT && exact < entry->minValue())
                return refuse(message, "Value '" + shown + "' is too low for '" + key +
                                           "', min. allowed value is " + std::to_string(entry->minValue()));
        }
        return refuse(message, "Internal error occured setting key '" + key + "' to '" + shown + "'");
    }
    replaceDeferredValue(key, text);
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_CONF,
                 "Successfully modified '" << key << "' to value '" << shown << "'");
    return true;
}

}  // namespace wek
