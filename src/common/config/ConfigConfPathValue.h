// ConfigConfPathValue.h
//
// A file setting whose relative names are resolved against the configuration (resource) directory.

#ifndef WEK_CONFIGCONFPATHVALUE_H
#define WEK_CONFIGCONFPATHVALUE_H

#include <string>

#include "ConfigFilePathValue.h"

namespace wek {

class ConfigConfPathValue : public ConfigFilePathValue {
public:
    using ConfigFilePathValue::ConfigFilePathValue;

    // WekBaseRunConfig::configPath().
    std::string baseDir(const std::string& name) const override;
};

}  // namespace wek

#endif  // WEK_CONFIGCONFPATHVALUE_H
