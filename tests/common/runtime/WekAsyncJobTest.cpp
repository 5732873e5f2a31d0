// Tests of the asynchronous jobs: ids, self-deletion through the delete list, delays, results and
// jobs whose function throws.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "Poco/Event.h"
#include "Poco/Exception.h"
#include "ThreadTestSupport.h"
#include "WekAsyncJobFactory.h"
#include "WekClock.h"

using wek::WekAsyncJobFactory;
using wektest::eventually;
using wektest::runWithin;
using wektest::steadyMs;

namespace {

std::atomic<int> g_calls{0};

bool succeed() {
    ++g_calls;
    return true;
}
bool addOne(void* counter) {
    ++*static_cast<std::atomic<int>*>(counter);
    return true;
}
bool addTwo(void* a, void* b) {
    return addOne(a) && addOne(b);
}
bool addThree(void* a, void* b, void* c) {
    return addOne(a) && addOne(b) && addOne(c);
}
bool waitForGate(void* gate) {
    static_cast<Poco::Event*>(gate)->wait();
    return true;
}
bool throwPoco() {
    throw Poco::IOException("pipe closed");
}
bool throwStd() {
    throw std::runtime_error("bad paste");
}
bool throwInt() {
    throw 42;
}

// Waits until every job has finished, reached the delete list and been deleted (no thread object
// of any kind is left).
void drainJobs() {
    ASSERT_TRUE(eventually(10000, [] {
        WekAsyncJobFactory::garbageCollection();
        return WekAsyncJobFactory::jobsOnDeleteList() == 0 && wek::WekThread::activeThreads().empty();
    }));
}

bool listedAndEnded(std::size_t count) {
    if (WekAsyncJobFactory::jobsOnDeleteList() != count) return false;
    wek::sleepMS(20);  // the listed threads return right after listing themselves
    return true;
}

TEST(WekAsyncJob, IdsCountUpAcrossAllJobKinds) {
    std::atomic<int> counter{0};
    std::vector<int> ids;
    ids.push_back(WekAsyncJobFactory::createJob("Plain", &succeed, 0)->getJobId());
    ids.push_back(WekAsyncJobFactory::createParamJob("One", &addOne, &counter, 0)->getJobId());
    ids.push_back(WekAsyncJobFactory::createTwoParamJob("Two", &addTwo, &counter, &counter, 0)->getJobId());
    ids.push_back(WekAsyncJobFactory::createThreeParamJob("Three", &addThree, &counter, &counter, &counter, 0)
                      ->getJobId());
    // Run alone (as ctest runs each test), these are the process's first jobs.
    const int first = ::testing::UnitTest::GetInstance()->test_to_run_count() == 1 ? 1 : ids[0];
    EXPECT_EQ(ids, (std::vector<int>{first, first + 1, first + 2, first + 3}));
    EXPECT_TRUE(eventually(5000, [&] { return counter == 6; }));
    drainJobs();
}

TEST(WekAsyncJob, FinishedJobIsDeletedByTheNextCreation) {
    drainJobs();
    wektest::ScopedCaptureLogger capture("trace");
    const std::size_t threadsBefore = wek::WekThread::activeThreads().size();
    const std::string first = WekAsyncJobFactory::createJob("First", &succeed, 0)->description();
    ASSERT_TRUE(eventually(5000, [] { return listedAndEnded(1); }));
    EXPECT_TRUE(capture.channel().contains("Job on delete list: " + first));
    EXPECT_EQ(wek::WekThread::activeThreads().size(), threadsBefore + 1);

    capture.channel().clear();
    Poco::Event gate;
    WekAsyncJobFactory::createParamJob("Second", &waitForGate, &gate, 0);
    EXPECT_TRUE(capture.channel().contains("Deleting jobs, 1 jobs in queue"));
    EXPECT_TRUE(capture.channel().contains("Job joined " + first));
    EXPECT_EQ(WekAsyncJobFactory::jobsOnDeleteList(), 0u);
    // The first job's object is gone; the second (still running) is the only new thread.
    EXPECT_EQ(wek::WekThread::activeThreads().size(), threadsBefore + 1);
    gate.set();
    drainJobs();
}

TEST(WekAsyncJob, OneCollectionDeletesEveryEndedJobAndLeavesRunningOnes) {
    drainJobs();
    wektest::ScopedCaptureLogger capture("trace");
    Poco::Event gate;
    WekAsyncJobFactory::createParamJob("Running", &waitForGate, &gate, 0);
    // Made directly, so that no creation collects them before the test does.
    for (int i = 0; i < 3; ++i) new wek::WekAsyncJob("Quick", &succeed, 0, true);
    ASSERT_TRUE(eventually(5000, [] { return listedAndEnded(3); }));
    capture.channel().clear();
    WekAsyncJobFactory::garbageCollection();
    EXPECT_EQ(WekAsyncJobFactory::jobsOnDeleteList(), 0u);
    EXPECT_TRUE(capture.channel().contains("Deleting jobs, 3 jobs in queue"));
    EXPECT_TRUE(capture.channel().contains("Deleting jobs, 1 jobs in queue"));
    gate.set();
    drainJobs();
}

TEST(WekAsyncJob, DelayedJobReachesTheDeleteListOnlyAfterItsDelay) {
    drainJobs();
    constexpr int kDelayMs = 500;
    const long long start = steadyMs();
    wek::WekAsyncJob* job = WekAsyncJobFactory::createJob("Delayed", &succeed, kDelayMs);
    ASSERT_TRUE(eventually(2000, [&] { return job->isDone(); }));
    EXPECT_EQ(WekAsyncJobFactory::jobsOnDeleteList(), 0u);
    ASSERT_TRUE(eventually(5000, [] { return WekAsyncJobFactory::jobsOnDeleteList() == 1; }));
    EXPECT_GE(steadyMs() - start, kDelayMs);
    drainJobs();
}

TEST(WekAsyncJob, ThrowingFunctionIsCaughtLoggedAndTheJobCollected) {
    drainJobs();
    struct Case {
        const char* name;
        wek::WekAsyncJob::Function function;
        const char* text;
    };
    const Case cases[] = {
        {"PocoThrow", &throwPoco, "failed: I/O error: pipe closed"},
        {"StdThrow", &throwStd, "failed: bad paste"},
        {"OtherThrow", &throwInt, "failed: unexpected error"},
    };
    wektest::ScopedCaptureLogger capture("trace");
    for (const Case& c : cases) {
        const std::string description = WekAsyncJobFactory::createJob(c.name, c.function, 0)->description();
        ASSERT_TRUE(eventually(5000, [&] {
            return capture.channel().contains("Job on delete list: " + description);
        })) << c.name;
        EXPECT_TRUE(capture.channel().contains("Job " + description + " " + c.text)) << c.name;
    }
    drainJobs();
}

TEST(WekAsyncJob, JoinOfAJobThatKeepsItselfReturnsTheResult) {
    std::atomic<int> counter{0};
    wek::WekAsyncParamJob job("Kept", &addOne, &counter, 0);
    EXPECT_TRUE(job.join(false));
    EXPECT_EQ(counter, 1);
    EXPECT_TRUE(job.isDone());
    EXPECT_EQ(job.getState(), wek::THREAD_JOINED);
    EXPECT_EQ(WekAsyncJobFactory::jobsOnDeleteList(), 0u);

    wek::WekAsyncJob failing("KeptFailing", &throwStd, 0);
    EXPECT_FALSE(failing.join(false));
}

}  // namespace
