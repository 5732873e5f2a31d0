// NativeClientVHProxyLaunch.cpp
//
// The launch and relaunch policy of the USB proxy program "vhproxy".

#include "NativeClientVHSupport.h"
#include "VHConstants.h"
#include "VHProxyControl.h"
#include "VHProxyCopy.h"
#include "WekClock.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

namespace {
// Slice of a launch's waits: how soon a stop of the polling thread is seen.
constexpr int kLaunchWaitSliceMs = 10;

// Sleeps `ms`, in slices; false as soon as the polling thread is being stopped.
bool sleepUnlessStopping(int ms, const std::atomic<bool>& stopping) {
    const std::int64_t end = getTickCount() + ms;
    for (;;) {
        if (stopping.load()) return false;
        const std::int64_t rest = end - getTickCount();
        if (rest <= 0) return true;
        sleepMS(static_cast<int>(rest < kLaunchWaitSliceMs ? rest : kLaunchWaitSliceMs));
    }
}
}  // namespace

bool NativeClientVHSupport::isVHProxyRunning() {
    if (s_vhProxyRunning.load()) return true;
    if (!vhProxyIsActive()) return false;
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "VHProxy process is running");
    s_vhProxyRunning = true;
    return true;
}

bool NativeClientVHSupport::launchVHProxy() {
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "Launching " << kVHProxyProgramName);
    const bool started = startVHProxy();
    s_vhProxyRunning = started;
    if (!started) {
        WEK_LOG_COMP(WEK_LOG_WARNING, WEK_COMP_VH, "Error launching " << kVHProxyProgramName);
        return false;
    }
    for (int check = 0; check < kLaunchChecks; ++check) {
        if (!sleepUnlessStopping(kLaunchCheckDelayMs, s_stopping)) return false;
        bool compatible = false;
        if (checkVHProxyCompatible(compatible)) return true;
    }
    return false;
}

void NativeClientVHSupport::reLaunchVHProxy() {
    // Quitting: a relaunch (stop, start and checks of the program) would hold the quit up.
    if (s_stopping.load()) return;
    const int count = s_vhProxyRelaunchCount.fetch_add(1);
    if (count < kMaxRelaunches) {
        WEK_LOG_COMP(WEK_LOG_WARNING, WEK_COMP_VH, "Trying to relaunch " << kVHProxyProgramName);
        launchVHProxy();
    } else if (count == kMaxRelaunches) {
        WEK_LOG_COMP(WEK_LOG_WARNING, WEK_COMP_VH,
                     "Not restarting " << kVHProxyProgramName << ", tried it " << count + 1 << " times");
        setVHProxyUnreachable("Service " + std::string(kVHProxyProgramName) +
                              " stopped, disabling VirtualHere support.");
        sendErrorWebClient("Internal error occured.  Please restart the client to reenable USB support.");
    }
}

void NativeClientVHSupport::setVHProxyUnreachable(const std::string& reason) {
    WEK_LOG_COMP(WEK_LOG_WARNING, WEK_COMP_VH, reason);
    g_bVirtualHereCurrentlyEnabled = false;
    s_vhProxyRunning = false;
}

}  // namespace wek
