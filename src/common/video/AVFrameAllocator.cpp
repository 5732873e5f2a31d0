// AVFrameAllocator.cpp

#include "AVFrameAllocator.h"

#include "LibAvLoader.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

AVFrameAllocator s_aVFrameAllocator;

VideoFrame* AVFrameAllocator::allocFrame(WekColorFormat format) {
    return allocFrame(format, 0, 0);
}

VideoFrame* AVFrameAllocator::allocFrame(WekColorFormat format, int width, int height) {
    {
        std::lock_guard<std::mutex> lock(m_freeMutex);
        if (m_freeCount > 0) {
            AvVideoFrame* frame = m_free[--m_freeCount];
            frame->avFrame()->width = width;
            frame->avFrame()->height = height;
            return frame;
        }
    }
    auto* frame = new AvVideoFrame(this, format);
    AVFrame* avFrame = libAvUtilLoaded() ? g_avFrameAlloc() : nullptr;
    if (avFrame == nullptr) {
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_DECODER, "AVFrameAllocator: Could not allocate video frame");
        return frame;
    }
    avFrame->width = width;
    avFrame->height = height;
    frame->setAvFrame(avFrame);
    return frame;
}

void AVFrameAllocator::freeFrame(VideoFrame*& frame) {
    if (frame == nullptr) return;
    auto* avVideoFrame = static_cast<AvVideoFrame*>(frame);
    frame = nullptr;
    if (AVFrame* avFrame = avVideoFrame->avFrame()) {
        if (avVideoFrame->ownsImage()) g_avFreep(&avFrame->data[0]);
        avVideoFrame->setOwnsImage(false);
        // Drops the buffer references and resets every field: the frame is as av_frame_alloc made it.
        g_avFrameUnref(avFrame);
        {
            std::lock_guard<std::mutex> lock(m_freeMutex);
            if (m_freeCount < kMaxFreeFrames) {
                m_free[m_freeCount++] = avVideoFrame;
                return;
            }
        }
        g_avFrameFree(&avFrame);
        avVideoFrame->setAvFrame(nullptr);
    }
    delete avVideoFrame;
}

int AVFrameAllocator::freeFrameCount() {
    std::lock_guard<std::mutex> lock(m_freeMutex);
    return m_freeCount;
}

}  // namespace wek
