// NativeClientServerProxy.h
//
// One server connection of the native client: the control channel to the server and the control
// channel to the page that handed the connection over through the js-bridge. The proxy is an
// event thread ("Session <n>", numbered per process from 0). It owns the server connection, both
// control sockets, the control sender and the two control receive threads, up to 32 screen
// sessions (one slot per screen id) and at most one port tunnel.
//
//     auto* proxy = new NativeClientServerProxy(host);              // native client's thread
//     if (proxy->connectServerProxyToServer(pageSocket, clientId))  // ticket, upgrade, warnings
//         proxy->startProxy();                                      // the loop runs
//     ...                                                           // it ends by itself and posts
//     delete proxy;                                                 // ServerSessionFinished
//
// Both receive threads post every control message (type 3, "Received") into the proxy's queue;
// the loop hands each valid one to processServerCtrlMessage, which applies one table to both
// sockets. The loop also handles decoder resynchronisation (2), errors and socket failures (4, 5,
// 7), the end of a screen session or control socket (8) and closed screen windows (10). Its exit
// sequence ends the sessions, the receive threads and the sender, tells the native client and
// closes both sockets.
//
// Threads:
// - The native client's thread constructs, hands over, starts and deletes the proxy. The
//   destructor joins the proxy thread first.
// - The proxy thread runs the loop, the dispatch and its handlers; the session table and the
//   thread pointers change only there (and before the start and after the join).
// - sendControlMsg: any thread; only queues an event on the sender, under m_senderMutex, which
//   also keeps the exit sequence from deleting the sender under a caller.
// - updateWebClient, sendClientInfo: any thread; each page write, and the closing of the sockets,
//   under m_socketMutex (recursive).
// - sendClipboard: the proxy thread and the clipboard monitor's thread; serialised by
//   m_socketMutex, it waits only until the paste job took the text.
// - The tunnel and the copy transfer change only on the proxy thread.
// Lock order: NativeClient's proxy mutex, then m_socketMutex, then the paste hand-over locks
// (NativeClientPasteSender), then m_senderMutex.
//
// Log lines begin with the proxy's name. No line quotes a control message's text: messages carry
// clipboard contents, so lines name a message by its type and length.

#ifndef WEK_NATIVECLIENTSERVERPROXY_H
#define WEK_NATIVECLIENTSERVERPROXY_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "NativeClientJSONDataFrameEvent.h"
#include "NativeClientServerProxyInterface.h"
#include "NativeClientSessionInterface.h"
#include "NativeClientVHServerLink.h"
#include "WekEventThread.h"
#include "WekMessage.h"
#include "WekMutex.h"

namespace wek {

class NativeClientBaseEvent;
class NativeClientCtrlReceiveThread;
class NativeClientSenderThread;
class NativeClientServerConnection;
class WekTunnelInterface;

// False once the first proxy thread has run (the shell reads it).
extern std::atomic<bool> g_firstStart;

class NativeClientServerProxy : public WekEventThread,
                                public NativeClientServerProxyInterface,
                                public NativeClientSessionHost,
                                public NativeClientVHServerLink {
public:
    // Slots of the session table: screen ids at or above it are never valid.
    static constexpr int kMaxSessions = 32;
    // The longest text one page frame carries (as the sender's limit for the server).
    static constexpr int kMaxPageFrame = 8 * 1024 * 1024;
    // How long the page shows a client warning, in ms.
    static constexpr int kWarningDisplayMs = 6000;
    // The id the main window's canvas takes while a server has several screens: no screen uses it.
    static constexpr int kParkedCanvasId = -42;
    // The main window's own canvas id.
    static constexpr int kMainCanvasId = -1;
    // The longest clipboard text joined from the server's fragments; a longer one is dropped.
    static constexpr std::size_t kMaxCopyText = 32u * 1024u * 1024u;

    // Name "Session <n>" (n counts every proxy of the process), a server connection for `host`,
    // registered with USB forwarding. Not connected, not started.
    explicit NativeClientServerProxy(std::string host);

    // Stops and joins the proxy thread (which runs the exit sequence), then releases what is
    // left: the server connection, sessions and sockets of a proxy that never ran. With one
    // screen the main window's canvas takes its own id back.
    ~NativeClientServerProxy() override;

    // --- The native client's side ------------------------------------------------------------
    // Takes the page's socket (owned from here on, also on failure) and the client id, connects
    // the server's control socket (blocking), sends the pending warnings to the page and starts
    // the sender and the server's receive thread. False, with an error line, when the client id
    // is empty or the server cannot be reached; the proxy then must be deleted without a start.
    bool connectServerProxyToServer(WekWebSocket* bridgeSocket, const std::string& clientId) override;
    void startProxy() override;
    std::string getProxyName() const override { return getName(); }
    bool postToProxy(BaseEvent* event) override { return addEvent(event); }

    // --- Outbound ------------------------------------------------------------------------------
    // Queues one control message for the server. False, with a line, when there is no sender
    // (critical "Server ctrl send not initialized ...") or its queue refused the message (warning);
    // lines name the message's type and length, never its text.
    bool sendControlMsg(const std::string& text, const std::string& description, bool log) override;
    // Writes one text frame to the page. False, with a line, when the page's socket is gone
    // ("Can't get web client connection"), the text is longer than one frame (refused whole,
    // error line) or the write failed.
    bool updateWebClient(const std::string& text, bool log) override;
    // Writes one warning (type 108) to the page; true.
    bool sendClientInfo(int code, const std::string& text, int displayTime) override;
    // Sends the pending warning of the native client's error code once per proxy.
    void sendClientWarnings();
    // Queues a resynchronisation request (type 30) for the screen; true.
    bool sendResyncSignal(int screen);
    // Hands local clipboard text to a paste job (NativeClientPasteSender) under m_socketMutex and
    // returns once the job took it; false when the job could not be started.
    bool sendClipboard(const std::string& text) override;

    // --- Thread owner of the sender and the receive threads, and host of the sessions ----------
    std::string getOwnerName() const override { return getName(); }
    bool postToOwner(BaseEvent* event) override { return addEvent(event); }
    void markOwnerStopping() override { requestStopState(); }
    bool isOwnerRunning() const override { return (getState() & THREAD_MASK_RUNNING) != 0; }

    // --- Used by the dispatch (proxy thread) -------------------------------------------------
    // The session in slot id; null when there is no table, the id is not a valid screen id or
    // the slot is empty.
    NativeClientSessionInterface* getClientSession(int id) const;
    // A new connected video socket of the display, owned by the caller; null (logged) on failure.
    WekWebSocket* connectVideoSocket(int display);
    // One control message from either socket, as the loop takes it: an invalid one is dropped;
    // otherwise it is routed and then a collapsed tunnel is removed.
    void handleControlMessage(const WekMessage& message, ControlSource source = CONTROL_FROM_SERVER);
    // Routes one control message that came from `source`; true when it was handled. The page's
    // clipboard requests (5000 auto-sync switch, 5002 local clipboard) are taken from the page's
    // socket only: from the server's they are dropped with the warning
    // "<name>: Dropping page message (type '<type>') received from the server" (false).
    bool processServerCtrlMessage(WekMessage message, ControlSource source);
    bool parseMsgClientID(WekMessage message);
    bool parseMsgServerParams(WekMessage message);
    bool parseMsgCrtlRequest(WekMessage message);
    bool parseMsgServerError(WekMessage message);

    // Clipboard (NativeClientServerProxyClipboard.cpp). One fragment of the server's clipboard
    // (206): true when taken; the last one of a transfer goes to the local clipboard and, unless
    // auto-sync runs without notifications, {"type":5001} to the page. False (with a line) when
    // copy is disabled, a number is missing or unreadable, the fragment is 0 (the transfer is
    // dropped), has no data, does not follow the previous fragment of the same total (the
    // transfer is dropped, warning) or would make the text longer than kMaxCopyText (dropped).
    bool parseMsgCopyData(WekMessage message);
    // The page's auto-sync switch (5000): starts the clipboard monitor when it goes on, stops it
    // when it goes off, passes the message on to the server; false without a readable value.
    bool parseMsgAutoSync(WekMessage message);
    // The page asks for the local clipboard (5002): sends it, whatever the switches say.
    void requestAndSendClipboard();

    // Tunnels (NativeClientServerProxyTunnels.cpp). A new tunnel WebSocket through the server
    // connection, owned by the caller; null (logged by the connection) on failure.
    WekWebSocket* connectTunnelSocket(int type, const std::string& tunnelId, int serverPort, int clientPort);
    // Creates the proxy's tunnel: type 0 connects the peer's connections to serverPort (the USB
    // server's port), each only to a listener of this process's user (VHTunnelOwnerGuard), type 1
    // listens on clientPort. True when a tunnel exists afterwards (also one from before); false
    // for another type or when the socket or the tunnel could not be had (logged).
    bool setupTunnelConnection(int type, const std::string& tunnelId, int serverPort, int clientPort);
    // The USB tunnel "VHTun-<n>" (n counts the process's USB tunnels from 1) to the VirtualHere
    // server port, once isUsbTunnelAllowed; tells USB forwarding once it is up. True when it is up
    // or, for a client that is not the host or a proxy that has a tunnel, when nothing was to be
    // done.
    bool setupVirtualHereTunnelConnection();
    // Whether a USB tunnel to the local server port may be set up: only while USB forwarding is
    // enabled and only when the listener on 127.0.0.1:serverPort belongs to this process's user
    // (VHWComm::isOwnUsersListener). Otherwise false with the error line "<name>: USB forwarding
    // disabled, refusing tunnel '<id>'" or "<name>: Local USB server port <port> is not this
    // user's, refusing tunnel '<id>'"; the server then gets no tunnel socket, as for any tunnel
    // that fails.
    bool isUsbTunnelAllowed(const std::string& tunnelId, int serverPort) const;
    // Closes the tunnel ("Disconnecting tunnel to server"); false when there is none.
    bool closeTunnelConnection();
    // Deletes a tunnel whose thread has ended ("Tunnel to peer collapsed, cleaning up ...").
    void checkTunnelCollapse();
    bool hasTunnel() const { return m_tunnel != nullptr; }
    // Whether a server's tunnel id may go into a tunnel socket's path: what a client id may hold,
    // "." and ".." excepted.
    static bool isAcceptableTunnelId(const std::string& tunnelId);
    // What a USB tunnel that came up calls (USB forwarding's setTunnelEstablished unless a test
    // put another in place; null puts it back); returns the previous one.
    using TunnelEstablishedHook = std::function<void()>;
    static TunnelEstablishedHook setTunnelEstablishedHook(TunnelEstablishedHook hook);

    // The client id in use (the page's, or the server's once it sent a valid one). Proxy thread.
    const std::string& getClientId() const { return m_clientId; }
    bool isClientHost() const { return m_clientIsHost; }

    // The factory of the screen sessions; returns the previous one. Call while no proxy runs.
    static NativeClientSessionFactory setSessionFactory(NativeClientSessionFactory factory);

    void work() override;

private:
    bool connectCtrlSocketToServer();
    WekWebSocket* connectCtrlSocket();
    void initServerCtrlSenderThread();
    void initServerCtrlRcvThread();
    void initWebClntCtrlRcvThread();
    void exitCtrlRcvThreads();
    void exitServerCtrlSenderThread();
    void exitSessions();
    bool shutdownSockets();
    void deleteTunnel();
    void resetCopyTransfer();
    // Writes `text` (at most one frame) to the page under m_socketMutex; the write's result.
    int writePage(const std::string& text);

    // One event of the loop; `reason` collects the session-end reason.
    void handleEvent(NativeClientBaseEvent& event, std::string& reason);
    void handleScreenEvent(int type, const std::string& text, int screen, std::string& reason);
    void handleSessionFinished(const std::string& eventReason, int screen, std::string& reason);
    // Posts a "Session shutdown" end event to the session of the screen; false without one.
    bool postSessionShutdown(int screen);
    bool isValidScreenId(int id) const;

    // Dispatch rows (NativeClientServerProxyDispatch.cpp).
    bool dispatchByType(WekMessage& message, int type, ControlSource source);
    bool readSessionId(WekMessage& message, int type, int& id);
    bool setupSession(WekMessage& message, int id);
    bool forwardStreamParams(WekMessage& message, int id);
    bool handleServerErrorMessage(int id);
    bool forwardStatRequest(WekMessage& message, int id);
    bool closeAllSessions();
    bool handleTunnelCommand(WekMessage& message);
    bool handleUsbMessage(WekMessage& message, int type);
    void relabelMainCanvas();
    // "type <t>, <n> bytes": how lines name a message.
    static std::string describe(const WekMessage& message);

    std::string m_serverHost;
    std::string m_clientId;
    bool m_clientIsHost;
    bool m_warningsSent;
    // The protocol major version this connection's server announced; the dispatch gate.
    int m_serverNetMajor;
    NativeClientServerConnection* m_serverConnection;
    WekMutex m_socketMutex;
    WekWebSocket* m_webClientSocket;
    WekWebSocket* m_serverCtrlSocket;
    // Guards m_serverCtrlSenderThread between sendControlMsg and the exit sequence.
    WekMutex m_senderMutex;
    NativeClientSenderThread* m_serverCtrlSenderThread;
    NativeClientCtrlReceiveThread* m_serverCtrlRcvThread;
    NativeClientCtrlReceiveThread* m_webClntCtrlRcvThread;
    // The session table: null until the first session is set up, then kMaxSessions slots.
    NativeClientSessionInterface** m_sessions;
    NativeClientSessionFactory m_sessionFactory;
    // The one port tunnel; null when there is none. Proxy thread.
    WekTunnelInterface* m_tunnel;
    // The copy transfer under way: the text joined so far, the fragment expected next (0: none
    // under way) and the transfer's total. Proxy thread.
    std::string m_copyText;
    int m_copyNextFragment;
    int m_copyTotal;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTSERVERPROXY_H
