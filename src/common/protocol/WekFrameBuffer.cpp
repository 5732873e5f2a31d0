// WekFrameBuffer.cpp

#include "WekFrameBuffer.h"

#include <algorithm>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define WEK_FRAME_BUFFER_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WEK_FRAME_BUFFER_POISONS 1
#endif
#endif

#ifdef WEK_FRAME_BUFFER_POISONS
#include <sanitizer/asan_interface.h>
#endif

namespace wek {

namespace {

// Marks [from, to) of the buffer as readable or not (sanitizer build only).
void markReadable(char* base, int from, int to, bool readable) {
#ifdef WEK_FRAME_BUFFER_POISONS
    if (base == nullptr || to <= from) return;
    if (readable)
        ASAN_UNPOISON_MEMORY_REGION(base + from, static_cast<std::size_t>(to - from));
    else
        ASAN_POISON_MEMORY_REGION(base + from, static_cast<std::size_t>(to - from));
#else
    (void)base;
    (void)from;
    (void)to;
    (void)readable;
#endif
}

}  // namespace

WekFrameBuffer::~WekFrameBuffer() {
    markReadable(m_data.get(), 0, m_capacity, true);
}

void WekFrameBuffer::reserve(int capacity) {
    if (capacity > m_capacity) {
        std::unique_ptr<char[]> grown(new char[capacity]);
        markReadable(m_data.get(), 0, m_capacity, true);
        m_data = std::move(grown);
        m_capacity = capacity;
    }
    m_length = 0;
    markReadable(m_data.get(), 0, m_capacity, false);
}

char* WekFrameBuffer::resize(int length, int limit) {
    if (length < 0) length = 0;
    if (length > m_capacity) {
        // A quarter more than this frame: the next frame of about the same size fits as well.
        const std::int64_t wanted = static_cast<std::int64_t>(length) + length / 4;
        const int capacity =
            static_cast<int>(std::max<std::int64_t>(length, std::min<std::int64_t>(wanted, limit)));
        std::unique_ptr<char[]> grown(new char[capacity]);
        markReadable(m_data.get(), 0, m_capacity, true);
        m_data = std::move(grown);
        m_capacity = capacity;
    }
    markReadable(m_data.get(), 0, length, true);
    markReadable(m_data.get(), length, m_capacity, false);
    m_length = length;
    return m_data.get();
}

}  // namespace wek
