// Tests of the periodic thread: its waits on a scripted clock (slices, rests, overruns, a tick
// past 2^32 or going backwards) and one real period with a stop during the wait.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <vector>

#include "ThreadTestSupport.h"
#include "WekClock.h"
#include "WekTimerThread.h"

using wek::WekTimerThread;
using wektest::eventually;
using wektest::runWithin;

namespace {

// A timer whose waits run on a scripted clock: every sleep advances the tick by its length.
class ScriptedTimer : public WekTimerThread {
public:
    ScriptedTimer(int intervalMs, std::int64_t lastTick, std::int64_t now) : m_now(now) {
        m_intervalMs = intervalMs;
        m_lastTick = lastTick;
        setClock([this] { return m_now; },
                 [this](int ms) {
                     m_sleeps.push_back(ms);
                     m_now += ms;
                     if (static_cast<int>(m_sleeps.size()) == m_stopAfterSleeps) prepareStopThread();
                 });
    }
    void work() override {}

    std::int64_t lastTick() const { return m_lastTick; }
    int slept() const { return std::accumulate(m_sleeps.begin(), m_sleeps.end(), 0); }

    std::int64_t m_now;
    std::vector<int> m_sleeps;
    int m_stopAfterSleeps = -1;
};

constexpr std::int64_t kTwoTo32 = std::int64_t(1) << 32;

TEST(WekTimerThread, WaitForSaveSleepsTheRestOfThePeriodInSlices) {
    struct Case {
        const char* what;
        int intervalMs;
        std::int64_t lastTick;
        std::int64_t now;
        std::vector<int> sleeps;
    };
    const std::vector<int> tenSlices(10, 100);
    const std::vector<int> twelveSlices(12, 100);
    const Case cases[] = {
        {"body worked 200 ms of 1200", 1200, 5000, 5200, tenSlices},
        {"2 ms left are not slept", 1200, 5000, 6198, {}},
        {"3 ms left are slept", 1200, 5000, 6197, {3}},
        {"rest below one slice", 1200, 5000, 6150, {50}},
        {"body took exactly the interval", 1200, 5000, 6200, {}},
        {"body overran the interval", 1200, 5000, 9000, {}},
        {"period crosses 2^32 ms", 1200, kTwoTo32 - 100, kTwoTo32 + 100, tenSlices},
        {"tick went backwards (a wrapped 32-bit tick)", 1200, kTwoTo32 - 100, 50, twelveSlices},
    };
    for (const Case& c : cases) {
        ScriptedTimer timer(c.intervalMs, c.lastTick, c.now);
        EXPECT_TRUE(timer.waitForSave()) << c.what;
        EXPECT_EQ(timer.m_sleeps, c.sleeps) << c.what;
        EXPECT_EQ(timer.lastTick(), timer.m_now) << c.what;
    }
}

TEST(WekTimerThread, WaitForSleepsTheRestOnceAndNeverMoreThanAnInterval) {
    struct Case {
        const char* what;
        std::int64_t lastTick;
        std::int64_t now;
        int slept;
    };
    const Case cases[] = {
        {"body worked 200 ms of 1200", 5000, 5200, 1000},
        {"body overran the interval", 5000, 7000, 0},
        {"period crosses 2^32 ms", kTwoTo32 - 100, kTwoTo32 + 100, 1000},
        {"tick went backwards (a wrapped 32-bit tick)", kTwoTo32 - 100, 50, 1200},
    };
    for (const Case& c : cases) {
        ScriptedTimer timer(1200, c.lastTick, c.now);
        EXPECT_TRUE(timer.waitFor()) << c.what;
        EXPECT_EQ(timer.slept(), c.slept) << c.what;
        EXPECT_LE(timer.m_sleeps.size(), 1u) << c.what;
        EXPECT_EQ(timer.lastTick(), timer.m_now) << c.what;
    }
}

TEST(WekTimerThread, StopDuringWaitForSaveEndsAfterTheSliceAndKeepsThePeriod) {
    ScriptedTimer timer(1200, 5000, 5200);
    timer.m_stopAfterSleeps = 3;
    EXPECT_FALSE(timer.waitForSave());
    EXPECT_EQ(timer.m_sleeps, std::vector<int>(3, 100));
    EXPECT_EQ(timer.lastTick(), 5000);
}

// Works 200 ms in every period of 1200 ms and records when each period began.
class BusyTimer : public WekTimerThread {
public:
    BusyTimer() {
        m_name = "BusyTimer";
        m_intervalMs = 1200;
    }
    ~BusyTimer() override { stopThread(); }
    void work() override {
        while (getState() & wek::THREAD_MASK_RUNNING) {
            if (!waitForSave()) break;
            m_periodStarts[m_periods.load()] = wek::getTickCount();
            ++m_periods;
            if (m_periods == kMaxPeriods) break;
            wek::sleepMS(200);
        }
    }

    static constexpr int kMaxPeriods = 8;
    std::int64_t m_periodStarts[kMaxPeriods] = {};
    std::atomic<int> m_periods{0};
};

TEST(WekTimerThread, RealPeriodIncludesTheBodysWorkAndStopsWithinASlice) {
    BusyTimer timer;
    const std::int64_t started = wek::getTickCount();
    timer.startThread();
    ASSERT_TRUE(eventually(5000, [&] { return timer.m_periods >= 2; }));
    // First period begins one interval after the start; the next one 1000 ms after the body's
    // 200 ms of work, that is one interval after the first. A wait may leave its last 2 ms
    // unslept, and the body reads the tick a little after the wait did (it may have moved on by
    // a millisecond in between).
    constexpr int kShortByMs = WekTimerThread::kUnsleptRestMs + 1;
    EXPECT_GE(timer.m_periodStarts[0] - started, 1200 - kShortByMs);
    const std::int64_t period = timer.m_periodStarts[1] - timer.m_periodStarts[0];
    EXPECT_GE(period, 1200 - kShortByMs);
    EXPECT_LT(period, 1800);
    wek::sleepMS(300);  // well inside the next wait
    const int periodsBeforeStop = timer.m_periods;
    const long long took = runWithin(5000, [&] { timer.stopThread(); });
    EXPECT_LT(took, 700) << "a stop must be seen after one slice, not after the period";
    EXPECT_EQ(timer.getState(), wek::THREAD_JOINED);
    EXPECT_EQ(timer.m_periods, periodsBeforeStop) << "no period may begin after the stop";
}

TEST(WekTimerThread, RunningTimerDestroyedWithoutStopEnds) {
    auto* timer = new BusyTimer;
    timer->startThread();
    ASSERT_TRUE(eventually(2000, [&] { return timer->getCheckpointCount() > 0; }));
    runWithin(5000, [&] { delete timer; });
}

}  // namespace
