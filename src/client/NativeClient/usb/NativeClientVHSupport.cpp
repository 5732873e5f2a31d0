// NativeClientVHSupport.cpp
//
// Shared state, the registration of the server proxy, the senders and the server's USB
// parameters.

#include "NativeClientVHSupport.h"

#include "VHAllowList.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekMessage.h"
#include "WekScopedLock.h"

namespace wek {

namespace {
const char* const kClassName = "NativeClientVHSupport";
// Atomic because setPollIntervalForTest and pollInterval access it without taking the USB mutex.
std::atomic<int> s_pollIntervalMs{NativeClientVHSupport::kPollIntervalMs};
}  // namespace

// Has to be recursive: sendErrorWebClient holds it while calling updateWebClient, which locks it
// again on the same thread.
WekMutex g_NCVHSupportMutex;
NativeClientVHThread* g_nativeClientVHThread = nullptr;

std::atomic<std::uint64_t> NativeClientVHSupport::m_iterationCount{0};
bool NativeClientVHSupport::m_connectRequested = false;
bool NativeClientVHSupport::s_usbShowAllDevices = false;
std::string NativeClientVHSupport::s_usbDevicesAllowedToConnect;
std::atomic<bool> NativeClientVHSupport::s_vhProxyRunning{false};
// Counts across connections, since registerServerProxy leaves it alone. reLaunchVHProxy acts on
// the value before its increment: 0 and 1 relaunch, 2 gives the program up, 3 and above do
// nothing.
std::atomic<int> NativeClientVHSupport::s_vhProxyRelaunchCount{0};
std::atomic<bool> NativeClientVHSupport::s_stopping{false};

// Borrowed pointer, null while no proxy is registered, so the senders test it under the mutex
// before each use.
NativeClientVHServerLink* NativeClientVHState::proxy = nullptr;
std::string NativeClientVHState::serverName;
bool NativeClientVHState::serverParamsHandled = false;
bool NativeClientVHState::allowTagsChanged = false;
bool NativeClientVHState::connectToServerTried = false;
bool NativeClientVHState::initialListLogged = false;
int NativeClientVHState::notConnectedLogInterval = NativeClientVHSupport::kNotConnectedFirstTick;

void NativeClientVHSupport::registerServerProxy(NativeClientVHServerLink* proxy) {
    WekScopedLock lock(&g_NCVHSupportMutex);
    // A leftover registration is only logged and then replaced. The old proxy's later unregister
    // call no longer matches and changes nothing.
    if (NativeClientVHState::proxy)
        WEK_LOG_COMP(
            WEK_LOG_WARNING, WEK_COMP_VH,
            kClassName << ": RegisterServerProxy, previous instance might not have been unregistered");
    // Both are reset so that the connect request can go out again, timed from this registration.
    m_connectRequested = false;
    m_iterationCount = 0;
    // A new server starts without the previous one's parameters: until its own arrive, no list
    // goes to its page.
    s_usbDevicesAllowedToConnect.clear();
    s_usbShowAllDevices = false;
    // Must follow the clear above, so that the tags come from the emptied list and not from the
    // previous server's.
    initUsbDeviceNameTags(s_usbDevicesAllowedToConnect);
    NativeClientVHState::allowTagsChanged = true;
    NativeClientVHState::serverParamsHandled = false;
    // The resets and this assignment share one lock, so no other holder of the mutex sees the new
    // proxy with the old parameters.
    NativeClientVHState::proxy = proxy;
}

void NativeClientVHSupport::unregisterServerProxy(NativeClientVHServerLink* proxy) {
    WekScopedLock lock(&g_NCVHSupportMutex);
    // If A was replaced by B, a late call from A leaves B registered. The parameters stay as they
    // are until the next registration resets them.
    if (NativeClientVHState::proxy == proxy) NativeClientVHState::proxy = nullptr;
}

void NativeClientVHSupport::sendVHRequest(RyxCSCom::WekMessageType type, const std::string& address,
                                          const std::string& prettyName, const std::string& description) {
    WekScopedLock lock(&g_NCVHSupportMutex);
    WekMessage message(type);
    message.addField(RyxCSCom::WEK_MSG_VH_SERVER_NAME, NativeClientVHState::serverName);
    message.addField(RyxCSCom::WEK_MSG_VH_DEV_ADDRESS, address);
    message.addField(RyxCSCom::WEK_MSG_VH_DEV_PRETTYNAME, prettyName);
    const std::string text = message.toString();
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "Sending vh request " << text);
    // Without a proxy the finished message is dropped, not kept for a later connection.
    if (!NativeClientVHState::proxy) {
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_VH, "Can't update server, not connected");
        return;
    }
    NativeClientVHState::proxy->sendControlMsg(text, description, true);
}

