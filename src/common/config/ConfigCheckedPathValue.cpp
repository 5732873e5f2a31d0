// ConfigCheckedPathValue.cpp

#include "ConfigCheckedPathValue.h"

#include <exception>

#include "Poco/Path.h"
#include "WekBaseRunConfig.h"
#include "WekFileUtils.h"

namespace wek {

namespace {

// Finds the directory for a relative file name by probing candidates in a fixed order; a path that
// cannot be built or checked counts as "not here", so the search goes on.
bool holdsFile(const std::string& dir, const std::string& name) {
    try {
        return checkFileAttributes(Poco::Path(dir + name, Poco::Path::PATH_UNIX).toString(), IS_FILE) ==
               FILE_CHECK_OK;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string ConfigCheckedPathValue::baseDir(const std::string& name) const {
    std::string current;
    std::string parent;
    try {
        // An absolute name needs no base, and the empty result says so without touching the
        // candidates.
        if (Poco::Path(name, Poco::Path::PATH_UNIX).isAbsolute()) return std::string();
        current = Poco::Path::current();
        parent = Poco::Path(current).parent().toString();
    } catch (const std::exception&) {
        // No working directory: only the configuration and program directories are searched.
    }
    const std::string candidates[] = {WekBaseRunConfig::configPath(), current, WekBaseRunConfig::binPath(),
                                      parent};
    // The name is appended without adding a separator, so each directory must end with one. Empty
    // candidates are skipped, as they would leave the name relative.
    for (const std::string& dir : candidates)
        if (!dir.empty() && holdsFile(dir, name)) return dir;
    return std::string();
}

}  // namespace wek
