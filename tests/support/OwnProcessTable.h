// OwnProcessTable.h
//
// The client looks for the USB programs by the file name of their executable ("vhusbdosx",
// "vhproxy", "VirtualHere") in the whole process table, of every user. Any program of that name
// that runs on the machine (another user's, another checkout's tests) would change what a test
// sees. While a ScopedOwnProcessTable lives, the lookups of this process see only its own
// descendants: the programs the test started, those the client started for it, and their
// children. The lookups themselves are the product's: real processes, real executable paths, the
// real names; only the list of process ids is narrowed.
//
// Install it before the threads that look programs up start and let it go after they ended; it
// puts back the lister it replaced. A process whose parent ended is adopted by another and drops
// out of the view: a test that needs such a process seen keeps its parent alive.

#ifndef VELMORA_TEST_OWNPROCESSTABLE_H
#define VELMORA_TEST_OWNPROCESSTABLE_H

#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessTable.h"

namespace wektest {

// The parent of the process from its stat line ("pid (name) state ppid ..."; the name may hold
// blanks and parentheses, so the fields are read after the last ")"); 0 when it cannot be read.
inline int parentProcessId(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const std::string::size_type close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    int parent = 0;
    if (!(fields >> state >> parent)) return 0;
    return parent;
}

// The real table narrowed to the descendants of this process (and the process itself), ascending.
inline int listOwnDescendants(std::vector<int>& pids) {
    std::vector<int> all;
    const int error = wek::listAllProcessIds(all);
    pids.clear();
    if (error != 0) return error;
    std::map<int, std::vector<int>> children;
    for (int pid : all) children[parentProcessId(pid)].push_back(pid);
    std::set<int> found;
    std::vector<int> next{static_cast<int>(::getpid())};
    while (!next.empty()) {
        const int pid = next.back();
        next.pop_back();
        if (!found.insert(pid).second) continue;
        const auto it = children.find(pid);
        if (it != children.end()) next.insert(next.end(), it->second.begin(), it->second.end());
    }
    pids.assign(found.begin(), found.end());
    return 0;
}

class ScopedOwnProcessTable {
public:
    ScopedOwnProcessTable() : m_previous(wek::setProcessIdListerForTest(&listOwnDescendants)) {}
    ~ScopedOwnProcessTable() { wek::setProcessIdListerForTest(m_previous); }
    ScopedOwnProcessTable(const ScopedOwnProcessTable&) = delete;
    ScopedOwnProcessTable& operator=(const ScopedOwnProcessTable&) = delete;

private:
    wek::ProcessIdLister m_previous;
};

}  // namespace wektest

#endif  // VELMORA_TEST_OWNPROCESSTABLE_H
