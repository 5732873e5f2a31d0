// End-to-end pictures through the decoder thread: every committed clip goes in access unit by
// access unit, and every picture reaches the canvas in order and byte-exact (its MD5 equals the
// clip's reference). A canvas that draws only RGB24 gets the CPU converter's output, converted on
// "RecodeThread" with parallel decoding on and on the decoder thread with it off.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CanvasRegistryFixture.h"
#include "ClientConfigKeys.h"
#include "ColorConversion.h"
#include "DecoderTestSupport.h"
#include "H264AccessUnits.h"
#include "NativeClient.h"
#include "NativeClientDecoder.h"
#include "NativeClientVideoFrameEvent.h"
#include "StreamDecoder.h"
#include "ThreadTestSupport.h"

using wek::NativeDecoder;
using wektest::eventually;
using wektest::FakeDecoderOwner;
using wektest::RecordingCanvas;

namespace {

constexpr int kWaitMs = 120000;
// Pictures of the B-frame clip a decoder holds back at most before the stream ends.
constexpr std::size_t kHeldBack = 2;
const std::string kDataDir = VELMORA_TEST_DATA_DIR "/video";

std::vector<std::string> referenceMd5(const std::string& name) {
    std::ifstream in(kDataDir + "/" + name + ".md5");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line.substr(0, 32));
    return lines;
}

// The CPU converter's RGB24 picture of a YUV420p frame (compact, or with the library's row
// distances), as an MD5.
std::string convertedMd5(const wek::VideoFrame& yuv) {
    wek::FrameLayout::Plane planes[3];
    wek::FrameLayout::compact(wek::YUV420p, yuv.width(), yuv.height(), planes);
    const bool compact = yuv.planesCompact();
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(3 * yuv.width() * yuv.height()));
    wek::YUV420ToRGB24intr(yuv.plane0(), yuv.plane1(), yuv.plane2(),
                           static_cast<unsigned>(compact ? planes[0].rowBytes : yuv.lineSize(0)),
                           static_cast<unsigned>(compact ? planes[1].rowBytes : yuv.lineSize(1)), yuv.width(),
                           yuv.height(), rgb.data());
    Poco::MD5Engine md5;
    md5.update(rgb.data(), rgb.size());
    return Poco::DigestEngine::digestToHex(md5.digest());
}

class NativeClientDecoderClipTest : public wektest::CanvasRegistryFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(wek::StreamDecoder::registerAllDecoders()); }

    void SetUp() override {
        CanvasRegistryFixture::SetUp();
        m_savedParallel = wek::s_parallelDecoding.get();
    }
    void TearDown() override {
        NativeDecoder::setDecoderFactory(nullptr);
        wek::s_parallelDecoding.set(m_savedParallel);
        CanvasRegistryFixture::TearDown();
    }

    // Streams the clip through a decoder thread into the canvas; the pictures the canvas got.
    // `refreshes`: 1 when the first unit decodes to a picture; a reordering stream's first unit may not.
    std::vector<std::string> run(const std::string& name, RecordingCanvas* canvas, std::size_t expected,
                                 int refreshes = 1) {
        const wektest::H264Clip clip = wektest::loadClip(name, kDataDir);
        wek::WekVideoStreamSpec spec;
        EXPECT_TRUE(spec.fromString(clip.vconf));
        EXPECT_TRUE(wek::NativeClient::addCanvas(canvas));
        FakeDecoderOwner owner;
        {
            NativeDecoder decoder(&owner, spec, clip.width, clip.height);
            EXPECT_TRUE(decoder.startThread(-1));
            for (const std::string& unit : clip.accessUnits) {
                // Exactly the unit's bytes, nothing behind them.
                char* data = new char[unit.size()];
                std::copy(unit.begin(), unit.end(), data);
                EXPECT_TRUE(decoder.addEvent(
                    new wek::NativeClientVideoFrameEvent(data, static_cast<int>(unit.size()))));
            }
            EXPECT_TRUE(
                eventually(kWaitMs, [&] { return canvas->m_rendered.load() >= static_cast<int>(expected); }));
            EXPECT_TRUE(eventually(kWaitMs, [&] { return decoder.queueLength() == 0; }));
        }
        EXPECT_TRUE(owner.eventTypes().empty());
        if (refreshes >= 0) EXPECT_EQ(refreshes, canvas->m_refreshes.load());
        return canvas->pictures();
    }

    bool m_savedParallel = true;
};

