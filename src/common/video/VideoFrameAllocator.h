// VideoFrameAllocator.h
//
// Interface of everything that hands out video frames and takes them back. A frame always goes
// back to the allocator that made it (VideoFrame::deleteVideoFrame does that).

#ifndef WEK_VIDEOFRAMEALLOCATOR_H
#define WEK_VIDEOFRAMEALLOCATOR_H

#include "WekColorFormat.h"

namespace wek {

class VideoFrame;

class VideoFrameAllocator {
public:
    // A frame of that format without picture (size 0). Never null for the allocators here.
    virtual VideoFrame* allocFrame(WekColorFormat format) = 0;
    // Takes the frame back and clears the caller's pointer; a null pointer does nothing.
    virtual void freeFrame(VideoFrame*& frame) = 0;
    // A frame of that format with buffers for a picture of that size.
    virtual VideoFrame* allocFrame(WekColorFormat format, int width, int height) = 0;

protected:
    // Allocators are never destroyed through this interface.
    ~VideoFrameAllocator() = default;
};

}  // namespace wek

#endif  // WEK_VIDEOFRAMEALLOCATOR_H
