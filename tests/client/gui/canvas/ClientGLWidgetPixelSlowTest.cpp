// ClientGLWidgetPixelSlowTest.cpp
//
// What the canvas draws at full picture sizes: the first picture of the committed clip in every
// format, and sizes with odd chroma and padded frames (many 1920x1080 read-backs, hence slow).

#include <gtest/gtest.h>

#include "CanvasPixelFixture.h"

using wektest::CanvasPixelTest;
using wektest::FormatCase;
using wektest::Picture;
using wektest::drawAndCompare;
using wektest::kFormats;

namespace {

TEST_F(CanvasPixelTest, FirstPictureOfTheClipInEveryFormat) {
    const Picture clip = wektest::firstClipPicture();
    ClientGLWidget& full = canvas(clip.width, clip.height);
    for (const FormatCase& f : kFormats) {
        const int difference = drawAndCompare(full, m_allocator, f.format, clip);
        EXPECT_LE(difference, f.tolerance) << f.name;
        RecordProperty(std::string("clip_largest_difference_") + f.name, difference);
    }
}

// Sizes whose rows are not multiples of 4 bytes, whose chroma is odd, and a padded frame drawn
// from its compact copy: a skewed row or a read beyond a plane shows as a difference (or stops the
// test at the unreadable page after every plane).
TEST_F(CanvasPixelTest, SizesWithOddChromaAndPaddedFramesDrawWithoutSkew) {
    struct SizeCase {
        int width, height, padding;
    };
    const SizeCase sizes[] = {
        {1920, 1080, 0}, {1366, 768, 0}, {1365, 767, 0}, {1366, 768, 40}, {1365, 767, 7}};
    for (const SizeCase& s : sizes) {
        ClientGLWidget& sized = canvas(s.width, s.height);
        const Picture bars = wektest::colourBars(s.width, s.height);
        const Picture lines = wektest::stripes(s.width, s.height);
        for (const FormatCase& f : kFormats) {
            for (const Picture* picture : {&bars, &lines}) {
                const int difference = drawAndCompare(sized, m_allocator, f.format, *picture, s.padding);
                EXPECT_LE(difference, f.tolerance) << f.name << " " << picture->name << " " << s.width << "x"
                                                   << s.height << " pad " << s.padding;
            }
        }
    }
    EXPECT_EQ(m_allocator.badReturns(), 0);
}

}  // namespace
