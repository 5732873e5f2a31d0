// NativeClientServerProxyParams.cpp
//
// The proxy's handlers of the server's description of the connection: the client id with the
// protocol check (type 100), the server parameters (101), keyboard and mouse control (156) and
// the server-error parser. The values go to process-wide storage and outlive the proxy.

#include <atomic>
#include <string>

#include "NativeClient.h"
#include "NativeClientClipboardValues.h"
#include "NativeClientErrorEvent.h"
#include "NativeClientServerMessageEvent.h"
#include "NativeClientServerProxy.h"
#include "NativeClientVHSupport.h"
#include "JsBridgePath.h"
#include "RyxCSCom.h"
#include "VHSettings.h"
#include "WekLogger.h"
#include "WekVersion.h"

namespace wek {

namespace {

// The version text used when the server sends none; parses to -1 numbers.
const char* const kMissingVersion = "-1.-1";
const char* const kUnsupportedServer = "Connection to server not supported, please upgrade client";

// Feature bits of the server parameters.
constexpr int kFeaturePaste = 0x200;
constexpr int kFeatureCopy = 0x400;
constexpr int kFeatureAutoSync = 0x400000;
constexpr int kFeatureAutoSyncNotifications = 0x800000;

// How a server parameter is read and where it goes.
enum class ParamKind { Bool, Int };

// One row of the tables in parseMsgServerParams. The target that matches kind must be set and the
// other is null, since readField dereferences by kind without a check. key is a reference, so the
// string it names has to outlive the row; constant is used only in log lines.
struct ServerParamField {
    const std::string& key;
    const char* constant;
    ParamKind kind;
    std::atomic<bool>* boolTarget;
    std::atomic<int>* intTarget;
};

}  // namespace

// Takes over the server's versions, settles whether the connection can go on, then reads the video
// state and the client id. Only a foreign protocol major or an unreadable paused value makes it
// return false; missing fields are logged at most. Values stored before a failure are not taken
// back.
bool NativeClientServerProxy::parseMsgClientID(WekMessage message) {
    NativeClientServerParams& params = NativeClient::m_serverParams;

    // Starting from kMissingVersion means a message without a protocol version yields major -1 and
    // is turned away as incompatible below, instead of passing with a number left from an earlier
    // connection.
    std::string netVersion = kMissingVersion;
    if (message.isNotNull(RyxCSCom::WEK_NET_VERSION))
        netVersion = message.getStringValue(RyxCSCom::WEK_NET_VERSION);
    else
        WEK_LOG(WEK_LOG_CRITICAL, m_name << ": Protocol version missing in message, " << describe(message));
    int netMajor = -1;
    int netMinor = -1;
    RyxCSCom::parseNetVersion(netVersion, netMajor, netMinor);
    params.netMajor = netMajor;
    params.netMinor = netMinor;

    std::string serverVersion = kMissingVersion;
    if (message.isNotNull(RyxCSCom::WEK_SVR_VERSION))
        serverVersion = message.getStringValue(RyxCSCom::WEK_SVR_VERSION);
    else
        WEK_LOG(WEK_LOG_CRITICAL, m_name << ": Server version missing in message, " << describe(message));
    int serverMajor = -1;
    int serverMinor = -1;
    int serverPatch = -1;
    // The patch number is parsed because the call fills all three, but only major and minor are
    // kept in the shared parameters.
    RyxCSCom::parseWekVersion(serverVersion, serverMajor, serverMinor, serverPatch);
    params.serverMajor = serverMajor;
    params.serverMinor = serverMinor;

    // The gate of this connection's later messages.
    m_serverNetMajor = netMajor;
    // m_serverNetMajor is already set at this point, so returning here also makes
    // processServerCtrlMessage refuse the messages that follow. The video state and the client id
    // of this message are not read.
    if (netMajor != RyxCSCom::WEK_NET_MAJOR) {
        WEK_LOG(WEK_LOG_CRITICAL, m_name << ": Server version \"" << serverVersion
                                         << "\" is not compatible with client version \"" << versionString()
                                         << "\"");
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Server network protocol version \"" << netVersion
                                      << "\" is not compatible with client network protocol version \""
                                      << RyxCSCom::WEK_NET_MAJOR << "." << RyxCSCom::WEK_NET_MINOR << "\"");
        addEvent(new NativeClientErrorEvent(kUnsupportedServer, true, -1));
        return false;
    }
    // A different minor number costs only the USB integration, and the connection goes on. If the
    // client spoke 4.2, a server with 4.1 would lose USB here, while one with 5.2 would already
    // have been turned away above. With USB off beforehand, the mismatch changes nothing and is
    // not logged.
    if (netMinor == RyxCSCom::WEK_NET_MINOR) {
        WEK_LOG(WEK_LOG_TRACE, "Protocol versions: client " << RyxCSCom::WEK_NET_MAJOR << "."
                                                            << RyxCSCom::WEK_NET_MINOR
                                                            << ", server: " << netMajor << "." << netMinor);
    } else if (g_bVirtualHereCurrentlyEnabled.load()) {
        WEK_LOG(WEK_LOG_WARNING, "Protocol version mismatch client: "
                                     << RyxCSCom::WEK_NET_MAJOR << "." << RyxCSCom::WEK_NET_MINOR
                                     << ", server " << netVersion << ", server version " << serverVersion);
        WEK_LOG(WEK_LOG_WARNING, "Disabling USB integration");
        g_bVirtualHereCurrentlyEnabled = false;
        NativeClient::setError(NativeClient::ERROR_SERVER_NET_MINOR);
    }
    // Compares the whole version text, and a difference is only logged; compatibility is decided
    // by the protocol numbers alone.
    if (serverVersion != versionString())
        WEK_LOG(WEK_LOG_NOTICE, "Connected to server with version " << serverVersion);
    if (message.isNotNull(RyxCSCom::WEK_SVR_CLNT_SVR_BUILD_OS))
        WEK_LOG(WEK_LOG_DEBUG,
                "Server build '" << message.getStringValue(RyxCSCom::WEK_SVR_CLNT_SVR_BUILD_OS) << "'");
    if (message.isNotNull(RyxCSCom::WEK_SVR_CLNT_SVR_OS))
        WEK_LOG(WEK_LOG_NOTICE,
                "Server OS '" << message.getStringValue(RyxCSCom::WEK_SVR_CLNT_SVR_OS) << "'");

