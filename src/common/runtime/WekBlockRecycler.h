// WekBlockRecycler.h
//
// Spare memory blocks for the objects of one class that threads make and release at a steady
// rate (events of a queue, one per picture): the class's own operator new and delete go through
// a recycler, so after a warm-up a new object reuses the block of one released before, and no
// allocation happens. At most MaxSpare blocks are kept; further ones go back to the heap.
//
//     class MyEvent : public BaseEvent {
//     public:
//         static void* operator new(std::size_t size) { return recycler().take(size); }
//         static void operator delete(void* p, std::size_t size) { recycler().giveBack(p, size); }
//     private:
//         static WekBlockRecycler<sizeof(MyEvent), 728>& recycler();   // one static instance
//     };
//
// A block of another size than BlockSize (an object of a derived class) is neither taken from
// nor kept by the recycler. Thread-safe; the kept blocks live until the process ends (a recycler
// is meant to be a static that is never destroyed).

#ifndef WEK_WEKBLOCKRECYCLER_H
#define WEK_WEKBLOCKRECYCLER_H

#include <cstddef>
#include <mutex>
#include <new>

namespace wek {

template <std::size_t BlockSize, int MaxSpare>
class WekBlockRecycler {
public:
    // A kept block when `size` is BlockSize and one is kept, else a new one (::operator new,
    // which may throw std::bad_alloc).
    void* take(std::size_t size) {
        if (size == BlockSize) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_count > 0) return m_spare[--m_count];
        }
        return ::operator new(size);
    }

    // Keeps the block when it is of BlockSize and fewer than MaxSpare are kept, else frees it.
    void giveBack(void* block, std::size_t size) noexcept {
        if (block == nullptr) return;
        if (size == BlockSize) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_count < MaxSpare) {
                m_spare[m_count++] = block;
                return;
            }
        }
        ::operator delete(block);
    }

    // Blocks kept now (tests).
    int spareCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    void* m_spare[MaxSpare] = {};
    int m_count = 0;
};

}  // namespace wek

#endif  // WEK_WEKBLOCKRECYCLER_H
