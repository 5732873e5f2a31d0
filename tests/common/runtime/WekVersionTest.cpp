// Tests of the version text and the build-environment line.

#include <gtest/gtest.h>
#include <openssl/opensslv.h>

#include <fstream>
#include <regex>
#include <string>

#include "BuildPlatform.h"
#include "CapturingChannel.h"
#include "OsProductVersion.h"
#include "Poco/Environment.h"
#include "WekCompToken.h"
#include "WekProcessInfo.h"
#include "WekStringUtils.h"
#include "WekVersion.h"

namespace {

// Checks the texts that describe a build: version, tools, platform and the lines logged at
// start-up. Composing functions get fixed inputs and literal results, while texts that depend on
// the machine are compared with values read at run time from the libraries or the system. The
// start-up test then ties these together, expecting the short environment text as its first log
// line.
TEST(WekVersion, VersionTextWithLabelAndBuildId) {
    struct Case {
        std::string label;
        std::string buildId;
        std::string text;
    };
    const Case cases[] = {
        {"", "", "16.0.0"},
        {"", "B", "16.0.0 (B)"},
        {"L", "B", "16.0.0 (L, B)"},
        {"L", "", "16.0.0 (L)"},
    };
    for (const Case& c : cases) EXPECT_EQ(wek::composeVersionString("16.0.0", c.label, c.buildId), c.text);
    EXPECT_EQ(wek::versionString(), "16.0.0");
    EXPECT_EQ(wek::versionStringDisplay(), "16.0.0");
}

TEST(WekVersion, BuildEnvironmentText) {
    // Poco packs its version one byte per part from the top, so 0x010b0000 becomes "1.11.0"; the
    // lowest byte is left out of the text.
    const Poco::UInt32 poco = Poco::Environment::libraryVersion();
    const std::string pocoText = std::to_string(poco >> 24) + "." + std::to_string((poco >> 16) & 0xff) +
                                 "." + std::to_string((poco >> 8) & 0xff);
    const std::string text = wek::logDevEnvString(false);
    // The whole text must match. The day may start with a blank because the compiler's date pads
    // single digits that way.
    const std::regex form("(gcc|clang) [0-9]+\\.[0-9]+\\.[0-9]+, c\\+\\+ 201703, poco " + pocoText +
                          ", openssl " + wek::HEXTOSTD(OPENSSL_VERSION_NUMBER) +
                          ", build [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    EXPECT_EQ(pocoText.compare(0, 5, "1.11."), 0);

    // The full form: this build's tool texts (no assembler, no script compiler) after the short one.
    const std::string full = wek::logDevEnvString(true);
    EXPECT_EQ(full, text + wek::composeBuildToolsText(wek::buildCMakeVersionText(),
                                                      wek::buildGitVersionText(), "", "", ""));
    // Finding the CMake piece at text.size() proves that it starts right where the short form
    // ends.
    EXPECT_EQ(full.find("\nCMake: cmake version "), text.size()) << full;
}

// Every tool's piece is written, an empty text too; only YASM's depends on its text.
TEST(WekVersion, BuildToolPieces) {
    struct Case {
        const char *cmake, *git, *nasm, *yasm, *closure, *text;
    };
    const Case cases[] = {
        {"", "", "", "", "", "\nCMake: \nGit: \nNASM: \nClosure Compiler "},
        {"cmake version 3.31.4", "git version 2.37.1 (Apple Git-137.1)",
         "NASM version 2.16.01 compiled on Dec 23 2022", "", "Version: v20190819",
         "\nCMake: cmake version 3.31.4\nGit: git version 2.37.1 (Apple Git-137.1)\nNASM: NASM version 2.16.01 "
         "compiled on Dec 23 2022\nClosure Compiler Version: v20190819"},
        {"c", "g", "", "yasm 1.3.0", "", "\nCMake: c\nGit: g\nNASM: \nYASM: yasm 1.3.0\nClosure Compiler "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wek::composeBuildToolsText(c.cmake, c.git, c.nasm, c.yasm, c.closure), c.text);
}

TEST(WekVersion, BuildPlatformIsThisMachinesForm) {
    std::ifstream file("/etc/os-release");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string version = wek::versionIdOf(text);
    // An unreadable file gives an empty text. Without a version to compare, only the "Linux"
    // prefix below is checked.
    if (!version.empty()) {
        EXPECT_EQ(wek::getBuildPlatform(), "Linux " + version);
    }
    EXPECT_EQ(wek::getBuildPlatform().compare(0, 5, "Linux"), 0);
}

TEST(WekVersion, StartUpLinesUnderTheConfigurationComponent) {
    wek::resetOSInfo();
    // The level has to be trace, as the first of the two lines is logged at that priority and
    // would be dropped at debug.
    wektest::ScopedCaptureLogger log("trace");
    wek::logDevEnv();
    const auto lines = log.channel().lines();
    // Asserted rather than expected, because the lines are indexed next.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, wek::logDevEnvString(false));
    EXPECT_EQ(lines[0].priority, Poco::Message::PRIO_TRACE);
    EXPECT_EQ(lines[1].text, "Started on '" + wek::getOSPlatform() + "'");
    EXPECT_EQ(lines[1].priority, Poco::Message::PRIO_DEBUG);

    // Emptied so that the count of two below covers the second call alone.
    log.channel().clear();
    wek::WekLogger::m_featureDebug = wek::WEK_COMP_CONF;
    wek::logDevEnv();
    ASSERT_EQ(log.channel().lines().size(), 2u);
    // Switching the component on lifts the platform line from debug to information and puts the
    // component's name into it.
    EXPECT_EQ(log.channel().lines()[1].priority, Poco::Message::PRIO_INFORMATION);
    EXPECT_NE(log.channel().lines()[1].text.find("CONF"), std::string::npos);
}

}  // namespace
