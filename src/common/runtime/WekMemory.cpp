// WekMemory.cpp

#include "WekMemory.h"

#include <cstring>

#include "WekLogger.h"

// Puts a size test before std::memcpy, so a copy happens whole or not at all; count may equal
// size, and the two ranges must not overlap.
void* memcpy_s(void* destination, std::uint64_t size, const void* source, std::uint64_t count) {
    if (size < count) {
        WEK_LOG(wek::WEK_LOG_CRITICAL,
                "Error memcpy, dest buffer size of " << size << " too small, " << count << " bytes needed");
        return nullptr;
    }
    std::memcpy(destination, source, static_cast<std::size_t>(count));
    return destination;
}
