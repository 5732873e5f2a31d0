// ProcessTestSupport.h
//
// Helpers of the tests that start programs: the helper program, a temporary directory, copies of
// programs, open-descriptor counts and the state of a child.

#ifndef VELMORA_TEST_PROCESSTESTSUPPORT_H
#define VELMORA_TEST_PROCESSTESTSUPPORT_H

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestTempDir.h"
#include "WekOSCmd.h"

namespace wektest {

inline std::string helperProgram() {
    return WEK_CHILD_HELPER;
}

// The first directory on the way to `path` (itself included) that other users cannot pass
// (no search permission for others); empty when every one of them lets them through.
inline std::string closedToOthers(const std::string& path) {
    std::filesystem::path dir = std::filesystem::path(path).lexically_normal();
    for (;;) {
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return dir.string();
        if (!dir.has_relative_path()) return std::string();
        dir = dir.parent_path();
    }
}

// A copy of the helper program, under the file name `name`, in a folder of its own that every
// user can reach, for a test that runs the program as another user: the build folder may lie
// below a private one (a checkout in a home directory of mode 0700). The folder is removed with
// everything in it when the object ends; program() is empty, and why() says why, when there can
// be no such copy.
class SharedHelperCopy {
public:
    explicit SharedHelperCopy(const std::string& name = "wek_child_helper") : m_dir("velmora-shared-helper") {
        if (m_dir.path().empty()) {
            m_why = "no temporary folder";
            return;
        }
        if (::chmod(m_dir.directory().c_str(), 0755) != 0) {
            m_why = "the temporary folder cannot be opened to other users";
            return;
        }
        const std::string closed = closedToOthers(m_dir.directory());
        if (!closed.empty()) {
            m_why = "other users cannot reach the temporary folder: " + closed + " is closed to them";
            return;
        }
        const std::string copy = m_dir.file(name);
        if (!copyProgram(helperProgram(), copy)) {
            m_why = "the helper program cannot be copied to " + copy;
            return;
        }
        m_program = copy;
    }

    const std::string& program() const { return m_program; }
    // The folder of the copy, ending in "/".
    const std::string& folder() const { return m_dir.path(); }
    const std::string& why() const { return m_why; }

private:
    TempDir m_dir;
    std::string m_program;
    std::string m_why;
};

inline void writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The number of descriptors the process has open.
inline int openDescriptorCount() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count - 1;  // the directory's own descriptor
}

// Whether pid is no child of this process any more (reaped, or never one): not a zombie of ours.
inline bool reaped(int pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie); 0 when the process is gone.
inline char processState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return (close == std::string::npos || close + 2 >= text.size()) ? 0 : text[close + 2];
}

// The number of this process's children that are zombies (ended, not reaped).
inline int zombieChildren() {
    const std::string self = std::to_string(::getpid());
    int count = 0;
    DIR* dir = ::opendir("/proc");
    if (!dir) return -1;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state, parent;
        fields >> state >> parent;
        if (state == "Z" && parent == self) ++count;
    }
    ::closedir(dir);
    return count;
}

// Everything the stream gives until its end.
inline std::string readAll(FILE* stream) {
    std::string text;
    char buffer[4096];
    std::size_t n;
    while (stream && (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
    return text;
}

// Everything the descriptor gives until its end.
inline std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// The texts of a sequence of zero-terminated texts.
inline std::vector<std::string> splitZeros(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\0') continue;
        parts.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

// Sets gAppPath for the lifetime of the object.
class ScopedAppPath {
public:
    explicit ScopedAppPath(const std::string& path) : m_saved(wek::gAppPath) { wek::gAppPath = path; }
    ~ScopedAppPath() { wek::gAppPath = m_saved; }

private:
    std::string m_saved;
};

}  // namespace wektest

#endif  // VELMORA_TEST_PROCESSTESTSUPPORT_H
