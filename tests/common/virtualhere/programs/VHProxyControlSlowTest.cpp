// The stop command of the USB proxy program under its time limit (it runs out once).

#include <gmock/gmock.h>

#include "UsbProgramFixture.h"
#include "VHProxyControl.h"

namespace {

class VHProxyControlSlowTest : public wektest::UsbProgramTest {};

TEST_F(VHProxyControlSlowTest, AStopCommandThatNeverEndsIsKilledAndFailsTheStop) {
    installProxy();
    const int service = spawn({m_programDir + "vhproxy", "--runService"}, {"VELMORA_VHPROXY_MODE=mute"});
    ASSERT_GT(service, 0);
    ASSERT_EQ(waitForService(), service);
    ::setenv("VELMORA_VHPROXY_MODE", "stuckstop", 1);  // for the stop command the client runs

    EXPECT_FALSE(wek::stopVHProxy());
    EXPECT_TRUE(logged("--stopService did not end within 10000 ms, killed"));
    EXPECT_EQ(wektest::zombieChildren(), 0);
    EXPECT_EQ(wektest::processState(service), 'S');  // the service itself was left alone
}

}  // namespace
