// ConfigCheckedPathValue.h
//
// A file setting whose relative name is resolved against the first directory that holds the
// file: the configuration directory, the working directory, the program directory, then the
// working directory's parent. A name found in none of them stays relative.

#ifndef WEK_CONFIGCHECKEDPATHVALUE_H
#define WEK_CONFIGCHECKEDPATHVALUE_H

#include <string>

#include "ConfigFilePathValue.h"

namespace wek {

class ConfigCheckedPathValue : public ConfigFilePathValue {
public:
    using ConfigFilePathValue::ConfigFilePathValue;

    // "" for an absolute name; otherwise the first candidate directory in which the name is an
    // existing regular file, "" when none holds it. Looks at the file system on every call.
    std::string baseDir(const std::string& name) const override;
};

}  // namespace wek

#endif  // WEK_CONFIGCHECKEDPATHVALUE_H