void NativeClientVHSupport::sendRequestToServer(const std::string& text) {
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "Updating server: msg '" << text << "'");
    // Held through the send below, so unregisterServerProxy cannot return while the proxy is still
    // in use here.
    WekScopedLock lock(&g_NCVHSupportMutex);
    if (!NativeClientVHState::proxy) {
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_VH, "Can't update server, not connected");
        return;
    }
    NativeClientVHState::proxy->sendControlMsg(text, "VH Request", true);
}

void NativeClientVHSupport::updateWebClient(const std::string& text, bool log) {
    WekScopedLock lock(&g_NCVHSupportMutex);
    if (!NativeClientVHState::proxy) {
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_VH, "Can't update WebClient, not connected");
        return;
    }
    NativeClientVHState::proxy->updateWebClient(text, log);
}

void NativeClientVHSupport::sendErrorWebClient(const std::string& text) {
    WekScopedLock lock(&g_NCVHSupportMutex);
    WekMessage message(RyxCSCom::VH_DEVICE_LIST);
    message.addField(RyxCSCom::WEK_MSG_VH_ERROR_TYPE, static_cast<long long>(kInternalErrorType));
    message.addField(RyxCSCom::WEK_MSG_VH_ERROR_CODE, static_cast<long long>(kInternalErrorCode));
    message.addField(RyxCSCom::WEK_MSG_VH_ERROR_MSG, text);
    updateWebClient(message.toString(), true);
}

void NativeClientVHSupport::setAllowedDevices(NativeClientVHServerLink* proxy, const std::string& allowed) {
    WekScopedLock lock(&g_NCVHSupportMutex);
    // Drops values from a proxy that has since been replaced, which would otherwise overwrite the
    // current server's list.
    if (proxy != NativeClientVHState::proxy) return;
    s_usbDevicesAllowedToConnect = allowed;
    initUsbDeviceNameTags(allowed);
    // Building the tags does not touch devices already listed; this flag has the next tick re-tag
    // them.
    NativeClientVHState::allowTagsChanged = true;
}

void NativeClientVHSupport::setShowAllDevices(NativeClientVHServerLink* proxy, bool showAll) {
    WekScopedLock lock(&g_NCVHSupportMutex);
    if (proxy != NativeClientVHState::proxy) return;
    s_usbShowAllDevices = showAll;
}

void NativeClientVHSupport::serverParamsHandled(NativeClientVHServerLink* proxy) {
    WekScopedLock lock(&g_NCVHSupportMutex);
    // Each registration sets this back to false, so every new proxy has to report again.
    if (proxy == NativeClientVHState::proxy) NativeClientVHState::serverParamsHandled = true;
}

std::string NativeClientVHSupport::getAllowList() {
    WekScopedLock lock(&g_NCVHSupportMutex);
    // The returned copy is made before the lock is released, so callers can use it without the
    // mutex.
    return s_usbDevicesAllowedToConnect;
}

bool NativeClientVHSupport::getShowAllDevices() {
    WekScopedLock lock(&g_NCVHSupportMutex);
    return s_usbShowAllDevices;
}

void NativeClientVHSupport::setPollIntervalForTest(int ms) {
    // 50 gives 50 ms, while 0 or -5 brings back 1200.
    s_pollIntervalMs = ms > 0 ? ms : kPollIntervalMs;
}

int NativeClientVHSupport::pollInterval() {
    return s_pollIntervalMs.load();
}

}  // namespace wek
