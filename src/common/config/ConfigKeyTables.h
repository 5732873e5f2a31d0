// ConfigKeyTables.h
//
// The two tables of changed key names: deprecated keys (a setting's current key and the key it
// had in an earlier release, with the warning that tells the user to move on) and aliased keys
// (short names of settings for the command line; empty in this client). Both are built once
// and never change; WekBaseConfig's lookups scan them in table order.

#ifndef WEK_CONFIGKEYTABLES_H
#define WEK_CONFIGKEYTABLES_H

#include <string>
#include <vector>

namespace wek {

struct DeprecatedConfigEntry {
    std::string currentKey;
    std::string previousKey;
    std::string warning;  // "Config file property '<previous>' is deprecated as of v<version>. Use
                          // '<current>' instead."
    std::string warn;     // "true" when the warning is logged
};

struct AliasedConfigEntry {
    std::string firstAlias;
    std::string secondAlias;
    std::string fullKey;
    std::string description;
    std::string argumentName;
};

// The deprecated keys in table order.
const std::vector<DeprecatedConfigEntry>& deprecatedConfigEntries();

// The aliased keys in table order (empty in this client).
const std::vector<AliasedConfigEntry>& aliasedConfigEntries();

}  // namespace wek

#endif  // WEK_CONFIGKEYTABLES_H
