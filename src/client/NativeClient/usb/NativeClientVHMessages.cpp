// NativeClientVHMessages.cpp
//
// USB messages between the page, the server, the client and the USB proxy program.

#include <exception>

#include "NativeClientVHSupport.h"
#include "Poco/Exception.h"
#include "Poco/JSON/Array.h"
#include "Poco/JSON/Object.h"
#include "VHAllowList.h"
#include "VHGlobalUsbEntryList.h"
#include "VHProxyCopy.h"
#include "VHStringGuard.h"
#include "VHWComm.h"
#include "WekCompToken.h"
#include "WekJsonObject.h"
#include "WekLogger.h"
#include "WekMessage.h"
#include "WekScopedLock.h"

namespace wek {

namespace {

// Relays USB device state and requests between the page, the server and the USB proxy program.
// requestDeviceList asks the proxy for its devices, processVHDeviceList loads a changed list into
// the global list, and updateServer reports the differences to the server. Connect and disconnect
// requests enter through processVHMessage, go to the proxy first and reach the page and the server
// after it has accepted them. Methods call one another with g_NCVHSupportMutex held and lock it
// again, so it must be a mutex that its owning thread can re-enter.
const char* const kClassName = "NativeClientVHSupport";

// Error types of a device-list reply.
constexpr int kErrTypeNone = 0;
// A reply of this type is handled like one without an error, after its text is logged; the two
// types below go to the page as errors instead.
constexpr int kErrTypeMessage = 1;
constexpr int kErrTypeError = 2;
constexpr int kErrTypeCritical = 4;

// Whether the reply's device list, when it has one, can be read whole: an array of device
// objects whose fields convert. A list that cannot be read leaves the global list as it is.
bool deviceListReadable(WekMessage& reply) {
    // No list is not an error: processVHDeviceList then loads nothing.
    if (reply.isNull(RyxCSCom::WEK_MSG_VH_DEVICE_LIST)) return true;
    try {
        Poco::JSON::Array::Ptr array =
            reply.getVar(RyxCSCom::WEK_MSG_VH_DEVICE_LIST).extract<Poco::JSON::Array::Ptr>();
        if (array.isNull()) return false;
        for (unsigned int i = 0; i < array->size(); ++i) {
            // A trial run into a throw-away entry: a field that does not convert throws here,
            // before loadList touches the global list. One bad device therefore rejects the whole
            // list.
            VHUsbEntry scratch(0, 0, std::string());
            scratch.loadJSONData(extractJsonObjectPtr(array->get(i)));
        }
        return true;
    } catch (const std::exception& e) {
        WEK_LOG_COMP(
            WEK_LOG_ERROR, WEK_COMP_VH,
            kClassName << ": Can't read the device list of " << kVHProxyProgramName << ": " << e.what());
        return false;
    }
}

// Sends `request` to the USB proxy program; false (reply empty) when no reply came.
bool askProxy(const WekMessage& request, std::string& reply) {
    return VHWComm::sendRequest(request.toString(), reply, true);
}

}  // namespace

// True means that the reply was understood, also when it reported an error or the page's list was
// held back. False means no reply, or one that could not be read. The mutex is held for the whole
// exchange with the proxy, so other USB requests wait for it.
bool NativeClientVHSupport::requestDeviceList() {
    WekScopedLock lock(&g_NCVHSupportMutex);
    std::string replyText;
    if (!askProxy(WekMessage(RyxCSCom::VH_LIST_DEVICES), replyText)) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, kVHProxyProgramName << " down");
        reLaunchVHProxy();
        return false;
    }
    WekMessage reply(replyText);
    if (!reply.isValid()) {
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_VH,
                     kClassName << ": Reply of " << kVHProxyProgramName << " is no message, ignored");
        return false;
    }
    // Both fields must be present even when there is no error; a reply lacking either one is taken
    // as coming from an unsupported proxy program.
    if (reply.isNull(RyxCSCom::WEK_MSG_VH_ERROR_TYPE) || reply.isNull(RyxCSCom::WEK_MSG_VH_ERROR_CODE)) {
        WEK_LOG_COMP(
            WEK_LOG_CRITICAL, WEK_COMP_VH,
            "Unsupported version of " << kVHProxyProgramName << " running, please update installation");
        return false;
    }
    int errorType = 0;
    int errorCode = 0;
    try {
        errorType = reply.getIntValue(RyxCSCom::WEK_MSG_VH_ERROR_TYPE);
        errorCode = reply.getIntValue(RyxCSCom::WEK_MSG_VH_ERROR_CODE);
    } catch (const Poco::Exception&) {
        return false;
    }
    const std::string errorMsg = reply.getStringValue(RyxCSCom::WEK_MSG_VH_ERROR_MSG);
    switch (errorType) {
        case kErrTypeMessage:
            WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "Message: (" << errorCode << ") '" << errorMsg << "'");
            [[fallthrough]];  // a message comes with the device list
        case kErrTypeNone:
            // A device list in such a reply is not used; the server's client is asked to connect,
            // and the page gets no list this time.
            if (errorCode == kClientDisconnectedCode) {
                WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "requestDeviceList(): Client disconnected");
                connectToVHClient();
                break;
            }
            if (!deviceListReadable(reply)) return false;
            try {
                // True only when the devices differ from the known ones, so an unchanged list is
                // not logged at each request.
                if (processVHDeviceList(reply)) VHGlobalUsbEntryList::m_usbDevList.logList(false);
            } catch (const std::exception& e) {
                WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_VH,
                             kClassName << ": Can't load the device list: " << e.what());
                return false;
            }
            // Asks for a connection once enough iterations have passed and devices are still in
            // the discovered state. With none in that state the flag is set without a request;
            // otherwise connectToVHClient sets it. Either way this block is then skipped while the
            // flag stays set.
            if (!m_connectRequested && m_iterationCount.load() >= kConnectRequestTick) {
                if (VHGlobalUsbEntryList::getCountByState(VH_STATE_DISCOVERED) <= 0)
                    m_connectRequested = true;
                else
                    connectToVHClient();
            }
            // By now the global list is loaded and the server has been told of changes; only the
            // message to the page waits.
            if (!NativeClientVHState::serverParamsHandled) {
                WEK_LOG_COMP(WEK_LOG_TRACE, WEK_COMP_VH,
                             kClassName << ": Device list held back until the server's parameters arrive");
                break;
            }
            {
                Poco::JSON::Array::Ptr devices(new Poco::JSON::Array);
                // The page's list is built from the global list instead of passing the proxy's
                // reply on, and is handed to updateWebClient even when nothing changed. The zero
                // error fields give it the same fields as a proxy reply.
                VHGlobalUsbEntryList::createJSONDeviceListMessage(devices, !s_usbShowAllDevices);
                WekMessage list(RyxCSCom::VH_DEVICE_LIST);
                list.addArray(RyxCSCom::WEK_MSG_VH_DEVICE_LIST, devices);
                list.addField(RyxCSCom::WEK_MSG_VH_ERROR_CODE, 0LL);
                list.addField(RyxCSCom::WEK_MSG_VH_ERROR_TYPE, 0LL);
                list.addField(RyxCSCom::WEK_MSG_VH_ERROR_MSG, std::string());
                const std::string text = list.toString();
                if (!NativeClientVHState::initialListLogged) {
                    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "Initial device list: " << text);
                    NativeClientVHState::initialListLogged = true;
                }
                updateWebClient(text, false);
            }
            break;
        case kErrTypeError:
            WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_VH, "Error: (" << errorCode << ") " << errorMsg);
            updateWebClient(reply.toString(), true);
            break;
        case kErrTypeCritical:
            WEK_LOG_COMP(WEK_LOG_CRITICAL, WEK_COMP_VH, "Error: (" << errorCode << ") " << errorMsg);
            updateWebClient(reply.toString(), true);
            break;
        default:
            break;
    }
    return true;
}

