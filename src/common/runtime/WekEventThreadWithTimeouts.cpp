// WekEventThreadWithTimeouts.cpp

#include "WekEventThreadWithTimeouts.h"

#include "WekLogger.h"

namespace wek {

// Stops the inherited event thread with debug-level lines, from stopThread and from the
// destructor.
WekEventThreadWithTimeouts::WekEventThreadWithTimeouts(bool waitForStart) : WekEventThread(waitForStart) {}

WekEventThreadWithTimeouts::~WekEventThreadWithTimeouts() {
    try {
        // Skipped for a thread that never started; no exception leaves the destructor.
        if (m_started.load()) stopEventThread(WEK_LOG_DEBUG);
    } catch (...) {
    }
}

void WekEventThreadWithTimeouts::stopThread() {
    stopEventThread(WEK_LOG_DEBUG);
}

}  // namespace wek
