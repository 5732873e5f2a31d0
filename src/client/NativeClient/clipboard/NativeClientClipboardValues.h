// NativeClientClipboardValues.h
//
// The clipboard settings of the current server, process-wide: written by the server proxy's
// thread when the server parameters arrive, read by the clipboard code and the clipboard
// monitor on their own threads. Each is a single atomic value; they outlive the proxy that set
// them and the next connection's parameters overwrite them.

#ifndef WEK_NATIVECLIENTCLIPBOARDVALUES_H
#define WEK_NATIVECLIENTCLIPBOARDVALUES_H

#include <atomic>

#include "ClipboardFlags.h"
#include "ClipboardMonitorBaseThread.h"

namespace wek {

// Limits for clipboard text sent to the server: total size, bytes per fragment, bytes per second.
extern std::atomic<int> g_maxPasteSize;
extern std::atomic<int> g_maxPasteFragSize;
extern std::atomic<int> g_maxPastePasteBandwith;
// The gate flags (ClipboardFlags.h) and the monitor's g_monitoringActive
// (ClipboardMonitorBaseThread.h) are set from the same server parameters.

// Back to the start values, the gate flags and g_monitoringActive included (tests).
void resetClipboardValues();

}  // namespace wek

#endif  // WEK_NATIVECLIENTCLIPBOARDVALUES_H