TEST_F(NativeClientDecoderClipTest, EveryPictureArrivesInOrderAndByteExact) {
    for (const char* name : {"baseline-1280x720", "main-1280x720", "high-1280x720", "baseline-1920x1080",
                             "main-1920x1080", "high-1920x1080", "high-1366x768"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> reference = referenceMd5(name);
        ASSERT_FALSE(reference.empty());
        RecordingCanvas canvas(0, {wek::YUV420p});
        EXPECT_EQ(reference, run(name, &canvas, reference.size()));
    }
}

// A reordering stream: pictures come out in display order; the last ones wait in the stream
// decoder's reorder delay until the stream ends, when the stopping decoder thread flushes them to
// the canvas: none is lost, with either back end and with the pictures converted on either thread.
TEST_F(NativeClientDecoderClipTest, ReorderedStreamArrivesWholeInDisplayOrder) {
    const std::string name = "bframes-320x240";
    const std::vector<std::string> reference = referenceMd5(name);
    ASSERT_FALSE(reference.empty());
    struct Case {
        const char* backend;  // "" for the registry's choice
        wek::WekColorFormat canvasFormat;
        bool parallel;
    } cases[] = {
        {"", wek::YUV420p, true},
        {"OpenH264", wek::YUV420p, true},
        {"OpenH264", wek::RGB24, true},
        {"OpenH264", wek::RGB24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.backend) + (c.canvasFormat == wek::RGB24 ? " to RGB24" : "") +
                     (c.parallel ? "" : " on the decoder thread"));
        const std::string backend = c.backend;
        NativeDecoder::setDecoderFactory(
            backend.empty()
                ? wek::NativeDecoderFactory()
                : [backend](wek::WekCanvas*, wek::WekVideoStreamSpec spec, unsigned w, unsigned h) {
                      return wek::StreamDecoder::selectDecoder(backend, w, h, wek::YUV420p, spec);
                  });
        wek::s_parallelDecoding.set(c.parallel);
        std::vector<std::string> expected = reference;
        if (c.canvasFormat == wek::RGB24) {
            // The converter's pictures of the YUV420p ones, as a YUV420p canvas sees them.
            RecordingCanvas yuvCanvas(0, {wek::YUV420p},
                                      [](const wek::VideoFrame& frame) { return convertedMd5(frame); });
            expected = run(name, &yuvCanvas, reference.size() - kHeldBack, -1);
            ASSERT_EQ(reference.size(), expected.size());
        }
        RecordingCanvas canvas(0, {c.canvasFormat});
        const std::vector<std::string> got = run(name, &canvas, reference.size() - kHeldBack, -1);
        if (backend != "OpenH264" || c.canvasFormat == wek::RGB24) {
            // The converted pictures against the same back end's YUV420p pictures.
            EXPECT_EQ(expected, got);
            continue;
        }
        // OpenH264 decodes two of the clip's B-pictures slightly differently from FFmpeg's
        // reference; the pictures it held back still all arrive, the last ones exact.
        ASSERT_EQ(reference.size(), got.size());
        EXPECT_EQ(std::vector<std::string>(reference.end() - kHeldBack, reference.end()),
                  std::vector<std::string>(got.end() - kHeldBack, got.end()));
    }
}

TEST_F(NativeClientDecoderClipTest, RgbCanvasGetsTheConvertersPictures) {
    // The OpenH264 adapter with YUV420p output, so that the decoder thread converts.
    wek::NativeDecoder::setDecoderFactory(
        [](wek::WekCanvas*, wek::WekVideoStreamSpec spec, unsigned w, unsigned h) {
            return wek::StreamDecoder::selectDecoder("OpenH264", w, h, wek::YUV420p, spec);
        });
    const std::string name = "high-1280x720";
    const std::vector<std::string> reference = referenceMd5(name);
    // The YUV420p pictures, each with the converter's RGB24 form.
    RecordingCanvas yuvCanvas(0, {wek::YUV420p},
                              [](const wek::VideoFrame& frame) { return convertedMd5(frame); });
    const std::vector<std::string> expected = run(name, &yuvCanvas, reference.size());
    ASSERT_EQ(reference.size(), expected.size());
    for (bool parallel : {true, false}) {
        SCOPED_TRACE(parallel ? "on RecodeThread" : "on the decoder thread");
        wek::s_parallelDecoding.set(parallel);
        m_capture.channel().clear();
        RecordingCanvas rgbCanvas(0, {wek::RGB24});
        EXPECT_EQ(expected, run(name, &rgbCanvas, expected.size()));
        EXPECT_EQ(parallel, m_capture.channel().contains(": Started recode thread RecodeThread"));
    }
}

}  // namespace
