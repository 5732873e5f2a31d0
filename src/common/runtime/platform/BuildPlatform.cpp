// Stands in for the build machine's "sw_vers -productVersion" text recorded at build time ("MacOS 12.7.6").

#include "BuildPlatform.h"

#ifndef VELMORA_BUILD_PLATFORM
#define VELMORA_BUILD_PLATFORM "Linux"
#endif
#ifndef VELMORA_BUILD_CMAKE_VERSION
#define VELMORA_BUILD_CMAKE_VERSION ""
#endif
#ifndef VELMORA_BUILD_GIT_VERSION
#define VELMORA_BUILD_GIT_VERSION ""
#endif

namespace wek {

const char* buildPlatformText() {
    return VELMORA_BUILD_PLATFORM;
}

const char* buildCMakeVersionText() {
    return VELMORA_BUILD_CMAKE_VERSION;
}

const char* buildGitVersionText() {
    return VELMORA_BUILD_GIT_VERSION;
}

const char* buildNasmVersionText() {
    return "";
}

const char* buildYasmVersionText() {
    return "";
}

const char* buildClosureCompilerVersionText() {
    return "";
}

}  // namespace wek
