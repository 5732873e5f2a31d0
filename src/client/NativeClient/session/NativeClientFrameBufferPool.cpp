// NativeClientFrameBufferPool.cpp

#include "NativeClientFrameBufferPool.h"

namespace wek {

NativeClientFrameBufferPool::~NativeClientFrameBufferPool() {
    for (int i = 0; i < m_keptCount; ++i) delete m_kept[i];
}

WekFrameBuffer* NativeClientFrameBufferPool::take() {
    WekFrameBuffer* buffer = nullptr;
    int largest = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_keptCount == 0 && m_out >= kMaxBuffers) return nullptr;
        ++m_out;
        if (m_keptCount > 0) buffer = m_kept[--m_keptCount];
        // A new buffer beyond the kept ones serves a backlog: it takes its own frame's size, so
        // that hundreds of queued small frames do not each hold the largest frame's bytes.
        largest = buffer || m_out <= kKeptBuffers ? m_largest : 0;
    }
    try {
        if (!buffer) buffer = new WekFrameBuffer;
        buffer->reserve(largest);
        return buffer;
    } catch (...) {
        giveBack(buffer);
        if (!buffer) {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_out;
        }
        throw;
    }
}

void NativeClientFrameBufferPool::growLargest(const WekFrameBuffer& grown) {
    WekFrameBuffer* kept[kKeptBuffers];
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (grown.capacity() <= m_largest) return;
        m_largest = grown.capacity();
        // Taken out while they grow, so that the lock is not held across the allocations.
        count = m_keptCount;
        for (int i = 0; i < count; ++i) kept[i] = m_kept[i];
        m_keptCount = 0;
        m_out += count;
    }
    for (int i = 0; i < count; ++i) {
        try {
            kept[i]->reserve(grown.capacity());
        } catch (...) {
            for (int j = i; j < count; ++j) giveBack(kept[j]);
            throw;
        }
        giveBack(kept[i]);
    }
}

void NativeClientFrameBufferPool::giveBack(WekFrameBuffer* buffer) {
    if (buffer == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_out;
        if (m_keptCount < kKeptBuffers) {
            m_kept[m_keptCount++] = buffer;
            return;
        }
    }
    delete buffer;
}

int NativeClientFrameBufferPool::buffersOut() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_out;
}

int NativeClientFrameBufferPool::buffersKept() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keptCount;
}

}  // namespace wek
