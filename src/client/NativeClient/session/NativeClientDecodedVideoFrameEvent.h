// NativeClientDecodedVideoFrameEvent.h
//
// Code 1, "DecodedVideoFrameEvent": a decoded picture, posted by a decoder thread to its
// colour-conversion thread.
//
// The event owns the frame. The colour-conversion thread takes it out with takeFrame() and
// returns it to its allocator when done; a frame the event still owns when it is destroyed
// (refused by a full queue, still queued at teardown) goes back to its allocator with it.
// Events are made once per picture: their memory is recycled (class operator new), so that a
// steady stream costs no allocation for them.

#ifndef WEK_NATIVECLIENTDECODEDVIDEOFRAMEEVENT_H
#define WEK_NATIVECLIENTDECODEDVIDEOFRAMEEVENT_H

#include <cstddef>

#include "NativeClientBaseEvent.h"
#include "WekEventThread.h"

namespace wek {

class VideoFrame;

class NativeClientDecodedVideoFrameEvent : public NativeClientBaseEvent {
public:
    // Takes ownership of `frame` (made by a frame allocator). Never throws.
    explicit NativeClientDecodedVideoFrameEvent(VideoFrame* frame);

    NativeClientDecodedVideoFrameEvent(const NativeClientDecodedVideoFrameEvent&) = delete;
    NativeClientDecodedVideoFrameEvent& operator=(const NativeClientDecodedVideoFrameEvent&) = delete;

    // The frame the event owns (null once taken).
    VideoFrame* getFrame() const { return m_frame; }

    // Hands the frame to the caller, who gives it back with VideoFrame::deleteVideoFrame.
    VideoFrame* takeFrame();

    // Freed events whose memory is kept for the next ones: as many as a queue holds.
    static constexpr int kRecycledEvents = WekEventThread::kMaxEvents;
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

protected:
    // Gives a frame the event still owns back to its allocator.
    ~NativeClientDecodedVideoFrameEvent() override;

private:
    VideoFrame* m_frame;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTDECODEDVIDEOFRAMEEVENT_H
