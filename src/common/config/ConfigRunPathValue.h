// ConfigRunPathValue.h
//
// A file setting whose relative names are resolved against the program directory.

#ifndef WEK_CONFIGRUNPATHVALUE_H
#define WEK_CONFIGRUNPATHVALUE_H

#include <string>

#include "ConfigFilePathValue.h"

namespace wek {

class ConfigRunPathValue : public ConfigFilePathValue {
public:
    using ConfigFilePathValue::ConfigFilePathValue;

    // WekBaseRunConfig::binPath().
    std::string baseDir(const std::string& name) const override;
};

}  // namespace wek

#endif  // WEK_CONFIGRUNPATHVALUE_H
