// YUV420ToRGB.cpp
//
// The integer YUV 4:2:0 to RGB conversions of the decoding road. Rows are walked in pairs that
// share one chroma row; the chroma terms of a pair are computed once. 16-bit lanes with
// saturating additions give exactly the clamped results of the formula: the only sum that can
// leave the 16-bit range is the blue one above 32767, which saturates and still clamps to 255.

#include <atomic>
#include <cstddef>
#include <utility>

#include "ColorConversion.h"
#include "ColorConversionIsa.h"

#if defined(__x86_64__) || defined(__i386__)
// Gates the vector code below; without it the scalar row function does all the work.
#define WEK_X86 1
#include <immintrin.h>
// These attributes let single functions use an instruction set that the rest of the file is not
// built for. Such a function may run only after the processor was found to support that set, which
// is why the level is capped by best().
#define WEK_TARGET_AVX2 __attribute__((target("avx2")))
#define WEK_TARGET_SSSE3 __attribute__((target("ssse3")))
#endif

namespace wek {

namespace {

// Byte orders of the output pixels.
enum Out { OutRGB24, OutRGBX, OutBGRX };

// The three-byte order is packed without padding; the other two carry a fourth byte, so pixel x of
// a row starts at 3x or 4x.
constexpr int bytesPerPixel(Out out) {
    return out == OutRGB24 ? 3 : 4;
}

// Needed on both sides: neutral chroma with luma 255 gives 74 * 239 = 17686, shifted to 276 and
// clamped to 255, while luma below 16 gives a negative term and ends at 0.
inline std::uint8_t clamp8(int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// One pixel from its luma term and the chroma terms of its sample.
template <Out O>
inline void putPixel(std::uint8_t* p, int yy, int rc, int gc, int bc) {
    // The weights are scaled by 64, so the shift by 6 brings the sum back to a byte scale. It
    // rounds down, as the vector shifts do, which keeps both paths identical. Luma 235 with
    // neutral chroma gives 74 * 219 = 16206, and 16206 >> 6 = 253.
    const std::uint8_t r = clamp8((yy + rc) >> 6);
    const std::uint8_t g = clamp8((yy + gc) >> 6);
    const std::uint8_t b = clamp8((yy + bc) >> 6);
    // Red and blue trade places between the two four-byte orders; green stays at byte 1.
    p[O == OutBGRX ? 2 : 0] = r;
    p[1] = g;
    p[O == OutBGRX ? 0 : 2] = b;
    // The fourth byte is written as 0, not 255, matching the zero vector interleaved in the SIMD
    // stores.
    if (O != OutRGB24) p[3] = 0;
}

// Pixels [from, to) of one row by the plain formula (`from` even), two pixels per chroma sample.
template <Out O>
inline void rowScalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* d,
                      int from, int to) {
    constexpr int bpp = bytesPerPixel(O);
    const int pairs = (to - from) / 2;
    // The luma and output pointers are moved to the start pixel, but the chroma pointers stay at
    // the row start and are indexed from c0. An odd start would pair each pixel with the wrong
    // neighbour.
    const int c0 = from / 2;
    y += from;
    d += bpp * from;
    for (int i = 0; i < pairs; ++i) {
        const int cb = u[c0 + i] - 128;
        const int cr = v[c0 + i] - 128;
        const int rc = 102 * cr;
        const int gc = -52 * cr - 25 * cb;
        const int bc = 129 * cb;
        putPixel<O>(d + 2 * bpp * i, 74 * (y[2 * i] - 16), rc, gc, bc);
        putPixel<O>(d + 2 * bpp * i + bpp, 74 * (y[2 * i + 1] - 16), rc, gc, bc);
    }
    // An odd count leaves one pixel that has a chroma sample to itself. For width 5 from 0, two
    // pairs cover pixels 0 to 3 and pixel 4 uses chroma sample 2, so the chroma row must hold
    // (width + 1) / 2 samples.
    if ((to - from) & 1) {
        const int i = pairs;
        const int cb = u[c0 + i] - 128;
        const int cr = v[c0 + i] - 128;
        putPixel<O>(d + 2 * bpp * i, 74 * (y[2 * i] - 16), 102 * cr, -52 * cr - 25 * cb, 129 * cb);
    }
}

#ifdef WEK_X86

// Shuffle masks that interleave 16 R, 16 G and 16 B bytes into 48 RGB24 bytes: mask[k][c] takes
// the bytes of channel c that land in output vector k (16 bytes), -128 elsewhere.
struct Rgb24Masks {
    // The 32-byte alignment is required by the aligned loads in both store functions.
    alignas(32) std::int8_t m[3][3][32];
    constexpr Rgb24Masks() : m{} {
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 32; ++i) {
                    // j is the position in the 48-byte result: byte j belongs to channel j % 3 of
                    // pixel j / 3. For k = 1 and i = 0, j is 16, so that byte is the green of
                    // pixel 5. Masking i with 15 repeats the pattern in the upper half, because
                    // the AVX2 shuffle works on each 16-byte lane separately.
                    const int j = 16 * k + (i & 15);
                    // A mask byte with its high bit set makes the shuffle write zero, so the three
                    // shuffled channels can be joined with a plain OR.
                    m[k][c][i] = static_cast<std::int8_t>(j % 3 == c ? j / 3 : -128);
                }
    }
};
constexpr Rgb24Masks s_rgb24Masks;

// ---- SSSE3: 16 pixels per step -------------------------------------------------------------

struct ChromaSse {
    __m128i r[2], g[2], b[2];  // chroma terms of pixels 0-7 and 8-15
};

// Reads 8 bytes from each chroma row, enough for 16 pixels. The products fit signed 16-bit lanes:
// the widest, 129 * cb, runs from -16512 to 16383, so the low-half multiply loses nothing.
WEK_TARGET_SSSE3 inline ChromaSse chromaSse(const std::uint8_t* u, const std::uint8_t* v) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i cb =
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)), zero), c128);
    const __m128i cr =
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), zero), c128);
    const __m128i rc = _mm_mullo_epi16(cr, _mm_set1_epi16(102));
    const __m128i gc =
        _mm_add_epi16(_mm_mullo_epi16(cr, _mm_set1_epi16(-52)), _mm_mullo_epi16(cb, _mm_set1_epi16(-25)));
    const __m128i bc = _mm_mullo_epi16(cb, _mm_set1_epi16(129));
    ChromaSse c;
    // Unpacking a vector with itself repeats each term, giving both pixels of a pair the same
    // chroma: terms a, b, c, d become a, a, b, b, c, c, d, d.
    c.r[0] = _mm_unpacklo_epi16(rc, rc);
    c.r[1] = _mm_unpackhi_epi16(rc, rc);
    c.g[0] = _mm_unpacklo_epi16(gc, gc);
    c.g[1] = _mm_unpackhi_epi16(gc, gc);
    c.b[0] = _mm_unpacklo_epi16(bc, bc);
    c.b[1] = _mm_unpackhi_epi16(bc, bc);
    return c;
}

