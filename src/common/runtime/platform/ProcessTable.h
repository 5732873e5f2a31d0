// Stands in for macOS's process table (sysctl KERN_PROC_ALL and proc_pidpath): a scan of /proc.
//
// ProcessTable.h

#ifndef WEK_PROCESSTABLE_H
#define WEK_PROCESSTABLE_H

#include <string>
#include <vector>

namespace wek {

// The ids of the processes the lookups by name see, ascending: those of listAllProcessIds, or of
// the lister a test installed (setProcessIdListerForTest). 0 on success, else the errno of the
// failed scan (the list is then empty).
int listProcessIds(std::vector<int>& pids);

// The ids of all processes, ascending; result as listProcessIds.
int listAllProcessIds(std::vector<int>& pids);

// Replaces the list the lookups see; null puts back listAllProcessIds. Returns the lister it
// replaced (null for the real one). For tests only: a test that asks whether a program of a given
// name runs cannot know which programs the machine's other users and tests run, so it shows the
// lookups only the processes it started. Installed before the threads that look up start and put
// back after they ended; any thread may call listProcessIds meanwhile.
using ProcessIdLister = int (*)(std::vector<int>& pids);
ProcessIdLister setProcessIdListerForTest(ProcessIdLister lister);

// The path of the process's executable; "" when it is not available (another user's process, a
// zombie, a process that ended). A file deleted since the start counts under its path, without
// the kernel's " (deleted)" mark.
std::string processExecutablePath(int pid);

// The real and effective user ids the process runs under (the "Uid:" line of its status). False
// when they cannot be read (the process ended, the line is missing or malformed).
bool processUserIds(int pid, unsigned int& realUid, unsigned int& effectiveUid);

}  // namespace wek

#endif  // WEK_PROCESSTABLE_H
