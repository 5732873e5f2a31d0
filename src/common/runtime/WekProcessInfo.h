// WekProcessInfo.h
//
// The process table and the operating system: running programs found by the file name of their
// executable (of any user, or of the caller's user only), process ids tested and signalled, and the
// system's version and platform text.
//
// The version is read once and kept for the life of the process (the platform text likewise);
// no lock guards them, so the start-up fills them on the main thread before other threads ask.
// Process lookups block while the table is read. Nothing here throws.

#ifndef WEK_WEKPROCESSINFO_H
#define WEK_WEKPROCESSINFO_H

#include <string>

namespace wek {

// The pid of a running process other than the caller whose executable has the file name of
// `name` (a name or a path; only its file name counts), or 0. index < 0: the first match in pid
// order; index >= 0: the match with that number, counting from 0. Processes whose executable is
// not available (other users', zombies) never match. Trace line "Found process <pid> <path>".
int getPID(const std::string& name, int index);

// getPID(name, -1) > 0. The flag has no effect.
bool isRunning(const std::string& name, bool flag);

// getPID(name, -1) restricted to the caller's user: the pid of a running process other than the
// caller whose executable has the file name of `name`, wherever it lies, and whose real and
// effective user ids are the caller's, or 0: the first in pid order. Another user's process of
// that name is never a match, not even for root. Trace line "Found process <pid> <path>".
int getOwnPID(const std::string& name);
// getOwnPID(name) > 0.
bool isRunningAsOwnUser(const std::string& name);

// Whether a process with that id is in the process table.
bool isRunning(int pid);

// Writes every process with an available executable at debug level: "Found process <pid>
// <path>" and " (*, Me)" for the caller when its file name is name's, " (*)" for another such
// process, " " otherwise.
void listProcesses(const std::string& name);

// Sends SIGTERM to the process getPID(name, -1) finds; false without a match (no line) or when
// the signal fails ("Can't terminate <name>, '<text>'" at error level). No wait.
bool terminateProcess(const std::string& name);
// kill(pid, SIGTERM) / kill(pid, SIGKILL) succeeded.
bool terminateProcess(int pid);
bool killProcess(int pid);

// The system version (major, minor, patch), read at the first call that finds it unset. Unset
// parts are -1; a missing minor or patch is 0. A text whose parts are not all decimal numbers
// leaves the version unset, so a later call reads again. Null pointers are skipped.
void getOSVersion(int* major, int* minor, int* patch);

// "<major>.<minor>.<patch>", "-1.-1.-1" while unset.
std::string getOSVersionString();

// The macOS release tests; false on this platform.
bool isMojaveOrAbove();
bool isCatalinaOrAbove();
bool isBigSur();
bool isMontereyOrAbove();

// "Linux " and the system's version text ("Linux 12"), or "Linux" when nothing reads (critical
// line "getOSPlatform: Can't search OS version."). Read once per process.
std::string getOSPlatform();

// Forgets the version and the platform text (for tests).
void resetOSInfo();

// Cuts the text at its first line feed; returns it.
char* cleanLineEnd(char* text);

// Does nothing.
void logUsageInfo();

}  // namespace wek

#endif  // WEK_WEKPROCESSINFO_H