template <Out O>
WEK_TARGET_SSSE3 inline void store16Sse(const std::uint8_t* y, const ChromaSse& c, std::uint8_t* d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i c16 = _mm_set1_epi16(16);
    const __m128i c74 = _mm_set1_epi16(74);
    const __m128i y0 = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(yv, zero), c16), c74);
    const __m128i y1 = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(yv, zero), c16), c74);
    // The unsigned pack does the clamping to 0..255, so it must come after the shift. The
    // saturating add matters for bright blue: 17686 + 16383 = 34069 would wrap to a negative value
    // and turn 255 into 0.
    __m128i r = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(y0, c.r[0]), 6),
                                 _mm_srai_epi16(_mm_adds_epi16(y1, c.r[1]), 6));
    const __m128i g = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(y0, c.g[0]), 6),
                                       _mm_srai_epi16(_mm_adds_epi16(y1, c.g[1]), 6));
    __m128i b = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(y0, c.b[0]), 6),
                                 _mm_srai_epi16(_mm_adds_epi16(y1, c.b[1]), 6));
    if (O == OutRGB24) {
        // Each of the three output vectors gathers bytes from all three channels, since 16 is not
        // a multiple of 3 and pixels straddle the vector borders.
        for (int k = 0; k < 3; ++k) {
            const __m128i mr = _mm_load_si128(reinterpret_cast<const __m128i*>(s_rgb24Masks.m[k][0]));
            const __m128i mg = _mm_load_si128(reinterpret_cast<const __m128i*>(s_rgb24Masks.m[k][1]));
            const __m128i mb = _mm_load_si128(reinterpret_cast<const __m128i*>(s_rgb24Masks.m[k][2]));
            const __m128i o = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, mr), _mm_shuffle_epi8(g, mg)),
                                           _mm_shuffle_epi8(b, mb));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), o);
        }
        return;
    }
    // Swapping the channels before interleaving lets one store sequence serve both four-byte
    // orders.
    if (O == OutBGRX) std::swap(r, b);
    // Two interleaves build the pixels: bytes first pair up as first colour with green and third
    // colour with zero, then the 16-bit pairs join into four-byte pixels in order.
    const __m128i rgLo = _mm_unpacklo_epi8(r, g);
    const __m128i rgHi = _mm_unpackhi_epi8(r, g);
    const __m128i bxLo = _mm_unpacklo_epi8(b, zero);
    const __m128i bxHi = _mm_unpackhi_epi8(b, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(rgLo, bxLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(rgLo, bxLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_unpacklo_epi16(rgHi, bxHi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), _mm_unpackhi_epi16(rgHi, bxHi));
}

// Converts pixels [x, end) in steps of 16 of one or two rows; returns the first pixel not done.
template <Out O>
WEK_TARGET_SSSE3 int pairSsse3(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                               const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x, int width) {
    constexpr int bpp = bytesPerPixel(O);
    // Only full steps run, so neither loads nor stores pass the row end. For width 50 on an AVX2
    // machine, the wider loop does pixels 0-31, this one 32-47 and the scalar code 48-49.
    for (; x + 16 <= width; x += 16) {
        // The chroma terms are computed once and used for both rows. x must be even here, and it
        // is, since it starts at 0 or at a multiple of 32 and grows by 16.
        const ChromaSse c = chromaSse(u + x / 2, v + x / 2);
        store16Sse<O>(y0 + x, c, d0 + bpp * x);
        if (y1) store16Sse<O>(y1 + x, c, d1 + bpp * x);
    }
    return x;
}

// ---- AVX2: 32 pixels per step --------------------------------------------------------------

struct ChromaAvx {
    __m256i r[2], g[2], b[2];  // chroma terms of pixels 0-15 and 16-31
};

// Reads 16 bytes from each chroma row for 32 pixels and widens them to 16-bit lanes in order
// across the whole register, with the same ranges as the 8-sample form.
WEK_TARGET_AVX2 inline ChromaAvx chromaAvx(const std::uint8_t* u, const std::uint8_t* v) {
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m256i cb =
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u))), c128);
    const __m256i cr =
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v))), c128);
    // Quadwords reordered 0, 2, 1, 3 so that the in-lane unpacks below duplicate the samples in
    // pixel order: low unpack pixels 0-15, high unpack pixels 16-31.
    const __m256i rc = _mm256_permute4x64_epi64(_mm256_mullo_epi16(cr, _mm256_set1_epi16(102)), 0xD8);
    const __m256i gc =
        _mm256_permute4x64_epi64(_mm256_add_epi16(_mm256_mullo_epi16(cr, _mm256_set1_epi16(-52)),
                                                  _mm256_mullo_epi16(cb, _mm256_set1_epi16(-25))),
                                 0xD8);
    const __m256i bc = _mm256_permute4x64_epi64(_mm256_mullo_epi16(cb, _mm256_set1_epi16(129)), 0xD8);
    ChromaAvx c;
    c.r[0] = _mm256_unpacklo_epi16(rc, rc);
    c.r[1] = _mm256_unpackhi_epi16(rc, rc);
    c.g[0] = _mm256_unpacklo_epi16(gc, gc);
    c.g[1] = _mm256_unpackhi_epi16(gc, gc);
    c.b[0] = _mm256_unpacklo_epi16(bc, bc);
    c.b[1] = _mm256_unpackhi_epi16(bc, bc);
    return c;
}

