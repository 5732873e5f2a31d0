// NativeClientVideoFrameEvent.cpp

#include "NativeClientVideoFrameEvent.h"

#include <chrono>
#include <utility>

#include "NativeClientFrameBufferPool.h"
#include "WekBlockRecycler.h"
#include "WekFrameBuffer.h"

namespace wek {

namespace {

using EventRecycler =
    WekBlockRecycler<sizeof(NativeClientVideoFrameEvent), NativeClientVideoFrameEvent::kRecycledEvents>;

// Never destroyed: events may end while the process exits.
EventRecycler& recycler() {
    static EventRecycler* instance = new EventRecycler;
    return *instance;
}

// The steady clock does not jump when the system time is changed, so differences between two
// readings stay meaningful.
std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

NativeClientVideoFrameEvent::NativeClientVideoFrameEvent(char* data, int length)
    : NativeClientBaseEvent(NC_EVENT_VIDEO_FRAME), m_data(data), m_length(length), m_receivedUs(nowUs()) {}

// The shared pointer keeps the pool alive until the destructor has given the buffer back, whoever
// else has released the pool by then.
NativeClientVideoFrameEvent::NativeClientVideoFrameEvent(std::shared_ptr<NativeClientFrameBufferPool> pool,
                                                         WekFrameBuffer* buffer)
    : NativeClientBaseEvent(NC_EVENT_VIDEO_FRAME),
      m_data(buffer->data()),
      m_length(buffer->length()),
      m_receivedUs(nowUs()),
      m_pool(std::move(pool)),
      m_buffer(buffer) {}

NativeClientVideoFrameEvent::~NativeClientVideoFrameEvent() {
    // A set m_buffer marks the pooled form, where m_data points into the buffer and must not be
    // deleted. After takeData() the own array is null, and deleting null does nothing.
    if (m_buffer)
        m_pool->giveBack(m_buffer);
    else
        delete[] m_data;
}

char* NativeClientVideoFrameEvent::takeData() {
    if (m_buffer) return nullptr;
    char* data = m_data;
    m_data = nullptr;
    return data;
}

void* NativeClientVideoFrameEvent::operator new(std::size_t size) {
    return recycler().take(size);
}

// The destructor is virtual, so the size passed is that of the object's actual class.
void NativeClientVideoFrameEvent::operator delete(void* block, std::size_t size) noexcept {
    recycler().giveBack(block, size);
}

}  // namespace wek
