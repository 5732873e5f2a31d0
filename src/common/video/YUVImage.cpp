// YUVImage.cpp

#include "YUVImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ValueContainer.h"
#include "WekStringUtils.h"

namespace wek {

// compare() refills these three on each call and reads them back for its printout, so they hold
// the last comparison and calls to it must not overlap.
YUVCompare s_yuvCompareY;
YUVCompare s_yuvCompareU;
YUVCompare s_yuvCompareV;

namespace {

// Sample of plane 0, 1 or 2 at the full-resolution position (x, y).
int sampleAt(const YUVImage* image, int plane, std::uint64_t x, std::uint64_t y) {
    const std::uint64_t w = image->width, h = image->height;
    if (plane == 0) return image->data[y * w + x];
    // U follows the luma plane and V starts a quarter of the luma size later, the layout
    // createYUVImage sets up. In a 4 x 4 picture V starts at 20, and position (3, 2) reads 20 + 1
    // * 2 + 1 = 23, the last of 24 bytes.
    const std::uint64_t offset = plane == 1 ? w * h : w * h + w * h / 4;
    return image->data[offset + (y / 2) * (w / 2) + x / 2];
}

// "<" and the first three bytes of a reference pixel, each three characters wide, and ">".
std::string pixelText(const RGBImage* reference, int x, int y) {
    // Positions past the right or bottom edge use the nearest edge pixel, so callers may ask for a
    // neighbour without checking. The reference must not be empty, and its rows are read as 4
    // bytes per pixel without padding.
    if (x >= reference->width) x = reference->width - 1;
    if (y >= reference->height) y = reference->height - 1;
    const std::uint8_t* p = reference->data + 4 * (static_cast<std::size_t>(y) * reference->width + x);
    char text[32];
    std::snprintf(text, sizeof text, "<%3d,%3d,%3d>", p[0], p[1], p[2]);
    return text;
}

// In the printed line, plane 0 and plane 1 label the samples of the first and second picture, not
// the Y, U or V plane.
void printPlaneLine(const char* label, const YUVCompare& c) {
    std::printf("  Got %s: %s, max = %d @ [%d,%d]; plane 0: %d, plane 1: %d\n", label,
                DBLTOSTDPrec(c.average, 3).c_str(), c.maxDiff, c.column, c.row, c.value1, c.value2);
}

// Shows four pixels because one chroma sample covers a 2 x 2 block, whose top left corner is the
// recorded position.
void printBlock(const char* label, const YUVCompare& c, const RGBImage* reference) {
    std::printf("Context %s:\n", label);
    for (int dy = 0; dy < 2; ++dy) {
        std::printf("  Pixels [%d,%d] = %s ", c.column, c.row + dy,
                    pixelText(reference, c.column, c.row + dy).c_str());
        std::printf(" [%d,%d] = %s\n", c.column + 1, c.row + dy,
                    pixelText(reference, c.column + 1, c.row + dy).c_str());
    }
}

// Pads values from 0 to 255 to four characters, so the columns of a dump line up.
void printSample(int value) {
    if (value < 10)
        std::printf("   %d", value);
    else if (value < 100)
        std::printf("  %d", value);
    else
        std::printf(" %d", value);
}

template <class SampleFn>
void dumpRow(int plane, int row, int first, int last, SampleFn sample) {
    // A last below first is taken as a distance from first: 100 and 8 print positions 100 to 108,
    // both ends included.
    if (last < first) last = first + last;
    std::printf("[%d:%d] - [%d:%d]: ", first, row, last, row);
    // Chroma moves two columns at a time, since neighbouring positions share a sample; 0 to 8
    // prints five values.
    const int step = plane == 0 ? 1 : 2;
    for (int x = first; x <= last; x += step) printSample(sample(x));
    std::printf("\n");
}

}  // namespace

// Allocates one block for all three planes and fills each with a constant. The returned plane
// pointers point into that block, so they end with freeYUVImage; on failure they are null, like
// the result.
YUVImage* createYUVImage(int width, int height, int y, int u, int v, std::uint8_t*& yPlane,
                         std::uint8_t*& uPlane, std::uint8_t*& vPlane) {
    yPlane = uPlane = vPlane = nullptr;
    if (width <= 0 || height <= 0) return nullptr;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    auto* data = static_cast<std::uint8_t*>(std::malloc(w * h * 3 / 2 > 0 ? w * h * 3 / 2 : 1));
    if (!data) return nullptr;
    YUVImage* image = new YUVImage;
    image->data = data;
    image->width = w;
    image->height = h;
    yPlane = data;
    uPlane = data + w * h;
    vPlane = data + w * h + w * h / 4;
    std::memset(yPlane, y, w * h);
    std::memset(uPlane, u, (w / 2) * (h / 2));
    std::memset(vPlane, v, (w / 2) * (h / 2));
    return image;
}

// Takes images whose data came from malloc, as createYUVImage makes them; null is accepted.
void freeYUVImage(YUVImage* image) {
    if (!image) return;
    std::free(image->data);
    delete image;
}

// The walk takes its size from the first picture, so the second must be at least as large. Chroma
// positions advance by 2 in both directions, reading each sample once.
double YUVComparePlane(YUVImage* first, YUVImage* second, int plane, YUVCompare& result,
                       const char* /*name*/) {
    result = YUVCompare();  // values too: a plane without difference must not show stale ones
    const std::uint64_t step = plane == 0 ? 1 : 2;
    // The chroma walk stays on whole 2 x 2 blocks: the planes hold width / 2 x height / 2 samples.
    const std::uint64_t w = plane == 0 ? first->width : first->width / 2 * 2;
    const std::uint64_t h = plane == 0 ? first->height : first->height / 2 * 2;
    ValueContainer<int> rowDiffs(static_cast<std::size_t>((w + step - 1) / step));
    ValueContainer<double> rowAverages(static_cast<std::size_t>((h + step - 1) / step));
    for (std::uint64_t y = 0; y < h; y += step) {
        rowDiffs.clear();
        for (std::uint64_t x = 0; x < w; x += step) {
            const int a = sampleAt(first, plane, x, y);
            const int b = sampleAt(second, plane, x, y);
            const int diff = a > b ? a - b : b - a;
            rowDiffs.add(diff);
            // The strict comparison keeps the first position, in row order, among equal
            // differences; identical planes leave position and values at 0.
            if (diff > result.maxDiff) {
                result.maxDiff = diff;
                result.value1 = a;
                result.value2 = b;
                result.column = static_cast<int>(x);
                result.row = static_cast<int>(y);
            }
        }
        rowAverages.add(rowDiffs.average());
    }
    // Each row contributes the same number of samples, so the average of the row averages equals
    // the average over the plane.
    result.average = rowAverages.average();
    return result.average;
}

double YUVImage::compare(YUVImage* other, RGBImage* reference, const char* title) {
    YUVComparePlane(this, other, 0, s_yuvCompareY, "y");
    YUVComparePlane(this, other, 1, s_yuvCompareU, "u");
    YUVComparePlane(this, other, 2, s_yuvCompareV, "v");
    if (title) std::printf("YUV Comparison '%s'\n", title);
    printPlaneLine("y", s_yuvCompareY);
    printPlaneLine("u", s_yuvCompareU);
    printPlaneLine("v", s_yuvCompareV);
    // The pixel context is optional and is printed only for a reference that has data and a
    // positive size, which pixelText relies on.
    if (reference && reference->data && reference->width > 0 && reference->height > 0) {
        std::printf("Context y:\n");
        std::printf("  Pixels [%d,%d] = %s\n", s_yuvCompareY.column, s_yuvCompareY.row,
                    pixelText(reference, s_yuvCompareY.column, s_yuvCompareY.row).c_str());
        printBlock("u", s_yuvCompareU, reference);
        printBlock("v", s_yuvCompareV, reference);
    }
    // The planes weigh equally although each chroma plane has a quarter of the luma samples:
    // averages of 3, 0 and 0 give 1.
    const double overall = (s_yuvCompareY.average + s_yuvCompareU.average + s_yuvCompareV.average) / 3.0;
    std::printf("Overall %s\n", DBLTOSTDPrec(overall, 3).c_str());
    std::fflush(stdout);
    return overall;
}

// row, first and last are full-resolution positions for chroma too, so rows 6 and 7 print the same
// chroma samples.
void dumpYUVPlane(YUVImage* image, int plane, int row, int first, int last) {
    dumpRow(plane, row, first, last, [&](int x) { return sampleAt(image, plane, x, row); });
}

// Prints absolute differences, so the order of the two pictures does not matter when they have the
// same size.
void dumpYUVPlaneDiff(YUVImage* a, YUVImage* b, int plane, int row, int first, int last) {
    dumpRow(plane, row, first, last, [&](int x) {
        const int d = sampleAt(a, plane, x, row) - sampleAt(b, plane, x, row);
        return d < 0 ? -d : d;
    });
}

}  // namespace wek