template <Out O>
WEK_TARGET_AVX2 inline void store32Avx(const std::uint8_t* y, const ChromaAvx& c, std::uint8_t* d) {
    const __m256i c16 = _mm256_set1_epi16(16);
    const __m256i c74 = _mm256_set1_epi16(74);
    const __m256i y0 = _mm256_mullo_epi16(
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y))), c16),
        c74);
    const __m256i y1 = _mm256_mullo_epi16(
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16))),
                         c16),
        c74);
    // Packing in lanes gives the byte order 0-7, 16-23 | 8-15, 24-31.
    __m256i r = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(y0, c.r[0]), 6),
                                    _mm256_srai_epi16(_mm256_adds_epi16(y1, c.r[1]), 6));
    __m256i g = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(y0, c.g[0]), 6),
                                    _mm256_srai_epi16(_mm256_adds_epi16(y1, c.g[1]), 6));
    __m256i b = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(y0, c.b[0]), 6),
                                    _mm256_srai_epi16(_mm256_adds_epi16(y1, c.b[1]), 6));
    if (O == OutRGB24) {
        // Pixel order 0-15 | 16-31, then each lane interleaves its 16 pixels into 48 bytes.
        r = _mm256_permute4x64_epi64(r, 0xD8);
        g = _mm256_permute4x64_epi64(g, 0xD8);
        b = _mm256_permute4x64_epi64(b, 0xD8);
        for (int k = 0; k < 3; ++k) {
            const __m256i mr = _mm256_load_si256(reinterpret_cast<const __m256i*>(s_rgb24Masks.m[k][0]));
            const __m256i mg = _mm256_load_si256(reinterpret_cast<const __m256i*>(s_rgb24Masks.m[k][1]));
            const __m256i mb = _mm256_load_si256(reinterpret_cast<const __m256i*>(s_rgb24Masks.m[k][2]));
            const __m256i o =
                _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, mr), _mm256_shuffle_epi8(g, mg)),
                                _mm256_shuffle_epi8(b, mb));
            // The low lane holds pixels 0-15 and fills the first 48 bytes, the high lane holds
            // 16-31 and fills the next 48, so each vector is stored as two halves 48 bytes apart.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), _mm256_castsi256_si128(o));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48 + 16 * k), _mm256_extracti128_si256(o, 1));
        }
        return;
    }
    if (O == OutBGRX) std::swap(r, b);
    const __m256i zero = _mm256_setzero_si256();
    // Low unpacks hold pixels 0-7 | 8-15, high unpacks 16-23 | 24-31.
    const __m256i rgLo = _mm256_unpacklo_epi8(r, g);
    const __m256i rgHi = _mm256_unpackhi_epi8(r, g);
    const __m256i bxLo = _mm256_unpacklo_epi8(b, zero);
    const __m256i bxHi = _mm256_unpackhi_epi8(b, zero);
    const __m256i p0 = _mm256_unpacklo_epi16(rgLo, bxLo);  // 0-3 | 8-11
    const __m256i p1 = _mm256_unpackhi_epi16(rgLo, bxLo);  // 4-7 | 12-15
    const __m256i p2 = _mm256_unpacklo_epi16(rgHi, bxHi);  // 16-19 | 24-27
    const __m256i p3 = _mm256_unpackhi_epi16(rgHi, bxHi);  // 20-23 | 28-31
    // Selector 0x20 joins the two low lanes and 0x31 the two high ones, which undoes the lane
    // split: pixels 0-7, then 8-15, then 16-23 and 24-31.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64), _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 96), _mm256_permute2x128_si256(p2, p3, 0x31));
}

