// WekMemory.h
//
// A bounded memory copy for frame data and parameter blocks.

#ifndef WEK_WEKMEMORY_H
#define WEK_WEKMEMORY_H

#include <cstdint>

// Copies count bytes from source to destination when they fit into its size bytes and returns
// destination. Otherwise copies nothing, logs "Error memcpy, dest buffer size of <size> too
// small, <count> bytes needed" at critical level and returns null.
void* memcpy_s(void* destination, std::uint64_t size, const void* source, std::uint64_t count);

#endif  // WEK_WEKMEMORY_H