// Reports disconnected devices first, then connected ones, then asks the server to release
// unplugged ones. Each list goes to cleanList after its loop, so the caller must not use the
// entries afterwards.
void NativeClientVHSupport::updateServer(std::list<VHUsbEntry*>& unpluggedDevices,
                                         std::list<VHUsbEntry*>& disconnectedDevices,
                                         std::list<VHUsbEntry*>& connectedDevices) {
    WekScopedLock lock(&g_NCVHSupportMutex);
    for (VHUsbEntry* entry : disconnectedDevices) {
        sendVHRequest(RyxCSCom::VH_DEVICE_DISCONNECTED, entry->m_address, entry->m_prettyName,
                      "Disconnect notification");
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "Device disconnected " << entry->toString());
    }
    VHGlobalUsbEntryList::cleanList(disconnectedDevices);
    for (VHUsbEntry* entry : connectedDevices) {
        sendVHRequest(RyxCSCom::VH_DEVICE_CONNECTED, entry->m_address, entry->m_prettyName,
                      "Connect notification");
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "Device connected " << entry->toString());
    }
    VHGlobalUsbEntryList::cleanList(connectedDevices);
    for (VHUsbEntry* entry : unpluggedDevices) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "Device unplugged " << entry->toString());
        requestDeviceUnbind(entry);
    }
    // The unplugged entries are ours too: they are copies made for this report.
    VHGlobalUsbEntryList::cleanList(unpluggedDevices);
}