template <Out O>
WEK_TARGET_AVX2 int pairAvx2(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                             const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x, int width) {
    constexpr int bpp = bytesPerPixel(O);
    for (; x + 32 <= width; x += 32) {
        const ChromaAvx c = chromaAvx(u + x / 2, v + x / 2);
        store32Avx<O>(y0 + x, c, d0 + bpp * x);
        if (y1) store32Avx<O>(y1 + x, c, d1 + bpp * x);
    }
    return x;
}

#endif  // WEK_X86

// Tests the widest set first and falls through to Scalar, also on processors other than x86.
ColorConversionIsa::Isa detectBest() {
#ifdef WEK_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return ColorConversionIsa::Avx2;
    if (__builtin_cpu_supports("ssse3")) return ColorConversionIsa::Ssse3;
#endif
    return ColorConversionIsa::Scalar;
}

// -1 means no level chosen yet; activeIsa replaces it on first use, and set() can do so earlier.
std::atomic<int> s_isa{-1};

ColorConversionIsa::Isa activeIsa() {
    int isa = s_isa.load(std::memory_order_relaxed);
    if (isa < 0) {
        // Threads arriving here together store the same value, since best() is fixed for the
        // process. Relaxed order is enough because the number guards no other data.
        isa = ColorConversionIsa::best();
        s_isa.store(isa, std::memory_order_relaxed);
    }
    return static_cast<ColorConversionIsa::Isa>(isa);
}

