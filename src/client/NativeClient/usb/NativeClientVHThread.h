// NativeClientVHThread.h
//
// The USB polling thread: every NativeClientVHSupport::pollInterval() ms (1200 unless a test set
// another) one polling tick (NativeClientVHSupport::pollTick). Created, started, stopped and
// deleted by NativeClientVHSupport::start and stop on the main thread; the tick runs on this
// thread. A stop cuts the wait short and no further tick starts; a tick in progress completes.

#ifndef WEK_NATIVECLIENTVHTHREAD_H
#define WEK_NATIVECLIENTVHTHREAD_H

#include "WekTimerThread.h"

namespace wek {

class NativeClientVHThread : public WekTimerThread {
public:
    // The thread's name in the thread list and its log lines.
    static constexpr const char* kThreadName = "VHPolling";

    NativeClientVHThread();
    ~NativeClientVHThread() override;

    void work() override;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTVHTHREAD_H
