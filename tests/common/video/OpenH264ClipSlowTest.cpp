// Tests of the OpenH264 decoder on every committed clip: access unit n yields picture n, equal
// to the reference decode (luma and chroma), and the RGB24 output equals the CPU converter applied
// to that picture, as does the conversion the decoder offers the decoder thread.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>

#include "ColorConversion.h"
#include "FrameLayout.h"
#include "H264TestClip.h"
#include "StreamDecoderOpenH264.h"

using wektest::Bytes;
using wektest::decodeInto;
using wektest::H264TestClip;
using wektest::makeOpenH264;
using wektest::pictureMd5;
using wek::StreamDecoder;
using wek::VideoFrame;

namespace {

struct ClipCase {
    const char* name;
    wek::WekVideoEncoding encoding;
    int width;
    int height;
};

// Names the case in test listings.
void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.name;
}

const ClipCase kClips[] = {
    {"baseline-1280x720", wek::H264_BASELINE, 1280, 720},
    {"main-1280x720", wek::H264_MAIN, 1280, 720},
    {"high-1280x720", wek::H264_HIGH, 1280, 720},
    {"baseline-1920x1080", wek::H264_BASELINE, 1920, 1080},
    {"main-1920x1080", wek::H264_MAIN, 1920, 1080},
    {"high-1920x1080", wek::H264_HIGH, 1920, 1080},
    {"high-1366x768", wek::H264_HIGH, 1366, 768},
};

// The CPU converter applied to a compact YUV420p frame.
Bytes convertToRgb24(const VideoFrame& yuv) {
    wek::FrameLayout::Plane planes[3];
    wek::FrameLayout::compact(wek::YUV420p, yuv.width(), yuv.height(), planes);
    Bytes rgb(static_cast<size_t>(3 * yuv.width() * yuv.height()));
    wek::YUV420ToRGB24intr(yuv.plane0(), yuv.plane1(), yuv.plane2(),
                           static_cast<unsigned>(planes[0].rowBytes),
                           static_cast<unsigned>(planes[1].rowBytes), yuv.width(), yuv.height(), rgb.data());
    return rgb;
}

class OpenH264ClipTest : public testing::TestWithParam<ClipCase> {};

// Two decoders (YUV420p and RGB24 output) run in step over the clip: access unit n yields
// picture n, equal to the reference decode, and its RGB24 form equals the converter's.
TEST_P(OpenH264ClipTest, EveryAccessUnitYieldsItsOwnReferencePicture) {
    const ClipCase& c = GetParam();
    const H264TestClip clip = H264TestClip::load(c.name);
    ASSERT_FALSE(clip.accessUnits.empty());
    ASSERT_EQ(clip.accessUnits.size(), clip.pictureMd5.size());

    auto yuvDecoder = makeOpenH264(wek::YUV420p, c.encoding, c.width, c.height);
    auto rgbDecoder = makeOpenH264(wek::RGB24, c.encoding, c.width, c.height);
    for (size_t n = 0; n < clip.accessUnits.size(); ++n) {
        SCOPED_TRACE("access unit " + std::to_string(n));
        VideoFrame* yuv = nullptr;
        VideoFrame* rgb = nullptr;
        ASSERT_EQ(StreamDecoder::DECODE_PICTURE, decodeInto(*yuvDecoder, clip.accessUnits[n], yuv));
        ASSERT_EQ(StreamDecoder::DECODE_PICTURE, decodeInto(*rgbDecoder, clip.accessUnits[n], rgb));
        EXPECT_EQ(c.width, yuv->width());
        EXPECT_EQ(c.height, yuv->height());
        EXPECT_EQ(wek::YUV420p, yuv->colorScheme());
        EXPECT_TRUE(yuv->planesCompact());
        EXPECT_EQ(clip.pictureMd5[n], pictureMd5(*yuv));

        EXPECT_EQ(wek::RGB24, rgb->colorScheme());
        EXPECT_EQ(3 * c.width, rgb->lineSize0());
        const Bytes expected = convertToRgb24(*yuv);
        EXPECT_EQ(0, std::memcmp(expected.data(), rgb->plane0(), expected.size()));
        // The decoder thread's conversion of the YUV420p picture gives the same pixels.
        VideoFrame* converted = yuvDecoder->colorConvToRGB24(yuv);
        EXPECT_EQ(0, std::memcmp(expected.data(), converted->plane0(), expected.size()));
        yuvDecoder->deleteVF(converted);
        yuvDecoder->deleteVF(yuv);
        rgbDecoder->deleteVF(rgb);
    }
    EXPECT_EQ(static_cast<int>(clip.accessUnits.size()), yuvDecoder->decodedPictures());
}

INSTANTIATE_TEST_SUITE_P(Clips, OpenH264ClipTest, testing::ValuesIn(kClips),
                         [](const testing::TestParamInfo<ClipCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
