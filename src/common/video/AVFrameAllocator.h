// AVFrameAllocator.h
//
// Makes and releases AvVideoFrames. A released frame gives up its picture (the decoder's buffer
// references or its own image) but keeps its frame object and empty AVFrame on a free list of at
// most kMaxFreeFrames, from which the next allocation takes it: a decoder that makes one frame
// per picture allocates no frame object or AVFrame once the list has filled. The list is guarded
// by a mutex, so any thread may allocate and release.
// A converted frame's own image is kept too, on a list of at most kMaxKeptImages, for the next
// conversion of a picture of the same size and format (takeImage): a stream converted to RGB24
// allocates no image once its first pictures have come back.

#ifndef WEK_AVFRAMEALLOCATOR_H
#define WEK_AVFRAMEALLOCATOR_H

#include <cstdint>
#include <mutex>

#include "AvVideoFrame.h"
#include "VideoFrameAllocator.h"

namespace wek {

class AVFrameAllocator : public VideoFrameAllocator {
public:
    // Released frames kept for reuse: the canvas's two slots, a few pictures queued for
    // conversion and the one being decoded, with room to spare; more are destroyed.
    static constexpr int kMaxFreeFrames = 16;
    // Released conversion images kept for reuse: the canvas's two slots and the one being
    // converted, with one to spare; a full-size RGB24 image is megabytes, so no more.
    static constexpr int kMaxKeptImages = 4;

    // A new AvVideoFrame without picture (size 0); see the three-argument form.
    VideoFrame* allocFrame(WekColorFormat format) override;

    // Releases the frame's picture (its own image onto the kept images, or with av_freep when
    // that list is full, then the buffer references with av_frame_unref) and keeps the frame with its empty
    // AVFrame on the free list; when the list is full, or the frame has no AVFrame, the AVFrame is freed
    // (av_frame_free) and the frame object deleted. Clears the caller's pointer. A null pointer
    // does nothing.
    void freeFrame(VideoFrame*& frame) override;

    // A frame of the free list, else a new AvVideoFrame with a new AVFrame; its AVFrame carries
    // that width and height (no image yet). When
    // the AVFrame cannot be allocated, or libavutil is not loaded, the frame object comes back
    // without one ("AVFrameAllocator: Could not allocate video frame", error): its planes are
    // null, its size 0 and its format COLOR_FORMAT_NONE. Never null.
    VideoFrame* allocFrame(WekColorFormat format, int width, int height) override;

    // Gives `target` (an AVFrame with format, width and height set, no image) a kept image of
    // that format and size, with its line sizes; the frame then owns it. False when none is kept.
    bool takeImage(AvVideoFrame& target);

    // Frames on the free list and images kept now (tests).
    int freeFrameCount();
    int keptImageCount();

private:
    // Moves the frame's own image onto the kept images; false (nothing moved) when that list is
    // full.
    bool keepImage(AVFrame& frame);

    struct KeptImage {
        std::uint8_t* data[AV_NUM_DATA_POINTERS];
        int linesize[AV_NUM_DATA_POINTERS];
        int format;
        int width;
        int height;
    };

    std::mutex m_freeMutex;
    AvVideoFrame* m_free[kMaxFreeFrames] = {};
    int m_freeCount = 0;
    KeptImage m_images[kMaxKeptImages] = {};
    int m_imageCount = 0;
};

// The process's allocator of FFmpeg frames.
extern AVFrameAllocator s_aVFrameAllocator;

}  // namespace wek

#endif  // WEK_AVFRAMEALLOCATOR_H
