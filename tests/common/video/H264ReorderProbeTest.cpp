// Tests of the reorder probe on real streams: low-delay clips never reorder; a clip with
// B-frames declares its reorder depth, and its B slices alone also mark it.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "H264ReorderProbe.h"
#include "H264TestClip.h"

using wektest::Bytes;
using wektest::H264TestClip;

namespace {

bool probeReorders(const H264TestClip& clip, bool withParameterSets) {
    wek::H264ReorderProbe probe;
    for (const Bytes& unit : clip.accessUnits) {
        for (const Bytes& nal : wektest::splitNalUnits(unit)) {
            const int type = wektest::nalType(nal);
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
        {"baseline-1280x720", true, false}, {"main-1920x1080", true, false}, {"high-1366x768", true, false},
        {"high-1920x1080", false, false},   {"bframes-320x240", true, true}, {"bframes-320x240", false, true},
    };
    for (const Case& c : cases) {
        const H264TestClip clip = H264TestClip::load(c.clip);
        ASSERT_FALSE(clip.accessUnits.empty()) << c.clip;
        EXPECT_EQ(c.reorders, probeReorders(clip, c.withParameterSets))
            << c.clip << " " << c.withParameterSets;
    }
}

TEST(H264ReorderProbeTest, DeclaredDepthAloneMarksTheStream) {
    const H264TestClip clip = H264TestClip::load("bframes-320x240");
    wek::H264ReorderProbe probe;
    for (const Bytes& nal : wektest::splitNalUnits(clip.accessUnits[0]))
        if (wektest::nalType(nal) == 7) probe.inspect(nal.data(), nal.size());
    EXPECT_TRUE(probe.reorders());
    // A truncated parameter set and empty input declare nothing.
    wek::H264ReorderProbe fresh;
    for (const Bytes& nal : wektest::splitNalUnits(clip.accessUnits[0]))
        if (wektest::nalType(nal) == 7) fresh.inspect(nal.data(), 12);
    fresh.inspect(clip.accessUnits[0].data(), 0);
    EXPECT_FALSE(fresh.reorders());
}

// Writes an H.264 bit string: bits, Exp-Golomb codes, and the NAL unit with its start code and
// emulation-prevention bytes.
class BitWriter {
public:
    void bits(std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) m_bits.push_back(((value >> i) & 1U) != 0);
    }
    void ue(std::uint64_t code) {
        const std::uint64_t plusOne = code + 1;
        int length = 0;
        while ((plusOne >> length) > 1) ++length;
        bits(0, length);
        bits(plusOne, length + 1);
    }
    void se(std::int64_t value) {
        ue(value > 0 ? 2 * static_cast<std::uint64_t>(value) - 1 : 2 * static_cast<std::uint64_t>(-value));
    }

    Bytes nal(std::uint8_t header) {
        bits(1, 1);  // rbsp_stop_one_bit
        while (m_bits.size() % 8 != 0) m_bits.push_back(false);
        Bytes out = {0, 0, 0, 1, header};
        int zeros = 0;
        for (std::size_t i = 0; i < m_bits.size(); i += 8) {
            std::uint8_t byte = 0;
            for (int b = 0; b < 8; ++b)
                byte = static_cast<std::uint8_t>((byte << 1) | (m_bits[i + b] ? 1 : 0));
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<bool> m_bits;
};

// A High-profile sequence parameter set with one scaling list whose first delta is given (-8
// ends the list at once), declaring a reorder depth of 2.
Bytes highProfileSps(std::int64_t scalingDelta) {
    BitWriter w;
    w.bits(100, 8);  // profile_idc
    w.bits(0, 8);    // constraint flags
    w.bits(31, 8);   // level_idc
    w.ue(0);         // seq_parameter_set_id
    w.ue(1);         // chroma_format_idc
    w.ue(0);         // bit_depth_luma_minus8
    w.ue(0);         // bit_depth_chroma_minus8
    w.bits(0, 1);    // qpprime_y_zero_transform_bypass_flag
    w.bits(1, 1);    // seq_scaling_matrix_present_flag
    w.bits(1, 1);    // first list present
    w.se(scalingDelta);
    w.bits(0, 7);  // the other seven lists absent
    w.ue(0);       // log2_max_frame_num_minus4
    w.ue(2);       // pic_order_cnt_type
    w.ue(1);       // max_num_ref_frames
    w.bits(0, 1);  // gaps_in_frame_num_value_allowed_flag
    w.ue(0);       // pic_width_in_mbs_minus1
    w.ue(0);       // pic_height_in_map_units_minus1
    w.bits(1, 1);  // frame_mbs_only_flag
    w.bits(1, 1);  // direct_8x8_inference_flag
    w.bits(0, 1);  // frame_cropping_flag
    w.bits(1, 1);  // vui_parameters_present_flag
    w.bits(0, 5);  // aspect ratio, overscan, video signal, chroma location, timing
    w.bits(0, 3);  // NAL HRD, VCL HRD, pic_struct_present_flag
    w.bits(1, 1);  // bitstream_restriction_flag
    w.bits(1, 1);  // motion_vectors_over_pic_boundaries_flag
    for (int i = 0; i < 4; ++i) w.ue(0);
    w.ue(2);  // max_num_reorder_frames
    w.ue(2);  // max_dec_frame_buffering
    return w.nal(0x67);
}

// A scaling-list delta far outside -128..127 makes the parameter set unreadable (it declares
// nothing) instead of overflowing the list arithmetic.
TEST(H264ReorderProbeTest, ScalingDeltaOutOfRangeMakesTheParameterSetUnreadable) {
    const struct {
        std::int64_t delta;
        bool reorders;
    } cases[] = {{-8, true}, {2147483647, false}, {-2147483647, false}, {128, false}, {-129, false}};
    for (const auto& c : cases) {
        const Bytes sps = highProfileSps(c.delta);
        wek::H264ReorderProbe probe;
        probe.inspect(sps.data(), sps.size());
        EXPECT_EQ(probe.reorders(), c.reorders) << c.delta;
    }
}

}  // namespace
