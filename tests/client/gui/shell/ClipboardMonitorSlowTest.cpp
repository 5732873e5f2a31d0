// ClipboardMonitorSlowTest.cpp
//
// The clipboard monitor's own ticks (every 5000 ms) against the real X clipboard, and its idle
// wake-ups while monitoring is off.

#include <gtest/gtest.h>

#include <string>

#include "ClientClipboardMonitorThread.h"
#include "ClipboardTestSupport.h"

using wektest::withNul;
using wek::ClientClipboardMonitorThread;
using wek::ClipboardMonitorBaseThread;

namespace {

using ClipboardMonitorTicks = wektest::ClipboardMonitorFixture;

TEST_F(ClipboardMonitorTicks, SendsOnlyChangesAtLaterTicks) {
    setExternal("abc");
    ClientClipboardMonitorThread::initInstance();
    ASSERT_TRUE(wektest::pumpUntil(20000, [this] { return sent().size() == 1; }));
    const long first = ClipboardMonitorBaseThread::pollCount();

    // The next tick finds nothing new.
    ASSERT_TRUE(
        wektest::pumpUntil(30000, [first] { return ClipboardMonitorBaseThread::pollCount() > first; }));
    EXPECT_EQ(sent().size(), 1u);

    setExternal("def");
    ASSERT_TRUE(wektest::pumpUntil(30000, [this] { return sent().size() == 2; }));
    EXPECT_EQ(sent().back(), withNul("def"));
}

TEST_F(ClipboardMonitorTicks, MonitoringOffWakesWithoutReading) {
    wek::g_monitoringActive = false;
    setExternal("abc");
    const long reads = m_adapter->readCount();
    const long wakes = ClipboardMonitorBaseThread::idleWakeCount();
    ClientClipboardMonitorThread::initInstance();
    ASSERT_TRUE(wektest::pumpUntil(
        30000, [wakes] { return ClipboardMonitorBaseThread::idleWakeCount() >= wakes + 3; }));
    EXPECT_EQ(m_adapter->readCount(), reads);
    EXPECT_TRUE(sent().empty());

    // Switched on again, the same thread examines at its next wake-up.
    wek::g_monitoringActive = true;
    ASSERT_TRUE(wektest::pumpUntil(30000, [this] { return sent().size() == 1; }));
    EXPECT_EQ(sent().back(), withNul("abc"));
}

}  // namespace
