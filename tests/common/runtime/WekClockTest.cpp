// Tests of the monotonic tick and of sleeps that outlast signals.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <thread>

#include "ThreadTestSupport.h"
#include "WekClock.h"

using wektest::steadyMs;

// The sleeps this thread asked the system for. Every nanosleep of the test program passes through
// the definition below (the program's own comes before the C library's), so a test sees whether a
// call slept at all without timing it.
thread_local int t_nanosleepCalls = 0;

extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
    ++t_nanosleepCalls;
    // The next definition: a sanitizer's (ThreadSanitizer delivers signals during a sleep only
    // through its own), else the C library's.
    using Nanosleep = int (*)(const struct timespec*, struct timespec*);
    static const Nanosleep next = reinterpret_cast<Nanosleep>(::dlsym(RTLD_NEXT, "nanosleep"));
    return next(request, remaining);
}

namespace {

std::atomic<int> g_signalsSeen{0};
void countSignal(int) {
    ++g_signalsSeen;
}

TEST(WekClock, TickFollowsTheMonotonicClock) {
    // Each tick read is bracketed by steady-clock reads, so a preemption cannot fail the test.
    const long long before0 = steadyMs();
    const std::int64_t tick0 = wek::getTickCount();
    const long long after0 = steadyMs();
    wek::sleepMS(50);
    const long long before1 = steadyMs();
    const std::int64_t tick1 = wek::getTickCount();
    const long long after1 = steadyMs();
    EXPECT_GE(tick1 - tick0, 50);
    EXPECT_GE(tick1 - tick0, before1 - after0 - 1);
    EXPECT_LE(tick1 - tick0, after1 - before0 + 1);
}

TEST(WekClock, SleepOfNothingReturnsAtOnce) {
    // A sleep taken for the amount (-1000 as 1000 ms) or as an unsigned count would ask the system
    // to sleep; a sleep of nothing asks it for nothing. The sleeps are counted, not timed (the
    // limit only ends a sleep that would never end). One millisecond shows that the count sees a
    // sleep.
    const struct {
        int ms;
        int sleeps;
    } cases[] = {{0, 0}, {-1, 0}, {-1000, 0}, {1, 1}};
    for (const auto& c : cases) {
        int sleeps = -1;
        wektest::runWithin(5000, [&] {
            const int before = t_nanosleepCalls;
            wek::sleepMS(c.ms);
            sleeps = t_nanosleepCalls - before;
        });
        EXPECT_EQ(sleeps, c.sleeps) << c.ms;
    }
}

TEST(WekClock, SleepLastsItsFullTimeWhileSignalsInterruptIt) {
    // No SA_RESTART: every signal interrupts the sleep.
    struct sigaction action {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> asleep{false};
    std::atomic<bool> done{false};
    long long took = 0;
    std::thread sleeper([&] {
        asleep = true;
        const long long start = steadyMs();
        wek::sleepMS(1500);
        took = steadyMs() - start;
        done = true;
    });
    const pthread_t target = sleeper.native_handle();
    while (!asleep) std::this_thread::yield();
    g_signalsSeen = 0;
    while (!done) {
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    sleeper.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GT(g_signalsSeen, 5);
    EXPECT_GE(took, 1500);
}

}  // namespace
