// StartupPiecesTest.cpp
//
// Pieces of the start-up that run in process: the working directory, the supported encodings,
// the rendering modes, the configuration root and the reset of the shell's session state.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "NativeClient.h"
#include "Poco/AutoPtr.h"
#include "Poco/Util/MapConfiguration.h"
#include "ShellProbeInterface.h"

#include "NativeClientStartup.h"

namespace {

// Calls the start-up's static helpers directly and compares what they return. The first three
// tests work on plain arguments, while the last two swap process-wide state, the pointer
// wek::gConf and the installed shell probe. Both swaps point at objects local to the test, so each
// is undone before those objects go out of scope.
TEST(StartupPiecesTest, MissingProgramDirectoryIsRefused) {
    EXPECT_FALSE(wek::NativeClientStartup::changeToProgramDirectory("/nonexistent/velmora/dir/"));
}

TEST(StartupPiecesTest, StreamSpecsAreListedOnceInOrder) {
    using wek::DecoderDescriptor;
    using wek::WekVideoStreamSpec;
    // a and c differ only in the last argument, 8 against 10, so both must survive as distinct
    // specs.
    const WekVideoStreamSpec a(static_cast<wek::WekVideoEncoding>(0), static_cast<wek::WekColorFormat>(0), 8);
    const WekVideoStreamSpec b(static_cast<wek::WekVideoEncoding>(6), static_cast<wek::WekColorFormat>(6), 8);
    const WekVideoStreamSpec c(static_cast<wek::WekVideoEncoding>(0), static_cast<wek::WekColorFormat>(0),
                               10);
    // The rows hold b, a, b, c and the expected list is b, a, c: the second b is dropped and first
    // appearances keep their order, with no sorting.
    std::list<DecoderDescriptor> rows(4);
    auto it = rows.begin();
    (it++)->streamSpec = b;
    (it++)->streamSpec = a;
    (it++)->streamSpec = b;
    it->streamSpec = c;
    const std::list<WekVideoStreamSpec> specs = wek::NativeClientStartup::distinctStreamSpecs(rows);
    EXPECT_EQ((std::list<WekVideoStreamSpec>{b, a, c}), specs);
}

TEST(StartupPiecesTest, RenderModesAreExact) {
    for (const char* mode : {"normal", "quads", "off"})
        EXPECT_TRUE(wek::NativeClientStartup::isValidRenderMode(mode));
    // Near misses: another case, an empty text and a shortened word must all be refused.
    for (const char* mode : {"Normal", "", "OFF", "quad"})
        EXPECT_FALSE(wek::NativeClientStartup::isValidRenderMode(mode));
}

// The native client hands out the configuration root the start-up set up, and nothing before.
TEST(StartupPiecesTest, ConfigurationIsTheStartUpsRoot) {
    Poco::Util::LayeredConfiguration* const saved = wek::gConf;
    wek::gConf = nullptr;
    EXPECT_EQ(nullptr, wek::NativeClient::config());
    // The AutoPtr owns the root, while gConf is a plain pointer that keeps nothing alive.
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> root(new Poco::Util::LayeredConfiguration);
    Poco::AutoPtr<Poco::Util::MapConfiguration> layer(new Poco::Util::MapConfiguration);
    layer->setString("Client.Encoding", "6,6,8");
    root->add(layer);
    wek::gConf = root.get();
    // Stops the test on a mismatch, since the next line dereferences the result.
    ASSERT_EQ(root.get(), wek::NativeClient::config());
    EXPECT_EQ("6,6,8", wek::NativeClient::config()->getString("Client.Encoding"));
    wek::gConf = saved;
}

// The session reset reaches the installed shell once per call, and the stand-in without one.
TEST(StartupPiecesTest, SessionResetReachesTheShell) {
    struct RecordingShell : wek::ShellProbeInterface {
        int resets = 0;
        bool urlAccessible(const std::string&, std::string&) override { return false; }
        bool isServerURL(const std::string&, std::string&) override { return false; }
        bool isBrokerURL(const std::string&, std::string&) override { return false; }
        bool setConfiguredServerURL(const std::string&, std::string&) override { return false; }
        bool setBrokerURL(const std::string&) override { return false; }
        void setInitialErrorMessage(const std::string&) override {}
        // The only override with an effect, so resets counts exactly the calls that arrive here.
        void resetCurrentSession() override { ++resets; }
        std::string cleanedURLString(const std::string& url) override { return url; }
    } shell;
    wektest::ScopedCaptureLogger capture{"trace"};
    wek::setShellProbe(&shell);
    // Two calls must give a count of 2, which rules out a reset that works only the first time.
    wek::initializeCurrentSession();
    wek::initializeCurrentSession();
    wek::setShellProbe(nullptr);
    EXPECT_EQ(2, shell.resets);
    EXPECT_FALSE(capture.channel().contains("Resetting current session"));

    wek::initializeCurrentSession();
    // Compares the whole capture, so the order counts and an extra line from the earlier calls
    // would fail too.
    EXPECT_EQ((std::vector<std::string>{"Resetting current session server information",
                                        "Resetting current session broker information"}),
              capture.channel().texts());
}

}  // namespace
