// DecodedVideoFrame.h
//
// A video frame with its own heap buffers, made only by DecodedFrameAllocator and recycled
// through its free list. Buffers grow to the largest picture seen and never shrink; each holds
// 32 bytes of slack beyond what was asked.
//
// Layout: see FrameLayout.h. For widths divisible by 4 the line sizes are the compact ones
// (w, w/4, w/4 for YUV420p); for other widths the YUV420p chroma line size is a whole stored row
// of (w + 1) / 2 bytes and linesPerRow1/2 report 2.

#ifndef WEK_DECODEDVIDEOFRAME_H
#define WEK_DECODEDVIDEOFRAME_H

#include <cstdint>

#include "FrameLayout.h"
#include "VideoFrame.h"

namespace wek {

class DecodedFrameAllocator;

class DecodedVideoFrame : public VideoFrame {
public:
    // Slack allocated beyond every requested plane size.
    static constexpr int kBufferSlack = 32;

    std::uint8_t* m_planes[3] = {nullptr, nullptr, nullptr};
    std::int32_t m_lineSizes[3] = {0, 0, 0};
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    WekColorFormat m_colorScheme;
    std::int32_t m_capacities[3] = {0, 0, 0};

    ~DecodedVideoFrame() override;

    std::uint8_t* plane0() const override { return m_planes[0]; }
    std::uint8_t* plane1() const override { return m_planes[1]; }
    std::uint8_t* plane2() const override { return m_planes[2]; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    int lineSize0() const override { return m_lineSizes[0]; }
    int lineSize1() const override { return m_lineSizes[1]; }
    int lineSize2() const override { return m_lineSizes[2]; }
    WekColorFormat colorScheme() const override { return m_colorScheme; }
    // 2 for the chroma planes of a YUV420p frame whose width is not divisible by 4, else 1.
    int linesPerRow1() const override { return FrameLayout::chromaLinesPerRow(m_colorScheme, m_width); }
    int linesPerRow2() const override { return FrameLayout::chromaLinesPerRow(m_colorScheme, m_width); }

    std::uint8_t*& plane0Ref() { return m_planes[0]; }
    std::uint8_t*& plane1Ref() { return m_planes[1]; }
    std::uint8_t*& plane2Ref() { return m_planes[2]; }
    int capacity0() const { return m_capacities[0]; }
    int capacity1() const { return m_capacities[1]; }
    int capacity2() const { return m_capacities[2]; }
    std::int32_t& capacity0Ref() { return m_capacities[0]; }
    std::int32_t& capacity1Ref() { return m_capacities[1]; }
    std::int32_t& capacity2Ref() { return m_capacities[2]; }
    void setWidth(int width) { m_width = width; }
    void setHeight(int height) { m_height = height; }
    std::int32_t& widthRef() { return m_width; }
    std::int32_t& heightRef() { return m_height; }
    void setColorScheme(WekColorFormat format) { m_colorScheme = format; }

    // Sets the line sizes to the compact ones of the frame's format and width; a format without
    // compact rule (or a size beyond FrameLayout::kMaxDimension) leaves them as they are.
    void setLineSizes();

    // Makes plane 0, and planes 1 and 2 when their size is not 0, hold at least that many bytes:
    // a missing or too small buffer becomes size + 32 bytes (contents kept); buffers never
    // shrink. A negative size, a size beyond 2^31 - 33 or a failed allocation leaves the plane's
    // buffer and capacity as they were and writes a critical line.
    void allocFrameBuffers(int size0, int size1, int size2);

    // Grows the buffers to the compact planes of the current format and size (FrameLayout),
    // which hold every stored row also for odd heights and widths not divisible by 4. Returns
    // true when every plane now has room for its compact picture.
    bool allocCompactBuffers();

    // True when every plane's capacity holds its compact picture (current format and size).
    bool hasCompactBuffers() const;

    // Makes this frame an independent compact copy of `source`: format and size from the source,
    // setLineSizes, then the copy of its format. A source format other than RGB24, RGBA, YUV420p,
    // YUV444p, NV12 and GBRP writes the critical line "Unsupported colorscheme in copy <code>" and
    // leaves the planes untouched. A plane whose buffer cannot be grown is not written.
    void copy(const VideoFrame& source);

    // The copies by format (public for callers that know the format). Each reads, per plane, the
    // stored rows of the source at the source's stride and writes the compact rows; planes whose
    // strides already match are copied in one block.
    void copyRGB(const VideoFrame& source);
    void copyYUV420(const VideoFrame& source);
    void copyYUV444(const VideoFrame& source) { copyYUV420(source); }
    void copyRGBp(const VideoFrame& source) { copyYUV420(source); }
    void copyNV(const VideoFrame& source);

private:
    friend class DecodedFrameAllocator;
    DecodedVideoFrame(VideoFrameAllocator* allocator, WekColorFormat format);

    // Copies the first `planeCount` planes of the compact layout from `source`.
    void copyPlanes(const VideoFrame& source, int planeCount);
    // The distance between stored rows of plane `index` of the source.
    std::int64_t sourceRowStride(const VideoFrame& source, int index, const FrameLayout::Plane& target) const;
};

}  // namespace wek

#endif  // WEK_DECODEDVIDEOFRAME_H
