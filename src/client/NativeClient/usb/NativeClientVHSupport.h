// NativeClientVHSupport.h
//
// The native client's side of USB forwarding: the process-wide state, the registration of the
// server proxy through which USB messages reach the server and the page, the senders, the USB
// messages between page, server, client and the USB proxy program "vhproxy", the launch and
// relaunch policy of that program, and the life cycle of the polling thread
// (NativeClientVHThread), which asks the program for its devices every 1200 ms.
//
//     NativeClientVHSupport::init(appDir);       // main thread, start-up
//     NativeClientVHSupport::start();            // polling thread and a first launch
//     ... server proxies register, hand USB messages on, set their tunnel up, unregister ...
//     NativeClientVHSupport::stop();             // quit: joins the polling thread
//
// Files: NativeClientVHSupport.cpp (state, registration, senders, server parameters),
// NativeClientVHProxyLaunch.cpp (launch policy), NativeClientVHMessages.cpp (USB messages),
// NativeClientVHThread.cpp (life cycle and polling tick).
//
// Results are booleans with a log line; no operation lets an exception escape.
//
// Threads and locks: everything is static. The main thread runs init, start and stop; the polling
// thread runs the tick; the native client's thread registers and unregisters proxies; each proxy's
// thread runs processVHMessage, the server-parameter setters and setTunnelEstablished.
// g_NCVHSupportMutex (recursive) guards the registered proxy, the server name, the server's
// parameters and the device list as a whole; it is held for a whole polling tick and for a whole
// USB request, local-channel exchange included, so a request waits for a tick and the reverse.
// Lock order: g_NCVHSupportMutex, then the device list's mutex, the proxy's socket mutex and the
// proxy's sender queue. unregisterServerProxy waits for a tick in progress, so no tick uses a
// proxy being destroyed.
//
// Logs: lines are component lines of VH; texts beginning ": " carry the class name in front. The
// page's and the server's messages are logged only where they hold device data, never anything
// else.

#ifndef WEK_NATIVECLIENTVHSUPPORT_H
#define WEK_NATIVECLIENTVHSUPPORT_H

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "NativeClientVHServerLink.h"
#include "RyxCSCom.h"
#include "VHSettings.h"
#include "VHSupport.h"
#include "VHUsbEntry.h"
#include "WekMutex.h"

namespace wek {

class NativeClientVHThread;
class WekMessage;

// The USB forwarding mutex (recursive).
extern WekMutex g_NCVHSupportMutex;
// The polling thread; null while not started. Main thread only.
extern NativeClientVHThread* g_nativeClientVHThread;

class NativeClientVHSupport {
public:
    NativeClientVHSupport() = delete;

    // Polling interval, and how many ticks lie between two looks at bind and release requests.
    static constexpr int kPollIntervalMs = 1200;
    static constexpr int kBindRequestTickDivisor = 5;
    // The connect request to the server's VirtualHere client goes out from this tick after a
    // registration on (the program needs a few ticks to report its devices).
    static constexpr std::uint64_t kConnectRequestTick = 3;
    // The first tick that logs "VHProxy is currently not connected", and the growth of the gap.
    static constexpr int kNotConnectedFirstTick = 10;
    static constexpr int kNotConnectedStep = 20;
    // A launch looks this many times, this far apart, whether the new program answers.
    static constexpr int kLaunchChecks = 3;
    static constexpr int kLaunchCheckDelayMs = 250;
    // Relaunches allowed per run; the failure after them gives the program up.
    static constexpr int kMaxRelaunches = 2;
    // The page's error message when the program is given up.
    static constexpr int kInternalErrorType = 4;
    static constexpr int kInternalErrorCode = 999;
    // Error code of a device-list reply whose VirtualHere client is disconnected.
    static constexpr int kClientDisconnectedCode = 23;

    // --- Life cycle (NativeClientVHThread.cpp), main thread ---------------------------------
    // The server role's start-up checks (VHSupport::initVHSupport); logs the outcome: trace
    // "Initialized VH support", or critical "VirtualHere integration disabled, err: <reason>".
    static void init(const std::string& appDir);
    // With USB forwarding enabled and no thread yet: "Starting VirtualHere Support", a launch of
    // the USB proxy program, then the polling thread. Otherwise nothing. The first start also
    // has exit() stop the thread, for a program that ends without calling stop.
    static void start();
    // Stops and joins the polling thread (a wait or a launch in progress is cut short; a
    // local-channel exchange in progress ends within the channel's reply bound) and deletes it.
    // Any number of times.
    static void stop();
    // One polling tick; `tick` counts the ticks of this thread from 1. Polling thread.
    static void pollTick(std::uint64_t tick);
    // Whether the device list holds a device in state bind or release requested.
    static bool checkForBindOrUnbindRequests();
    // Tells the USB proxy program that the VirtualHere tunnel is up (334) or down (331); the
    // reply is not examined. Take no lock.
    static void setTunnelEstablished();
    static void cleanVHProxyConnectedState();

