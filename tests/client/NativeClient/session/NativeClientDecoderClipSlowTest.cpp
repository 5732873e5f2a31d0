// End-to-end pictures through the decoder thread: every committed clip goes in access unit by
// access unit, and every picture reaches the canvas in order and byte-exact (its MD5 equals the
// clip's reference). A canvas that draws only RGB24 gets the CPU converter's output, converted on
// "RecodeThread" with parallel decoding on and on the decoder thread with it off.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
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
#include "StreamDecoderLibAVH264.h"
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

// The rows of a picture's plane without their padding.
std::vector<std::uint8_t> planeRows(const wek::VideoFrame& frame, int plane, int rowBytes, int rows) {
    std::vector<std::uint8_t> out;
    const int distance = frame.planesCompact() ? rowBytes : frame.lineSize(plane);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* row = frame.plane(plane) + static_cast<std::ptrdiff_t>(r) * distance;
        out.insert(out.end(), row, row + rowBytes);
    }
    return out;
}

// An RGB24 picture's bytes, R, G, B per pixel, row after row.
std::vector<std::uint8_t> packedRgb24(const wek::VideoFrame& frame) {
    return planeRows(frame, 0, 3 * frame.width(), frame.height());
}

// The exact RGB24 form of a planar GBR picture (repacked) or of a YUV444p one (BT.601, limited
// range, rounded to the nearest value).
std::vector<std::uint8_t> exactRgb24(const wek::VideoFrame& frame) {
    const int w = frame.width();
    const int h = frame.height();
    const std::vector<std::uint8_t> p0 = planeRows(frame, 0, w, h);
    const std::vector<std::uint8_t> p1 = planeRows(frame, 1, w, h);
    const std::vector<std::uint8_t> p2 = planeRows(frame, 2, w, h);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(3 * w * h));
    auto clamp = [](double v) {
        return static_cast<std::uint8_t>(std::lround(std::min(255.0, std::max(0.0, v))));
    };
    for (std::size_t i = 0; i < p0.size(); ++i) {
        if (frame.colorScheme() == wek::GBRP) {
            rgb[3 * i] = p2[i];
            rgb[3 * i + 1] = p0[i];
            rgb[3 * i + 2] = p1[i];
            continue;
        }
        const double y = 1.164383 * (p0[i] - 16);
        const double u = p1[i] - 128.0;
        const double v = p2[i] - 128.0;
        rgb[3 * i] = clamp(y + 1.596027 * v);
        rgb[3 * i + 1] = clamp(y - 0.391762 * u - 0.812968 * v);
        rgb[3 * i + 2] = clamp(y + 2.017232 * u);
    }
    return rgb;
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
        if (refreshes >= 0) {
            EXPECT_EQ(refreshes, canvas->m_refreshes.load());
        }
        return canvas->pictures();
    }

    bool m_savedParallel = true;
};

TEST_F(NativeClientDecoderClipTest, EveryPictureArrivesInOrderAndByteExact) {
    for (const char* name : {"baseline-1280x720", "main-1280x720", "high-1280x720", "baseline-1920x1080",
                             "main-1920x1080", "high-1920x1080", "high-1366x768", "size-change"}) {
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

// The converter's pictures, on either thread, also across a picture-size change in the stream.
TEST_F(NativeClientDecoderClipTest, RgbCanvasGetsTheConvertersPictures) {
    // The OpenH264 adapter with YUV420p output, so that the decoder thread converts.
    wek::NativeDecoder::setDecoderFactory(
        [](wek::WekCanvas*, wek::WekVideoStreamSpec spec, unsigned w, unsigned h) {
            return wek::StreamDecoder::selectDecoder("OpenH264", w, h, wek::YUV420p, spec);
        });
    for (const char* name : {"high-1280x720", "size-change"}) {
        SCOPED_TRACE(name);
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
}

// Streams only FFmpeg reads, on a canvas that draws RGB24 only: the lossless RGB clip's pictures
// are its planar pictures repacked, exactly; the 4:4:4 clip's are within rounding of the BT.601
// conversion of its YUV444p pictures; with parallel decoding on and off.
TEST_F(NativeClientDecoderClipTest, RgbCanvasGetsFullChromaPicturesConverted) {
    if (!wek::StreamDecoderLibAVH264::testAvailability())
        GTEST_SKIP() << "FFmpeg's H.264 decoder cannot be loaded; no other decoder reads High 4:4:4";
    // The most any sample may differ from the exact conversion (the library rounds in fixed point).
    constexpr int kTolerance = 2;
    struct Case {
        const char* name;
        wek::WekColorFormat native;
        int tolerance;
    } cases[] = {{"lossless-rgb-320x240", wek::GBRP, 0}, {"high444-640x360", wek::YUV444p, kTolerance}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> reference = referenceMd5(c.name);
        // The native pictures: byte-exact against the reference, and their exact RGB24 form.
        std::vector<std::vector<std::uint8_t>> expected;
        std::mutex mutex;
        RecordingCanvas nativeCanvas(0, {c.native}, [&](const wek::VideoFrame& frame) {
            std::lock_guard<std::mutex> lock(mutex);
            expected.push_back(exactRgb24(frame));
            return wektest::framePlanesMd5(frame);
        });
        ASSERT_EQ(reference, run(c.name, &nativeCanvas, reference.size()));
        for (bool parallel : {true, false}) {
            SCOPED_TRACE(parallel ? "parallel decoding on" : "parallel decoding off");
            wek::s_parallelDecoding.set(parallel);
            std::vector<std::vector<std::uint8_t>> got;
            RecordingCanvas rgbCanvas(0, {wek::RGB24}, [&](const wek::VideoFrame& frame) {
                std::lock_guard<std::mutex> lock(mutex);
                got.push_back(packedRgb24(frame));
                return std::string();
            });
            run(c.name, &rgbCanvas, reference.size());
            std::lock_guard<std::mutex> lock(mutex);
            ASSERT_EQ(expected.size(), got.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                SCOPED_TRACE(i);
                ASSERT_EQ(expected[i].size(), got[i].size());
                int worst = 0;
                for (std::size_t j = 0; j < got[i].size(); ++j)
                    worst = std::max(worst, std::abs(int(expected[i][j]) - int(got[i][j])));
                EXPECT_LE(worst, c.tolerance);
            }
        }
    }
}

}  // namespace