// One or two rows (y1 and d1 null for one) sharing the chroma row u, v.
template <Out O>
void convertPair(ColorConversionIsa::Isa isa, const std::uint8_t* y0, const std::uint8_t* y1,
                 const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1,
                 int width) {
    int x = 0;
#ifdef WEK_X86
    // The levels run as a cascade, each starting at the pixel where the previous one stopped. The
    // comparisons, like the one in set(), depend on the enumerators rising from Scalar through
    // Ssse3 to Avx2.
    if (isa >= ColorConversionIsa::Avx2) x = pairAvx2<O>(y0, y1, u, v, d0, d1, x, width);
    if (isa >= ColorConversionIsa::Ssse3) x = pairSsse3<O>(y0, y1, u, v, d0, d1, x, width);
#else
    (void)isa;
#endif
    // Finishes the pixels that fill no vector step, or the whole row at the scalar level. With
    // nothing left, x equals width and the call does nothing.
    rowScalar<O>(y0, u, v, d0, x, width);
    if (y1) rowScalar<O>(y1, u, v, d1, x, width);
}

// Rows first <= r < end; output row r at out + r outStride.
template <Out O>
void convertRows(const std::uint8_t* yPlane, const std::uint8_t* uPlane, const std::uint8_t* vPlane,
                 std::size_t yStride, std::size_t chromaStride, int width, int first, int end,
                 std::uint8_t* out, std::size_t outStride) {
    if (width <= 0 || end <= first) return;
    // Read once per call, so a change made through set() meanwhile does not mix levels within one
    // picture or band.
    const ColorConversionIsa::Isa isa = activeIsa();
    int row = first;
    // Pairs must begin on even rows because rows 2n and 2n + 1 share chroma row n. For rows 3 to
    // 7, row 3 is done alone with chroma row 1, then 4-5 and 6-7 follow as pairs.
    if (row & 1) {  // a band starting on an odd row: that row alone
        convertPair<O>(isa, yPlane + row * yStride, nullptr, uPlane + (row / 2) * chromaStride,
                       vPlane + (row / 2) * chromaStride, out + row * outStride, nullptr, width);
        ++row;
    }
    for (; row + 1 < end; row += 2) {
        const std::size_t r = static_cast<std::size_t>(row);
        convertPair<O>(isa, yPlane + r * yStride, yPlane + (r + 1) * yStride, uPlane + (r / 2) * chromaStride,
                       vPlane + (r / 2) * chromaStride, out + r * outStride, out + (r + 1) * outStride,
                       width);
    }
    // A band with an odd end leaves its last even row without a partner; it still uses its own
    // chroma row.
    if (row < end) {
        const std::size_t r = static_cast<std::size_t>(row);
        convertPair<O>(isa, yPlane + r * yStride, nullptr, uPlane + (r / 2) * chromaStride,
                       vPlane + (r / 2) * chromaStride, out + r * outStride, nullptr, width);
    }
}

// Clamps a result of the floating-point reference formula to a byte.
inline std::uint8_t clampDouble(double value) {
    if (value < 0) value = 0;
    if (value > 255) value = 255;
    // The cast cuts off the fraction instead of rounding, so 254.9 becomes 254.
    return static_cast<std::uint8_t>(value);
}

}  // namespace

ColorConversionIsa::Isa ColorConversionIsa::best() {
    // Detection runs once, on the first call, and the language makes this initialisation
    // thread-safe.
    static const Isa s_best = detectBest();
    return s_best;
}

ColorConversionIsa::Isa ColorConversionIsa::current() {
    return activeIsa();
}

ColorConversionIsa::Isa ColorConversionIsa::set(Isa isa) {
    // A request above what the processor supports is lowered to the best level, so callers should
    // look at the returned level, not the one they asked for.
    const Isa chosen = isa <= best() ? isa : best();
    s_isa.store(chosen, std::memory_order_relaxed);
    return chosen;
}

