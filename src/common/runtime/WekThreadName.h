// WekThreadName.h
//
// The name the operating system shows for a thread (top -H, /proc/<pid>/task/<tid>/comm, ps -L,
// debuggers and profilers). Linux keeps at most 15 bytes of it; without a name every thread shows
// the program's name.
//
// Thread: each function acts on the calling thread only. Never throws, never blocks.

#ifndef WEK_WEKTHREADNAME_H
#define WEK_WEKTHREADNAME_H

#include <cstddef>
#include <string>

namespace wek {

// The bytes of a thread name the kernel keeps (16 with the terminating zero).
constexpr std::size_t kOSThreadNameMax = 15;

// The first kOSThreadNameMax bytes of name, shortened further so that no UTF-8 character is cut
// in two.
std::string osThreadName(const std::string& name);

// Gives the calling thread osThreadName(name) in the operating system. An empty name changes
// nothing (the thread keeps the name it inherited). False when the system refused the name.
bool setCurrentThreadOSName(const std::string& name);

}  // namespace wek

#endif  // WEK_WEKTHREADNAME_H
