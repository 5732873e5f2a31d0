// Stands in for the macOS application-bundle locations of the run paths ("Contents/MacOS",
// "Contents/Resources" of the installed bundle, and the system log directory under /var/log).

#include "RunPathsPlatform.h"

#include "Poco/Environment.h"
#include "Poco/Exception.h"
#include "Poco/Path.h"
#include "WekAppDir.h"

namespace wek {

namespace {

// The name of the program's own directory below the user's state directory.
const char* const kLogDirectoryName = "velmora-client/";
// The program directory when it cannot be found.
const char* const kUnknownDirectory = "./";
// The state directory when XDG_STATE_HOME is not set (XDG base directory rules).
const char* const kDefaultStateHome = ".local/state/";

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

std::string platformProgramDirectory() {
    try {
        const std::string dir = wekAppDir(nullptr);
        return dir.empty() ? withSlash(Poco::Path::current()) : dir;
    } catch (const Poco::Exception&) {
        // Neither the program's file nor the working directory can be read.
        return kUnknownDirectory;
    }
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
