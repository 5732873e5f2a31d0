// USB forwarding's polling thread at its real interval (1200 ms).

#include <gtest/gtest.h>

#include "UsbForwardingFixture.h"

namespace wektest {
namespace {

// An interval of 0 selects the built-in one, as the 1200 read back shows. Polling starts before a
// client is connected, the page then waits for two device lists, and stop() must leave no polling
// thread.
TEST_F(UsbForwardingTest, RealIntervalPollsThePageAndQuitJoinsThePollingThread) {
    wek::NativeClientVHSupport::setPollIntervalForTest(0);
    EXPECT_EQ(1200, wek::NativeClientVHSupport::pollInterval());
    setDevice("1-1", 1);
    startPolling();
    ASSERT_TRUE(waitLine("Client not connected to server at the moment"));
    const int page = connectAndList();
    ASSERT_TRUE(waitLists(page, 2));
    EXPECT_EQ(std::vector<std::string>{"1-1"}, addressesOf(deviceLists().back()));
    wek::NativeClientVHSupport::stop();
    EXPECT_EQ(0, pollingThreads());
}

}  // namespace
}  // namespace wektest
