// WekAsyncBase.h
//
// Base of the one-shot asynchronous jobs: a thread that calls one function once, keeps its
// boolean result and, when made by WekAsyncJobFactory, puts itself on the factory's delete list,
// from which a later job creation joins and deletes it. The job's thread has no name, so the
// thread's own stop and join lines stay silent; log lines name the job as "<name> (<id>)".
//
// An exception that leaves the job's function is caught at the job boundary: it is logged at
// error level ("Job <name> (<id>) failed: <text>"), the result is false and the job finishes
// (and is collected) like any other.

#ifndef WEK_WEKASYNCBASE_H
#define WEK_WEKASYNCBASE_H

#include <atomic>
#include <functional>
#include <string>

#include "Poco/Event.h"
#include "WekThread.h"

namespace wek {

class WekAsyncBase : public WekThread {
public:
    // Takes the next job id (1 for the first job of the process) and logs "Job created <name>
    // (<id>)" at trace level. Does not start the thread. autoDelete: put the job on the delete
    // list when it has finished (the factory's jobs); such a job must never be deleted by anyone
    // else.
    WekAsyncBase(const std::string& name, int delayMs, bool autoDelete);

    // Joins the job's thread when it still runs.
    ~WekAsyncBase() override;

    // Joins the job's thread without limit (and without the "Waiting to join" line) and returns
    // the function's result. Only for jobs that do not delete themselves.
    bool join(bool logUnnamed);

    // joinThread(ms, logUnnamed): true when the job's thread has ended within ms milliseconds.
    bool tryJoin(int ms, bool logUnnamed);

    int getJobId() const { return m_jobId; }
    const std::string& getJobName() const { return m_jobName; }
    // "<name> (<id>)", as the job appears in log lines.
    std::string description() const;
    // Whether the function has returned (or thrown).
    bool isDone() const { return m_done.load(); }
    // The function's result; false until it returned, and false when it threw.
    bool getResult() const { return m_result.load(); }

protected:
    // For the job kinds' constructors: starts the thread (without waiting for it) and then lets
    // the job reach the delete list. Throws what startThread throws.
    void startJob();

    // The job's body, shared by every job kind's work(): calls `call` (catching whatever it
    // throws), marks done and stopping, sleeps the delay, then puts an auto-delete job on the
    // delete list, but not before startJob has returned: a collection on another thread could
    // otherwise delete the job while its creator is still inside the start.
    void runJob(const std::function<bool()>& call);

    // For the job kinds' destructors: joins the thread before their own fields go away.
    void joinBeforeDestruction();

    bool m_autoDelete;
    int m_delayMs;
    std::atomic<bool> m_done;
    std::atomic<bool> m_result;
    std::string m_jobName;
    int m_jobId;

private:
    // Set once startJob's start has returned.
    Poco::Event m_startReturned;
};

}  // namespace wek

#endif  // WEK_WEKASYNCBASE_H
