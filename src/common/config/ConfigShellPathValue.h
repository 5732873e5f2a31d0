// ConfigShellPathValue.h
//
// A directory setting that may hold environment references. Unlike its base it stores the
// expanded directory (not normalised), always ending with "/" ("" becomes "./"), and writes it
// back to the configuration file contracted against the working directory ("./..", "../..").

#ifndef WEK_CONFIGSHELLPATHVALUE_H
#define WEK_CONFIGSHELLPATHVALUE_H

#include <string>

#include "ConfigShellStringValue.h"

namespace wek {

class ConfigShellPathValue : public ConfigShellStringValue {
public:
    using ConfigShellStringValue::ConfigShellStringValue;

    // The default text given to the constructor.
    std::string defaultValueStr() const override { return rawDefault(); }
    // The stored directory as WekBaseRunConfig::contractByEnvironmentSetting writes it.
    std::string configFileValue() const override;
    // Expands the text and the default, makes each a directory ending with "/" ("" gives "./"),
    // logs a change against the default (unless quiet), sets the equal-to-default mark and
    // stores the expanded directory. Always true.
    bool setAndValidate(std::string text) override;
};

}  // namespace wek

#endif  // WEK_CONFIGSHELLPATHVALUE_H
