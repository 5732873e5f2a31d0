// NativeClientVideoFrameEvent.h
//
// Code 0, "VideoFrame": one received frame of a screen's video stream, posted by the screen's
// video receive thread to the screen's decoder thread.
//
// The event owns the frame's bytes, in one of two forms:
//   - a buffer of the screen's buffer pool (the receive thread's form): whatever ends the event
//     (handled, refused by a full queue or still queued at teardown) gives the buffer back to
//     its pool, which keeps it for a later frame;
//   - an array of its own (new char[]): a decoder that frees it itself takes it out with
//     takeData() first; otherwise it is freed with the event.
// Either way getData() and getLength() show exactly the frame: a reader never goes past
// getLength() bytes (the sanitizer build catches one that does).
//
// Events are made and released once per frame: their memory is recycled (class operator new),
// so that a steady stream costs no allocation for them.

#ifndef WEK_NATIVECLIENTVIDEOFRAMEEVENT_H
#define WEK_NATIVECLIENTVIDEOFRAMEEVENT_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "NativeClientBaseEvent.h"
#include "WekEventThread.h"

namespace wek {

class NativeClientFrameBufferPool;
class WekFrameBuffer;

class NativeClientVideoFrameEvent : public NativeClientBaseEvent {
public:
    // Size of a receive buffer: the largest frame a video socket delivers.
    static constexpr int kBufferSize = 8 * 1024 * 1024;
    // Freed events whose memory is kept for the next ones: as many as a decoder's queue holds.
    static constexpr int kRecycledEvents = WekEventThread::kMaxEvents;

    // Takes ownership of `data` (allocated with new char[]); `length` bytes of it hold the
    // frame. Never throws.
    NativeClientVideoFrameEvent(char* data, int length);

    // Holds `buffer` (taken from `pool`, whose frame is the received one) until the event ends,
    // then gives it back to the pool. Never throws.
    NativeClientVideoFrameEvent(std::shared_ptr<NativeClientFrameBufferPool> pool, WekFrameBuffer* buffer);

    NativeClientVideoFrameEvent(const NativeClientVideoFrameEvent&) = delete;
    NativeClientVideoFrameEvent& operator=(const NativeClientVideoFrameEvent&) = delete;

    // The frame's first byte (null once taken).
    char* getData() const { return m_data; }
    // Bytes of the frame.
    int getLength() const { return m_length; }

    // Hands an own array to the caller, who frees it with delete[]; the event then owns none.
    // A pooled buffer is not handed out: null, and the event keeps it.
    char* takeData();

    // When the event was made, right after the whole frame was received: microseconds of the
    // steady clock (latency measurements).
    std::int64_t receivedUs() const { return m_receivedUs; }

    // The event's memory comes from, and goes back to, a recycler of kRecycledEvents blocks.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

protected:
    // Gives a pooled buffer back, or frees an own array the event still owns.
    ~NativeClientVideoFrameEvent() override;

private:
    char* m_data;
    int m_length;
    std::int64_t m_receivedUs;
    std::shared_ptr<NativeClientFrameBufferPool> m_pool;
    WekFrameBuffer* m_buffer = nullptr;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTVIDEOFRAMEEVENT_H
