// Tests of the video frames' buffer pool and of the frame events that carry its buffers.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "NativeClientFrameBufferPool.h"
#include "NativeClientVideoFrameEvent.h"
#include "WekEventThread.h"
#include "WekFrameBuffer.h"

using namespace wek;

namespace {

using Pool = NativeClientFrameBufferPool;

TEST(NativeClientFrameBufferPool, ReusesTheBufferGivenBackLastAndNeverHandsOutMoreThanItsBound) {
    Pool pool;
    WekFrameBuffer* first = pool.take();
    ASSERT_NE(first, nullptr);
    pool.giveBack(first);
    EXPECT_EQ(pool.take(), first);  // no new buffer while one is kept

    std::vector<WekFrameBuffer*> out{first};
    for (int i = 1; i < Pool::kMaxBuffers; ++i) {
        out.push_back(pool.take());
        ASSERT_NE(out.back(), nullptr) << i;
    }
    // All out (the decoder's queue is full): refused at once, no wait and no growth.
    EXPECT_EQ(pool.take(), nullptr);
    EXPECT_EQ(pool.buffersOut(), Pool::kMaxBuffers);

    // Given back after a backlog: only kKeptBuffers stay, the others are freed (leak check).
    for (WekFrameBuffer* buffer : out) pool.giveBack(buffer);
    EXPECT_EQ(pool.buffersOut(), 0);
    EXPECT_EQ(pool.buffersKept(), Pool::kKeptBuffers);
    WekFrameBuffer* again = pool.take();
    EXPECT_NE(again, nullptr);
    pool.giveBack(again);
}

TEST(NativeClientFrameBufferPool, EveryBufferGrowsToTheLargestFrameSeen) {
    Pool pool;
    WekFrameBuffer* a = pool.take();
    WekFrameBuffer* b = pool.take();
    pool.giveBack(b);  // kept while `a` receives a large frame
    a->resize(100000, NativeClientVideoFrameEvent::kBufferSize);
    pool.growLargest(*a);
    WekFrameBuffer* kept = pool.take();
    EXPECT_EQ(kept, b);
    EXPECT_GE(kept->capacity(), a->capacity());
    // A new buffer too: a later frame of that size costs no allocation in any buffer.
    WekFrameBuffer* fresh = pool.take();
    EXPECT_GE(fresh->capacity(), a->capacity());
    // A backlog's new buffers take only their own frame's size.
    std::vector<WekFrameBuffer*> backlog;
    while (pool.buffersOut() < Pool::kKeptBuffers) backlog.push_back(pool.take());
    WekFrameBuffer* beyond = pool.take();
    EXPECT_EQ(beyond->capacity(), 0);
    beyond->resize(100, NativeClientVideoFrameEvent::kBufferSize);
    EXPECT_LT(beyond->capacity(), a->capacity());
    backlog.push_back(beyond);
    for (WekFrameBuffer* buffer : backlog) pool.giveBack(buffer);
    for (WekFrameBuffer* buffer : {a, kept, fresh}) pool.giveBack(buffer);
}

TEST(NativeClientFrameBufferPool, FrameBufferShowsExactlyTheFrameAndGrowsOnlyForALargerOne) {
    WekFrameBuffer buffer;
    char* data = buffer.resize(1000, 1 << 20);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(buffer.length(), 1000);
    const int capacity = buffer.capacity();
    EXPECT_GE(capacity, 1000);
    EXPECT_EQ(buffer.resize(10, 1 << 20), data);  // reused
    EXPECT_EQ(buffer.length(), 10);
    EXPECT_EQ(buffer.resize(capacity, 1 << 20), data);
    EXPECT_EQ(buffer.capacity(), capacity);
    // Growth is capped by the limit, but never below the frame.
    buffer.resize(5000, 5000);
    EXPECT_EQ(buffer.capacity(), 5000);
    buffer.resize(6000, 5000);
    EXPECT_EQ(buffer.capacity(), 6000);
}

// An event thread that is never started: its queue only fills.
class IdleQueue : public WekEventThread {
public:
    IdleQueue() : WekEventThread(false) {}
    void work() override {}
};

TEST(NativeClientFrameBufferPool, FrameEventsGiveTheirBufferBackOnEveryPath) {
    auto pool = std::make_shared<Pool>();
    auto eventOf = [&](int length) {
        WekFrameBuffer* buffer = pool->take();
        buffer->resize(length, NativeClientVideoFrameEvent::kBufferSize);
        return new NativeClientVideoFrameEvent(pool, buffer);
    };
    // Handled: the view is the frame; takeData leaves a pooled buffer where it is.
    NativeClientVideoFrameEvent* handled = eventOf(64);
    EXPECT_EQ(handled->getLength(), 64);
    EXPECT_EQ(handled->takeData(), nullptr);
    EXPECT_NE(handled->getData(), nullptr);
    EXPECT_EQ(pool->buffersOut(), 1);
    handled->release();
    EXPECT_EQ(pool->buffersOut(), 0);
    {
        IdleQueue queue;
        for (int i = 0; i < WekEventThread::kMaxEvents; ++i) ASSERT_TRUE(queue.addEvent(eventOf(16)));
        // Refused by the full queue.
        EXPECT_FALSE(queue.addEvent(eventOf(16)));
        EXPECT_EQ(pool->buffersOut(), WekEventThread::kMaxEvents);
    }
    // Still queued at teardown.
    EXPECT_EQ(pool->buffersOut(), 0);

    // The pool outlives its owner while an event still holds one of its buffers.
    NativeClientVideoFrameEvent* late = eventOf(8);
    std::weak_ptr<Pool> watch = pool;
    pool.reset();
    EXPECT_FALSE(watch.expired());
    late->release();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
