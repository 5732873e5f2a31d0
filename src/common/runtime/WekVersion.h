// WekVersion.h
//
// The product's version text and the build-environment line written at start-up. The texts
// are fixed when the program is built; none of these functions blocks or throws.

#ifndef WEK_WEKVERSION_H
#define WEK_WEKVERSION_H

#include <string>

namespace wek {

// The product version.
constexpr const char* kProductVersion = "16.0.0";

// "<version>", or "<version> (<label>)" where label is the release label, the build id, or
// "<release label>, <build id>" when both are set.
std::string composeVersionString(const std::string& version, const std::string& releaseLabel,
                                 const std::string& buildId);

// This build's version text (release label and build id empty: "16.0.0").
std::string versionString();

// The text shown in window titles and dialogs: versionString.
std::string versionStringDisplay();

// "<compiler> <x.y.z>, c++ <standard>, poco <x.y.z>, openssl <header version as 0x...>, build
// <date> <time>"; with full, composeBuildToolsText of this build's tool texts follows.
std::string logDevEnvString(bool full);

// The build-tool pieces of the full build-environment text: "\nCMake: <cmake>", "\nGit: <git>",
// "\nNASM: <nasm>", "\nYASM: <yasm>" only when yasm is not empty, and "\nClosure Compiler
// <closure>". Every piece but YASM's is written even when its text is empty, so that readers of
// the text find the same lines on every build.
std::string composeBuildToolsText(const std::string& cmake, const std::string& git, const std::string& nasm,
                                  const std::string& yasm, const std::string& closure);

// Writes the short build-environment text (trace, component CONF) and "Started on '<platform
// text>'" (debug, component CONF). Called once by the start-up.
void logDevEnv();

// The platform text of the machine that built the program ("Linux 12").
std::string getBuildPlatform();

}  // namespace wek

#endif  // WEK_WEKVERSION_H