    // A missing value is logged and leaves videoPaused as it was, but an unreadable one fails the
    // message before the client id below is taken.
    if (message.isNotNull(RyxCSCom::WEK_SVR_VIDEO_PAUSED)) {
        try {
            params.videoPaused = message.getIntBoolValue(RyxCSCom::WEK_SVR_VIDEO_PAUSED);
        } catch (...) {
            WEK_LOG(WEK_LOG_ERROR, "Retrieved invalid value for " << RyxCSCom::WEK_SVR_VIDEO_PAUSED
                                                                  << " (WEK_SVR_VIDEO_PAUSED)");
            return false;
        }
    } else {
        WEK_LOG(WEK_LOG_CRITICAL,
                "Information about video state (video paused?) missing in message, " << describe(message));
    }

    // The id travels on into the paths of the video and tunnel sockets: only the characters a
    // page's client id may hold are taken.
    const std::string serverId = message.isNotNull(RyxCSCom::WEK_SVR_CLNT_ID_STR)
                                     ? message.getStringValue(RyxCSCom::WEK_SVR_CLNT_ID_STR)
                                     : "";
    // An id that isSafePathSegment refuses leaves m_clientId unchanged and does not fail the
    // message, so the return value does not tell whether an id was taken.
    if (isSafePathSegment(serverId))
        m_clientId = serverId;
    else
        WEK_LOG(WEK_LOG_CRITICAL, "ClientID missing in message, " << describe(message));

    // An unreadable value throws out of this method and is caught in processServerCtrlMessage;
    // m_clientId has been dealt with by then.
    if (message.isNotNull(RyxCSCom::WEK_SVR_CLNT_ID_HOST))
        m_clientIsHost = message.getIntBoolValue(RyxCSCom::WEK_SVR_CLNT_ID_HOST);
    return true;
}

