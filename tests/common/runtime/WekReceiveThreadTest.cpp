// Tests of the receive-thread base: socket hand-over and the stop of a receive loop.

#include <gtest/gtest.h>

#include <atomic>

#include "ThreadTestSupport.h"
#include "WekClock.h"
#include "WekReceiveThread.h"

using wek::WekReceiveThread;
using wek::WekWebSocket;
using wektest::eventually;
using wektest::runWithin;

namespace {

// A loop that "receives" with a time-out of 20 ms until it is asked to stop.
class PollingReceiver : public WekReceiveThread {
public:
    PollingReceiver() { m_name = "Receiver"; }
    void work() override {
        while (!stopRequested()) {
            WEK_CHECKPOINT(90);
            ++m_receives;
            wek::sleepMS(20);
        }
    }
    WekWebSocket* socket() const { return m_socket; }
    std::atomic<int> m_receives{0};
};

// Stand-ins for sockets: the base keeps the pointers and never uses them.
int g_first = 0;
int g_second = 0;
WekWebSocket* const kFirst = reinterpret_cast<WekWebSocket*>(&g_first);
WekWebSocket* const kSecond = reinterpret_cast<WekWebSocket*>(&g_second);

TEST(WekReceiveThread, KeepsTheFirstSocketHandedOver) {
    PollingReceiver receiver;
    EXPECT_EQ(receiver.socket(), nullptr);
    EXPECT_TRUE(receiver.addSocket(kFirst));
    EXPECT_FALSE(receiver.addSocket(kSecond));
    EXPECT_EQ(receiver.socket(), kFirst);
}

TEST(WekReceiveThread, StopSetsTheFlagAndJoinsTheLoop) {
    PollingReceiver receiver;
    receiver.addSocket(kFirst);
    receiver.startThread(-1);
    ASSERT_TRUE(eventually(5000, [&] { return receiver.m_receives > 0; }));
    EXPECT_FALSE(receiver.stopRequested());
    runWithin(5000, [&] { receiver.stopThread(); });
    EXPECT_TRUE(receiver.stopRequested());
    EXPECT_EQ(receiver.getState(), wek::THREAD_JOINED);
}

TEST(WekReceiveThread, RunningReceiverDestroyedWithoutStopEnds) {
    auto* receiver = new PollingReceiver;
    receiver->startThread(-1);
    ASSERT_TRUE(eventually(5000, [&] { return receiver->m_receives > 0; }));
    runWithin(5000, [&] { delete receiver; });
}

}  // namespace
