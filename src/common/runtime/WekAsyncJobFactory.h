// WekAsyncJobFactory.h
//
// Creates self-deleting asynchronous jobs and collects the finished ones:
//
//     WekAsyncJobFactory::createJob("SendPasteData", &sendPasteData, 0);
//
// A job puts itself on the process-wide delete list when its function has returned (or thrown)
// and its delay has passed; every job creation then joins and deletes the jobs on the list whose
// threads have ended. The last jobs of a run stay on the list until the process ends.
//
// Locks: the delete list's recursive mutex is held across a collection, during which deleting a
// job takes the active-thread-list lock (job list first, then thread list).

#ifndef WEK_WEKASYNCJOBFACTORY_H
#define WEK_WEKASYNCJOBFACTORY_H

#include <cstddef>
#include <string>

#include "WekAsyncJob.h"
#include "WekAsyncParamJob.h"
#include "WekAsyncThreeParamJob.h"
#include "WekAsyncTwoParamJob.h"

namespace wek {

class WekAsyncBase;

class WekAsyncJobFactory {
public:
    WekAsyncJobFactory() = delete;

    // Each creates and starts a self-deleting job, runs garbageCollection() and returns the job.
    // The pointer is for information only: the job deletes itself, so it must not be used once
    // the function can have returned. Never block on the job.
    static WekAsyncJob* createJob(const std::string& name, WekAsyncJob::Function function, int delayMs);
    static WekAsyncParamJob* createParamJob(const std::string& name, WekAsyncParamJob::Function function,
                                            void* argument, int delayMs);
    static WekAsyncTwoParamJob* createTwoParamJob(const std::string& name,
                                                  WekAsyncTwoParamJob::Function function, void* argument1,
                                                  void* argument2, int delayMs);
    static WekAsyncThreeParamJob* createThreeParamJob(const std::string& name,
                                                      WekAsyncThreeParamJob::Function function,
                                                      void* argument1, void* argument2, void* argument3,
                                                      int delayMs);

    // Called by a finished job's own thread: appends it to the delete list ("Job on delete list:
    // <name> (<id>)" at trace level).
    static void deleteJob(WekAsyncBase* job);

    // Joins (waiting at most 1 ms each) and deletes every listed job whose thread has ended, one
    // per level of recursion ("Deleting jobs, <n> jobs in queue", "Job joined <name> (<id>)" at
    // trace level); jobs still ending stay for a later call.
    static void garbageCollection();

    // Number of jobs on the delete list now.
    static std::size_t jobsOnDeleteList();
};

}  // namespace wek

#endif  // WEK_WEKASYNCJOBFACTORY_H
