// GuardedBuffer.h
//
// Test helper: a byte buffer of rows with gaps between them, fenced by guard bytes before and
// after. Guards and gaps hold a known pattern and, in the sanitizer build, are poisoned so that any
// read or write of them stops the test at once; intact() checks the pattern in every build.

#ifndef VELMORA_TEST_GUARDEDBUFFER_H
#define VELMORA_TEST_GUARDEDBUFFER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define WEKTEST_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define WEKTEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define WEKTEST_POISON(p, n) ((void)(p), (void)(n))
#define WEKTEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace wektest {

class GuardedBuffer {
public:
    static constexpr std::size_t kGuard = 64;
    static constexpr std::uint8_t kPattern = 0xA5;

    // `rows` rows of `rowBytes` usable bytes, `stride` bytes apart (stride >= rowBytes).
    GuardedBuffer(std::size_t rows, std::size_t rowBytes, std::size_t stride)
        : m_rows(rows),
          m_rowBytes(rowBytes),
          m_stride(stride),
          m_bytes(kGuard + (rows ? (rows - 1) * stride + rowBytes : 0) + kGuard, kPattern) {
        for (std::size_t r = 0; r < m_rows; ++r)
            for (std::size_t x = 0; x < m_rowBytes; ++x) data()[r * m_stride + x] = 0;
        forEachFence([](std::uint8_t* p, std::size_t n) { WEKTEST_POISON(p, n); });
    }
    ~GuardedBuffer() { WEKTEST_UNPOISON(m_bytes.data(), m_bytes.size()); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    std::uint8_t* data() { return m_bytes.data() + kGuard; }
    std::uint8_t* row(std::size_t r) { return data() + r * m_stride; }
    std::size_t stride() const { return m_stride; }

    // Whether every guard and gap byte still holds the pattern.
    bool intact() {
        bool ok = true;
        forEachFence([&ok](std::uint8_t* p, std::size_t n) {
            WEKTEST_UNPOISON(p, n);
            for (std::size_t i = 0; i < n; ++i) ok = ok && p[i] == kPattern;
            WEKTEST_POISON(p, n);
        });
        return ok;
    }

private:
    template <class Fn>
    void forEachFence(Fn fn) {
        fn(m_bytes.data(), kGuard);
        for (std::size_t r = 0; r + 1 < m_rows; ++r)
            if (m_stride > m_rowBytes) fn(data() + r * m_stride + m_rowBytes, m_stride - m_rowBytes);
        fn(m_bytes.data() + m_bytes.size() - kGuard, kGuard);
    }

    std::size_t m_rows, m_rowBytes, m_stride;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace wektest

#endif  // VELMORA_TEST_GUARDEDBUFFER_H
