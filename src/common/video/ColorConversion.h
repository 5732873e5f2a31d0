// ColorConversion.h
//
// Conversions between planar YUV and packed RGB on the processor. Free functions over raw plane
// pointers and strides: they allocate nothing, take no lock, log nothing, check no pointer and
// keep no state apart from the coefficient globals; several may run at once on disjoint output.
// YUV input is BT.601 limited range (luma 16..235, chroma 16..240 around 128); RGB is full range.
//
// The integer YUV 4:2:0 to RGB conversions compute, for pixel (x, y) with chroma sample
// (x / 2, y / 2): Y' = 74 (Y - 16), Cb = U - 128, Cr = V - 128,
//   R = (Y' + 102 Cr) >> 6,  G = (Y' - 52 Cr - 25 Cb) >> 6,  B = (Y' + 129 Cb) >> 6,
// each shift the floor of the division by 64, each result clamped to 0..255. They convert every
// pixel of width x height (odd sizes included) and read and write nothing outside that area.
// They use AVX2 or SSSE3 when the processor has them (ColorConversionIsa), byte for byte equal
// to the plain formula.

#ifndef WEK_COLORCONVERSION_H
#define WEK_COLORCONVERSION_H

#include <cstdint>

namespace wek {

// YUV 4:2:0 to packed RGB24 (bytes R, G, B): pixel (x, y) goes to out + 3 (y width + x), rows of
// exactly 3 width bytes. Both chroma planes share `chromaStride`. Width or height <= 0: nothing.
void YUV420ToRGB24intr(const std::uint8_t* yPlane, const std::uint8_t* uPlane, const std::uint8_t* vPlane,
                       std::uint32_t yStride, std::uint32_t chromaStride, int width, int height,
                       std::uint8_t* out);

// YUV 4:2:0 to 32-bit pixels, bytes in memory R, G, B, 0: pixel (x, y) is the word
// out[y outStride + x]; `outStride` counts pixels. Pixels between width and stride are untouched.
void YUV420ToRGBA(const std::uint8_t* yPlane, const std::uint8_t* uPlane, const std::uint8_t* vPlane,
                  std::uint32_t yStride, std::uint32_t chromaStride, int width, int height,
                  std::uint32_t* out, std::uint32_t outStride);

// Double-precision reference of the RGB24 conversion (R = 1.164 (Y-16) + 1.596 Cr,
// G = 1.164 (Y-16) - 0.813 Cr - 0.391 Cb, B = 1.164 (Y-16) + 2.018 Cb, clamped then truncated),
// on whole 2 x 2 blocks: an odd last row or column is left as it was; width or height < 2 writes
// nothing. Output row y starts at out + 3 width y.
void YUV420ToRGB24(const std::uint8_t* yPlane, const std::uint8_t* uPlane, const std::uint8_t* vPlane,
                   std::uint32_t yStride, std::uint32_t chromaStride, int width, int height,
                   std::uint8_t* out);

// Row band of the integer conversion with bytes in memory B, G, R, 0: converts rows
// first <= y < end, pixel (x, y) at out + y outStride + 4 x (`outStride` in bytes).
void YUV420ToRGBAIntr(std::uint64_t width, std::uint64_t ignored, std::uint8_t* out, std::uint32_t outStride,
                      const std::uint8_t* yPlane, std::uint32_t yStride, const std::uint8_t* uPlane,
                      const std::uint8_t* vPlane, std::uint32_t chromaStride, std::uint32_t firstRow,
                      std::uint32_t endRow);

// Row-band converters: (width in pixels, ignored value, source, source stride, destination 0,
// destination 0 stride, destination 1, destination 2, stride of destinations 1 and 2, first row,
// end row). They write rows first <= r < end and, for 4:2:0 output, chroma rows first/2 <= k <
// end/2. Source pixels are 4 bytes (R, G, B, ignored unless stated). The 4:2:0 converters take an
// even width and bands of whole row pairs (RGBAToYUV420pIntr: any even width here).
// BGRA to RGB24 (destination 0 rows of 3 width bytes).
void BGRAToRGB24(std::uint64_t width, std::uint64_t ignored, const std::uint8_t* src, std::uint32_t srcStride,
                 std::uint8_t* dst0, std::uint32_t dst0Stride, std::uint8_t* dst1, std::uint8_t* dst2,
                 std::uint32_t dst12Stride, std::uint32_t firstRow, std::uint32_t endRow);
// RGBA to YUV 4:4:4, 2^15 fixed-point BT.601 limited range.
void RGBAToYUV444(std::uint64_t width, std::uint64_t ignored, const std::uint8_t* src,
                  std::uint32_t srcStride, std::uint8_t* dst0, std::uint32_t dst0Stride, std::uint8_t* dst1,
                  std::uint8_t* dst2, std::uint32_t dst12Stride, std::uint32_t firstRow,
                  std::uint32_t endRow);
// RGBA to YUV 4:2:0, the 2^15 weights, chroma from the 2 x 2 block means.
void RGBAToYUV420p(std::uint64_t width, std::uint64_t ignored, const std::uint8_t* src,
                   std::uint32_t srcStride, std::uint8_t* dst0, std::uint32_t dst0Stride, std::uint8_t* dst1,
                   std::uint8_t* dst2, std::uint32_t dst12Stride, std::uint32_t firstRow,
                   std::uint32_t endRow);
// RGBA to YUV 4:2:0 with the 6-bit weights of getIntFactor, each product shifted on its own,
// results saturated to 0..255.
void RGBAToYUV420pIntr(std::uint64_t width, std::uint64_t ignored, const std::uint8_t* src,
                       std::uint32_t srcStride, std::uint8_t* dst0, std::uint32_t dst0Stride,
                       std::uint8_t* dst1, std::uint8_t* dst2, std::uint32_t dst12Stride,
                       std::uint32_t firstRow, std::uint32_t endRow);
// 8-bit BT.601 form with source byte 1 weighted as blue and byte 2 as green.
void RGBAToYUV2(std::uint64_t width, std::uint64_t ignored, const std::uint8_t* src, std::uint32_t srcStride,
                std::uint8_t* dst0, std::uint32_t dst0Stride, std::uint8_t* dst1, std::uint8_t* dst2,
                std::uint32_t dst12Stride, std::uint32_t firstRow, std::uint32_t endRow);
// Full-range (JFIF) weights from the double coefficient globals, filled first when needed.
void RGBAToYUV420pDouble(std::uint64_t width, std::uint64_t ignored, const std::uint8_t* src,
                         std::uint32_t srcStride, std::uint8_t* dst0, std::uint32_t dst0Stride,
                         std::uint8_t* dst1, std::uint8_t* dst2, std::uint32_t dst12Stride,
                         std::uint32_t firstRow, std::uint32_t endRow);

// BGRA to RGB24 for a run of `count` pixels.
void BGRAToRGB24Simple(const std::uint8_t* src, std::uint64_t count, std::uint8_t* dst);

// 2^power x factor[index] + 0.5, truncated, then to its low 16 bits (sign-extended); the
// factors are the BT.601 limited-range weights 0.257, 0.504, 0.098, 0.148, 0.291, 0.439, 0.439,
// 0.368, 0.071. 0 for an index outside 0..8.
std::int16_t getIntFactor(int index, int power);

// Fills the coefficient globals below.
void setUpConversion();

// RGB to YUV weights (the names are historical): magnitudes in double, signed at scale 2^15.
extern bool s_conversionIsSetup;
extern double g_yuv2rgbRYDlb, g_yuv2rgbGYDlb, g_yuv2rgbBYDlb;
extern double g_yuv2rgbRUDlb, g_yuv2rgbGUDlb, g_yuv2rgbBUDlb;
extern double g_yuv2rgbRVDlb, g_yuv2rgbGVDlb, g_yuv2rgbBVDlb;
extern int g_yuv2rgbRYInt, g_yuv2rgbGYInt, g_yuv2rgbBYInt;
extern int g_yuv2rgbRUInt, g_yuv2rgbGUInt, g_yuv2rgbBUInt;
extern int g_yuv2rgbRVInt, g_yuv2rgbGVInt, g_yuv2rgbBVInt;

}  // namespace wek

#endif  // WEK_COLORCONVERSION_H
