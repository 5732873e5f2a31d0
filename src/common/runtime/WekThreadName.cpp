// WekThreadName.cpp

#include "WekThreadName.h"

#include <pthread.h>

namespace wek {

namespace {

// A byte that continues a UTF-8 sequence (10xxxxxx).
bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string osThreadName(const std::string& name) {
    if (name.size() <= kOSThreadNameMax) return name;
    std::size_t end = kOSThreadNameMax;
    // The byte at `end` is the first one dropped: when it continues a character, that character
    // started inside the kept part and is dropped whole.
    while (end > 0 && isContinuationByte(name[end])) --end;
    return name.substr(0, end);
}

bool setCurrentThreadOSName(const std::string& name) {
    if (name.empty()) return true;
    return pthread_setname_np(pthread_self(), osThreadName(name).c_str()) == 0;
}

}  // namespace wek
