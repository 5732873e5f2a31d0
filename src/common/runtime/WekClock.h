// WekClock.h
//
// The monotonic millisecond tick and millisecond sleeps that all timing of the runtime uses.
//
// The tick is a 64-bit count of the monotonic clock: it does not wrap for the life of any
// machine, so two ticks are compared by a plain 64-bit difference. (A 32-bit tick wraps every
// 49.7 days; code that kept such a tick and widened it could see an elapsed time of weeks.)

#ifndef WEK_WEKCLOCK_H
#define WEK_WEKCLOCK_H

#include <cstdint>

namespace wek {

// Milliseconds of the monotonic clock (CLOCK_MONOTONIC): seconds * 1000 + nanoseconds / 1e6.
// Never fails, never blocks.
std::int64_t getTickCount();

// Sleeps the calling thread for ms milliseconds. A sleep interrupted by a signal goes on for the
// time that is left, so the whole time passes; any other failure of the sleep ends it early,
// silently. ms <= 0 returns at once.
void sleepMS(int ms);

}  // namespace wek

#endif  // WEK_WEKCLOCK_H
