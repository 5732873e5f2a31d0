// NativeClientServerProxyDispatch.cpp
//
// The proxy's routing of control messages: one table for both control sockets, except the
// page's clipboard requests, which only the page's socket may carry. Session
// messages (set-up, stream parameters, server errors, statistics requests) go to the screen's
// session; the client id, server parameters and keyboard control go to their handlers; the
// clipboard, tunnel and USB rows go to the proxy's operations for them.

#include <exception>

#include "NativeClient.h"
#include "NativeClientJSONDataFrameEvent.h"
#include "NativeClientScreenSessionFinishedEvent.h"
#include "NativeClientServerProxy.h"
#include "NativeClientVHSupport.h"
#include "RyxCSCom.h"
#include "VHSettings.h"
#include "WekCheckpointFiles.h"
#include "WekLogger.h"
#include "WekWebSocket.h"

namespace wek {

namespace {

constexpr int kCheckpointFile = checkpoint::kNativeClientServerProxyDispatch;

// Message codes the clipboard auto-sync uses; the vocabulary has no names for them.
constexpr int kClipboardAutoSync = 5000;
constexpr int kClipboardRequest = 5002;

// Tunnel commands.
constexpr int kTunnelOpen = 0;
constexpr int kTunnelClose = 1;

}  // namespace

// Runs each control message through three checks before dispatchByType sees it: the protocol
// major, the presence of a type, and a readable type. The client id message takes this path too,
// so m_serverNetMajor has to equal WEK_NET_MAJOR already when the first one arrives. Once
// parseMsgClientID has stored a different major, everything that follows is refused here.
bool NativeClientServerProxy::processServerCtrlMessage(WekMessage message, ControlSource source) {
    // This connection's server speaks another protocol: nothing it sends is understood.
    if (m_serverNetMajor != RyxCSCom::WEK_NET_MAJOR) {
        WEK_LOG(WEK_LOG_CRITICAL, "Message format version mismatch, received '"
                                      << m_serverNetMajor << "', client supports '" << RyxCSCom::WEK_NET_MAJOR
                                      << "'");
        return false;
    }
    if (message.isNull(RyxCSCom::WEK_MSG_TYPE)) {
        WEK_LOG(WEK_LOG_CRITICAL, "Message type missing, " << describe(message));
        return false;
    }
    int type = -1;
    try {
        type = message.getMsgType();
    } catch (...) {
        WEK_LOG(WEK_LOG_ERROR, "Retrieved invalid value for " << RyxCSCom::WEK_MSG_TYPE << " (WEK_MSG_TYPE)");
        return false;
    }
    // Statistics requests and keyboard control get no line here when they arrive; if handling one
    // throws, the catch below still logs its type.
    if (type != RyxCSCom::SVR_STAT_REQUEST && type != RyxCSCom::MU_SVR_KBM_CTRL)
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Processing " << describe(message) << ", type " << type);
    // Last stop for exceptions from the handlers. Some reads have no try of their own, such as
    // WEK_SVR_CLNT_ID_HOST in parseMsgClientID, and rely on this one. Whatever a handler stored
    // before it threw stays stored; the message merely counts as failed.
    try {
        return dispatchByType(message, type, source);
    } catch (...) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Error processing request (type '" << type << "')");
        return false;
    }
}