// Works in a fixed order: role fields, USB settings, paste limits with the feature mask, then the
// switches derived from that mask. The first unreadable value ends it with false, upon which
// dispatchByType asks the proxy to stop. Fields read up to then keep their new values.
bool NativeClientServerProxy::parseMsgServerParams(WekMessage message) {
    NativeClientServerParams& params = NativeClient::m_serverParams;
    WEK_LOG(WEK_LOG_DEBUG, "Parsing server parameter message");

    const ServerParamField roleFields[] = {
        {RyxCSCom::WEK_SVR_PARAM_CONTROLLER, "WEK_SVR_PARAM_CONTROLLER", ParamKind::Bool, &params.controller,
         nullptr},
        {RyxCSCom::WEK_SVR_PARAM_KBM_ASSIGNED, "WEK_SVR_PARAM_KBM_ASSIGNED", ParamKind::Bool,
         &params.kbmAssigned, nullptr},
        {RyxCSCom::WEK_SVR_PARAM_LOCALCURSOR, "WEK_SVR_PARAM_LOCALCURSOR", ParamKind::Bool,
         &params.localCursor, nullptr},
        {RyxCSCom::WEK_SVR_PARAM_NUM_SCREENS, "WEK_SVR_PARAM_NUM_SCREENS", ParamKind::Int, nullptr,
         &params.numScreens},
    };
    // Kept apart from roleFields because the USB settings are read between the two tables. If the
    // show-all value there is unreadable, the roles and screen count are already stored but the
    // limits and features here are untouched.
    const ServerParamField pasteFields[] = {
        {RyxCSCom::WEK_SVR_PARAM_PASTE_TOTALSIZE, "WEK_SVR_PARAM_PASTE_TOTALSIZE", ParamKind::Int, nullptr,
         &g_maxPasteSize},
        {RyxCSCom::WEK_SVR_PARAM_PASTE_FRAGSIZE, "WEK_SVR_PARAM_PASTE_FRAGSIZE", ParamKind::Int, nullptr,
         &g_maxPasteFragSize},
        {RyxCSCom::WEK_SVR_PARAM_PASTE_BANDWIDTH, "WEK_SVR_PARAM_PASTE_BANDWIDTH", ParamKind::Int, nullptr,
         &g_maxPastePasteBandwith},
        {RyxCSCom::WEK_SVR_PARAM_FEATURES, "WEK_SVR_PARAM_FEATURES", ParamKind::Int, nullptr,
         &params.features},
    };
    // Reads one field into its target; false (logged) when its value cannot be read.
    auto readField = [&](const ServerParamField& field) {
        // A missing parameter counts as success and its target keeps what it held. As the targets
        // are process-wide, that can be a value from an earlier connection.
        if (message.isNull(field.key)) {
            WEK_LOG(WEK_LOG_DEBUG, m_name << ": Server '" << field.constant << "' parameter missing");
            return true;
        }
        // The value is converted before it is assigned, so a throw leaves the target as it was.
        try {
            if (field.kind == ParamKind::Bool)
                *field.boolTarget = message.getIntBoolValue(field.key);
            else
                *field.intTarget = message.getIntValue(field.key);
        } catch (...) {
            WEK_LOG(WEK_LOG_ERROR,
                    m_name << ": Retrieved invalid value for " << field.key << " (" << field.constant << ")");
            return false;
        }
        // The row is recognised by the address of its target; Bool rows have a null intTarget and
        // so never match.
        if (field.intTarget == &params.numScreens)
            WEK_LOG(WEK_LOG_DEBUG,
                    m_name << ": Server has " << params.numScreens.load() << " screen currently configured");
        return true;
    };

    for (const ServerParamField& field : roleFields)
        if (!readField(field)) return false;

    // Without the parameter setAllowedDevices is not called at all, which differs from calling it
    // with an empty list.
    if (message.isNotNull(RyxCSCom::WEK_SVR_PARAM_ALLOWED_USBDEVS)) {
        const std::string allowed = message.getStringValue(RyxCSCom::WEK_SVR_PARAM_ALLOWED_USBDEVS);
        NativeClientVHSupport::setAllowedDevices(this, allowed);
        WEK_LOG(WEK_LOG_DEBUG,
                m_name << ": Server allows devices in this list to connect '" << allowed << "'");
    } else {
        WEK_LOG_COMP(
            WEK_LOG_TRACE, WEK_COMP_VH,
            m_name << ": Server 'WEK_SVR_PARAM_ALLOWED_USBDEVS' not defined, no device allow list filter "
                      "enabled");
    }
    if (message.isNotNull(RyxCSCom::WEK_SVR_PARAM_SHOW_ALL_USBDEVS)) {
        try {
            NativeClientVHSupport::setShowAllDevices(
                this, message.getIntValue(RyxCSCom::WEK_SVR_PARAM_SHOW_ALL_USBDEVS) != 0);
        } catch (...) {
            WEK_LOG(WEK_LOG_ERROR, m_name << ": Retrieved invalid value for "
                                          << RyxCSCom::WEK_SVR_PARAM_SHOW_ALL_USBDEVS
                                          << " (WEK_SVR_PARAM_SHOW_ALL_USBDEVS)");
            // This early return would otherwise skip the call that the normal path makes below, so
            // serverParamsHandled runs on both ways out of the USB settings.
            NativeClientVHSupport::serverParamsHandled(this);
            return false;
        }
    }
    NativeClientVHSupport::serverParamsHandled(this);

    for (const ServerParamField& field : pasteFields)
        if (!readField(field)) return false;

    // Each switch tests one bit, so they combine freely. With 0x400400, copy and auto-sync go on,
    // notifications go off, and paste stays as it was. Once the page has activated auto-sync too,
    // parseMsgCopyData then sends no acknowledgement for a finished copy. If the message had no
    // feature mask, the stored one is applied again.
    const int features = params.features.load();
    if (features & kFeatureCopy) {
        g_clipboardCopyEnabled = true;
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY, "Copy enabled");
    }
    if (features & kFeaturePaste) {
        g_clipboardPasteEnabled = true;
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_PASTE, "Paste enabled");
    }
    if (features & kFeatureAutoSync) {
        g_clipboardAutoSyncClient = true;
        g_monitoringActive = true;
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY | WEK_COMP_PASTE, "Clipboard AutoSync enabled (server)");
    } else {
        // Monitoring and notifications follow their bits both ways, whereas a clear copy or paste
        // bit leaves its flag alone.
        g_monitoringActive = false;
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY | WEK_COMP_PASTE, "Clipboard AutoSync disabled (server)");
    }
    if (features & kFeatureAutoSyncNotifications) {
        g_clipboardAutoSyncNotifications = true;
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY | WEK_COMP_PASTE,
                     "Clipboard AutoSync notifications are on");
    } else {
        g_clipboardAutoSyncNotifications = false;
    }
    return true;
}

