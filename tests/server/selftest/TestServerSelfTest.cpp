// The test server's own pieces: access-unit splitting of the clips and the command line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "H264AccessUnits.h"
#include "TestServerOptions.h"

namespace {

std::string nal(int type, const std::string& body, bool longStartCode = false) {
    return std::string(longStartCode ? "\0\0\0\1" : "\0\0\1", longStartCode ? 4 : 3) +
           static_cast<char>(0x60 | type) + body;
}

// A slice body whose first bit says first_mb_in_slice == 0 (0x80) or not (0x40: ue(v) 1).
const std::string kFirstSlice = "\x80\x11";
const std::string kLaterSlice = "\x40\x11";

TEST(TestServerClip, AccessUnitsBeginAtDelimitersParameterSetsAndFirstSlices) {
    const std::string unit1 = nal(9, "\xF0", true) + nal(7, "\x42\x00") + nal(8, "\xCE") +
                              nal(5, kFirstSlice) + nal(5, kLaterSlice);
    const std::string unit2 = nal(1, kFirstSlice);
    const std::string unit3 = nal(9, "\xF0") + nal(1, kFirstSlice);
    const std::vector<std::string> units = wektest::splitAccessUnits("junk" + unit1 + unit2 + unit3);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0], unit1);
    EXPECT_EQ(units[1], unit2);
    EXPECT_EQ(units[2], unit3);
    EXPECT_TRUE(wektest::splitAccessUnits("no start code").empty());
}

// Size, profile and colour format come from the clips' parameter sets (the cropped 1080 and 1366
// sizes among them), not from their names.
TEST(TestServerClip, CommittedClipsSplitIntoTheirPictures) {
    struct Case {
        const char* name;
        int width;
        int height;
        const char* vconf;
    };
    const Case cases[] = {
        {"baseline-1280x720", 1280, 720, "0,0,8"}, {"main-1920x1080", 1920, 1080, "2,0,8"},
        {"high-1366x768", 1366, 768, "3,0,8"},     {"bars-640x360", 640, 360, "3,0,8"},
        {"high444-640x360", 640, 360, "6,6,8"},    {"lossless-rgb-320x240", 320, 240, "9,125,8"},
        {"size-change", 320, 240, "3,0,8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wektest::H264Clip clip = wektest::loadClip(c.name, VELMORA_TEST_DATA_DIR "/video");
        // make-clips.sh encodes 36 pictures (the size-changing clip two parts of 20), each behind
        // an access-unit delimiter.
        const bool sizeChange = std::string(c.name) == "size-change";
        EXPECT_EQ(clip.accessUnits.size(), sizeChange ? 40u : 36u);
        for (const std::string& unit : clip.accessUnits)
            EXPECT_EQ(unit.substr(0, 5), std::string("\0\0\0\1\x09", 5));
        EXPECT_EQ(clip.width, c.width);
        EXPECT_EQ(clip.height, c.height);
        EXPECT_EQ(clip.vconf, c.vconf);
        if (!sizeChange) {
            EXPECT_TRUE(clip.sizeChanges.empty());
            continue;
        }
        ASSERT_EQ(clip.sizeChanges.size(), 1u);
        EXPECT_EQ(clip.sizeChanges[0].firstUnit, 20u);
        EXPECT_EQ(clip.sizeChanges[0].width, 640);
        EXPECT_EQ(clip.sizeChanges[0].height, 360);
    }
    EXPECT_THROW(wektest::loadClip("missing-1x1", VELMORA_TEST_DATA_DIR "/video"), std::runtime_error);
}

// A parameter set cut short, or another NAL unit, tells nothing.
TEST(TestServerClip, ShortOrForeignParameterSetsAreRefused) {
    const wektest::H264Clip clip = wektest::loadClip("high-1280x720", VELMORA_TEST_DATA_DIR "/video");
    // The SPS NAL unit of the first access unit, without its start code.
    const std::string& unit = clip.accessUnits[0];
    const std::string startCode("\0\0\1", 3);
    std::string sps;
    for (size_t at = unit.find(startCode); at != std::string::npos && sps.empty();
         at = unit.find(startCode, at + 3)) {
        if ((unit[at + 3] & 0x1F) != 7) continue;
        const size_t end = unit.find(startCode, at + 3);
        sps = unit.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
        while (!sps.empty() && sps.back() == '\0') sps.pop_back();
    }
    ASSERT_FALSE(sps.empty());
    wektest::H264SequenceInfo info;
    ASSERT_TRUE(wektest::parseSequenceParameterSet(sps, info));
    EXPECT_EQ(info.width, 1280);
    EXPECT_EQ(info.height, 720);
    EXPECT_FALSE(wektest::parseSequenceParameterSet(sps.substr(0, 6), info));
    EXPECT_FALSE(wektest::parseSequenceParameterSet(std::string("\x68\xCE", 2), info));
    EXPECT_FALSE(wektest::parseSequenceParameterSet(std::string(), info));
}

TEST(TestServerOptions, CommandLineAndSwitches) {
    const wektest::TestServerOptions options = wektest::TestServerOptions::parse(
        {"--bind", "::1", "--port", "8443", "--tls", "--cert", "c", "--key", "k", "--prefix", "/a/b",
         "--screens", "2", "--fps", "0", "--fail", "ticket-403:tunnel", "--fail", "upgrade-400"});
    EXPECT_EQ(options.bind, "::1");
    EXPECT_EQ(options.port, 8443);
    EXPECT_TRUE(options.tls);
    EXPECT_EQ(options.prefix, "/a/b");
    EXPECT_EQ(options.screens, 2);
    EXPECT_EQ(options.fps, 0);
    EXPECT_TRUE(options.failing("ticket-403", "tunnel"));
    EXPECT_FALSE(options.failing("ticket-403", "control"));
    EXPECT_TRUE(options.failing("upgrade-400", "video"));
    EXPECT_FALSE(options.failing("upgrade-close", "video"));

    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{{"--port"},
                                                                              {"--port", "x"},
                                                                              {"--port", "70000"},
                                                                              {"--tls"},
                                                                              {"--prefix", "a"},
                                                                              {"--prefix", "/a/"},
                                                                              {"--screens", "0"},
                                                                              {"--what"}}) {
        EXPECT_THROW(wektest::TestServerOptions::parse(bad), std::invalid_argument) << bad[0];
    }
}

}  // namespace