// Tells only the server, unlike requestDeviceBindOrUnbind, which asks the proxy first. True means
// that the request was handed on, not that the device is released.
bool NativeClientVHSupport::requestDeviceUnbind(VHUsbEntry* entry) {
    if (!entry) {
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_VH,
                     kClassName << ": VH entry not found during requestDeviceUnbind");
        return false;
    }
    WekScopedLock lock(&g_NCVHSupportMutex);
    WekMessage message(RyxCSCom::VH_DISCONNECT_DEVICE);
    message.addField(RyxCSCom::WEK_MSG_VH_DEV_ADDRESS, entry->m_address);
    message.addField(RyxCSCom::WEK_MSG_VH_DEV_PRETTYNAME, entry->m_prettyName);
    message.addField(RyxCSCom::WEK_MSG_VH_SERVER_NAME, NativeClientVHState::serverName);
    sendRequestToServer(message.toString());
    return true;
}

// Entry point for USB requests. Exceptions from the helpers below, such as a reply field that does
// not convert, end in its catch block as false.
bool NativeClientVHSupport::processVHMessage(WekMessage& message) {
    // Keeps -1 for the error line when reading the type itself throws.
    int type = -1;
    try {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "Received vh message " << message.toString());
        type = message.getMsgType();
        if (type == RyxCSCom::VH_CONNECT_DEVICE || type == RyxCSCom::VH_DISCONNECT_DEVICE) {
            if (message.isNull(RyxCSCom::WEK_MSG_VH_DEV_ADDRESS)) {
                WEK_LOG_COMP(WEK_LOG_CRITICAL, WEK_COMP_VH,
                             kClassName << ": WEK_MSG_VH_DEV_ADDRESS value missing, " << message.toString());
                return false;
            }
            WekScopedLock lock(&g_NCVHSupportMutex);
            // The name is queried at the first connect or disconnect and reused while it is not
            // empty. Without it no request goes out, because the server message has to carry it.
            if (NativeClientVHState::serverName.empty() && !queryServerName(NativeClientVHState::serverName))
                return false;
            const std::string address = message.getStringValue(RyxCSCom::WEK_MSG_VH_DEV_ADDRESS);
            // Checked before the address is looked up or sent. The result says only whether the
            // address was valid; a failed bind or unbind is logged by requestDeviceBindOrUnbind.
            const bool valid = isValidVHString(address, VH_ARG_DEV_ADDRESS);
            if (valid) requestDeviceBindOrUnbind(type == RyxCSCom::VH_CONNECT_DEVICE, address);
            return valid;
        }
        if (type == RyxCSCom::VH_LIST_DEVICES) {
            requestDeviceList();
            return true;
        }
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_VH, kClassName << ": Request type " << type << " not handled");
        return false;
    } catch (const std::exception&) {
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_VH,
                     kClassName << ": Error during processing request of type " << type);
        return false;
    }
}

// Works in a fixed order: look the device up, ask the proxy, update the global list, inform the
// page, inform the server. A failure in the first two steps returns before the page or the server
// hears of the request.
bool NativeClientVHSupport::requestDeviceBindOrUnbind(bool bind, const std::string& address) {
    WekScopedLock lock(&g_NCVHSupportMutex);
    WekMessage request(bind ? RyxCSCom::VH_CONNECT_DEVICE : RyxCSCom::VH_DISCONNECT_DEVICE);
    std::string prettyName;
    {
        // Taken inside g_NCVHSupportMutex; code needing both locks should keep this order to avoid
        // a deadlock. The name is copied so that the entry pointer is not used after the list lock
        // is released.
        WekScopedLock listLock(&VHGlobalUsbEntryList::m_usbDevList.mutex());
        VHUsbEntry* entry = VHGlobalUsbEntryList::m_usbDevList.lookupDevice(address);
        if (!entry) {
            WEK_LOG_COMP(WEK_LOG_WARNING, WEK_COMP_VH,
                         kClassName << ": VH entry not found for address " << address);
            return false;
        }
        prettyName = entry->m_prettyName;
    }
    if (prettyName.empty()) {
        WEK_LOG_COMP(WEK_LOG_WARNING, WEK_COMP_VH,
                     kClassName << ": VH entry name not set for address " << address);
        return false;
    }
    request.addField(RyxCSCom::WEK_MSG_VH_DEV_ADDRESS, address);
    request.addField(RyxCSCom::WEK_MSG_VH_DEV_PRETTYNAME, prettyName);
    std::string replyText;
    if (!askProxy(request, replyText)) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, kVHProxyProgramName << " down");
        return false;
    }
    WekMessage reply(replyText);
    // An unreadable reply or code reaches processVHMessage's catch-all.
    const int code = reply.getIntValue(RyxCSCom::WEK_MSG_VH_ERROR_CODE);
    if (code != 0) {
        WEK_LOG_COMP(
            WEK_LOG_ERROR, WEK_COMP_VH,
            kClassName << (bind ? ": Error connecting VH device: " : ": Error disconnecting VH device: ")
                       << reply.getStringValue(RyxCSCom::WEK_MSG_VH_ERROR_MSG));
        return false;
    }
    // A reply with an unreadable or unchanged list is only logged: the proxy has already carried
    // out the request, so the page and the server are informed all the same.
    if (!deviceListReadable(reply) || !processVHDeviceList(reply))
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "Received message: " << replyText);
    updateWebClient(reply.toString(), true);
    // Added only now, so the proxy received the request without it; the same message then goes to
    // the server with the name.
    request.addField(RyxCSCom::WEK_MSG_VH_SERVER_NAME, NativeClientVHState::serverName);
    const std::string text = request.toString();
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "Updating server: " << text);
    sendRequestToServer(text);
    return true;
}

