// Stands in for the macOS application-bundle locations of the run paths ("Contents/MacOS",
// "Contents/Resources" of the installed bundle, and the system log directory under /var/log).

#include "RunPathsPlatform.h"

#include <limits.h>
#include <stdlib.h>

#include "Poco/Environment.h"
#include "Poco/Exception.h"
#include "Poco/Path.h"

namespace wek {

namespace {

// The kernel's link to the running program's file.
const char* const kSelfExecutable = "/proc/self/exe";
// The name of the program's own directory below the user's state directory.
const char* const kLogDirectoryName = "velmora-client/";
// The state directory when XDG_STATE_HOME is not set (XDG base directory rules).
const char* const kDefaultStateHome = ".local/state/";

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

std::string platformProgramDirectory() {
    char resolved[PATH_MAX];
    if (::realpath(kSelfExecutable, resolved)) {
        try {
            return Poco::Path(resolved, Poco::Path::PATH_UNIX).parent().toString();
        } catch (const Poco::Exception&) {
        }
    }
    return withSlash(Poco::Path::current());
}

std::string platformResourceDirectory(const std::string& programDir) {
    try {
        return withSlash(Poco::Path(programDir + "../Resources/", Poco::Path::PATH_UNIX).toString());
    } catch (const Poco::Exception&) {
        return programDir + "../Resources/";
    }
}

std::string platformLogDirectory() {
    try {
        const std::string state = Poco::Environment::get("XDG_STATE_HOME", "");
        if (!state.empty() && state[0] == '/') return withSlash(state) + kLogDirectoryName;
    } catch (const Poco::Exception&) {
    }
    return withSlash(Poco::Path::home()) + kDefaultStateHome + kLogDirectoryName;
}

}  // namespace wek
