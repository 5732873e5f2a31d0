// ClientGLWidgetPixelTest.cpp
//
// What the canvas draws, read back from its framebuffer: every colour format against a reference
// computed on the processor, at several sizes, in both rendering modes.

#include <gtest/gtest.h>

#include <map>

#include "CanvasPixelFixture.h"
#include "ClientConfigKeys.h"
#include "ClientGLWidget.h"
#include "WekStringUtils.h"

using wektest::CanvasPixelTest;
using wektest::CountingAllocator;
using wektest::FormatCase;
using wektest::Picture;
using wektest::TestFrame;
using wektest::drawAndCompare;
using wektest::kFormats;

namespace {

TEST_F(CanvasPixelTest, EveryFormatDrawsEveryPictureAsTheProcessorReference) {
    const int w = 96;
    const int h = 64;
    const std::vector<Picture> pictures = {wektest::colourBars(w, h), wektest::flatLuma(w, h, 16),
                                           wektest::flatLuma(w, h, 235), wektest::stripes(w, h)};
    ClientGLWidget& small = canvas(w, h);
    for (const FormatCase& f : kFormats) {
        ASSERT_TRUE(small.supports(f.format) || f.format == wek::RGBA) << f.name;
        int largest = 0;
        for (const Picture& picture : pictures) {
            const int difference = drawAndCompare(small, m_allocator, f.format, picture);
            EXPECT_LE(difference, f.tolerance) << f.name << " " << picture.name;
            largest = std::max(largest, difference);
        }
        RecordProperty(std::string("largest_difference_") + f.name, largest);
    }
}

TEST_F(CanvasPixelTest, BlackAndWhiteOfVideoRangeLumaAreWithinOneStep) {
    ClientGLWidget& small = canvas(32, 16);
    for (wek::WekColorFormat format : {wek::YUV420p, wek::YUV444p, wek::NV12}) {
        for (int luma : {16, 235}) {
            TestFrame* frame = m_allocator.make(format, 32, 16, 0);
            wektest::fill(*frame, wektest::flatLuma(32, 16, static_cast<std::uint8_t>(luma)));
            small.renderVideoFrame(frame);
            const QImage image = small.grabFramebuffer().convertToFormat(QImage::Format_RGB888);
            const std::uint8_t want = luma == 16 ? 0 : 255;
            for (int y = 0; y < 16; ++y)
                for (int i = 0; i < 3 * 32; ++i)
                    ASSERT_LE(std::abs(int(image.constScanLine(y)[i]) - want), 1) << format << " " << luma;
        }
    }
}

TEST_F(CanvasPixelTest, TwoFramesInARowShowTheSecond) {
    ClientGLWidget& small = canvas(40, 30);
    EXPECT_EQ(drawAndCompare(small, m_allocator, wek::RGB24, wektest::stripes(40, 30)), 0);
    EXPECT_EQ(drawAndCompare(small, m_allocator, wek::RGB24, wektest::colourBars(40, 30)), 0);
    EXPECT_LE(drawAndCompare(small, m_allocator, wek::YUV444p, wektest::stripes(40, 30)), 1);
}

// The plane textures are written in place while the pictures keep their size and format: a
// picture of half the size (drawn over the same rectangle, each pixel a 2 x 2 block), then one of
// the first size again, must show whole, in every format.
TEST_F(CanvasPixelTest, APictureOfAnotherSizeShowsWhole) {
    const int w = 64;
    const int h = 48;
    ClientGLWidget& window = canvas(w, h);
    const Picture large = wektest::colourBars(w, h);
    const Picture half = wektest::stripes(w / 2, h / 2);
    for (const FormatCase& f : kFormats) {
        EXPECT_LE(drawAndCompare(window, m_allocator, f.format, large), f.tolerance) << f.name;
        TestFrame* frame = m_allocator.make(f.format, half.width, half.height, 0);
        wektest::fill(*frame, half);
        window.renderVideoFrame(frame);
        const QImage shrunk = window.grabFramebuffer().scaled(half.width, half.height);
        EXPECT_LE(
            wektest::largestDifference(shrunk, wektest::expectedRgb(f.format, half), half.width, half.height),
            f.tolerance)
            << f.name << " half size";
        EXPECT_LE(drawAndCompare(window, m_allocator, f.format, wektest::stripes(w, h)), f.tolerance)
            << f.name << " first size again";
    }
}

TEST_F(CanvasPixelTest, QuadsModeDrawsTheSamePixelsWithoutVertexBuffer) {
    ASSERT_TRUE(wek::g_openGLRenderMode.setString("quads"));
    auto quads = wektest::shownCanvas(64, 48);
    wek::g_openGLRenderMode.setString("normal");
    EXPECT_TRUE(quads->rendersQuads());
    EXPECT_FALSE(quads->hasVertexBuffer());
    EXPECT_EQ(quads->shaderProgram(wek::RGB24), 0u);
    const Picture bars = wektest::colourBars(64, 48);
    for (const FormatCase& f : kFormats) {
        EXPECT_TRUE(quads->supports(f.format) || f.format == wek::RGBA) << f.name;
        EXPECT_LE(drawAndCompare(*quads, m_allocator, f.format, bars), f.tolerance) << f.name;
    }
    quads.reset();
    ClientGLWidget& normal = canvas(64, 48);
    EXPECT_FALSE(normal.rendersQuads());
    EXPECT_TRUE(normal.hasVertexBuffer());
}

TEST_F(CanvasPixelTest, TheVideoGoesIntoTheViewportRectangle) {
    ClientGLWidget& large = canvas(64, 64);
    large.setGlViewPort(16, 0, 32, 16);  // bottom middle
    Picture red = wektest::flatLuma(32, 16, 16);
    for (std::size_t i = 0; i < red.rgb.size(); i += 3) red.rgb[i] = 255;
    TestFrame* frame = m_allocator.make(wek::RGB24, 32, 16, 0);
    wektest::fill(*frame, red);
    large.renderVideoFrame(frame);
    const QImage image = large.grabFramebuffer().convertToFormat(QImage::Format_RGB888);
    EXPECT_EQ(image.pixelColor(20, 60), QColor(255, 0, 0));  // inside, image rows from the top
    EXPECT_NE(image.pixelColor(20, 10), QColor(255, 0, 0));  // above the rectangle
    EXPECT_NE(image.pixelColor(5, 60), QColor(255, 0, 0));   // left of it
}

// The framebuffer is kept from paint to paint (only the video's rectangle is drawn again): what an
// earlier picture left outside the rectangle must go when the rectangle moves or no picture is
// left to draw, and a picture in the same rectangle covers the one before.
TEST_F(CanvasPixelTest, NothingOfAnEarlierPictureShowsOutsideTheRectangle) {
    auto solid = [this](const QColor& colour) {
        Picture picture = wektest::flatLuma(16, 16, 16);
        for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
            picture.rgb[i] = static_cast<std::uint8_t>(colour.red());
            picture.rgb[i + 1] = static_cast<std::uint8_t>(colour.green());
            picture.rgb[i + 2] = static_cast<std::uint8_t>(colour.blue());
        }
        TestFrame* frame = m_allocator.make(wek::RGB24, 16, 16, 0);
        wektest::fill(*frame, picture);
        return frame;
    };
    const QColor red(255, 0, 0);
    const QColor green(0, 255, 0);
    const QColor blue(0, 0, 255);
    ClientGLWidget& window = canvas(64, 64);
    auto grab = [&window] { return window.grabFramebuffer().convertToFormat(QImage::Format_RGB888); };
    const QColor background = grab().pixelColor(32, 32);  // nothing drawn yet
    ASSERT_NE(background, red);

    // Red over the whole window, then the rectangle moves to the bottom right quarter (GL
    // coordinates, origin bottom left; image rows from the top).
    window.setGlViewPort(0, 0, 64, 64);
    window.renderVideoFrame(solid(red));
    ASSERT_EQ(grab().pixelColor(16, 16), red);
    window.setGlViewPort(32, 0, 32, 32);
    window.renderVideoFrame(solid(green));
    QImage image = grab();
    EXPECT_EQ(image.pixelColor(48, 48), green);
    for (const QPoint& outside : {QPoint(16, 16), QPoint(48, 16), QPoint(16, 48)})
        EXPECT_EQ(image.pixelColor(outside), background) << outside.x() << "," << outside.y();

    // The same rectangle again: the new picture covers it, the rest stays the background.
    window.renderVideoFrame(solid(blue));
    image = grab();
    EXPECT_EQ(image.pixelColor(48, 48), blue);
    EXPECT_EQ(image.pixelColor(16, 16), background);

    // No picture left: nothing of the last one shows.
    window.deleteFrameArray();
    window.update();
    EXPECT_EQ(grab().pixelColor(48, 48), background);
}

}  // namespace