const char* ColorConversionIsa::name(Isa isa) {
    switch (isa) {
        case Avx2:
            return "avx2";
        case Ssse3:
            return "ssse3";
        default:
            return "scalar";
    }
}

void YUV420ToRGB24intr(const std::uint8_t* yPlane, const std::uint8_t* uPlane, const std::uint8_t* vPlane,
                       std::uint32_t yStride, std::uint32_t chromaStride, int width, int height,
                       std::uint8_t* out) {
    if (width <= 0 || height <= 0) return;
    // Output rows follow each other without padding, 3 * width bytes apart, in R, G, B order.
    convertRows<OutRGB24>(yPlane, uPlane, vPlane, yStride, chromaStride, width, 0, height, out,
                          3 * static_cast<std::size_t>(width));
}

void YUV420ToRGBA(const std::uint8_t* yPlane, const std::uint8_t* uPlane, const std::uint8_t* vPlane,
                  std::uint32_t yStride, std::uint32_t chromaStride, int width, int height,
                  std::uint32_t* out, std::uint32_t outStride) {
    if (width <= 0 || height <= 0) return;
    // outStride counts 32-bit pixels here, so it is multiplied by 4 to get bytes. In memory each
    // pixel is R, G, B, 0.
    convertRows<OutRGBX>(yPlane, uPlane, vPlane, yStride, chromaStride, width, 0, height,
                         reinterpret_cast<std::uint8_t*>(out), 4 * static_cast<std::size_t>(outStride));
}

// Converts the band of rows from firstRow up to but not including endRow, in B, G, R, 0 order. The
// plane pointers and out refer to row 0 of the whole picture, not to the band's start, and
// outStride is in bytes, unlike in YUV420ToRGBA.
void YUV420ToRGBAIntr(std::uint64_t width, std::uint64_t /*ignored*/, std::uint8_t* out,
                      std::uint32_t outStride, const std::uint8_t* yPlane, std::uint32_t yStride,
                      const std::uint8_t* uPlane, const std::uint8_t* vPlane, std::uint32_t chromaStride,
                      std::uint32_t firstRow, std::uint32_t endRow) {
    if (width == 0 || width > 0x7fffffffu || endRow > 0x7fffffffu) return;
    convertRows<OutBGRX>(yPlane, uPlane, vPlane, yStride, chromaStride, static_cast<int>(width),
                         static_cast<int>(firstRow), static_cast<int>(endRow), out, outStride);
}

// The floating-point reference form: exact BT.601 weights, each 2x2 block sharing one chroma pair.
void YUV420ToRGB24(const std::uint8_t* yPlane, const std::uint8_t* uPlane, const std::uint8_t* vPlane,
                   std::uint32_t yStride, std::uint32_t chromaStride, int width, int height,
                   std::uint8_t* out) {
    if (width < 2 || height < 2) return;
    // Only whole 2 x 2 blocks are visited, so an odd last column or row stays unwritten in out,
    // whereas the integer forms convert it.
    for (int by = 0; by < height / 2; ++by) {
        for (int bx = 0; bx < width / 2; ++bx) {
            const double cb = uPlane[static_cast<std::size_t>(by) * chromaStride + bx] - 128.0;
            const double cr = vPlane[static_cast<std::size_t>(by) * chromaStride + bx] - 128.0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const std::size_t x = 2 * bx + dx;
                    const std::size_t y = 2 * by + dy;
                    // Results can differ slightly from the integer forms, whose weights are
                    // rounded to 64ths: luma 235 with neutral chroma gives 1.164 * 219 = 254.9, so
                    // 254, against 253 there.
                    const double yy = 1.164 * (yPlane[y * yStride + x] - 16.0);
                    // The row length in out is the full width, even when its last column is
                    // skipped.
                    std::uint8_t* p = out + 3 * (y * width + x);
                    p[0] = clampDouble(yy + 1.596 * cr);
                    p[1] = clampDouble(yy - 0.813 * cr - 0.391 * cb);
                    p[2] = clampDouble(yy + 2.018 * cb);
                }
            }
        }
    }
}

}  // namespace wek
