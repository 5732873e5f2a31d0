// WekOSCmd.cpp

#include "WekOSCmd.h"

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <mutex>

#include "CommandLocations.h"
#include "WekFileUtils.h"
#include "WekLogger.h"
#include "WekMutex.h"
#include "WekScopedLock.h"

namespace wek {

std::string gAppPath;

namespace {

const char* const kCommandNames[] = {
#define WEK_OS_CMD_NAME(id, file) file,
    WEK_OS_CMD_TABLE(WEK_OS_CMD_NAME)
#undef WEK_OS_CMD_NAME
};
static_assert(sizeof(kCommandNames) / sizeof(kCommandNames[0]) == OS_CMD_COUNT, "one program file per tool");

// The system directories searched for a tool, in order.
std::vector<std::string> defaultSearchDirs() {
    return {"/bin/", "/sbin/", "/usr/bin/", "/usr/sbin/", "/usr/local/bin/", "/usr/local/sbin/"};
}

// The search directories and the remembered paths, guarded by one lock (held during a search).
struct CommandCache {
    WekMutex mutex;
    std::vector<std::string> dirs = defaultSearchDirs();
    std::string paths[OS_CMD_COUNT];
};

CommandCache& cache() {
    static CommandCache* instance = new CommandCache;  // lives to process exit, used by any thread
    return *instance;
}

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// The real path of an existing path, or "" when it cannot be resolved.
std::string realPathOf(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The real path of a program: the file's own real path, or for a missing file its directory's
// real path and its name. "" when neither resolves.
std::string realProgramPath(const std::string& path) {
    if (path.empty()) return std::string();
    std::string real = realPathOf(path);
    if (!real.empty()) return real;
    if (errno != ENOENT) return std::string();
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::string();
    const std::string realDir = realPathOf(dir);
    if (realDir.empty()) return std::string();
    return withSlash(realDir) + name;
}

// Whether the real program path lies below the directory (compared by whole components).
bool liesBelow(const std::string& realPath, const std::string& dir) {
    if (dir.empty()) return false;
    const std::string real = realPathOf(dir);
    const std::string base = withSlash(real.empty() ? dir : real);
    return realPath.size() > base.size() && realPath.compare(0, base.size(), base) == 0;
}

}  // namespace

std::string getCommandName(WekOSCmd cmd) {
    const int value = static_cast<int>(cmd);
    if (value < 0 || value >= OS_CMD_COUNT) {
        WEK_LOG(WEK_LOG_CRITICAL, "Undefined request for os command, key value = " << value);
        return std::string();
    }
    return kCommandNames[value];
}

std::string getCommandPath(WekOSCmd cmd, bool quiet) {
    const std::string name = getCommandName(cmd);
    if (name.empty()) return std::string();
    CommandCache& state = cache();
    WekScopedLock lock(&state.mutex);
    std::string& remembered = state.paths[static_cast<int>(cmd)];
    if (!remembered.empty()) return remembered;
    for (const std::string& dir : state.dirs) {
        const std::string candidate = dir + name;
        if (checkFileAttributes(candidate, IS_EXECUTABLE) == FILE_CHECK_OK) {
            remembered = candidate;
            return remembered;
        }
    }
    if (!quiet) WEK_LOG(WEK_LOG_DEBUG, "Can't find executable '" << name << "'");
    return std::string();
}

std::vector<std::string> getCommandSearchDirs() {
    CommandCache& state = cache();
    WekScopedLock lock(&state.mutex);
    return state.dirs;
}

void setCommandSearchDirs(const std::vector<std::string>& dirs) {
    CommandCache& state = cache();
    WekScopedLock lock(&state.mutex);
    state.dirs = dirs;
    for (std::string& path : state.paths) path.clear();
}

bool checkCommandPath(const std::string& path) {
    const std::string real = realProgramPath(path);
    for (const std::string& dir : getCommandSearchDirs())
        if (liesBelow(real, dir)) return true;
    const std::string binDir = applicationBinDirectory();
    if (liesBelow(real, binDir)) return true;
    if (gAppPath.empty()) {
        WEK_LOG(WEK_LOG_WARNING, "Application path currently not set, default path is " << binDir);
        gAppPath = binDir;
    }
    if (liesBelow(real, gAppPath)) return true;
    for (const std::string& dir : virtualHereProgramDirectories())
        if (liesBelow(real, dir)) return true;
    return false;
}

}  // namespace wek
