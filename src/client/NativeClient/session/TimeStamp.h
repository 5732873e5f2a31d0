// TimeStamp.h
//
// A measured piece of work: the monotonic tick (milliseconds, getTickCount) at which it began and
// how long it took in milliseconds. A plain value; any thread.

#ifndef WEK_TIMESTAMP_H
#define WEK_TIMESTAMP_H

#include <cstdint>

namespace wek {

struct TimeStamp {
    std::int64_t m_start = 0;    // tick at which the work began
    std::int64_t m_elapsed = 0;  // milliseconds it took

    TimeStamp() = default;
    TimeStamp(std::int64_t start, std::int64_t elapsed) : m_start(start), m_elapsed(elapsed) {}
};

}  // namespace wek

#endif  // WEK_TIMESTAMP_H
