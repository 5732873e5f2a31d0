// CommandLineVersion.h
//
// The version texts that the command line prints: the help's first line, the short version and
// the extended version. Pure functions of the build's texts and the platform texts.

#ifndef WEK_COMMANDLINEVERSION_H
#define WEK_COMMANDLINEVERSION_H

#include <string>

namespace wek {

// The build identifier shown after the version in the help.
extern const char* const kBuildIdentifier;

// "<command> (x64), version <version>-<build identifier>".
std::string helpHeadline(const std::string& command);
// The version with its fourth number: "16.0.0.0".
std::string fullVersion();
// "Version: <full version>, build on '<build platform>'\nOS: <platform>\n".
std::string extendedVersionText();

}  // namespace wek

#endif  // WEK_COMMANDLINEVERSION_H
