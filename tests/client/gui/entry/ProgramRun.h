// ProgramRun.h
//
// Test helper: runs a program of this build (the client, or the launcher) as a process of its
// own, with a home and XDG directories of its own, the web engine's sandbox off (the tests run
// as root), the renderer's own defaults (not the test program's settings) and its standard
// output and error in a file, its sanitizer reports in files of their own. The process is ended (SIGKILL)
// when the object goes while it still runs.

#ifndef VELMORA_TEST_PROGRAMRUN_H
#define VELMORA_TEST_PROGRAMRUN_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "TestTempDir.h"

namespace wektest {

class ProgramRun {
public:
    // `environment` is added to (and overrides) the run's own; a value "<unset>" removes it.
    ProgramRun(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    pid_t pid() const { return m_pid; }
    // Whether the process still runs (reaps it once it has ended).
    bool running();
    // Waits up to `limitMs` (stretched by the wait scale) for the end; the exit code (0..255), or
    // 256 + the signal, or -1 when it still runs.
    int waitForExit(int limitMs);
    // Standard output and error so far, then the sanitizer reports of the run's processes.
    std::string output() const;
    // The run's home directory.
    const std::string& home() const { return m_home; }
    bool homeHas(const std::string& relative) const;
    // The client's log file in the run's home, without the lines it writes every few seconds
    // while it streams: what a failure message shows of the run.
    std::string clientLog() const;

private:
    TempDir m_dir{"program"};
    std::string m_home;
    pid_t m_pid = -1;
    int m_status = -1;
};

}  // namespace wektest

#endif  // VELMORA_TEST_PROGRAMRUN_H
