// Stands in for macOS's _NSGetExecutablePath: the running program's file from /proc/self/exe.

#include "RunningProgramPath.h"

#include <limits.h>
#include <stdlib.h>

namespace wek {

namespace {
// The kernel's link to the running program's file.
const char* const kSelfExecutable = "/proc/self/exe";
}  // namespace

std::string runningProgramPath() {
    char resolved[PATH_MAX];
    return ::realpath(kSelfExecutable, resolved) ? std::string(resolved) : std::string();
}

}  // namespace wek
