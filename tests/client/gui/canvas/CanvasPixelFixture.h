// CanvasPixelFixture.h
//
// Shared by the pixel tests: the colour formats with the largest difference each may show against
// its processor reference, drawing a picture and comparing, and a fixture with one shown canvas
// per size.

#ifndef VELMORA_TEST_CANVASPIXELFIXTURE_H
#define VELMORA_TEST_CANVASPIXELFIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "CanvasTestSupport.h"
#include "ClientGLWidget.h"

namespace wektest {

struct FormatCase {
    wek::WekColorFormat format;
    const char* name;
    // Largest difference of any channel allowed against the reference. The 4:2:0 references are
    // the processor's conversions (YUV420ToRGB24intr: luma factor 74/64 against the shaders'
    // 1.1643, each result floored; recodeNV12ToRGB24: factors rounded to three places, results
    // truncated). Measured with llvmpipe: YUV420p 3 on the test pictures and 4 on the clip, NV12 2
    // (4 at odd sizes, where its reference is YUV420ToRGB24intr); YUV444p, against the shaders'
    // own formula in double precision, 0; RGB24, RGBA and GBRP exact.
    int tolerance;
};

inline const FormatCase kFormats[] = {
    {wek::YUV420p, "YUV420p", 5}, {wek::YUV444p, "YUV444p", 1}, {wek::NV12, "NV12", 4},
    {wek::GBRP, "GBRP", 0},       {wek::RGB24, "RGB24", 0},     {wek::RGBA, "RGBA", 0},
};

// Draws the picture in the format on the canvas and returns the largest difference.
inline int drawAndCompare(ClientGLWidget& canvas, CountingAllocator& allocator, wek::WekColorFormat format,
                          const Picture& picture, int padding = 0) {
    TestFrame* frame = allocator.make(format, picture.width, picture.height, padding);
    wektest::fill(*frame, picture);
    canvas.renderVideoFrame(frame);
    const QImage image = canvas.grabFramebuffer();
    return wektest::largestDifference(image, wektest::expectedRgb(format, picture), picture.width,
                                      picture.height);
}

class CanvasPixelTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The canvases give their frames back before the allocator goes.
        m_canvases.clear();
    }
    ClientGLWidget& canvas(int width, int height) {
        auto& slot = m_canvases[{width, height}];
        if (!slot) slot = wektest::shownCanvas(width, height);
        return *slot;
    }
    CountingAllocator m_allocator;
    std::map<std::pair<int, int>, std::unique_ptr<ClientGLWidget>> m_canvases;
};

}  // namespace wektest

#endif  // VELMORA_TEST_CANVASPIXELFIXTURE_H
