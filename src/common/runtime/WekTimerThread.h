// WekTimerThread.h
//
// A thread that does something every interval and still stops quickly. The subclass's body:
//
//     void MyPoller::work() {
//         m_intervalMs = 1200;
//         while (getState() & THREAD_MASK_RUNNING) {
//             if (!waitForSave()) break;   // false: a stop was requested during the wait
//             poll();
//         }
//     }
//
// Periods run from the start of one to the start of the next, so the body's working time is part
// of the period; a body that overruns its interval starts the next period at once. Elapsed time
// is a 64-bit difference of ticks; a tick that went backwards counts as no time elapsed, so a
// wait never lasts longer than one interval.

#ifndef WEK_WEKTIMERTHREAD_H
#define WEK_WEKTIMERTHREAD_H

#include <atomic>
#include <cstdint>
#include <functional>

#include "WekThread.h"

namespace wek {

class WekTimerThread : public WekThread {
public:
    // Source of the millisecond tick and the sleep used by the waits (getTickCount and sleepMS
    // unless a test replaces them).
    using TickSource = std::function<std::int64_t()>;
    using Sleeper = std::function<void(int)>;

    // Default period when the subclass sets none.
    static constexpr int kDefaultIntervalMs = 100000;
    // Sleep slice of waitForSave: the longest a stop request waits to be seen.
    static constexpr int kDefaultSliceMs = 100;
    // A remainder this short is not slept by waitForSave.
    static constexpr int kUnsleptRestMs = 2;

    // Not started; does not wait for a start signal.
    WekTimerThread();

    // Stops and joins a running thread (as stopThread() does) before the object goes away.
    ~WekTimerThread() override;

    using WekThread::startThread;
    using WekThread::stopThread;

    // Marks stopping, like the base.
    void prepareStopThread() override;

    // Records the current tick as the start of the first period, then starts the thread (waiting
    // for the body's start signal without limit when the thread was made to wait for it).
    virtual void startThread();

    // Stops and joins with a limit of one interval plus 10 ms (logging "not joined" when the
    // body has not returned by then), then joins without limit. Blocks until the body returned.
    virtual void stopThread();

    // Sleeps the rest of the current period and starts the next; always true. Does not look at
    // the thread state, so a stop is seen only after the period.
    bool waitFor();

    // As waitFor, but sleeps in slices and returns false as soon as a slice ends with a stop
    // requested (state & 28), leaving the period unchanged. A rest of 2 ms or less is not slept.
    bool waitForSave();

protected:
    // Replaces the tick source and the sleep (for tests that run a clock of their own).
    void setClock(TickSource tick, Sleeper sleep);

    // Set by the body (often in `work`) and read by stopThread on the stopping thread.
    std::atomic<int> m_intervalMs;
    int m_sliceMs;
    std::int64_t m_lastTick;

private:
    // Milliseconds since the period began; 0 when the tick went backwards.
    std::int64_t elapsedSince(std::int64_t now) const;

    TickSource m_tick;
    Sleeper m_sleep;
};

}  // namespace wek

#endif  // WEK_WEKTIMERTHREAD_H
