// Tests of the settings' change lines before the logger exists: settings are read and set at
// start-up before the logger starts, and their change lines must not reach the console then
// unless the CONF component is switched on.

#include "ConfigBoolValue.h"
#include "ConfigDoubleValue.h"
#include "ConfigIntValue.h"
#include "ConfigPasswordValue.h"
#include "ConfigStringValue.h"
#include "ConfigTestSupport.h"
#include "ConfigUShortValue.h"
#include "WekCompToken.h"

namespace {

using ChangeLineTest = wektest::ConfigTest;

// Takes the system logger away for its lifetime, as before the logger's start.
class WithoutLogger {
public:
    WithoutLogger() : m_saved(wek::WekLogger::m_wekPocoLogger) { wek::WekLogger::m_wekPocoLogger = nullptr; }
    ~WithoutLogger() { wek::WekLogger::m_wekPocoLogger = m_saved; }

private:
    wek::PocoLogger* m_saved;
};

// Changes one setting of every kind.
void changeEveryKind() {
    wek::ConfigIntValue number("Client.Number", 1, wek::CONF_NO_LIMIT, wek::CONF_NO_LIMIT, 0x1, 0);
    wek::ConfigUShortValue port("Client.Port", 1, wek::CONF_NO_LIMIT, wek::CONF_NO_LIMIT, 0x1, 0);
    wek::ConfigDoubleValue ratio("Client.Ratio", 1, wek::CONF_NO_LIMIT, wek::CONF_NO_LIMIT, 0x1, 0);
    wek::ConfigBoolValue flag("Client.Flag", false, 0x1, 0);
    wek::ConfigStringValue name("Client.Name", "", 0x1, 0);
    wek::ConfigPasswordValue password("Client.Password", "", 0x1, 0);
    EXPECT_TRUE(number.set(2));
    EXPECT_TRUE(port.setString("2"));
    EXPECT_TRUE(ratio.set(2));
    EXPECT_TRUE(flag.set(true));
    EXPECT_TRUE(name.setString("first"));  // trace class: the text was empty
    EXPECT_TRUE(name.setString("second"));
    EXPECT_TRUE(password.setString("secret"));
}

TEST_F(ChangeLineTest, StayOffTheConsoleWithoutLoggerUnlessConfIsSwitchedOn) {
    WithoutLogger noLogger;
    testing::internal::CaptureStdout();
    changeEveryKind();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Switched on, the change line goes to the console at information level with its prefix.
    wek::WekLogger::m_featureDebug = wek::WEK_COMP_CONF;
    testing::internal::CaptureStdout();
    wek::ConfigIntValue number("Client.Later", 1, wek::CONF_NO_LIMIT, wek::CONF_NO_LIMIT, 0x1, 0);
    EXPECT_TRUE(number.set(3));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "II: CONF:Dynamic value 'Client.Later' => '3'\n");
    wek::WekLogger::m_featureDebug = 0;
}

TEST_F(ChangeLineTest, WrittenThroughALoggerWhoseLevelReachesThem) {
    changeEveryKind();
    EXPECT_THAT(lines(),
                testing::ElementsAre(
                    "Dynamic value 'Client.Number' => '2'", "Dynamic value 'Client.Port' => '2'",
                    "Dynamic value 'Client.Ratio' => '2.000000'", "Dynamic value 'Client.Flag' => 'true'",
                    "Dynamic value 'Client.Name' => 'first'", "Dynamic value 'Client.Name' => 'second'",
                    "Dynamic value 'Client.Password' => set"));
}

}  // namespace
