// Tests of the asynchronous jobs: ids, self-deletion through the delete list, delays, results and
// jobs whose function throws.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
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

// Waits until the jobs are on the delete list and their threads have ended (the objects stay
// until a collection deletes them). A collection waits only briefly for a listed job's thread, so
// the test joins the threads itself rather than guess how long their last steps take.
bool listedAndEnded(const std::vector<wek::WekAsyncBase*>& jobs) {
    return eventually(5000, [&] {
        if (WekAsyncJobFactory::jobsOnDeleteList() != jobs.size()) return false;
        for (wek::WekAsyncBase* job : jobs)
            if (!job->tryJoin(0, false)) return false;
        return true;
    });
}

// The description "<name> (<id>)" of the job created with that name, from its trace line. (The
// pointer a creation returns may already be deleted by that creation's own collection.)
std::string createdAs(wektest::ScopedCaptureLogger& capture, const std::string& name) {
    const std::string head = "Job created ";
    for (const auto& line : capture.channel().lines())
        if (line.text.rfind(head + name + " (", 0) == 0) return line.text.substr(head.size());
    return std::string();
}

int idOf(const std::string& description) {
    return std::stoi(description.substr(description.rfind('(') + 1));
}

TEST(WekAsyncJob, IdsCountUpAcrossAllJobKinds) {
    wektest::ScopedCaptureLogger capture("trace");
    std::atomic<int> counter{0};
    WekAsyncJobFactory::createJob("Plain", &succeed, 0);
    WekAsyncJobFactory::createParamJob("One", &addOne, &counter, 0);
    WekAsyncJobFactory::createTwoParamJob("Two", &addTwo, &counter, &counter, 0);
    WekAsyncJobFactory::createThreeParamJob("Three", &addThree, &counter, &counter, &counter, 0);
    std::vector<int> ids;
    for (const char* name : {"Plain", "One", "Two", "Three"}) ids.push_back(idOf(createdAs(capture, name)));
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
    // Held at its gate, the first job cannot finish (and be collected) before the test reads it.
    Poco::Event firstGate;
    wek::WekAsyncParamJob* firstJob =
        WekAsyncJobFactory::createParamJob("First", &waitForGate, &firstGate, 0);
    const std::string first = firstJob->description();
    firstGate.set();
    ASSERT_TRUE(listedAndEnded({firstJob}));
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
    std::vector<wek::WekAsyncBase*> quick;
    for (int i = 0; i < 3; ++i) quick.push_back(new wek::WekAsyncJob("Quick", &succeed, 0, true));
    ASSERT_TRUE(listedAndEnded(quick));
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
        WekAsyncJobFactory::createJob(c.name, c.function, 0);
        const std::string description = createdAs(capture, c.name);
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

TEST(WekAsyncJob, ConcurrentCreationsNeverCollectAJobWhoseStartIsUnderWay) {
    // Every creation collects the jobs that the other creators' threads finished; a job whose
    // thread ends before its creator's start has returned must stay listed until it has.
    drainJobs();
    constexpr int kCreators = 8;
    constexpr int kJobsEach = 150;
    g_calls = 0;
    runWithin(60000, [] {
        std::vector<std::thread> creators;
        for (int c = 0; c < kCreators; ++c)
            creators.emplace_back([] {
                for (int i = 0; i < kJobsEach; ++i) WekAsyncJobFactory::createJob("Quick", &succeed, 0);
            });
        for (auto& creator : creators) creator.join();
    });
    EXPECT_TRUE(eventually(10000, [] { return g_calls == kCreators * kJobsEach; }));
    drainJobs();
}

}  // namespace
