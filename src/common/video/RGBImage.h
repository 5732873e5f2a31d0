// RGBImage.h
//
// Developer test pictures of 4 bytes per pixel (rows of 4 width bytes).

#ifndef WEK_RGBIMAGE_H
#define WEK_RGBIMAGE_H

#include <cstdint>

namespace wek {

struct RGBImage {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;

    // With r1 == -1 every pixel becomes (r0, g0, b0, 0); otherwise 2 x 2 tiles: even rows
    // alternate (r0, g0, b0, 0) and (r1, g1, b1, 0), odd rows (r2, g2, b2, 0) and (r3, g3, b3, 0),
    // starting at column 0. Writes only pixels inside the picture.
    void setTestPattern(int r0, int g0, int b0, int r1, int g1, int b1, int r2, int g2, int b2, int r3,
                        int g3, int b3);
};

// A new buffer (std::malloc; the caller frees it) of width x height pixels: a grey ramp, pixel x
// of every row holding x / 2 (mod 256) in its first three bytes and 0 in the fourth. The third
// argument is not used. Null when the size is not positive or memory is exhausted.
std::uint8_t* createRGBImagePattern(int width, int height, int unused);

}  // namespace wek

#endif  // WEK_RGBIMAGE_H