bool NativeClientServerProxy::dispatchByType(WekMessage& message, int type, ControlSource source) {
    // The page's clipboard requests read or switch the local clipboard: the server may not send
    // them.
    if ((type == kClipboardAutoSync || type == kClipboardRequest) && source != CONTROL_FROM_PAGE) {
        WEK_LOG(WEK_LOG_WARNING,
                m_name << ": Dropping page message (type '" << type << "') received from the server");
        return false;
    }
    int id = 0;
    // In the session rows the && matters: id starts at 0, which is also the first id
    // closeAllSessions visits, so a handler run after a failed readSessionId would act on session
    // 0.
    switch (type) {
        case RyxCSCom::CLNT_VIDEO_SETUP:
            return readSessionId(message, type, id) && setupSession(message, id);
        case RyxCSCom::SVR_VS_PARAM:
            return readSessionId(message, type, id) && forwardStreamParams(message, id);
        case RyxCSCom::SVR_ERROR:
            return readSessionId(message, type, id) && handleServerErrorMessage(id);
        case RyxCSCom::SVR_STAT_REQUEST:
            return readSessionId(message, type, id) && forwardStatRequest(message, id);
        case RyxCSCom::CLNT_CLOSE:
            return closeAllSessions();
        case RyxCSCom::SVR_CLNT_ID: {
            WEK_LOG(WEK_LOG_DEBUG, m_name << ": Received client id");
            // Parsing comes first because it may clear g_bVirtualHereCurrentlyEnabled on a minor
            // version mismatch, and the next line decides on the tunnel by that flag. The page is
            // sent the capabilities whatever the parser returned; the result is only handed back
            // at the end.
            const bool result = parseMsgClientID(message);
            if (g_bVirtualHereCurrentlyEnabled.load()) setupVirtualHereTunnelConnection();
            updateWebClient(NativeClient::getNativeClientCapabilities(), true);
            return result;
        }
        case RyxCSCom::SVR_SERVER_PARAM: {
            // One unreadable parameter asks the proxy to stop, while a missing one does not, since
            // parseMsgServerParams counts it as read. Relabelling has to wait for success because
            // it goes by the numScreens value this message may have changed.
            if (!parseMsgServerParams(message)) {
                WEK_LOG(WEK_LOG_DEBUG, m_name << ": Error parsing server parameter");
                requestStopState();
                return false;
            }
            WEK_LOG(WEK_LOG_DEBUG, m_name << ": Received server parameter");
            relabelMainCanvas();
            WEK_LOG(WEK_LOG_DEBUG, m_name << ": Server parameter evaluated");
            return true;
        }
        case RyxCSCom::MU_SVR_KBM_CTRL:
            return parseMsgCrtlRequest(message);
        case RyxCSCom::SVR_COPY_DATA: {
            const bool result = parseMsgCopyData(message);
            if (!result)
                WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY, m_name << ": Error parsing copy data message");
            return result;
        }
        case kClipboardAutoSync: {
            const bool result = parseMsgAutoSync(message);
            if (!result) WEK_LOG(WEK_LOG_DEBUG, m_name << ": Error parsing auto-sync message");
            return result;
        }
        // Reports success even if the hand-over to the paste job fails, because
        // requestAndSendClipboard passes no result back.
        case kClipboardRequest:
            requestAndSendClipboard();
            return true;
        case RyxCSCom::TUN_CTRL:
            return handleTunnelCommand(message);
        case RyxCSCom::VH_LIST_DEVICES:
        case RyxCSCom::VH_CONNECT_DEVICE:
        case RyxCSCom::VH_DISCONNECT_DEVICE:
            return handleUsbMessage(message, type);
        default:
            WEK_LOG(WEK_LOG_ERROR,
                    m_name << ": Message (type '" << type << "' not handled " << describe(message));
            return false;
    }
}

// Sets id only when it returns true. The range is not judged here: setupSession tests it with
// isValidScreenId, and handleServerErrorMessage gives negative ids a meaning of their own.
bool NativeClientServerProxy::readSessionId(WekMessage& message, int type, int& id) {
    if (message.isNull(RyxCSCom::WEK_MSG_SCREEN_ID)) {
        WEK_LOG(WEK_LOG_CRITICAL, m_name << ": Session id missing: " << describe(message));
        return false;
    }
    try {
        id = message.getIntValue(RyxCSCom::WEK_MSG_SCREEN_ID);
    } catch (...) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Retrieved invalid value for " << RyxCSCom::WEK_MSG_SCREEN_ID
                                      << " (WEK_MSG_SCREEN_ID)");
        return false;
    }
    WEK_LOG(WEK_LOG_TRACE,
            m_name << ": Received message "
                   << RyxCSCom::wekMessageTypeToString(static_cast<RyxCSCom::WekMessageType>(type))
                   << " for session " << id);
    return true;
}

