// WekFrameBuffer.h
//
// One reusable receive buffer for whole WebSocket frames. It grows to the largest frame it has
// held (with some headroom, so that a slightly larger frame later does not grow it again) and
// never shrinks; a smaller frame reuses it without an allocation. What its user sees of it is the
// frame: data() and length(). In the address-sanitizer build the bytes behind the frame are
// poisoned, so a reader that goes past length() is caught as it would be on an array of exactly
// the frame's size.
//
//     WekFrameBuffer buffer;
//     int n = socket.receiveFrame(buffer, maxSize);   // n > 0: buffer.data()[0 .. n)
//
// Not thread-safe: one thread at a time uses a buffer (the hand-over between threads is the
// user's, e.g. through an event queue). Memory: one array, owned.

#ifndef WEK_WEKFRAMEBUFFER_H
#define WEK_WEKFRAMEBUFFER_H

#include <memory>

namespace wek {

class WekFrameBuffer {
public:
    WekFrameBuffer() = default;
    ~WekFrameBuffer();

    WekFrameBuffer(const WekFrameBuffer&) = delete;
    WekFrameBuffer& operator=(const WekFrameBuffer&) = delete;

    // Makes the frame `length` bytes long (0 or more) and returns where they go. The contents are
    // kept only when the buffer needs not grow. A buffer too small for `length` is replaced by
    // one of length plus a quarter, but at most `limit` bytes (never less than length). Throws
    // std::bad_alloc.
    char* resize(int length, int limit);

    // Makes room for frames of up to `capacity` bytes now, so that none of them grows the buffer
    // later; the frame becomes empty. A buffer as large already is left as it is. Throws
    // std::bad_alloc.
    void reserve(int capacity);

    // The frame: its first byte (null before the first resize) and its length in bytes.
    char* data() const { return m_data.get(); }
    int length() const { return m_length; }

    // Bytes the buffer holds, the frame and the room behind it.
    int capacity() const { return m_capacity; }

private:
    std::unique_ptr<char[]> m_data;
    int m_capacity = 0;
    int m_length = 0;
};

}  // namespace wek

#endif  // WEK_WEKFRAMEBUFFER_H
