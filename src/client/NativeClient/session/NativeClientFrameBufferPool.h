// NativeClientFrameBufferPool.h
//
// The receive buffers of one screen's video frames. The video receive thread takes a buffer for
// each frame, receives into it and hands it on with the frame's event; the decoder thread is done
// with it when it releases the event, which gives it back. A given-back buffer keeps its size.
// Every buffer of a pool is made as large as the largest one (growLargest): the buffers kept at
// once, any other when it is taken, except a new one beyond kKeptBuffers out (a backlog), which
// gets its own frame's size. So once the stream's largest frame has come (an IDR picture,
// in the first IDR period) no frame costs an allocation, unless more frames than ever before are
// waiting for the decoder at once (a new buffer).
//
//     auto pool = std::make_shared<NativeClientFrameBufferPool>();
//     WekFrameBuffer* buffer = pool->take();          // null: every buffer is in use
//     ... receive into *buffer, post it ...
//     pool->giveBack(buffer);                         // any thread
//
// Bounds: at most kMaxBuffers exist at once, as many as can be queued to a decoder thread plus
// the one it decodes and the one being received; a frame beyond that would be refused by the
// full queue anyway, so take() then returns null at once instead of waiting (the receive thread
// never blocks on the decoder). Of the given-back buffers at most kKeptBuffers are kept; the
// others are freed, so that a backlog's buffers do not stay for ever.
//
// Thread-safe (one mutex, never held while allocating). Shared by the receive thread and the
// frames' events (std::shared_ptr), so it lives as long as the last buffer that is out.

#ifndef WEK_NATIVECLIENTFRAMEBUFFERPOOL_H
#define WEK_NATIVECLIENTFRAMEBUFFERPOOL_H

#include <cstddef>
#include <mutex>

#include "WekEventThread.h"
#include "WekFrameBuffer.h"

namespace wek {

class NativeClientFrameBufferPool {
public:
    // Buffers in use at most: a full decoder queue, the frame being decoded and the one being
    // received.
    static constexpr int kMaxBuffers = WekEventThread::kMaxEvents + 2;
    // Given-back buffers kept for reuse: the one being received, the one being decoded and a few
    // queued while the decoder catches up after a slow picture.
    static constexpr int kKeptBuffers = 8;

    NativeClientFrameBufferPool() = default;
    // Frees the kept buffers; every buffer taken must have been given back.
    ~NativeClientFrameBufferPool();

    NativeClientFrameBufferPool(const NativeClientFrameBufferPool&) = delete;
    NativeClientFrameBufferPool& operator=(const NativeClientFrameBufferPool&) = delete;

    // A kept buffer (the one given back last), else a new one while fewer than kMaxBuffers are
    // out, else null; at least as large as the largest buffer of the pool, unless it is a new
    // one beyond kKeptBuffers out (then empty: it grows for its frame). Never blocks on the
    // users of the buffers. Throws std::bad_alloc.
    WekFrameBuffer* take();

    // The buffer `grown` (taken from this pool) has grown for a frame: when it is now the largest,
    // every kept buffer is made as large (the caller's thread allocates, now rather than later).
    // Throws std::bad_alloc.
    void growLargest(const WekFrameBuffer& grown);

    // Takes a buffer of this pool back (null: nothing); keeps it or frees it.
    void giveBack(WekFrameBuffer* buffer);

    // Buffers out now and buffers kept now (tests, diagnosis).
    int buffersOut() const;
    int buffersKept() const;

private:
    mutable std::mutex m_mutex;
    WekFrameBuffer* m_kept[kKeptBuffers] = {};
    int m_keptCount = 0;
    int m_out = 0;
    int m_largest = 0;  // capacity of the largest buffer
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTFRAMEBUFFERPOOL_H
