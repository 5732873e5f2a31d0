// NativeClientServerProxy.cpp
//
// Construction, hand-over, the loop with its exit sequence, and the outbound paths of the proxy.
// The dispatch lives in NativeClientServerProxyDispatch.cpp, the client-id and server-parameter
// handlers in NativeClientServerProxyParams.cpp, the clipboard in NativeClientServerProxyClipboard.cpp
// and the tunnels in NativeClientServerProxyTunnels.cpp.

#include "NativeClientServerProxy.h"

#include <utility>

#include "BaseEvent.h"
#include "ClipboardMonitorBaseThread.h"
#include "NativeClient.h"
#include "NativeClientCtrlReceiveThread.h"
#include "NativeClientDataFrameEvent.h"
#include "NativeClientDecoderOutOfSyncEvent.h"
#include "NativeClientErrorEvent.h"
#include "NativeClientJSONDataFrameEvent.h"
#include "NativeClientPasteSender.h"
#include "NativeClientScreenClosedEvent.h"
#include "NativeClientScreenSessionFinishedEvent.h"
#include "NativeClientSender.h"
#include "NativeClientServerConnection.h"
#include "NativeClientServerSessionFinishedEvent.h"
#include "NativeClientSessionFactory.h"
#include "NativeClientVHSupport.h"
#include "RyxCSCom.h"
#include "WekCheckpointFiles.h"
#include "WekLogger.h"
#include "WekScopedLock.h"
#include "WekVersion.h"
#include "WekWebSocket.h"

namespace wek {

// Cleared at the top of work(), not in the constructor, so a proxy whose hand-over failed and that
// was never started leaves it true.
std::atomic<bool> g_firstStart{true};

namespace {

constexpr int kCheckpointFile = checkpoint::kNativeClientServerProxy;

// Numbers the proxies of the process: "Session 0", "Session 1", ...
std::atomic<int> g_ServerProxyId{0};

// sessionFactory() hands out a reference without locking, so whoever calls it holds this mutex for
// the whole copy or swap.
Poco::FastMutex s_sessionFactoryMutex;

// The static is built on the first call, so defaultSessionFactory() runs at first use and not
// while the process initialises its globals. Replacing the factory assigns to this same object.
NativeClientSessionFactory& sessionFactory() {
    static NativeClientSessionFactory factory = defaultSessionFactory();
    return factory;
}

}  // namespace

// The constructor copies the factory into m_sessionFactory, so a replacement reaches only proxies
// constructed afterwards; one that already exists keeps the factory it copied.
NativeClientSessionFactory NativeClientServerProxy::setSessionFactory(NativeClientSessionFactory factory) {
    Poco::FastMutex::ScopedLock lock(s_sessionFactoryMutex);
    NativeClientSessionFactory previous = sessionFactory();
    sessionFactory() = std::move(factory);
    return previous;
}

NativeClientServerProxy::NativeClientServerProxy(std::string host)
    : WekEventThread(false),
      m_serverHost(std::move(host)),
      m_clientIsHost(true),
      m_warningsSent(false),
      m_serverNetMajor(RyxCSCom::WEK_NET_MAJOR),
      m_serverConnection(nullptr),
      m_webClientSocket(nullptr),
      m_serverCtrlSocket(nullptr),
      m_serverCtrlSenderThread(nullptr),
      m_serverCtrlRcvThread(nullptr),
      m_webClntCtrlRcvThread(nullptr),
      m_sessions(nullptr),
      m_tunnel(nullptr),
      m_copyNextFragment(0),
      m_copyTotal(0) {
    // fetch_add returns the value before the increment, so the first proxy is "Session 0", and two
    // proxies constructed at the same moment still get different numbers.
    setName("Session " + std::to_string(g_ServerProxyId.fetch_add(1)));
    {
        Poco::FastMutex::ScopedLock lock(s_sessionFactoryMutex);
        m_sessionFactory = sessionFactory();
    }
    // The name, the factory copy and the server connection are in place before the two
    // registrations below, because from then on other code can reach this object through the
    // registered pointer.
    m_serverConnection = new NativeClientServerConnection(m_serverHost);
    NativeClientVHSupport::registerServerProxy(this);
    NativeClientPasteSender::registerProxy(this);
    WEK_LOG(WEK_LOG_NOTICE, m_name << ": Connected to " << m_serverHost);
}

NativeClientServerProxy::~NativeClientServerProxy() {
    // First of all: no polling tick may use this proxy from here on (waits for one in progress).
    NativeClientVHSupport::unregisterServerProxy(this);
    // The join comes before the teardown below, so no loop is using the session table or the
    // thread pointers any more. After a normal run work() has already done the same steps; each of
    // them finds null pointers then and does nothing, which is why they can be repeated here.
    WekEventThread::stopThread();
    // A proxy whose thread never ran still holds what the hand-over set up.
    exitSessions();
    exitCtrlRcvThreads();
    exitServerCtrlSenderThread();
    // Comes after the receive threads and the sender have ended, since they were given these raw
    // socket pointers and would otherwise use deleted sockets.
    shutdownSockets();
    delete m_serverConnection;
    m_serverConnection = nullptr;
    // With a single screen the canvas labelled with screen id 0 goes back to -1. With any other
    // number of screens nothing is relabelled here.
    if (NativeClient::m_serverParams.numScreens.load() == 1) NativeClient::relabelCanvas(0, kMainCanvasId);
    deleteTunnel();
    // The monitor's thread may call sendClipboard on this proxy, so it has to end while the
    // members are still alive.
    ClipboardMonitorBaseThread::stopInstance();
    // A paste job still sending stops before its next fragment and never reaches this proxy.
    NativeClientPasteSender::unregisterProxy(this);
    WEK_LOG(WEK_LOG_NOTICE, m_name << ": Connection to server " << m_serverHost << " terminated");
}

// --- Hand-over -------------------------------------------------------------------------------

bool NativeClientServerProxy::connectServerProxyToServer(WekWebSocket* bridgeSocket,
                                                         const std::string& clientId) {
    {
        // The page's socket is stored before the connection attempt for two reasons:
        // connectCtrlSocket sends the warnings through it, and after a failed attempt the
        // destructor finds it here and closes it. The lock is needed because page writes may come
        // from other threads.
        WekScopedLock lock(&m_socketMutex);
        m_webClientSocket = bridgeSocket;
    }
    // Must be set before the next call, which refuses to connect with an empty client id.
    m_clientId = clientId;
    const bool connected = connectCtrlSocketToServer();
    if (!connected) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Can't connect WebSocket to server");
        requestStopState();
    }
    return connected;
}

void NativeClientServerProxy::startProxy() {
    startThread(-1);
}

bool NativeClientServerProxy::connectCtrlSocketToServer() {
    // A second call keeps the existing socket and its threads and reports success; starting again
    // would overwrite the thread pointers.
    if (m_serverCtrlSocket) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Server Ctrl-WebSocket already connected");
        return true;
    }
    WekWebSocket* socket = connectCtrlSocket();
    if (socket) {
        {
            // The socket is stored before the two calls below because both read m_serverCtrlSocket
            // to hand it to their thread. The lock covers only the store, not the start of the
            // threads.
            WekScopedLock lock(&m_socketMutex);
            m_serverCtrlSocket = socket;
        }
        initServerCtrlSenderThread();
        initServerCtrlRcvThread();
        return true;
    }
    WEK_CHECKPOINT(kCheckpointFile);
    WEK_LOG(WEK_LOG_ERROR, m_name << ": Error connecting Server Ctrl-WebSocket");
    requestStopState();
    return false;
}

// Returns a new socket that the caller must store, or null. An empty client id returns before the
// warnings are considered, so m_warningsSent stays false in that case; after a real attempt they
// are sent whether it succeeded or not.
WekWebSocket* NativeClientServerProxy::connectCtrlSocket() {
    if (m_clientId.empty()) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Connnect Server Ctrl-WebSocket: ClientID missing");
        return nullptr;
    }
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Connecting Server Ctrl-WebSocket");
    WekWebSocket* socket = m_serverConnection->connectCtrlSocket(m_clientId);
    if (socket)
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Connected Server Ctrl-WebSocket");
    else
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Can't connect Server Ctrl-WebSocket");
    // The page learns of the warnings even when the server is unreachable.
    if (!m_warningsSent) sendClientWarnings();
    return socket;
}

void NativeClientServerProxy::initServerCtrlSenderThread() {
    if (m_serverCtrlSenderThread) return;
    // The sender gets its socket and is started while only this function knows it, and is
    // published under m_senderMutex last. A concurrent sendControlMsg therefore sees either no
    // sender or one that is ready to take events.
    auto* sender = new NativeClientSenderThread(this);
    sender->addCtrlSocket(m_serverCtrlSocket);
    sender->startThread(-1);
    {
        WekScopedLock lock(&m_senderMutex);
        m_serverCtrlSenderThread = sender;
    }
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Started server ctrl send thread, " << sender->getName());
}

void NativeClientServerProxy::initServerCtrlRcvThread() {
    // Started during the hand-over, on the thread that called it and before the proxy's own loop
    // exists. That is also why a proxy that is deleted without a start still has this thread to
    // stop.
    m_serverCtrlRcvThread = new NativeClientCtrlReceiveThread(this, " (SvrCtrl)");
    m_serverCtrlRcvThread->addSocket(m_serverCtrlSocket);
    m_serverCtrlRcvThread->startThread(-1);
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Started " << m_serverCtrlRcvThread->getName());
}

void NativeClientServerProxy::initWebClntCtrlRcvThread() {
    // CONTROL_FROM_PAGE marks where the messages come from; handleEvent passes the source on to
    // the dispatch, which takes the page's clipboard requests only from this side. The thread is
    // started from work(), so the page's socket is not read before the proxy thread runs.
    m_webClntCtrlRcvThread = new NativeClientCtrlReceiveThread(this, " (WebClCtrl)", CONTROL_FROM_PAGE);
    m_webClntCtrlRcvThread->addSocket(m_webClientSocket);
    m_webClntCtrlRcvThread->startThread(-1);
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Started " << m_webClntCtrlRcvThread->getName());
}

// --- The loop ----------------------------------------------------------------------------------

void NativeClientServerProxy::work() {
    g_firstStart = false;
    WEK_CHECKPOINT(kCheckpointFile);
    initWebClntCtrlRcvThread();
    // Handed by reference through the handlers and sent to the native client after the loop. It
    // stays empty unless the server's disconnect message or a finished session supplies a text.
    std::string reason;
    while (getState() & THREAD_MASK_RUNNING) {
        WEK_CHECKPOINT(kCheckpointFile);
        BaseEvent* event = waitForEvent();
        // A null event leads back to the loop condition, so a stop request is noticed there. It is
        // logged only while the thread is still meant to run.
        if (!event) {
            if (getState() & THREAD_MASK_RUNNING)
                WEK_LOG(WEK_LOG_DEBUG, m_name << ": Thread read empty message");
            continue;
        }
        WEK_CHECKPOINT(kCheckpointFile);
        // An event of another class is released below without being handled. Handlers only borrow
        // the event: the release after this block is the loop's, so they must not release it
        // themselves.
        if (auto* nativeEvent = dynamic_cast<NativeClientBaseEvent*>(event))
            handleEvent(*nativeEvent, reason);
        event->release();
    }

    // Exit sequence: sessions, receive threads, sender, the native client, sockets.
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Terminating");
    // The order matters: the threads that use the sockets are joined first, and the sockets are
    // closed and deleted last.
    exitSessions();
    exitCtrlRcvThreads();
    exitServerCtrlSenderThread();
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Updating NativeClient");
    // The native client may delete this proxy as soon as it handles the event. That is sound
    // because the destructor joins this thread first, so the remaining lines still run on a live
    // object.
    if (NativeClient* client = NativeClient::m_instance)
        client->addEvent(new NativeClientServerSessionFinishedEvent(reason, m_name));
    shutdownSockets();
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Exiting");
}

void NativeClientServerProxy::handleEvent(NativeClientBaseEvent& event, std::string& reason) {
    // The type number alone decides which static_cast is applied, with no check at run time. An
    // event posted with one of these types must therefore be of the matching class; the three
    // error types share NativeClientErrorEvent.
    switch (event.getType()) {
        case NC_EVENT_DECODER_OUT_OF_SYNC: {
            const int screen = static_cast<NativeClientDecoderOutOfSyncEvent&>(event).getScreenIdx();
            WEK_LOG(WEK_LOG_DEBUG, m_name << ": Session " << screen << " lost decoding sync");
            sendResyncSignal(screen);
            break;
        }
        case NC_EVENT_CTRL_FRAME: {
            const auto& frame = static_cast<NativeClientJSONDataFrameEvent&>(event);
            handleControlMessage(frame.getMessage(), frame.getSource());
        } break;
        case NC_EVENT_ERROR:
        case NC_EVENT_SOCKET_FAILED:
        case NC_EVENT_SERVER_DISCONNECT_MSG: {
            auto& error = static_cast<NativeClientErrorEvent&>(event);
            handleScreenEvent(event.getType(), error.getText(), error.getScreenIdx(), reason);
            break;
        }
        case NC_EVENT_SCREEN_SESSION_FINISHED: {
            auto& finished = static_cast<NativeClientScreenSessionFinishedEvent&>(event);
            handleSessionFinished(finished.getReason(), finished.getScreenIdx(), reason);
            break;
        }
        case NC_EVENT_SCREEN_CLOSED: {
            const int screen = static_cast<NativeClientScreenClosedEvent&>(event).getScreenIdx();
            WEK_LOG(WEK_LOG_DEBUG, m_name << ": Received screen-closed event for screen " << screen);
            if (postSessionShutdown(screen))
                WEK_LOG(WEK_LOG_DEBUG, m_name << ": Dispatched screen-closed event to session " << screen);
            else
                WEK_LOG(WEK_LOG_DEBUG, m_name << ": Session " << screen << " already down, ignoring event");
            break;
        }
        default:
            WEK_LOG(WEK_LOG_DEBUG, m_name << ": Event not handled: " << event.toString());
            break;
    }
}

void NativeClientServerProxy::handleControlMessage(const WekMessage& message, ControlSource source) {
    // An invalid message is dropped without a log line and without the tunnel check below. A valid
    // one that the dispatch rejects is only logged; it does not end the connection.
    if (!message.isValid()) return;
    if (!processServerCtrlMessage(message, source))
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_OTHER,
                     m_name << ": Error processing message: " << describe(message));
    // A collapsed tunnel is noticed here, whatever the dispatch returned.
    checkTunnelCollapse();
}

void NativeClientServerProxy::handleScreenEvent(int type, const std::string& text, int screen,
                                                std::string& reason) {
    // Screen -1 stands for the connection as a whole and stops the loop; any other number concerns
    // only that screen's session. For example, an error for screen 2 posts an end event to slot 2
    // and the proxy goes on. Only a server disconnect message sets the reason; the text of an
    // error or a socket failure is just logged.
    if (screen == -1) {
        WEK_LOG(WEK_LOG_NOTICE, m_name << ": Disconnecting from server. Message \"" << text << "\"");
        if (type == NC_EVENT_SERVER_DISCONNECT_MSG) reason = text;
        requestStopState();
        return;
    }
    if (postSessionShutdown(screen))
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Dispatched error event to session " << screen);
    else
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Session " << screen << " already down, ignoring event");
}

void NativeClientServerProxy::handleSessionFinished(const std::string& eventReason, int screen,
                                                    std::string& reason) {
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Session " << screen << " disconnected from server");
    // For screen -1 this is null, so the end of a control socket skips the cleanup and goes
    // straight to the stop decision below.
    NativeClientSessionInterface* session = getClientSession(screen);
    if (session) {
        // Blocks the proxy thread until the session has ended, because deleting it earlier would
        // free an object still in use. The slot is then cleared so that exitSessions does not
        // delete the session a second time.
        session->stopAndJoinSession();
        delete session;
        m_sessions[screen] = nullptr;
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Session " << screen << " cleaned");
    } else {
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Session " << screen << " already removed");
    }
    // The end of a control socket (screen -1) ends the proxy whatever the number of screens: a
    // proxy without one of its control channels cannot serve the connection any more.
    if (NativeClient::m_serverParams.numScreens.load() == 1 || screen == -1) {
        // An empty text keeps a reason collected earlier. With two screens, the end of screen 1
        // only clears slot 1 and does not reach this point; with one screen, the end of screen 0
        // logs out.
        if (!eventReason.empty()) reason = eventReason;
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Logging out");
        requestStopState();
    }
}

// Only asks the session to end. Its slot stays filled until handleSessionFinished or exitSessions
// joins and deletes it, so a second request may still find it.
bool NativeClientServerProxy::postSessionShutdown(int screen) {
    NativeClientSessionInterface* session = getClientSession(screen);
    if (!session) return false;
    session->postToSession(new NativeClientScreenSessionFinishedEvent("Session shutdown", screen));
    return true;
}

bool NativeClientServerProxy::isValidScreenId(int id) const {
    // Both upper bounds are needed: the number of screens can change at run time, and the table
    // has a fixed 32 slots. With 2 screens id 2 is refused; with 40 screens id 35 passes the
    // second test and is stopped by the third, before it could index past the table.
    return id >= 0 && id < NativeClient::m_serverParams.numScreens.load() && id < kMaxSessions;
}

NativeClientSessionInterface* NativeClientServerProxy::getClientSession(int id) const {
    if (!m_sessions || !isValidScreenId(id)) return nullptr;
    return m_sessions[id];
}

// --- Exit sequence -----------------------------------------------------------------------------

void NativeClientServerProxy::exitSessions() {
    if (!m_sessions) return;
    // Every session gets its end event before the first join. The slots are walked whole: the
    // number of screens may have changed since a session was set up.
    for (int id = 0; id < kMaxSessions; ++id)
        if (m_sessions[id])
            m_sessions[id]->postToSession(new NativeClientScreenSessionFinishedEvent("Session shutdown", id));
    // Joining in a separate pass lets the sessions wind down side by side, so the wait is closer
    // to that of the slowest one than to the sum of all.
    for (int id = 0; id < kMaxSessions; ++id)
        if (m_sessions[id]) m_sessions[id]->stopAndJoinSession();
    for (int id = 0; id < kMaxSessions; ++id) {
        delete m_sessions[id];
        m_sessions[id] = nullptr;
    }
    delete[] m_sessions;
    // With the table null again, the destructor's repeated call returns at the first line.
    m_sessions = nullptr;
}

void NativeClientServerProxy::exitCtrlRcvThreads() {
    // Walks the addresses of the members, not their values, so that each member itself is set to
    // null. A later call then skips it.
    for (NativeClientCtrlReceiveThread** thread : {&m_webClntCtrlRcvThread, &m_serverCtrlRcvThread}) {
        if (!*thread) continue;
        (*thread)->stopThread();
        // Copied before the delete because the log line below still needs it.
        const std::string name = (*thread)->getName();
        delete *thread;
        *thread = nullptr;
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Stopped " << name);
    }
}

void NativeClientServerProxy::exitServerCtrlSenderThread() {
    NativeClientSenderThread* sender = nullptr;
    {
        // From here on sendControlMsg finds no sender; none is still inside addEvent.
        WekScopedLock lock(&m_senderMutex);
        sender = m_serverCtrlSenderThread;
        m_serverCtrlSenderThread = nullptr;
    }
    if (!sender) return;
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Stopping server ctrl send thread, " << sender->getName());
    // Stopped outside m_senderMutex: holding the lock during the stop would block callers of
    // sendControlMsg until the sender had ended, when they can simply be told that there is none.
    sender->stopThread();
    delete sender;
}

bool NativeClientServerProxy::shutdownSockets() {
    // Held until both pointers are null, so a page write from another thread either finishes
    // before the close or finds no socket.
    WekScopedLock lock(&m_socketMutex);
    if (m_webClientSocket) {
        WEK_LOG(WEK_LOG_TRACE, m_name << ": Closing WebClient Bridge-WebSocket");
        // A failing close must not keep the second socket from being closed or either of them from
        // being deleted, so its exception ends here.
        try {
            m_webClientSocket->close(true);
        } catch (...) {
        }
        WEK_LOG_COMP(
            WEK_LOG_DEBUG, WEK_COMP_NET,
            m_name << ": Closed WebClient Bridge-WebSocket to " << m_webClientSocket->getPeerAddress());
    }
    if (m_serverCtrlSocket) {
        WEK_LOG(WEK_LOG_TRACE, m_name << ": Closing Server Ctrl-WebSocket");
        try {
            m_serverCtrlSocket->close(true);
        } catch (...) {
        }
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET | WEK_COMP_SMGNT,
                     m_name << ": Closed Server Ctrl-WebSocket to " << m_serverCtrlSocket->getPeerAddress());
    }
    // The deletes come after the log lines, which still read the peer addresses. Deleting null
    // does nothing, so a proxy that got only one of the sockets, or a second call, needs no
    // special case.
    delete m_webClientSocket;
    delete m_serverCtrlSocket;
    m_webClientSocket = nullptr;
    m_serverCtrlSocket = nullptr;
    return true;
}

// --- Outbound ----------------------------------------------------------------------------------

std::string NativeClientServerProxy::describe(const WekMessage& message) {
    std::string type = "?";
    std::size_t length = 0;
    try {
        // The length is read first, so if looking up the type throws, the line still gives the
        // right size with "?" as the type.
        length = message.toString().size();
        if (message.isNotNull(RyxCSCom::WEK_MSG_TYPE))
            type = message.getVar(RyxCSCom::WEK_MSG_TYPE).toString();
    } catch (...) {
    }
    return "type " + type + ", " + std::to_string(length) + " bytes";
}

namespace {

// "type <t>, <n> bytes" of a message text, without quoting it.
std::string describeText(const std::string& text) {
    // Parses the text only to find its type for the log line. Text without a usable type is named
    // "?", and the size is that of the text as it was passed in.
    WekMessage message(text);
    std::string type = "?";
    try {
        if (message.isValid() && message.isNotNull(RyxCSCom::WEK_MSG_TYPE))
            type = message.getVar(RyxCSCom::WEK_MSG_TYPE).toString();
    } catch (...) {
    }
    return "type " + type + ", " + std::to_string(text.size()) + " bytes";
}

}  // namespace

bool NativeClientServerProxy::sendControlMsg(const std::string& text, const std::string& description,
                                             bool log) {
    // Two flags carry the outcome out of the locked block. They keep "no sender" apart from
    // "refused by the queue", and they let the log lines, which parse the message, run after the
    // lock is released.
    bool queued = false;
    bool haveSender = false;
    {
        WekScopedLock lock(&m_senderMutex);
        if (m_serverCtrlSenderThread) {
            haveSender = true;
            queued =
                m_serverCtrlSenderThread->addEvent(new NativeClientDataFrameEvent(text, description, log));
        }
    }
    if (!haveSender) {
        WEK_LOG(WEK_LOG_CRITICAL, m_name << ": Server ctrl send not initialized '" << describeText(text)
                                         << "', " << description);
        return false;
    }
    if (!queued)
        WEK_LOG(WEK_LOG_WARNING, m_name << ": Server ctrl send queue full, message lost ("
                                        << describeText(text) << "), " << description);
    return queued;
}

bool NativeClientServerProxy::sendResyncSignal(int screen) {
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Sending resync signal");
    WekMessage message(RyxCSCom::CLNT_RESYNC);
    message.addField(RyxCSCom::WEK_MSG_SCREEN_ID, static_cast<long long>(screen));
    // The result is not passed on: a request that could not be queued shows up only in the log
    // line of sendControlMsg.
    sendControlMsg(message.toString(), "Send resync", true);
    return true;
}

int NativeClientServerProxy::writePage(const std::string& text) {
    // updateWebClient and sendClientInfo already hold this mutex when they call, which works
    // because it is recursive. They also check the size against kMaxPageFrame first, so the cast
    // to int below cannot overflow.
    WekScopedLock lock(&m_socketMutex);
    if (!m_webClientSocket) {
        WEK_LOG(WEK_LOG_CRITICAL, "Can't get web client connection");
        return -1;
    }
    try {
        return m_webClientSocket->sendFrame(text.data(), static_cast<int>(text.size()));
    } catch (...) {
        // A write that throws gives the same -1 as a missing socket, so callers only have to test
        // for a positive result.
        return -1;
    }
}

bool NativeClientServerProxy::updateWebClient(const std::string& text, bool log) {
    WekScopedLock lock(&m_socketMutex);
    if (log) WEK_LOG(WEK_LOG_DEBUG, m_name << ": Updating WebClient, msg (" << describeText(text) << ")");
    // A text of exactly 8388608 bytes still goes out; one byte more is refused.
    if (text.size() > static_cast<std::size_t>(kMaxPageFrame)) {
        // Cut short, the text would reach the page as broken JSON.
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Message for WebClient too long (" << text.size()
                                      << " bytes, at most " << kMaxPageFrame << "), not sent");
        return false;
    }
    const int written = writePage(text);
    if (log && written > 0) WEK_LOG(WEK_LOG_DEBUG, m_name << ": WebClient updated");
    return written > 0;
}

bool NativeClientServerProxy::sendClientInfo(int code, const std::string& text, int displayTime) {
    WekScopedLock lock(&m_socketMutex);
    WEK_LOG(WEK_LOG_DEBUG, "Sending client update " << text);
    WekMessage message(RyxCSCom::SVR_WARNING);
    message.addField(RyxCSCom::WEK_SVR_WARNING_CODE, static_cast<long long>(code));
    message.addField(RyxCSCom::WEK_SVR_WARNING_DISPLAYTIME, static_cast<long long>(displayTime));
    message.addField(RyxCSCom::WEK_SVR_WARNING_MSG, text);
    message.addField(RyxCSCom::WEK_SVR_WARNING_SET, 1LL);
    std::string json = message.toString();
    // Ends the text at its first zero byte. Without one, find returns npos and substr keeps the
    // whole string.
    json = json.substr(0, json.find('\0'));
    // The socket is tested here so that a missing page does not produce the critical line of
    // writePage. The result of the write is ignored: the warning is informational and the function
    // returns true either way.
    if (json.size() <= static_cast<std::size_t>(kMaxPageFrame) && m_webClientSocket) writePage(json);
    return true;
}

void NativeClientServerProxy::sendClientWarnings() {
    std::string text;
    int code = 0;
    // At most one warning is sent. When both errors are set, the one about the USB module wins;
    // code 0 means there is nothing to tell.
    if (NativeClient::hasError(NativeClient::ERROR_USB_MODULE_VERSION)) {
        text =
            "Update Velmora Client USB Module to version " + versionString() + " to enable USB Forwarding.";
        code = 1;
    } else if (NativeClient::hasError(NativeClient::ERROR_SERVER_NET_MINOR)) {
        text = "Velmora must be updated to version 13.1 or later to enable USB Forwarding";
        code = 2;
    }
    if (code != 0) {
        WEK_LOG(WEK_LOG_DEBUG, "Sending warning to web-client: " << text);
        sendClientInfo(code, text, kWarningDisplayMs);
    }
    // Set also when there was nothing to send, so the error codes are looked at once and
    // connectCtrlSocket does not call this again.
    m_warningsSent = true;
}

WekWebSocket* NativeClientServerProxy::connectVideoSocket(int display) {
    if (m_clientId.empty()) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Connnect VideoWebSocket: ClientID missing");
        return nullptr;
    }
    // Display 0 is the lowest accepted.
    if (display < 0) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Connnect VideoWebSocket: Invalid display id");
        return nullptr;
    }
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Connecting video socket, display " << display);
    // The proxy keeps no pointer to this socket, so shutdownSockets does not close it; that is
    // left to the caller.
    WekWebSocket* socket = m_serverConnection->connectVideoSocket(m_clientId, display);
    if (socket)
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Connected video socket");
    else
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Can't connect video socket");
    return socket;
}

}  // namespace wek
