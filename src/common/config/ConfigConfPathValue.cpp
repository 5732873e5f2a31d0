// ConfigConfPathValue.cpp

#include "ConfigConfPathValue.h"

#include "WekBaseRunConfig.h"

namespace wek {

// Names the configuration directory as the base, whatever the file name.
std::string ConfigConfPathValue::baseDir(const std::string&) const {
    return WekBaseRunConfig::configPath();
}

}  // namespace wek
