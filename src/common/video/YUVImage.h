// YUVImage.h
//
// Developer facilities for checking conversions by hand: contiguous YUV 4:2:0 test pictures, a
// per-plane comparison of two pictures printed to standard output, and printouts of plane rows.
// Nothing in the running client calls them.

#ifndef WEK_YUVIMAGE_H
#define WEK_YUVIMAGE_H

#include <cstdint>

#include "RGBImage.h"
#include "YUVCompare.h"

namespace wek {

// One contiguous buffer: Y (width x height) first, U (width/2 x height/2) at width x height, V at
// width x height + width x height / 4.
struct YUVImage {
    std::uint8_t* data = nullptr;
    std::uint64_t width = 0;
    std::uint64_t height = 0;

    // Compares planes 0, 1 and 2 with `other` (into s_yuvCompareY/U/V) and prints, after
    // "YUV Comparison '<title>'" when a title is given, one line per plane, the reference pixels
    // at the largest differences (when a reference is given) and "Overall <mean>". Returns the
    // mean of the three plane averages. Throws ValueContainerException for empty pictures.
    double compare(YUVImage* other, RGBImage* reference, const char* title);
};

// The comparisons of the last YUVImage::compare.
extern YUVCompare s_yuvCompareY;
extern YUVCompare s_yuvCompareU;
extern YUVCompare s_yuvCompareV;

// A new picture (record with new, buffer of width x height x 3 / 2 bytes with std::malloc) with
// every Y sample y, U sample u and V sample v; the three plane pointers are returned too. Free it
// with freeYUVImage. Null (planes null) when the size is not positive or memory is exhausted.
YUVImage* createYUVImage(int width, int height, int y, int u, int v, std::uint8_t*& yPlane,
                         std::uint8_t*& uPlane, std::uint8_t*& vPlane);

// Releases a picture of createYUVImage; null does nothing.
void freeYUVImage(YUVImage* image);

// Compares plane 0 (Y), 1 (U) or 2 (V) of two pictures of equal size: the largest absolute
// difference with its values and position, and the average of the per-row averages (stored in
// `result` and returned). U and V are walked on every second row and column. The name is not
// used. Throws ValueContainerException "Not enough entries present" for an empty picture.
double YUVComparePlane(YUVImage* first, YUVImage* second, int plane, YUVCompare& result, const char* name);

// Prints "[first:row] - [last:row]: " and the samples of the plane's row from column first to
// last (a last below first counts from first), step 2 for U and V, each right-aligned in four
// characters; then a newline. dumpYUVPlaneDiff prints the absolute differences of two pictures.
void dumpYUVPlane(YUVImage* image, int plane, int row, int first, int last);
void dumpYUVPlaneDiff(YUVImage* a, YUVImage* b, int plane, int row, int first, int last);

}  // namespace wek

#endif  // WEK_YUVIMAGE_H