// Creates the session for a screen at its set-up message. A second set-up for a live id is
// refused, so the running session is not overwritten in its slot. If the factory is unset or
// returns null, the slot stays empty and a later set-up for the same id can try again.
bool NativeClientServerProxy::setupSession(WekMessage& message, int id) {
    if (getClientSession(id)) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Session already initialized " << id);
        return false;
    }
    if (!isValidScreenId(id)) {
        WEK_LOG(WEK_LOG_ERROR, "Too many sessions allocated, current request: " << id);
        return false;
    }
    // The array is made with the first session. The trailing parentheses zero it, so a slot
    // without a session reads as null; without them the slots would hold indeterminate pointers.
    // The range check above must stay ahead of the m_sessions[id] store below.
    if (!m_sessions) m_sessions = new NativeClientSessionInterface*[kMaxSessions]();
    NativeClientSessionInterface* session = m_sessionFactory ? m_sessionFactory(this, id) : nullptr;
    if (!session) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Can't create session " << id);
        return false;
    }
    m_sessions[id] = session;
    session->startSession();
    session->postToSession(new NativeClientJSONDataFrameEvent(message, "Session id"));
    return true;
}

// The first stream parameters for a session also open its video socket; later ones find it in
// place and are just posted. The socket is set before the event is posted, so the session has it
// when it handles the parameters. If connecting fails, the message is dropped and the next one
// tries again.
bool NativeClientServerProxy::forwardStreamParams(WekMessage& message, int id) {
    NativeClientSessionInterface* session = getClientSession(id);
    if (!session) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Can't find session " << id);
        return false;
    }
    if (!session->hasVideoSocket()) {
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Connecting video socket to server for session " << id);
        WekWebSocket* socket = connectVideoSocket(id);
        if (!socket) {
            WEK_CHECKPOINT(kCheckpointFile);
            WEK_LOG(WEK_LOG_ERROR, m_name << ": Error connecting video connection to server");
            return false;
        }
        session->setVideoSocket(socket);
    }
    session->postToSession(new NativeClientJSONDataFrameEvent(message, "VS parameter"));
    return true;
}

// Tells the proxy's own event queue first, then the session, each with an event object of its own.
// A negative id names no session, so the proxy's event is enough: -1 queues one event and returns
// true. An id of 2 with no such session still queues the proxy's event, but returns false.
bool NativeClientServerProxy::handleServerErrorMessage(int id) {
    addEvent(new NativeClientScreenSessionFinishedEvent("Server error", id));
    if (id < 0) return true;
    NativeClientSessionInterface* session = getClientSession(id);
    if (!session) {
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Can't find session " << id);
        return false;
    }
    session->postToSession(new NativeClientScreenSessionFinishedEvent("Server error", id));
    return true;
}

bool NativeClientServerProxy::forwardStatRequest(WekMessage& message, int id) {
    NativeClientSessionInterface* session = getClientSession(id);
    if (!session) {
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Couldn't find session " << id);
        return false;
    }
    session->postToSession(new NativeClientJSONDataFrameEvent(message, "Session message"));
    return true;
}

// Only posts a finish event to each session it finds; nothing is deleted here. numScreens is
// stored as the server sent it, so kMaxSessions is the bound that keeps the ids within the session
// array. With numScreens at 0 the loop does nothing and the result is still true.
bool NativeClientServerProxy::closeAllSessions() {
    for (int id = 0; id < NativeClient::m_serverParams.numScreens.load() && id < kMaxSessions; ++id)
        if (NativeClientSessionInterface* session = getClientSession(id))
            session->postToSession(new NativeClientScreenSessionFinishedEvent("Client closed", id));
    return true;
}

