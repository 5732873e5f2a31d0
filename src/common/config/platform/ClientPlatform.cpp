// Stands in for the macOS application bundle's program directory as the place of the FFmpeg
// libraries.
//
// ClientPlatform.cpp

#include "ClientPlatform.h"

namespace wek {

const char* platformLibAvDirectory() {
#if defined(__x86_64__)
    return "/usr/lib/x86_64-linux-gnu";
#elif defined(__aarch64__)
    return "/usr/lib/aarch64-linux-gnu";
#else
    return "/usr/lib";
#endif
}

}  // namespace wek
