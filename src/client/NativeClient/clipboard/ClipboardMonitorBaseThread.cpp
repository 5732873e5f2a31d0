// ClipboardMonitorBaseThread.cpp

#include "ClipboardMonitorBaseThread.h"

#include <vector>

#include "WekClock.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekScopedLock.h"

namespace wek {

// Runs the clipboard monitor's polling loop and manages the lives of its objects.
// startCurrentLocked publishes a monitor in m_instance and starts its thread; work() then repeats
// until that pointer changes or a stop is requested, examining the clipboard through handleChange.
// stopInstance waits briefly, clears the pointer and parks the object in a list, from which
// reapEndedLocked or releaseStoppedInstances deletes it. The lifecycle lock guards that list and
// the changes of m_instance, while the monitor mutex covers an examination.
std::string g_currentClipboardText;
std::atomic<bool> g_monitoringSkipNextChange{false};
std::atomic<bool> g_monitoringActive{true};

std::atomic<ClipboardMonitorBaseThread*> ClipboardMonitorBaseThread::m_instance{nullptr};
std::atomic<bool> ClipboardMonitorBaseThread::m_is_active{false};
std::atomic<int> ClipboardMonitorBaseThread::m_startUpDelay{0};

namespace {

// Sleep slice of the 1000 ms pause, so a stopped loop ends soon.
constexpr int kSliceMs = 100;

std::atomic<int> s_liveInstances{0};
std::atomic<int> s_runningLoops{0};
std::atomic<long> s_pollCount{0};
std::atomic<long> s_idleWakeCount{0};

// Monitors that were stopped and not yet deleted. Guarded by the lifecycle lock.
std::vector<ClipboardMonitorBaseThread*>& stoppedMonitors() {
    static std::vector<ClipboardMonitorBaseThread*> monitors;
    return monitors;
}

// A monitor whose thread was never started counts as ended, since there is nothing to wait for.
bool hasEnded(const ClipboardMonitorBaseThread* monitor) {
    return !monitor->isStarted() || (monitor->getState() & (THREAD_WORK_DONE | THREAD_JOINED)) != 0;
}

}  // namespace

ClipboardMonitorBaseThread::ClipboardMonitorBaseThread() {
    ++s_liveInstances;
}

ClipboardMonitorBaseThread::~ClipboardMonitorBaseThread() {
    stopBody();
    --s_liveInstances;
}

void ClipboardMonitorBaseThread::stopBody() {
    if (!isStarted()) return;
    prepareStopThread();
    joinThread(-1, false);
}

WekMutex* ClipboardMonitorBaseThread::clipboardMonitorMutex() {
    static WekMutex mutex;
    return &mutex;
}

std::mutex& ClipboardMonitorBaseThread::lifecycleMutex() {
    static std::mutex mutex;
    return mutex;
}

void ClipboardMonitorBaseThread::handleChange() {}

bool ClipboardMonitorBaseThread::isCurrentAndRunning() const {
    return m_instance.load() == this && (getState() & THREAD_MASK_RUNNING) != 0;
}

bool ClipboardMonitorBaseThread::sleepWhileCurrent(int ms) {
    // The last slice is shortened to fit: 250 ms would sleep 100, 100 and 50. The check after each
    // slice bounds the delay of a stop.
    for (int slept = 0; slept < ms; slept += kSliceMs) {
        sleepMS(ms - slept < kSliceMs ? ms - slept : kSliceMs);
        if (!isCurrentAndRunning()) return false;
    }
    return true;
}

void ClipboardMonitorBaseThread::work() {
    ++s_runningLoops;
    while (isCurrentAndRunning()) {
        // Reading and clearing in one atomic step keeps a request that arrives just afterwards for
        // the next round.
        if (g_monitoringSkipNextChange.exchange(false)) {
            sleepMS(kSkipPauseMs);
            continue;
        }
        if (g_monitoringActive.load()) {
            {
                WekScopedLock lock(clipboardMonitorMutex());
                // A stop may have come while this thread waited for the mutex.
                if (m_instance.load() != this) break;
                ++s_pollCount;
                handleChange();
            }
            // The mutex is released before this wait, so setLocalClipboard is not held up for the
            // interval.
            if (!waitForSave()) break;
        } else {
            ++s_idleWakeCount;
            if (!sleepWhileCurrent(kInactivePauseMs)) break;
        }
    }
    --s_runningLoops;
}

void ClipboardMonitorBaseThread::startCurrentLocked(ClipboardMonitorBaseThread* monitor) {
    // The new monitor is current before its loop first looks.
    m_instance.store(monitor);
    monitor->startThread();
}

void ClipboardMonitorBaseThread::stopInstance() {
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_PASTE, "ClipboardMonitor: Stopping instance");
    std::lock_guard<std::mutex> lock(lifecycleMutex());
    ClipboardMonitorBaseThread* monitor = m_instance.load();
    if (!monitor) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_PASTE, "ClipboardMonitor: Instance not active");
        reapEndedLocked();
        return;
    }
    if (monitor->getState() & THREAD_MASK_STARTING_OR_RUNNING) {
        WEK_LOG_COMP(WEK_LOG_TRACE, WEK_COMP_PASTE, "ClipboardMonitor: Stopping instance");
        monitor->prepareStopThread();
        monitor->stopAndJoinThread(kStopJoinMs, false);
    }
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_PASTE, "ClipboardMonitor: Stopped instance");
    // A thread that outlived the bounded wait finds itself no longer current at its next check and
    // leaves the loop.
    m_instance.store(nullptr);
    // Parked rather than deleted, because its thread may still be using the object.
    stoppedMonitors().push_back(monitor);
    reapEndedLocked();
}

void ClipboardMonitorBaseThread::reapEndedLocked() {
    std::vector<ClipboardMonitorBaseThread*>& monitors = stoppedMonitors();
    for (auto it = monitors.begin(); it != monitors.end();) {
        if (hasEnded(*it)) {
            delete *it;  // its body has returned: the join inside is immediate
            // erase returns the following element, so the iterator advances only in the other
            // branch.
            it = monitors.erase(it);
        } else {
            ++it;
        }
    }
}

void ClipboardMonitorBaseThread::releaseStoppedInstances(bool wait) {
    std::vector<ClipboardMonitorBaseThread*> taken;
    {
        std::lock_guard<std::mutex> lock(lifecycleMutex());
        if (!wait) {
            reapEndedLocked();
            return;
        }
        // Emptying the list under the lock makes this call the sole owner of the taken monitors; a
        // concurrent start or stop cannot delete them a second time.
        taken.swap(stoppedMonitors());
    }
    // Joined outside the lifecycle lock: a stopped thread may still wait for the monitor mutex.
    for (ClipboardMonitorBaseThread* monitor : taken) delete monitor;
}

int ClipboardMonitorBaseThread::liveInstances() {
    return s_liveInstances.load();
}
int ClipboardMonitorBaseThread::runningLoops() {
    return s_runningLoops.load();
}
long ClipboardMonitorBaseThread::pollCount() {
    return s_pollCount.load();
}
long ClipboardMonitorBaseThread::idleWakeCount() {
    return s_idleWakeCount.load();
}

}  // namespace wek
