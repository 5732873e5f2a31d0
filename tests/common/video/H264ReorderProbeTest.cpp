// Tests of the reorder probe on real streams: low-delay clips never reorder; a clip with
// B-frames declares its reorder depth, and its B slices alone also mark it.

#include <gtest/gtest.h>

#include "H264ReorderProbe.h"
#include "H264TestClip.h"

using decodertest::Bytes;
using decodertest::H264TestClip;

namespace {

bool probeReorders(const H264TestClip& clip, bool withParameterSets) {
    wek::H264ReorderProbe probe;
    for (const Bytes& unit : clip.accessUnits) {
        for (const Bytes& nal : decodertest::splitNalUnits(unit)) {
            const int type = decodertest::nalType(nal);
            if (!withParameterSets && (type == 7 || type == 8)) continue;
            probe.inspect(nal.data(), nal.size());
        }
    }
    return probe.reorders();
}

TEST(H264ReorderProbeTest, TellsReorderingStreamsFromLowDelayOnes) {
    struct Case {
        const char* clip;
        bool withParameterSets;
        bool reorders;
    };
    const Case cases[] = {
        {"baseline-1280x720", true, false}, {"main-1920x1080", true, false},  {"high-1366x768", true, false},
        {"high-1920x1080", false, false},   {"bframes-320x240", true, true}, {"bframes-320x240", false, true},
    };
    for (const Case& c : cases) {
        const H264TestClip clip = H264TestClip::load(c.clip);
        ASSERT_FALSE(clip.accessUnits.empty()) << c.clip;
        EXPECT_EQ(c.reorders, probeReorders(clip, c.withParameterSets)) << c.clip << " " << c.withParameterSets;
    }
}

TEST(H264ReorderProbeTest, DeclaredDepthAloneMarksTheStream) {
    const H264TestClip clip = H264TestClip::load("bframes-320x240");
    wek::H264ReorderProbe probe;
    for (const Bytes& nal : decodertest::splitNalUnits(clip.accessUnits[0]))
        if (decodertest::nalType(nal) == 7) probe.inspect(nal.data(), nal.size());
    EXPECT_TRUE(probe.reorders());
    // A truncated parameter set and empty input declare nothing.
    wek::H264ReorderProbe fresh;
    for (const Bytes& nal : decodertest::splitNalUnits(clip.accessUnits[0]))
        if (decodertest::nalType(nal) == 7) fresh.inspect(nal.data(), 12);
    fresh.inspect(clip.accessUnits[0].data(), 0);
    EXPECT_FALSE(fresh.reorders());
}

}  // namespace
