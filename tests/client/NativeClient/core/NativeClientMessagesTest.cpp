// Tests of what the native client sends on the shell's behalf (key events, clipboard, warnings)
// and of its capabilities message.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "ClientConfigKeys.h"
#include "NativeClient.h"
#include "NativeClientFixture.h"
#include "StreamDecoder.h"
#include "VHSettings.h"
#include "VHSupport.h"
#include "WekVideoStreamSpec.h"

using namespace wek;
using wektest::kNativeClientWaitMs;

namespace {

// The base fixture starts a fresh native client with a recorder in place of real server proxies,
// so these tests call the static senders and then read the recorder or the captured log.
class NativeClientMessagesTest : public wektest::NativeClientFixture {
protected:
    // The hand-over is handled on the native client's own thread. Waiting for the start line makes
    // sure a proxy is there before a test sends anything; without the wait a send could still find
    // the client unconnected.
    void connectProxy() {
        handOver("ID");
        ASSERT_TRUE(m_recorder.waitFor("start Session 0", kNativeClientWaitMs));
    }
};

// The third argument picks the event: false gives keydown, true gives keyup. The last four set
// bits of Mods: all four give 15 and the first of them alone gives 8, so the other three make up
// 7.
TEST_F(NativeClientMessagesTest, AKeyEventGoesToTheProxyAsOneControlMessage) {
    connectProxy();
    // Key logging stays off: the line would show what the user typed.
    EXPECT_TRUE(NativeClient::sendKeyEvent("Lang2", "Eisu", false, true, true, true, true));
    EXPECT_TRUE(NativeClient::sendKeyEvent("Lang1", "KanjiMode", true, true, false, false, false));
    const auto messages = m_recorder.controlMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text,
              "{\"C\":\"Lang2\",\"Evt\":\"keydown\",\"K\":\"Eisu\",\"KU16\":0,\"Mods\":15,\"OS\":\"MacOS\","
              "\"type\":2}");
    EXPECT_EQ(messages[0].description, "keyEvent");
    EXPECT_FALSE(messages[0].log);
    EXPECT_EQ(messages[1].text,
              "{\"C\":\"Lang1\",\"Evt\":\"keyup\",\"K\":\"KanjiMode\",\"KU16\":0,\"Mods\":8,\"OS\":\"MacOS\","
              "\"type\":2}");
}

// What is sent before a proxy exists is dropped, not queued: the proxy that connects later
// receives none of it. The results differ: sendKeyEvent() returns false, while sendClientInfo()
// returns true although nothing went out.
TEST_F(NativeClientMessagesTest, WithoutAProxyNothingIsSentOrKept) {
    EXPECT_FALSE(NativeClient::sendKeyEvent("Lang2", "Eisu", false, false, false, false, false));
    EXPECT_TRUE(m_capture.channel().contains("Not sending key, client not connected"));
    std::string text = "clip";
    NativeClient::sendClipboard(text);
    EXPECT_TRUE(m_capture.channel().contains("Client not connected (sendClipboard)"));
    EXPECT_TRUE(NativeClient::sendClientInfo(1, "warning", 6000));
    EXPECT_TRUE(m_capture.channel().contains("Client not connected"));

    connectProxy();
    EXPECT_TRUE(m_recorder.controlMessages().empty());
    EXPECT_EQ(m_recorder.count("clipboard "), 0);
    EXPECT_EQ(m_recorder.count("info "), 0);
}

TEST_F(NativeClientMessagesTest, ClipboardAndWarningsReachTheCurrentProxy) {
    connectProxy();
    std::string text = "copied text";
    NativeClient::sendClipboard(text);
    EXPECT_TRUE(NativeClient::sendClientInfo(2, "update", 6000));
    EXPECT_TRUE(m_recorder.has("clipboard Session 0 copied text"));
    EXPECT_TRUE(m_recorder.has("info Session 0 2 update 6000"));
    EXPECT_TRUE(m_capture.channel().contains("Sending local clipboard to server"));
}

