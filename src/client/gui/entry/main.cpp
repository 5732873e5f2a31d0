// main.cpp
//
// Entry of Velmora Client: everything it does is the start-up and run of ClientProgram.h.

#include <malloc.h>

#include <csignal>

#include "ClientProgram.h"

namespace {

// Malloc arenas of the whole process: at most four, so that the video threads of a session
// (receive, decode, convert) and the user-interface thread still rarely wait for each other's
// arena while ended threads' arenas get reused.
constexpr int kMallocArenas = 4;

// Blocks of this size and more get a mapping of their own, which goes back to the system when
// the block is freed. glibc otherwise raises this threshold to the size of every such block freed
// (up to 32 MiB): once the first session's frame-sized buffers (3 MiB a picture at 1920x1080) were
// freed, later sessions' buffers came from the heaps, whose freed memory stays resident, and the
// resident size climbed by about 70 MiB over 20 connect-and-end cycles (bench/session_memory).
// Setting it also keeps the heaps' trim threshold at its default. 128 KiB is glibc's own start
// value; the video path reuses its large buffers, so few blocks are mapped per picture.
constexpr int kOwnMappingBytes = 128 * 1024;

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: arenas already made stay.
    mallopt(M_ARENA_MAX, kMallocArenas);
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    // A write to a peer that has gone (the page's bridge socket, the server's sockets) can raise
    // SIGPIPE on Linux: OpenSSL's writes under TLS do not suppress it. The write must fail, not
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    return runClientProgram(argc, argv);
}
