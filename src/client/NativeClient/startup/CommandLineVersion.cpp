// CommandLineVersion.cpp

#include "CommandLineVersion.h"

#include "WekProcessInfo.h"
#include "WekVersion.h"

namespace wek {

const char* const kBuildIdentifier = "ae64b968";

std::string helpHeadline(const std::string& command) {
    return command + " (x64), version " + kProductVersion + "-" + kBuildIdentifier;
}

std::string fullVersion() {
    return std::string(kProductVersion) + ".0";
}

// Uses the four-number version without the build identifier, and ends with its own line break.
std::string extendedVersionText() {
    return "Version: " + fullVersion() + ", build on '" + getBuildPlatform() + "'\nOS: " + getOSPlatform() +
           "\n";
}

}  // namespace wek
