// NativeClientDecodedVideoFrameEvent.cpp

#include "NativeClientDecodedVideoFrameEvent.h"

#include "VideoFrame.h"
#include "WekBlockRecycler.h"

namespace wek {

namespace {

using EventRecycler = WekBlockRecycler<sizeof(NativeClientDecodedVideoFrameEvent),
                                       NativeClientDecodedVideoFrameEvent::kRecycledEvents>;

// Never destroyed: events may end while the process exits.
EventRecycler& recycler() {
    // The language initialises a local static once, even when two threads make the first call
    // together.
    static EventRecycler* instance = new EventRecycler;
    return *instance;
}

}  // namespace

NativeClientDecodedVideoFrameEvent::NativeClientDecodedVideoFrameEvent(VideoFrame* frame)
    : NativeClientBaseEvent(NC_EVENT_DECODED_VIDEO_FRAME), m_frame(frame) {}

NativeClientDecodedVideoFrameEvent::~NativeClientDecodedVideoFrameEvent() {
    VideoFrame::deleteVideoFrame(m_frame);
}

// Clearing the member moves ownership to the caller: the destructor then has no picture left to
// return, and a second call yields null.
VideoFrame* NativeClientDecodedVideoFrameEvent::takeFrame() {
    VideoFrame* frame = m_frame;
    m_frame = nullptr;
    return frame;
}

void* NativeClientDecodedVideoFrameEvent::operator new(std::size_t size) {
    return recycler().take(size);
}

void NativeClientDecodedVideoFrameEvent::operator delete(void* block, std::size_t size) noexcept {
    // The destructor is virtual, so size is that of the object's real type and matches what
    // operator new passed to take().
    recycler().giveBack(block, size);
}

}  // namespace wek