// Returns whether the devices differ, not whether something was loaded: a list loaded only because
// the allow list changed gives false. Callers must rule out an unreadable list with
// deviceListReadable first.
bool NativeClientVHSupport::processVHDeviceList(WekMessage& reply) {
    WekScopedLock lock(&g_NCVHSupportMutex);
    const bool differs = VHGlobalUsbEntryList::listDiffers(reply);
    // A changed allow list re-tags the listed devices even when the devices did not change.
    if (!differs && !NativeClientVHState::allowTagsChanged) return false;
    if (differs) WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, kClassName << ": Received new device list");
    std::list<VHUsbEntry*> unpluggedDevices;
    std::list<VHUsbEntry*> disconnectedDevices;
    std::list<VHUsbEntry*> connectedDevices;
    if (reply.isNotNull(RyxCSCom::WEK_MSG_VH_DEVICE_LIST)) {
        if (VHGlobalUsbEntryList::loadList(reply, unpluggedDevices, disconnectedDevices, connectedDevices,
                                           s_allowedUsbDeviceNameTags))
            WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, kClassName << ": Loaded new device list");
        // Cleared only when the reply carried a list; otherwise the new tags wait for the next
        // reply that has one.
        NativeClientVHState::allowTagsChanged = false;
    }
    updateServer(unpluggedDevices, disconnectedDevices, connectedDevices);
    if (!differs) return false;
    // Only the first list that differs triggers this connection attempt; later ones find the flag
    // set.
    if (!NativeClientVHState::connectToServerTried) {
        connectToVHClient();
        NativeClientVHState::connectToServerTried = true;
    }
    return true;
}

// Asks the server to bind its client and returns without waiting for the outcome, so the result is
// true even when the server name is still empty.
bool NativeClientVHSupport::connectToVHClient() {
    WekScopedLock lock(&g_NCVHSupportMutex);
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "Connecting to vh-client on server");
    VHGlobalUsbEntryList::setClientDisconnected();
    WekMessage request(RyxCSCom::VH_CLIENT_FORCE_BIND_REQUEST);
    if (!NativeClientVHState::serverName.empty())
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH,
                     "Requesting vh-client to connect, server '" << NativeClientVHState::serverName << "'");
    else
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "Requesting vh-client to connect, server name not set");
    request.addField(RyxCSCom::WEK_MSG_VH_SERVER_NAME, NativeClientVHState::serverName);
    sendRequestToServer(request.toString());
    // Keeps requestDeviceList from making its own delayed request after this one.
    m_connectRequested = true;
    return true;
}

// Takes no lock itself: processVHMessage calls it with g_NCVHSupportMutex held and passes the
// shared server name to be filled in.
bool NativeClientVHSupport::queryServerName(std::string& name) {
    std::string replyText;
    if (!askProxy(WekMessage(RyxCSCom::VH_PROXY_STATUS_REQUEST), replyText)) {
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_VH, kVHProxyProgramName << " down");
        return false;
    }
    WekMessage reply(replyText);
    // A reply without "VHSvrRunning" throws to processVHMessage's catch-all.
    if (!reply.getIntBoolValue(RyxCSCom::WEK_MSG_VH_REPLY_SERVER_RUNNING)) {
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_VH, kClassName << ": VirtualHere server not running");
        return false;
    }
    name = reply.getStringValue(RyxCSCom::WEK_MSG_VH_SERVER_NAME);
    if (isValidVHString(name, VH_ARG_SERVER_NAME)) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, kClassName << ": Current VirtualHere server name: " << name);
        return true;
    }
    connectToVHClient();
    // Left empty so that processVHMessage queries the name again at the next connect or disconnect
    // request.
    name.clear();
    return false;
}

}  // namespace wek
