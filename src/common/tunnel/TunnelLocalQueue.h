// TunnelLocalQueue.h
//
// Bytes from a tunnel's peer that wait for one local connection whose socket did not take them
// at once, in order. Appending copies the bytes; the holder writes the front without waiting and
// consumes what the socket took:
//
//     queue.append(payload + written, length - written);
//     std::size_t length = 0;
//     const char* front = queue.front(length);      // contiguous bytes at the front
//     ... n = send(fd, front, length, MSG_DONTWAIT) ... queue.consume(n);
//
// Memory: the bytes held (the holder bounds them: size()) in blocks of kBlockBytes, plus at most
// one block part-used at each end; small appends share the last block, so many tiny packets cost
// no more than their bytes. Nothing is kept once the queue is empty.
//
// Not thread-safe: used by the tunnel's thread only. Never logs; never throws except
// std::bad_alloc.

#ifndef WEK_TUNNELLOCALQUEUE_H
#define WEK_TUNNELLOCALQUEUE_H

#include <cstddef>
#include <deque>
#include <vector>

namespace wek {

class TunnelLocalQueue {
public:
    // Bytes of one block: large enough that a packet of the largest size takes a few, small
    // enough that a part-used block wastes little.
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    void append(const char* data, std::size_t length);

    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }

    // The first contiguous bytes and their count (null and 0 when empty).
    const char* front(std::size_t& length) const;
    // Drops `length` bytes from the front (at most those front() gave).
    void consume(std::size_t length);
    // Drops everything.
    void clear();

private:
    std::deque<std::vector<char>> m_blocks;
    std::size_t m_frontOffset = 0;
    std::size_t m_size = 0;
};

}  // namespace wek

#endif  // WEK_TUNNELLOCALQUEUE_H