// Stores whether this client has keyboard and mouse control. A missing or unreadable value returns
// false and keeps the previous state, so true means that the state was really taken from this
// message.
bool NativeClientServerProxy::parseMsgCrtlRequest(WekMessage message) {
    if (message.isNull(RyxCSCom::WEK_MU_SVR_HAS_KBM_VAL)) {
        WEK_LOG(WEK_LOG_CRITICAL, "Control-request value missing, " << describe(message));
        return false;
    }
    try {
        NativeClient::m_serverParams.hasKbmControl =
            message.getIntBoolValue(RyxCSCom::WEK_MU_SVR_HAS_KBM_VAL);
    } catch (...) {
        WEK_LOG(WEK_LOG_ERROR, "Retrieved invalid value for " << RyxCSCom::WEK_MU_SVR_HAS_KBM_VAL
                                                              << " (WEK_MU_SVR_HAS_KBM_VAL)");
        return false;
    }
    return true;
}

// Turns a server error into an event for the proxy's queue. A missing text becomes an empty one
// and a missing screen id becomes 0, but an unreadable id returns false with no event queued. The
// event carries the paused state as it stands at this moment, not as it is when the event is
// handled.
bool NativeClientServerProxy::parseMsgServerError(WekMessage message) {
    const std::string text = message.isNotNull(RyxCSCom::WEK_SVR_ERROR_DISCONNECT)
                                 ? message.getStringValue(RyxCSCom::WEK_SVR_ERROR_DISCONNECT)
                                 : std::string();
    int screen = 0;
    if (message.isNotNull(RyxCSCom::WEK_MSG_SCREEN_ID)) {
        try {
            screen = message.getIntValue(RyxCSCom::WEK_MSG_SCREEN_ID);
        } catch (...) {
            WEK_LOG(WEK_LOG_ERROR,
                    "Retrieved invalid value for " << RyxCSCom::WEK_MSG_SCREEN_ID << " (WEK_MSG_SCREEN_ID)");
            return false;
        }
    }
    addEvent(
        new NativeClientServerMessageEvent(text, screen, NativeClient::m_serverParams.videoPaused.load()));
    return true;
}

}  // namespace wek
