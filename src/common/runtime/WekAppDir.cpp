// WekAppDir.cpp

#include "WekAppDir.h"

#include "Poco/Path.h"
#include "RunningProgramPath.h"
#include "WekLogger.h"

namespace wek {

namespace {
// Filled by the first call that finds a directory; the program's directory never changes.
std::string s_appDir;
}  // namespace

std::string appDirOfPath(const std::string& programPath) {
    Poco::Path path(programPath);
    // Poco reads the working directory even for an absolute path, and that read throws once
    // the directory was removed: an absolute path does without it.
    if (!path.isAbsolute()) path.makeAbsolute();
    std::string text = path.toString();
    if (text.size() > kMaxAppPathLength) {
        WEK_LOG(WEK_LOG_CRITICAL, "Path too long: " << text);
        text.resize(kMaxAppPathLength);
    }
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

std::string wekAppDir(const char* programPath) {
    if (!s_appDir.empty()) return s_appDir;
    std::string path = runningProgramPath();
    if (path.empty()) {
        if (!programPath) return std::string();
        path = programPath;
    }
    s_appDir = appDirOfPath(path);
    return s_appDir;
}

}  // namespace wek