    // --- Launch policy (NativeClientVHProxyLaunch.cpp) ---------------------------------------
    // True when the program is marked running, or an active check finds it (then marks it).
    static bool isVHProxyRunning();
    // Starts the program (marked running when the start worked) and looks up to three times,
    // 250 ms apart, whether it answers: true at the first answer. A stop of the polling thread
    // cuts the waits short (false).
    static bool launchVHProxy();
    // Called when a device-list request got no reply: relaunches twice, then gives the program
    // up (setVHProxyUnreachable) and tells the page once; later calls do nothing. Nothing while
    // the polling thread is being stopped.
    static void reLaunchVHProxy();
    // Logs the reason as a warning, clears the enabled flag and the running mark.
    static void setVHProxyUnreachable(const std::string& reason);

    // --- USB messages (NativeClientVHMessages.cpp) --------------------------------------------
    // Asks the program for its devices (324): the list for the page (325), the notifications for
    // the server (332, 333). True when a reply with "VHErrType" and "VHErrCode" came and could be
    // read; a reply that is no JSON object, whose list is no array or cannot be read, is false
    // with the global list unchanged.
    static bool requestDeviceList();
    // Sends the notifications of the three change lists and empties them (entries deleted).
    static void updateServer(std::list<VHUsbEntry*>& unpluggedDevices,
                             std::list<VHUsbEntry*>& disconnectedDevices,
                             std::list<VHUsbEntry*>& connectedDevices);
    static bool requestDeviceUnbind(VHUsbEntry* entry);
    // A USB request from the page or the server: 324, 326, 327.
    static bool processVHMessage(WekMessage& message);
    // True only when the program accepted the bind (`bind`) or release of the listed device.
    static bool requestDeviceBindOrUnbind(bool bind, const std::string& address);
    // True when the reply's list differs from the global list (which it then replaces). A
    // changed allow list re-tags the listed devices here, even when the list is unchanged.
    static bool processVHDeviceList(WekMessage& reply);
    // Asks the server's VirtualHere client to connect (330); true.
    static bool connectToVHClient();
    // The local VirtualHere server's name from the program (328); true when valid.
    static bool queryServerName(std::string& name);

    // --- Registration and senders (NativeClientVHSupport.cpp) ---------------------------------
    // Registers the proxy (a registered one is replaced, with a warning) and starts its
    // connection afresh: tick count, connect request, the server's allow list and show-all flag.
    static void registerServerProxy(NativeClientVHServerLink* proxy);
    // Forgets the proxy when it is the registered one; another's registration stays. Waits for a
    // tick or request in progress.
    static void unregisterServerProxy(NativeClientVHServerLink* proxy);
    // A device message (type, "VHSvrName", "VHDevAddress", "VHDevPrettyName") to the server.
    // Callers hold g_NCVHSupportMutex. Without a proxy: "Can't update server, not connected".
    static void sendVHRequest(RyxCSCom::WekMessageType type, const std::string& address,
                              const std::string& prettyName, const std::string& description);
    static void sendRequestToServer(const std::string& text);
    // To the page; callers hold g_NCVHSupportMutex.
    static void updateWebClient(const std::string& text, bool log);
    // A 325 with "VHErrType" 4, "VHErrCode" 999 and the text to the page.
    static void sendErrorWebClient(const std::string& text);

    // --- The server's parameters, stored by the proxy's server-parameter handler ---------------
    // Only the registered proxy's values count. The allow list's tags are rebuilt at once and
    // apply to the listed devices at the next tick.
    static void setAllowedDevices(NativeClientVHServerLink* proxy, const std::string& allowed);
    static void setShowAllDevices(NativeClientVHServerLink* proxy, bool showAll);
    // The proxy has handled its server parameters: device lists may go to its page from now on.
    static void serverParamsHandled(NativeClientVHServerLink* proxy);
    // Copies under the mutex.
    static std::string getAllowList();
    static bool getShowAllDevices();

    // --- Tests --------------------------------------------------------------------------------
    // The polling interval (kPollIntervalMs unless set; 0 restores it). Takes effect at the
    // thread's next start.
    static void setPollIntervalForTest(int ms);
    static int pollInterval();
    // Puts the process-wide state back as at load: the program's running mark, the relaunch
    // count, the server name, the not-connected gap, the initial-list flag, the
    // connected-to-server flag, the parameters. Only while no polling thread runs.
    static void resetForTest();

    // --- State (guarded by g_NCVHSupportMutex unless atomic) ----------------------------------
    static std::atomic<std::uint64_t> m_iterationCount;
    static bool m_connectRequested;
    static bool s_usbShowAllDevices;
    static std::string s_usbDevicesAllowedToConnect;
    static std::atomic<bool> s_vhProxyRunning;
    static std::atomic<int> s_vhProxyRelaunchCount;

private:
    friend class NativeClientVHThread;
    // Whether the polling thread is being stopped (cuts a launch's waits short).
    static std::atomic<bool> s_stopping;
};

// Process-wide state of USB forwarding guarded by g_NCVHSupportMutex, shared by the files of
// NativeClientVHSupport.
struct NativeClientVHState {
    static NativeClientVHServerLink* proxy;
    static std::string serverName;
    // Set once the registered proxy has handled its server parameters.
    static bool serverParamsHandled;
    // Set when the allow list changed since the last tick re-tagged the devices.
    static bool allowTagsChanged;
    static bool connectToServerTried;
    static bool initialListLogged;
    static int notConnectedLogInterval;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTVHSUPPORT_H