// The capabilities message for a list of supported stream specs and the USB switch.
struct CapabilitiesCase {
    std::vector<WekVideoStreamSpec> encodings;
    bool usb;
    std::string expected;
};

// GoogleTest finds this overload by the argument's type and uses it to show a failing row;
// otherwise it would print the raw bytes.
void PrintTo(const CapabilitiesCase& c, std::ostream* os) {
    *os << "[";
    for (const WekVideoStreamSpec& spec : c.encodings) *os << ' ' << spec.toConfigString();
    *os << " ] USB " << (c.usb ? "on" : "off");
}

WekVideoStreamSpec spec(int encoding, int colorFormat, int bits) {
    return WekVideoStreamSpec(static_cast<WekVideoEncoding>(encoding),
                              static_cast<WekColorFormat>(colorFormat), bits);
}

class NativeClientCapabilitiesTest : public testing::TestWithParam<CapabilitiesCase> {
protected:
    // The supported encodings are a process-wide list, so it is saved here and put back after each
    // row. The USB switch is not saved but set to false.
    void SetUp() override { m_saved = g_SupportedEncodings; }
    void TearDown() override {
        g_SupportedEncodings = m_saved;
        g_bVirtualHereCurrentlyEnabled = false;
    }
    std::list<WekVideoStreamSpec> m_saved;
};

TEST_P(NativeClientCapabilitiesTest, FeatureWordAndListFollowTheEncodingsAndUsb) {
    const CapabilitiesCase& c = GetParam();
    g_SupportedEncodings.assign(c.encodings.begin(), c.encodings.end());
    g_bVirtualHereCurrentlyEnabled = c.usb;
    EXPECT_EQ(NativeClient::getNativeClientCapabilities(), c.expected);
}

// In the feature word, USB adds 128 (4195360 to 4195488) and a lossless spec in the list adds 1
// (4195360 to 4195361); both together give 4195489. VConfList keeps the order of the encodings,
// and VConf stays 0,0,8 in all these rows.
INSTANTIATE_TEST_SUITE_P(
    Table, NativeClientCapabilitiesTest,
    testing::Values(
        CapabilitiesCase{
            {},
            false,
            "{\"NativeClientFeatures\":4195360,\"VConf\":\"0,0,8\",\"VConfList\":[],\"type\":960}"},
        CapabilitiesCase{
            {}, true, "{\"NativeClientFeatures\":4195488,\"VConf\":\"0,0,8\",\"VConfList\":[],\"type\":960}"},
        CapabilitiesCase{
            {spec(0, 0, 8), spec(6, 6, 8)},
            false,
            "{\"NativeClientFeatures\":4195361,\"VConf\":\"0,0,8\",\"VConfList\":[\"0,0,8\",\"6,6,8\"],"
            "\"type\":960}"},
        CapabilitiesCase{
            {spec(9, 125, 8), spec(3, 0, 8)},
            true,
            "{\"NativeClientFeatures\":4195489,\"VConf\":\"0,0,8\",\"VConfList\":[\"9,125,8\",\"3,0,8\"],"
            "\"type\":960}"},
        // A spec near a lossless one does not count.
        CapabilitiesCase{
            {spec(6, 6, 10), spec(6, 0, 8)},
            false,
            "{\"NativeClientFeatures\":4195360,\"VConf\":\"0,0,8\",\"VConfList\":[\"6,6,10\",\"6,0,8\"],"
            "\"type\":960}"}));

// VConf comes from the default encoding setting, not from the supported list. The setting is
// shared by the process, so it is put back before the check.
TEST(NativeClientCapabilities, VConfFollowsTheEncodingSetting) {
    const std::string saved = s_defaultEncodingSpec.get();
    ASSERT_TRUE(s_defaultEncodingSpec.set("3,0,8"));
    const std::string text = NativeClient::getNativeClientCapabilities();
    s_defaultEncodingSpec.set(saved);
    // Searching with the key and its closing quote keeps an entry in VConfList from matching.
    EXPECT_NE(text.find("\"VConf\":\"3,0,8\""), std::string::npos) << text;
}

}  // namespace
