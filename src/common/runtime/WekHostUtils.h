// WekHostUtils.h
//
// Small process-level helpers: the high-resolution timer mark, the calling thread's handle, the
// working directory and temporary file names.

#ifndef WEK_WEKHOSTUTILS_H
#define WEK_WEKHOSTUTILS_H

#include <pthread.h>

#include <atomic>
#include <string>

namespace wek {

// Process-wide mark, false at start; nothing in the client reads it.
extern std::atomic<bool> g_useHPCTimer;

void setUseHPCTimer();
void unsetUseHPCTimer();

// The calling thread's POSIX thread handle.
pthread_t at_thdid();

// Changes the process's working directory; true on success, no log line.
bool ChangeCurrentDirectory(const std::string& path);

// "/tmp/<prefix>-<createWekNonce()>.<process id>". Creates nothing on disk.
std::string wekTempName(const std::string& prefix);

}  // namespace wek

#endif  // WEK_WEKHOSTUTILS_H
