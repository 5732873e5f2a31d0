// Stands in for macOS's process table (sysctl KERN_PROC_ALL and proc_pidpath): a scan of /proc.

#include "ProcessTable.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace wek {

namespace {

const char* const kProcDir = "/proc";
const char* const kDeletedMark = " (deleted)";
// The status line with the user ids: real, effective, saved, file system.
const char* const kUidLine = "Uid:";
// Lines of a status file looked at before giving up on the ids (the file has some sixty).
constexpr int kMaxStatusLines = 256;

// The lister a test installed; null: the real table.
std::atomic<ProcessIdLister> g_testLister{nullptr};

bool allDigits(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

}  // namespace

int listProcessIds(std::vector<int>& pids) {
    const ProcessIdLister lister = g_testLister.load();
    return lister ? lister(pids) : listAllProcessIds(pids);
}

ProcessIdLister setProcessIdListerForTest(ProcessIdLister lister) {
    return g_testLister.exchange(lister);
}

int listAllProcessIds(std::vector<int>& pids) {
    pids.clear();
    DIR* dir = ::opendir(kProcDir);
    if (!dir) return errno;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (allDigits(entry->d_name)) pids.push_back(std::atoi(entry->d_name));
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        pids.clear();
        return error;
    }
    std::sort(pids.begin(), pids.end());
    return 0;
}

std::string processExecutablePath(int pid) {
    if (pid <= 0) return std::string();
    const std::string link = std::string(kProcDir) + "/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return std::string();
    std::string path(target, static_cast<std::size_t>(n));
    const std::string mark = kDeletedMark;
    if (path.size() > mark.size() && path.compare(path.size() - mark.size(), mark.size(), mark) == 0)
        path.resize(path.size() - mark.size());
    return path;
}

bool processUserIds(int pid, unsigned int& realUid, unsigned int& effectiveUid) {
    if (pid <= 0) return false;
    std::ifstream status(std::string(kProcDir) + "/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = kUidLine;
    for (int n = 0; n < kMaxStatusLines && std::getline(status, line); ++n) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::istringstream ids(line.substr(key.size()));
        unsigned int real = 0, effective = 0;
        if (!(ids >> real >> effective)) return false;
        realUid = real;
        effectiveUid = effective;
        return true;
    }
    return false;
}

}  // namespace wek
