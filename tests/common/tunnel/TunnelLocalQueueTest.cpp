// Tests of the queue of bytes that wait for a local socket: order across blocks whatever the
// sizes of what is appended and taken, and a block shared by small appends.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "TunnelLocalQueue.h"

using wek::TunnelLocalQueue;

namespace {

// Bytes that show a shifted or lost range.
std::string bytesFrom(std::size_t start, std::size_t length) {
    std::string data(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        data[i] = static_cast<char>(((start + i) * 131 + (start + i) / 251) & 0xFF);
    return data;
}

TEST(TunnelLocalQueue, BytesLeaveInOrderWhateverTheSizesAppendedAndTaken) {
    const std::size_t block = TunnelLocalQueue::kBlockBytes;
    struct Case {
        const char* name;
        std::size_t append;  // bytes per append
        std::size_t take;    // most bytes a write takes
    };
    const Case cases[] = {
        {"a few bytes at a time", 3, 7},
        {"packets larger than a block, taken in small writes", block + 5, 1000},
        {"block-sized appends, writes across blocks", block, block + 1},
        {"small appends, large writes", 100, 10 * block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelLocalQueue queue;
        const std::string in = bytesFrom(0, 2 * block + 3);
        std::size_t appended = 0;
        std::string out;
        while (out.size() < in.size()) {
            if (appended < in.size()) {
                const std::size_t n = std::min(c.append, in.size() - appended);
                queue.append(in.data() + appended, n);
                appended += n;
            }
            ASSERT_EQ(queue.size(), appended - out.size());
            std::size_t length = 0;
            const char* front = queue.front(length);
            ASSERT_GT(length, 0u);
            const std::size_t n = std::min(length, c.take);
            out.append(front, n);
            queue.consume(n);
        }
        EXPECT_TRUE(queue.empty());
        EXPECT_TRUE(out == in);
    }
}

TEST(TunnelLocalQueue, SmallAppendsShareABlockAndClearEmptiesIt) {
    TunnelLocalQueue queue;
    for (int i = 0; i < 1000; ++i) queue.append("ab", 2);
    std::size_t length = 0;
    const char* front = queue.front(length);
    // One block holds them all: they are read back in one piece.
    EXPECT_EQ(length, 2000u);
    EXPECT_EQ(std::string(front, 4), "abab");
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.front(length), nullptr);
    EXPECT_EQ(length, 0u);
}

}  // namespace
