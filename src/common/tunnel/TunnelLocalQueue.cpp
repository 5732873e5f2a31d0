// TunnelLocalQueue.cpp

#include "TunnelLocalQueue.h"

#include <algorithm>

namespace wek {

void TunnelLocalQueue::append(const char* data, std::size_t length) {
    while (length > 0) {
        // A block's size includes bytes already consumed from it, so space freed at the front is
        // not refilled.
        if (m_blocks.empty() || m_blocks.back().size() == kBlockBytes) {
            m_blocks.emplace_back();
            // Reserved whole, so filling the block never moves the bytes in it.
            m_blocks.back().reserve(kBlockBytes);
        }
        std::vector<char>& last = m_blocks.back();
        // On an empty queue, 100,000 bytes become blocks of 65,536 and 34,464.
        const std::size_t n = std::min(length, kBlockBytes - last.size());
        last.insert(last.end(), data, data + n);
        data += n;
        length -= n;
        m_size += n;
    }
}

const char* TunnelLocalQueue::front(std::size_t& length) const {
    if (m_size == 0) {
        length = 0;
        return nullptr;
    }
    const std::vector<char>& first = m_blocks.front();
    // Covers the first block only, so size() may be larger.
    length = first.size() - m_frontOffset;
    return first.data() + m_frontOffset;
}

void TunnelLocalQueue::consume(std::size_t length) {
    while (length > 0 && !m_blocks.empty()) {
        const std::size_t inFront = m_blocks.front().size() - m_frontOffset;
        const std::size_t n = std::min(length, inFront);
        m_frontOffset += n;
        m_size -= n;
        length -= n;
        // Dropping a used-up block at once, even one never filled, ensures that front() has bytes
        // to give whenever m_size is not zero.
        if (m_frontOffset == m_blocks.front().size()) {
            m_blocks.pop_front();
            m_frontOffset = 0;
        }
    }
}

void TunnelLocalQueue::clear() {
    m_blocks.clear();
    m_frontOffset = 0;
    m_size = 0;
}

}  // namespace wek
