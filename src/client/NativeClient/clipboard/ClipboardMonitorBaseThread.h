// ClipboardMonitorBaseThread.h
//
// The clipboard monitor: one polling thread per process that looks at the local clipboard every
// 5000 ms (ClientClipboardMonitorThread does the looking) and hands a changed text to the native
// client. The native client starts it when the page switches automatic synchronisation on and
// stops it when the page switches it off or the server proxy ends:
//
//     ClientClipboardMonitorThread::initInstance();     // page: auto-sync on
//     ClipboardMonitorBaseThread::stopInstance();       // page: auto-sync off; proxy destroyed
//
// Lifecycle: m_instance is the current monitor (null while none runs). A stop forgets the current
// monitor after waiting at most 40 ms for its thread; a thread that has not ended by then leaves
// its loop as soon as it sees that it is no longer the current monitor (at the latest after one
// 100 ms sleep slice, or once a lock it waits for is free). Stopped monitors are kept until their
// thread has ended and are deleted by the next start or stop (or by releaseStoppedInstances), so
// a stop and an immediate start never leave two threads polling.
//
// Locks: clipboardMonitorMutex() (recursive) is held while a change is examined and while the
// local clipboard is set; the native client's proxy mutex may be taken inside it, never the other
// way round. Start and stop share a lock of their own that is never held while waiting for the
// monitor mutex, so stopInstance may be called by a thread holding the monitor mutex or the proxy
// mutex while the monitor waits for it.
//
// Log lines: "ClipboardMonitor: ..." and "ClientClipboardMonitorThread: ...", under the PASTE
// component. No line shows clipboard text.

#ifndef WEK_CLIPBOARDMONITORBASETHREAD_H
#define WEK_CLIPBOARDMONITORBASETHREAD_H

#include <atomic>
#include <mutex>
#include <string>

#include "WekMutex.h"
#include "WekTimerThread.h"

namespace wek {

// The clipboard text both sides are known to have, in the form last sent (with its trailing NUL
// byte) or last received. Guarded by the monitor mutex. Never reset: a restarted monitor does not
// resend a text already sent.
extern std::string g_currentClipboardText;
// Set by setLocalClipboard; the polling loop clears it and pauses 10 ms before examining again.
extern std::atomic<bool> g_monitoringSkipNextChange;
// Whether the loop examines the clipboard at all (true at load); the server-parameter handling
// sets it to whether the server offers automatic synchronisation.
extern std::atomic<bool> g_monitoringActive;

class ClipboardMonitorBaseThread : public WekTimerThread {
public:
    // Pause after a skipped examination.
    static constexpr int kSkipPauseMs = 10;
    // Sleep between looks at g_monitoringActive while monitoring is off.
    static constexpr int kInactivePauseMs = 1000;
    // Longest wait of a stop for the monitor thread; it may be called while the monitor thread
    // waits for a lock the caller holds.
    static constexpr int kStopJoinMs = 40;
    // Value of m_startUpDelay once a monitor has been created.
    static constexpr int kStartUpDelayMs = 3000;

    // Not started. Counted by liveInstances() until deleted.
    ClipboardMonitorBaseThread();
    // Stops and joins the body when it still runs.
    ~ClipboardMonitorBaseThread() override;

    // The polling loop, for as long as this monitor is the current one and not asked to stop:
    // after a setLocalClipboard pause 10 ms; else while g_monitoringActive examine once (under the
    // monitor mutex) and wait for the rest of the interval; else sleep 1000 ms.
    void work() override;

    // One examination of the clipboard; nothing here. Called with the monitor mutex held.
    virtual void handleChange();

    // Stops the current monitor ("ClipboardMonitor: Stopping instance", "...: Stopped instance"),
    // waiting at most 40 ms for its thread, and forgets it. Without one only logs
    // "ClipboardMonitor: Instance not active". Any thread.
    static void stopInstance();

    // The monitor mutex (recursive, one per process).
    static WekMutex* clipboardMonitorMutex();

    // Deletes the stopped monitors: with `wait`, after waiting for each thread to end (at quit and
    // in tests; blocks while a stopped thread waits for a lock); without, only those whose thread
    // has ended already.
    static void releaseStoppedInstances(bool wait);

    // Monitor objects created and not yet deleted (the current one included).
    static int liveInstances();
    // Threads inside the polling loop right now.
    static int runningLoops();
    // Examinations started by polling loops since load.
    static long pollCount();
    // Wake-ups of polling loops while monitoring was off, since load.
    static long idleWakeCount();

    // The current monitor; null while none runs.
    static std::atomic<ClipboardMonitorBaseThread*> m_instance;
    // Set each time a start is asked for.
    static std::atomic<bool> m_is_active;
    // Milliseconds; set to 3000 when a monitor is created. The loop does not wait for it.
    static std::atomic<int> m_startUpDelay;

protected:
    // Makes `monitor` current and starts its thread (the caller holds the lifecycle lock).
    static void startCurrentLocked(ClipboardMonitorBaseThread* monitor);
    // Stops the body and waits for it; for the destructors of subclasses, whose body must end
    // before their part of the object goes.
    void stopBody();
    // The lifecycle lock of start and stop.
    static std::mutex& lifecycleMutex();
    // Deletes stopped monitors whose thread has ended (the caller holds the lifecycle lock).
    static void reapEndedLocked();

private:
    // Sleeps ms in slices; false as soon as a stop is requested or this is no longer current.
    bool sleepWhileCurrent(int ms);
    bool isCurrentAndRunning() const;
};

}  // namespace wek

#endif  // WEK_CLIPBOARDMONITORBASETHREAD_H
