// TunnelRunLines.h
//
// What the tunnel benchmarks print of a run besides their figures: whether a tunnel end ended,
// and which of the tunnel's captured log lines tell of an end, a connection given up or a stall.
// Header-only; shared by the benchmark programs of this folder.

#ifndef VELMORA_BENCH_TUNNELRUNLINES_H
#define VELMORA_BENCH_TUNNELRUNLINES_H

#include <algorithm>
#include <cctype>
#include <string>

#include "CapturingChannel.h"
#include "WekTunnelInterface.h"

namespace wektest {

// Words of the tunnel's lines that tell of its end, a connection given up or a stall.
constexpr const char* kTellingWords[] = {"exiting",       "stall",        "giving up", "given up",
                                         "takes nothing", "read nothing", "cut",       "reset"};

inline bool stopped(wek::WekTunnelInterface& end) {
    return (end.getState() & wek::THREAD_MASK_STOP_OR_DONE) != 0;
}

// Whether a captured line tells of a tunnel's end, a connection given up or a stall.
inline bool telling(const CapturingChannel::Line& line) {
    if (line.priority <= Poco::Message::PRIO_WARNING) return true;
    std::string text = line.text;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : kTellingWords)
        if (text.find(word) != std::string::npos) return true;
    return false;
}

// Whether a captured line tells of a tunnel's end (or of the stalled peer that ends it).
inline bool endsTunnel(const CapturingChannel::Line& line) {
    return line.priority <= Poco::Message::PRIO_WARNING || line.text.find("exiting") != std::string::npos ||
           line.text.find("takes nothing") != std::string::npos;
}

}  // namespace wektest

#endif  // VELMORA_BENCH_TUNNELRUNLINES_H
