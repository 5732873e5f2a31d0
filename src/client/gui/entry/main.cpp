// main.cpp
//
// Entry of Velmora Client: everything it does is the start-up and run of ClientProgram.h.

#include <malloc.h>

#include <csignal>

#include "ClientProgram.h"

namespace {

// Malloc arenas of the whole process. By default each new thread that meets a busy arena gets
// one of its own (up to eight per core), and the memory an ended session's threads freed stays in
// their arenas, where later sessions' threads seldom reuse it: the resident size climbs by about
// 100 MiB over a day of sessions. Four arenas keep that memory in use while the video threads of
// a session (receive, decode, convert) and the user-interface thread still rarely wait for each
// other's arena.
constexpr int kMallocArenas = 4;

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: arenas already made stay.
    mallopt(M_ARENA_MAX, kMallocArenas);
    // A write to a peer that has gone (the page's bridge socket, the server's sockets) can raise
    // SIGPIPE on Linux: OpenSSL's writes under TLS do not suppress it. The write must fail, not
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    return runClientProgram(argc, argv);
}
