// Tests of the sliding window that adds up how long a local connection held up the others: holds
// broken into many short pieces add up as one long hold would, and what lies before the window
// drops out of it.

#include <gtest/gtest.h>

#include <cstdint>

#include "TunnelHoldWindow.h"

using wek::TunnelHoldWindow;

namespace {

constexpr std::int64_t kMs = 1000;
// A steady clock's microseconds are large; so are these.
constexpr std::int64_t kStart = 123456789 * kMs;

TEST(TunnelHoldWindow, CountsTheHoldsWithinTheLastWindowHoweverTheyAreBroken) {
    struct Case {
        const char* name;
        std::int64_t pieceMs;   // one hold
        std::int64_t gapMs;     // the break after it
        std::int64_t forMs;     // how long the pattern runs
        std::int64_t expectMs;  // counted in the window that ends then (within one slot)
    };
    // Window 4000 ms, slots of 100 ms.
    const Case cases[] = {
        {"one unbroken hold shorter than the window", 3000, 0, 3000, 3000},
        {"one unbroken hold longer than the window", 10000, 0, 10000, 4000},
        {"holds of 90 ms with breaks of 10 ms", 90, 10, 4000, 3600},
        {"holds of 1 ms with breaks of 1 ms", 1, 1, 8000, 2000},
        {"holds of 500 ms with breaks of 500 ms, long ago included", 500, 500, 20000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelHoldWindow window(4000);
        std::int64_t t = kStart;
        const std::int64_t end = kStart + c.forMs * kMs;
        while (t < end) {
            const std::int64_t holdEnd = std::min(end, t + c.pieceMs * kMs);
            window.add(t, holdEnd);
            t = holdEnd + c.gapMs * kMs;
        }
        const std::int64_t counted = window.within(end);
        EXPECT_GE(counted, (c.expectMs - 100) * kMs);
        EXPECT_LE(counted, (c.expectMs + 100) * kMs);
    }
}

TEST(TunnelHoldWindow, WhatLiesBeforeTheWindowDropsOut) {
    TunnelHoldWindow window(4000);
    window.add(kStart, kStart + 3500 * kMs);
    EXPECT_GE(window.within(kStart + 3500 * kMs), 3400 * kMs);
    // 2 s later only the last 2 s of the hold (within a slot) lie in the window.
    const std::int64_t later = window.within(kStart + 5500 * kMs);
    EXPECT_GE(later, 1900 * kMs);
    EXPECT_LE(later, 2100 * kMs);
    // Long after: nothing, also when the slots came round again.
    EXPECT_EQ(window.within(kStart + 60000 * kMs), 0);
    window.add(kStart + 60000 * kMs, kStart + 60050 * kMs);
    EXPECT_LE(window.within(kStart + 60050 * kMs), 50 * kMs);
    window.clear();
    EXPECT_EQ(window.within(kStart + 60050 * kMs), 0);
}

TEST(TunnelHoldWindow, EmptyOrBackwardIntervalsCountNothing) {
    TunnelHoldWindow window(4000);
    window.add(kStart, kStart);
    window.add(kStart + 10 * kMs, kStart);
    EXPECT_EQ(window.within(kStart + 10 * kMs), 0);
    EXPECT_EQ(window.windowUs(), 4000 * kMs);
}

}  // namespace