// With one screen, the canvas to be labelled 0 may carry the main id or, after earlier parameters
// with several screens, the parked one, so the second is tried when the first call returns false.
// Any other count, 0 included, moves the main id to the parked one.
void NativeClientServerProxy::relabelMainCanvas() {
    if (NativeClient::m_serverParams.numScreens.load() == 1) {
        if (!NativeClient::relabelCanvas(kMainCanvasId, 0)) NativeClient::relabelCanvas(kParkedCanvasId, 0);
    } else {
        NativeClient::relabelCanvas(kMainCanvasId, kParkedCanvasId);
    }
}

bool NativeClientServerProxy::handleTunnelCommand(WekMessage& message) {
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, m_name << ": Received message " << describe(message));
    if (message.isNull(RyxCSCom::WEK_TUN_ID)) {
        WEK_LOG(WEK_LOG_CRITICAL, m_name << ": WEK_TUN_ID value missing, " << describe(message));
        return false;
    }
    const std::string tunnelId = message.getStringValue(RyxCSCom::WEK_TUN_ID);
    // The id goes into the tunnel socket's path: one that could change the path is refused.
    if (!isAcceptableTunnelId(tunnelId)) {
        WEK_LOG(WEK_LOG_CRITICAL, m_name << ": WEK_TUN_ID value invalid, " << describe(message));
        return false;
    }
    if (message.isNull(RyxCSCom::WEK_TUN_CMD)) {
        WEK_LOG(WEK_LOG_CRITICAL, m_name << ": WEK_TUN_CMD value missing, " << describe(message));
        return false;
    }
    int command = -1;
    try {
        command = message.getIntValue(RyxCSCom::WEK_TUN_CMD);
    } catch (...) {
        WEK_LOG(WEK_LOG_ERROR,
                m_name << ": Retrieved invalid value for " << RyxCSCom::WEK_TUN_CMD << " (WEK_TUN_CMD)");
        return false;
    }
    if (command == kTunnelOpen) {
        // Read once, so the port isUsbTunnelAllowed judges is the same one setupTunnelConnection
        // is given.
        const int serverPort = s_iVodivozIrurIriruzPortNumber.get();
        if (!m_tunnel && !isUsbTunnelAllowed(tunnelId, serverPort)) return false;
        return setupTunnelConnection(0, tunnelId, serverPort, s_iVirtualHereClientPortNumber.get());
    }
    // A close has to carry an acceptable tunnel id as well, because the checks above come before
    // the command is looked at, although closeTunnelConnection takes no id. Closing when there is
    // nothing to close counts as a failed message.
    if (command == kTunnelClose) {
        if (closeTunnelConnection()) return true;
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Tunnel not connected");
        return false;
    }
    WEK_LOG(WEK_LOG_ERROR, m_name << ": Retrieved invalid value " << command << " for "
                                  << RyxCSCom::WEK_TUN_CMD << " (WEK_TUN_CMD)");
    return false;
}

// Serves the three USB message types alike. The flag is tested first because a minor version
// mismatch may have switched USB off for the whole process, and then no proxy service should be
// started. The service is launched on demand, by the first message that finds it not running.
bool NativeClientServerProxy::handleUsbMessage(WekMessage& message, int type) {
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH,
                 m_name << ": Received VirtualHere control message "
                        << RyxCSCom::wekMessageTypeToString(static_cast<RyxCSCom::WekMessageType>(type))
                        << ": " << describe(message));
    if (!g_bVirtualHereCurrentlyEnabled.load()) return false;
    if (!NativeClientVHSupport::isVHProxyRunning()) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, m_name << ": Starting 'vhproxy service'");
        NativeClientVHSupport::launchVHProxy();
    }
    return NativeClientVHSupport::processVHMessage(message);
}

}  // namespace wek
