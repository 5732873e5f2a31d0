// WekCanvas.h
//
// The per-screen drawing target a decoder renders into (the OpenGL canvas widget implements it).
// renderVideoFrame takes ownership of the frame it is given: the canvas keeps it in one of its two
// frame slots (each guarded by its m_frameMutex entry) or gives it back with
// VideoFrame::deleteVideoFrame; a frame that is not planesCompact is first copied into a compact
// frame from s_decodedFrameAllocator. Every operation may be called from any thread.

#ifndef WEK_WEKCANVAS_H
#define WEK_WEKCANVAS_H

#include <atomic>
#include <cstdint>
#include <string>

#include "VideoFrame.h"
#include "WekColorFormat.h"
#include "WekMutex.h"

namespace wek {

class WekCanvas {
public:
    std::uint32_t m_width;
    std::uint32_t m_height;
    int m_screenIdx = -1;
    // Set by the decoder thread once it is ready, cleared by setRenderingInactive; the canvas
    // draws only while it is true. Read without a lock, hence atomic.
    std::atomic<bool> m_renderingActive{false};
    // One lock per frame slot of the implementation.
    WekMutex m_frameMutex[2];

    WekCanvas(std::uint32_t width, std::uint32_t height) : m_width(width), m_height(height) {}
    WekCanvas(const WekCanvas&) = delete;
    WekCanvas& operator=(const WekCanvas&) = delete;

    // Whether frames of that format can be drawn as they are.
    virtual bool supports(WekColorFormat format) = 0;
    // Takes a finished frame for display (and its ownership). The default ignores it.
    virtual void renderVideoFrame(VideoFrame* frame);
    // Name for log lines; "WekCanvas" unless overridden.
    virtual std::string getName();
    virtual void setScreenIdx(int screenIdx) { m_screenIdx = screenIdx; }
    virtual ~WekCanvas() = default;
    virtual void clearScreen() = 0;
    // Redraws the current picture.
    virtual void refreshScreen() = 0;
    // Resizes the canvas; the default does nothing and returns false.
    virtual bool doResize(unsigned width, unsigned height);
    // The canvas disposes of itself.
    virtual void deleteObject() = 0;
    // Stops drawing and releases the frames held.
    virtual void setRenderingInactive() = 0;
};

}  // namespace wek

#endif  // WEK_WEKCANVAS_H
