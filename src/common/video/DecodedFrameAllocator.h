// DecodedFrameAllocator.h
//
// Hands out DecodedVideoFrames from one process-wide free list (newest first), so that frames
// and their buffers are reused from picture to picture: in steady state no allocation happens.
// The list is shared by every thread and guarded by s_freeListDecodedFramesMutex, held only to
// search or change the list, never while buffers are allocated or copied.

#ifndef WEK_DECODEDFRAMEALLOCATOR_H
#define WEK_DECODEDFRAMEALLOCATOR_H

#include <cstddef>

#include "DecodedVideoFrame.h"
#include "VideoFrameAllocator.h"
#include "WekMutex.h"

namespace wek {

class DecodedFrameAllocator : public VideoFrameAllocator {
public:
    // Always a new frame of that format without buffers (size and line sizes 0); the free list
    // is not consulted. Throws std::bad_alloc when memory is exhausted.
    VideoFrame* allocFrame(WekColorFormat format) override;

    // Pushes a non-null frame (made by this allocator) on the front of the free list and clears
    // the caller's pointer; the frame keeps its buffers. A null pointer does nothing.
    void freeFrame(VideoFrame*& frame) override;

    // Takes the newest free frame of that format (or makes a new one), sets the size and the
    // compact line sizes and grows its buffers to the compact picture (allocCompactBuffers).
    // A reused frame keeps its larger buffers; plane contents are not cleared. Blocks only on the
    // free-list lock.
    VideoFrame* allocFrame(WekColorFormat format, int width, int height) override;

    // Destroys every frame on the free list and returns how many there were (memory trimming;
    // frames in use are not touched).
    static std::size_t releaseFreeFrames();

    // Number of frames on the free list (diagnosis and tests).
    static std::size_t freeFrameCount();
};

// The process's allocator of decoded frames, used by the decoders and the canvas.
extern DecodedFrameAllocator s_decodedFrameAllocator;

// The free list of decoded frames (linked through m_next, newest first) and its lock.
extern VideoFrame* s_freeListDecodedFrames;
extern WekMutex s_freeListDecodedFramesMutex;

}  // namespace wek

#endif  // WEK_DECODEDFRAMEALLOCATOR_H
