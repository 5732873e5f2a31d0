// ThreadTestSupport.h
//
// Helpers for tests of threads: run a call that may block under a time limit (or a limit on how
// long it may go without progress), poll for a condition, and read a steady clock.
//
// Every limit is a bound for "it never happens", not a timing requirement: the limits are
// stretched by waitScale() in builds that run code several times slower (ThreadSanitizer) and by
// the environment variable VELMORA_TEST_WAIT_SCALE (a whole factor, for loaded machines).

#ifndef VELMORA_TEST_THREADTESTSUPPORT_H
#define VELMORA_TEST_THREADTESTSUPPORT_H

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace wektest {

// The factor every limit below is stretched by.
inline int waitScale() {
#if defined(__SANITIZE_THREAD__)
    constexpr int kBuildScale = 4;
#else
    constexpr int kBuildScale = 1;
#endif
    static const int scale = [] {
        const char* text = std::getenv("VELMORA_TEST_WAIT_SCALE");
        const int factor = text ? std::atoi(text) : 1;
        return kBuildScale * (factor > 0 ? factor : 1);
    }();
    return scale;
}

inline long long steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs `call` on a helper thread and returns the milliseconds it took. When it has not returned
// after `limitMs`, the process ends with a message: a hung thread can neither be joined nor
// abandoned safely, and the suite must never hang.
inline long long runWithin(int limitMs, const std::function<void()>& call) {
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    const long long start = steadyMs();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::milliseconds(static_cast<long long>(limitMs) * waitScale())) !=
        std::future_status::ready) {
        std::fprintf(stderr, "FATAL: call did not return within %d ms\n", limitMs);
        std::fflush(stderr);
        std::_Exit(3);
    }
    const long long took = steadyMs() - start;
    runner.join();
    done.get();  // passes on an exception of the call
    return took;
}

// Runs `call` on a helper thread for as long as it keeps making progress: when `progress` has
// not changed for `stallMs`, the process ends with a message. For long loops whose total time
// depends on how loaded the machine is, while a hang shows as progress that stops.
inline void runWhileProgressing(int stallMs, const std::atomic<long>& progress,
                                const std::function<void()>& call) {
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    long seen = progress.load();
    long long lastChange = steadyMs();
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const long now = progress.load();
        if (now != seen) {
            seen = now;
            lastChange = steadyMs();
        } else if (steadyMs() - lastChange > static_cast<long long>(stallMs) * waitScale()) {
            std::fprintf(stderr, "FATAL: no progress for %d ms (stuck at %ld)\n", stallMs, now);
            std::fflush(stderr);
            std::_Exit(3);
        }
    }
    runner.join();
    done.get();  // passes on an exception of the call
}

// Polls `condition` every millisecond for at most `limitMs`; true when it became true.
inline bool eventually(int limitMs, const std::function<bool()>& condition) {
    const long long end = steadyMs() + static_cast<long long>(limitMs) * waitScale();
    while (steadyMs() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

}  // namespace wektest

#endif  // VELMORA_TEST_THREADTESTSUPPORT_H
