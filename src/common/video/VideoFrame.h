// VideoFrame.h
//
// A decoded picture: up to three planes, width, height, line sizes and colour format. Frames are
// made by a VideoFrameAllocator and always given back to it (deleteVideoFrame), never deleted
// directly. Whoever holds a frame pointer owns the frame until it passes it on or gives it back.

#ifndef WEK_VIDEOFRAME_H
#define WEK_VIDEOFRAME_H

#include <cstdint>

#include "VideoFrameAllocator.h"
#include "WekColorFormat.h"

namespace wek {

class VideoFrame {
public:
    VideoFrameAllocator* m_allocator = nullptr;  // made the frame, takes it back
    VideoFrame* m_next = nullptr;                // free-list link; null while in use

    explicit VideoFrame(VideoFrameAllocator* allocator) : m_allocator(allocator) {}
    virtual ~VideoFrame() = default;
    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    virtual std::uint8_t* plane0() const = 0;
    virtual std::uint8_t* plane1() const = 0;
    virtual std::uint8_t* plane2() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Bytes from one line of the plane to the next (see linesPerRow).
    virtual int lineSize0() const = 0;
    virtual int lineSize1() const = 0;
    virtual int lineSize2() const = 0;
    virtual WekColorFormat colorScheme() const = 0;
    // Compact lines held by one stored row of the plane: 1 for the compact description, 2 where
    // a line size counts a whole stored 4:2:0 chroma row.
    virtual int linesPerRow0() const { return 1; }
    virtual int linesPerRow1() const { return 1; }
    virtual int linesPerRow2() const { return 1; }

    // Gives the frame back to its allocator and clears `frame`; a null pointer does nothing.
    static void deleteVideoFrame(VideoFrame*& frame);

    // True only for RGB24, GBRP, YUV420p and NV12 frames whose line sizes (and lines per row)
    // are exactly the compact ones of their format and width (FrameLayout); false for every other
    // format, YUV444p and RGBA included.
    bool planesCompact() const;

    // Writes a description of the frame and its planes at debug level (information level with
    // the DECODER names in front when that component is switched on); a frame of width 0 gives
    // the critical line "Frame not properly initialized" instead of the plane lines.
    void logFrame() const;

    std::uint8_t* plane(int index) const { return index == 0 ? plane0() : index == 1 ? plane1() : plane2(); }
    int lineSize(int index) const {
        return index == 0 ? lineSize0() : index == 1 ? lineSize1() : lineSize2();
    }
    int linesPerRow(int index) const {
        return index == 0 ? linesPerRow0() : index == 1 ? linesPerRow1() : linesPerRow2();
    }
};

}  // namespace wek

#endif  // WEK_VIDEOFRAME_H
