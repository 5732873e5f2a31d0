// WekThread.h
//
// Base of every worker thread: owns one Poco thread, runs the subclass's `work` on it, and gives
// all threads one protocol to start, to ask to stop and to join (with or without a time limit),
// with the same log lines for every thread. Every live thread object is kept on one process-wide
// list.
//
// States (plain integers, combined as bit masks):
//   THREAD_CREATED 0, THREAD_STARTING 1, THREAD_RUNNING 2, THREAD_STOPPING 4,
//   THREAD_WORK_DONE 8, THREAD_JOINED 16.
//   starting or running: state & 3; running (the loop test of thread bodies): state & 2;
//   stop requested or finished: state & 28.
//
// A stop requested after startThread but before the new thread entered `run` is kept: the body
// then starts in the stopping state and its loop does not run.
//
// Checkpoints: before a call that may block for long, a body records where it is with
// WEK_CHECKPOINT(fileNumber); join lines print "<line>/<file>". Every file number is a named
// constant of WekCheckpointFiles.h, one per source file.

#ifndef WEK_WEKTHREAD_H
#define WEK_WEKTHREAD_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Poco/Mutex.h"
#include "Poco/Runnable.h"
#include "Poco/Semaphore.h"
#include "Poco/Thread.h"

namespace wek {

enum WekThreadState {
    THREAD_CREATED = 0,
    THREAD_STARTING = 1,
    THREAD_RUNNING = 2,
    THREAD_STOPPING = 4,
    THREAD_WORK_DONE = 8,
    THREAD_JOINED = 16
};

// State masks used by the thread bodies and their controllers.
constexpr int THREAD_MASK_STARTING_OR_RUNNING = 3;
constexpr int THREAD_MASK_RUNNING = 2;
constexpr int THREAD_MASK_STOP_OR_DONE = 28;

// Records the current line of the calling thread body under the source-file number `fileNumber`.
#define WEK_CHECKPOINT(fileNumber) setCheckpoint((fileNumber), __LINE__)

class WekThread : public Poco::Runnable {
public:
    // Creates the (unstarted) Poco thread and links this object at the head of the active list.
    // waitForStart: startThread waits until the body signals m_startSemaphore.
    explicit WekThread(bool waitForStart);

    // Stops and joins the thread when it is starting or running (no time limit), then unlinks
    // the object from the active list. Lets no exception escape. A subclass whose body uses the
    // subclass's own members must stop its body in its own destructor first.
    ~WekThread() override;

    WekThread(const WekThread&) = delete;
    WekThread& operator=(const WekThread&) = delete;

    // Called by the Poco thread only: marks running, records the thread id, gives the thread its
    // name in the operating system (the first 15 bytes; an unnamed thread keeps the program's),
    // calls `work`, marks work done.
    void run() override;

    // The thread body; returns when the thread is to end.
    virtual void work() = 0;

    // Marks starting and starts the thread. Without waitForStart the result is true at once;
    // otherwise waits for the body's start signal: without limit for ms < 1 (true), else at most
    // ms milliseconds (false when the time ran out; the thread keeps running).
    virtual bool startThread(int ms);

    // When starting or running: logs "<prefix>Stopping and joining thread (<id>)" at debug level
    // (only for named threads unless logUnnamed) and marks stopping. Then, when join is set,
    // joins without limit (blocks until the body returned).
    virtual void stopThread(bool join, bool logUnnamed);

    // Joins the thread: ms >= 0 waits at most ms milliseconds and returns false (with the
    // "not joined" line) when the body still runs; ms < 0 waits without limit. True once joined;
    // a joined or never-started thread returns true at once. A start under way on another thread
    // is waited for first (a thread being started is never taken for one that never started).
    virtual bool joinThread(int ms, bool logUnnamed);

    // stopThread(false, logUnnamed), then joinThread(ms, logUnnamed); returns the join's result.
    virtual bool stopAndJoinThread(int ms, bool logUnnamed);

    // Marks stopping, silently and without joining.
    virtual void prepareStopThread();

    virtual std::string getName() const;

    // The name followed by ": ", or empty for an unnamed thread.
    virtual std::string getLogPrefix() const;

    // Sets this thread's priority under the default time-sharing policy, up to 50 attempts, each
    // failure logged at debug level; false after the 50th failure. On Linux the default policy
    // has a single priority, so this changes nothing but keeps its log line.
    bool setThreadOSPriority(int priority);

    // setThreadOSPriority with the highest priority of the default policy.
    bool setThreadMaxOSPriority();

    // One debug line per live thread object, newest first.
    static void logThreads();

    // The live thread objects, newest first (a snapshot). The pointers are only safe to use while
    // nothing else may delete those threads; a watcher of other threads uses activeThreadNames.
    static std::vector<WekThread*> activeThreads();

    // The names of the live thread objects, newest first, read under the list lock: safe while
    // other threads create and delete thread objects.
    static std::vector<std::string> activeThreadNames();

    int getState() const { return m_state.load(); }
    bool isStarted() const { return m_started.load(); }
    // Decimal Poco thread id of the running body; empty before it ran.
    std::string getThreadId() const;
    int getCheckpointLine() const {
        return static_cast<std::int32_t>(m_checkpoint.load(std::memory_order_relaxed));
    }
    int getCheckpointFile() const {
        return static_cast<std::int32_t>(m_checkpoint.load(std::memory_order_relaxed) >> 32);
    }
    std::int64_t getCheckpointCount() const { return m_checkpointCount.load(std::memory_order_relaxed); }

protected:
    // Records a checkpoint (file number in the upper, line in the lower 32 bits) and counts it.
    void setCheckpoint(int fileNumber, int line);

    // Marks stopping only while the thread is starting or running (a finished state is kept).
    void requestStopState();

    std::string checkpointText() const;

    // Sets the name under the active-thread list lock, so that activeThreadNames never reads a
    // name half written. Derived constructors name their thread with it.
    void setName(std::string name);

    Poco::Thread m_thread;
    Poco::Semaphore m_startSemaphore;
    bool m_waitForStart;
    bool m_logJoinWait;
    std::string m_name;
    std::atomic<int> m_state;
    std::atomic<bool> m_started;

private:
    // Sentinel of m_threadIdNumber: the body has not started.
    static constexpr long kNoThreadId = -2;

    // Held by startThread while the thread library starts the thread; a join on another thread
    // waits for it, since the library takes a thread whose start has not returned yet for one
    // that never started (and its join returns at once).
    Poco::FastMutex m_startMutex;
    std::atomic<long> m_threadIdNumber;
    std::atomic<std::int64_t> m_checkpoint;
    std::atomic<std::int64_t> m_checkpointCount;
    WekThread* m_next;
};

}  // namespace wek

#endif  // WEK_WEKTHREAD_H
