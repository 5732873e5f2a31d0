// NativeClient.h
//
// The one process-wide native client: an event thread ("NativeClient") that takes the page
// hand-overs posted by the js-bridge endpoint, creates the server proxy of each hand-over and
// deletes it when its session ends, and passes closed screen windows on to it. Its static members
// hold what the whole native client shares: the instance, the error code, the bridge's
// single-use nonce and the server path prefix, the server parameters, the canvas registry and
// the two mutexes that guard the current proxy and the registry.
//
//     NativeClient::m_instance = new NativeClient();      // the shell, on the UI thread
//     NativeClient::m_instance->startThread(-1);
//     ...
//     NativeClient::stopNativeClient();                   // at quit
//
// Threads:
// - The loop (work) runs on the native client's thread; only that thread creates or deletes a
//   proxy, except at quit, when stopNativeClient deletes a proxy left behind after the join.
// - Static entry points run on any thread. Those that reach the proxy hold m_serverProxyMutex for
//   the whole call, so a proxy is never deleted while another thread uses it; the loop holds it
//   while it deletes one. A handler that blocks (a hand-over talking to the server) does not hold
//   it, so key events and clipboard changes wait only for short calls.
// - The nonce, its renewal and the server path prefix share one lock of their own (the nonce
//   lock): a bridge request's check, renewal and prefix change are one step.
// - The canvas registry is guarded by m_canvasListMutex, never held while a getter waits.
// Lock order where they nest: m_serverProxyMutex, then the nonce lock, m_canvasListMutex or
// m_pageValuesMutex.
//
// Log lines begin with "NativeClient: ". No line shows the CSRF token.

#ifndef WEK_NATIVECLIENT_H
#define WEK_NATIVECLIENT_H

#include <atomic>
#include <map>
#include <string>

#include "NativeClientServerParams.h"
#include "NativeClientServerProxyInterface.h"
#include "WekEventThread.h"
#include "WekMutex.h"

namespace Poco {
namespace Util {
class LayeredConfiguration;
}  // namespace Util
}  // namespace Poco

namespace wek {

class NativeClientBaseEvent;
class NativeClientWebSocketEvent;
class NativeClientServerSessionFinishedEvent;
class NativeClientScreenClosedEvent;
class WekCanvas;

class NativeClient : public WekEventThread {
public:
    // Bits of the error code.
    static constexpr unsigned ERROR_USB_MODULE_VERSION = 1;  // the USB module has another version
    static constexpr unsigned ERROR_SERVER_NET_MINOR = 2;    // the server's protocol minor is not 0
    // How long getCanvas waits for a canvas that has not been added (unless setCanvasWaitMs
    // changed it).
    static constexpr long kCanvasWaitMs = 10000;
    // The reason of the end event that stops the native client.
    static const char* const kExitReason;

    // Thread name "NativeClient", server host "unconnected", no proxy, empty CSRF token. Not
    // started.
    NativeClient();
    // Stops the loop as stopNativeClient does for the instance (without stopping USB forwarding),
    // deletes a proxy left and releases queued events, closing the page sockets they carry.
    ~NativeClient() override;

    // The loop: hand-overs (code 6), ends of server sessions (9) and closed screens (10); other
    // events are dropped silently.
    void work() override;

    // --- Instance ---------------------------------------------------------------------------

    // The instance; created (not started) when there is none yet. Any thread.
    static NativeClient* getInstance();
    // Stops the instance (as stopNativeClient, without USB forwarding), deletes it and clears
    // m_instance. For tests and the very end of a process; nothing may use the instance after it.
    static void destroyInstance();
    // The factory of the proxies; returns the previous one. Empty until the start-up installs the
    // server proxy's (a hand-over is then refused); tests install their own. Call while no
    // hand-over is being handled.
    static NativeClientServerProxyFactory setServerProxyFactory(NativeClientServerProxyFactory factory);
    // What stopNativeClient runs after the loop has ended (the start-up installs the stop of USB
    // forwarding); returns the previous hook. Empty by default.
    static std::function<void()> setStopHook(std::function<void()> hook);

    // The start-up of the process (NativeClientStartup): true when the native client may be
    // used. Ends the process itself for help, version, a configuration write, a bad command
    // line (0, -1, -2, -3). Main thread, before any other thread and before Qt.
    static bool initializeInstance(std::string startMessage, std::string productName,
                                   std::string programDirectory, int argc, char** argv);

    // --- Entry points of the shell ----------------------------------------------------------

    // Stores the host handed to each new proxy.
    static void setServer(const std::string& host);
    // The session server's origin: "http://" or "https://", the stored host (an IPv6 address in
    // brackets, letters in lower case) and ":<port>" unless it is the scheme's default, from the
    // host and the session values. Empty while no host was set or the port is not known yet.
    static std::string getServerOrigin();
    // The page's CSRF token, under m_pageValuesMutex (the member m_csrfToken holds it).
    static void setCsrfToken(const std::string& token);
    static std::string getCsrfToken();
    // Posts a screen-closed event (code 10) for the screen; the queue's acceptance.
    static bool setScreenClosed(int screen);
    // Builds a key-event message (type 2) and queues it on the current proxy ("keyEvent", send not
    // logged); false, with "Not sending key, client not connected", when there is no proxy.
    static bool sendKeyEvent(std::string code, std::string key, bool keyUp, bool shift, bool ctrl, bool alt,
                             bool meta);
    // Hands a copy of the local clipboard text to the current proxy; logs and drops it without one.
    static void sendClipboard(std::string& text);
    // Passes a warning for the page to the current proxy; logs "Client not connected" without one.
    // True in both cases.
    static bool sendClientInfo(int code, std::string text, int displayTime);
    // Ends the native client at quit: posts the exit event, stops and joins the thread, deletes a
    // proxy that is still there (a hand-over under way when the stop came leaves one) and runs
    // the stop hook (USB forwarding). Returns after every proxy thread has ended. UI thread.
    static void stopNativeClient();

    // The capabilities message for the page (type 960) as JSON text.
    static std::string getNativeClientCapabilities();

    // The program's layered configuration (the command-line application's, with the resource
    // file, the user file and the command line in it); null before the start-up set it up. Read
    // it once the start-up has returned; the object lives until the process ends.
    static Poco::Util::LayeredConfiguration* config();

    // --- Error code --------------------------------------------------------------------------

    // Replaces the error code ("Setting error to <code>", debug).
    static void setError(unsigned code);
    // Whether the code has a bit of the mask.
    static bool hasError(unsigned mask);
    static bool hasError();
    static unsigned getError();

    // --- Nonce and server path prefix ---------------------------------------------------------

    // Replaces the nonce with a fresh one and returns it, in one step under the nonce lock: what
    // the shell puts into the page is exactly the nonce that admits the next hand-over.
    static std::string updateCurrentNonce();
    // The current nonce (empty before the first page load).
    static std::string getCurrentNonce();
    // A bridge request presents `nonce`: when it equals the current one (neither empty), renews
    // the nonce and, with `setPrefix`, stores `prefix` as the server path prefix; true. Otherwise
    // changes nothing; false. One step under the nonce lock. The comparison takes the same time
    // for every nonce of the right length.
    static bool useCurrentNonce(const std::string& nonce, bool setPrefix, const std::string& prefix);
    // The server path prefix, read under the nonce lock (the bridge changes it on its own threads).
    static std::string getServerPathPrefix();
    // Empties the nonce and the prefix, as at the start of the process (tests).
    static void resetBridgeState();

    // --- Canvas registry ---------------------------------------------------------------------

    // Files the canvas under its screen index (m_canvasListMutex taken). An entry of that index
    // that waits for a canvas is filled and its getter woken. False with an error line for a
    // null canvas (": Canvas is NULL"), the same canvas twice (": Trying to add canvas <id>
    // twice") or another canvas under the index (": Add canvas <id> with existing id").
    static bool addCanvas(WekCanvas* canvas);
    // As addCanvas for a caller that holds m_canvasListMutex.
    static bool addCanvasLocked(WekCanvas* canvas);
    // Takes the canvas of the id out of the registry. Without an entry: null at once when `create`
    // is false; otherwise files a waiting entry. Then waits up to kCanvasWaitMs for the canvas
    // (without the mutex); null after the time ran out (": Timed out during retrieval of canvas
    // <id>", critical; the waiting entry stays for a later add and get). A successful get leaves
    // no entry for the id. At most one getter per id at a time. Any thread but the UI thread.
    static WekCanvas* getCanvas(int id, bool create);
    // Takes the canvas filed under the id out of the registry when one is there (a getter whose
    // wait ran out takes so the canvas that came later); null otherwise, leaving the id's entry,
    // a waiting one included, as it is. An entry marked removed is taken out and gives null, as
    // for getCanvas. Never waits: the registry's lock only, for a look-up. Counts as the id's
    // one getter. Any thread but the UI thread.
    static WekCanvas* takeCanvas(int id);
    // Replaces getCanvas's wait by `ms` (tests, so that a canvas can come after the wait without
    // waiting kCanvasWaitMs); the previous wait. Any thread; getters already waiting keep theirs.
    static long setCanvasWaitMs(long ms);
    // getCanvas's present wait.
    static long canvasWaitMs();
    // Moves a filed canvas to another id and sets its screen index; the add's result. False
    // without a change when `from` has no canvas or a getter waits on it.
    static bool relabelCanvas(int from, int to);
    // Deletes the entry and its canvas; an entry a getter waits on is only marked, and the getter
    // takes null. False when there is no entry.
    static bool removeCanvas(int id);
    // Every id that has an entry, with whether the entry holds a canvas (for diagnosis and
    // tests).
    static std::map<int, bool> canvasEntries();

    // --- Shared state --------------------------------------------------------------------------

    // The instance (null until created); never deleted in the program. Read it through
    // getInstance() on threads other than the one that created it.
    static NativeClient* m_instance;
    // The last error set (ERROR_* bits); 0 means none.
    static std::atomic<unsigned> m_errorCode;
    // The bridge's single-use nonce (43 URL-safe characters). Guarded by the nonce lock: use
    // updateCurrentNonce, getCurrentNonce and useCurrentNonce.
    static std::string m_currentNonce;
    // Path prefix of the server's web application ("" or "/a/b"), taken from the page's bridge
    // request and put before every server path. Guarded by the nonce lock: read it with
    // getServerPathPrefix.
    static std::string m_serverPathPrefix;
    // The parameters of the current server.
    static NativeClientServerParams m_serverParams;
    // Guards the canvas registry.
    static WekMutex m_canvasListMutex;
    // Guards the proxy pointer and every call made through the proxy from other threads. Held
    // while a proxy is deleted (its thread joined), so the proxy's own thread never takes it.
    static WekMutex m_serverProxyMutex;
    // Guards the server host and the CSRF token, which the proxy's thread reads for its tickets;
    // taken last and held only to copy them.
    static WekMutex m_pageValuesMutex;

    // The page's CSRF token, sent with every ticket request. Guarded by m_pageValuesMutex.
    std::string m_csrfToken;

protected:
    // Deletes the current proxy and returns its name (empty when there was none).
    std::string shutdownServerProxy();

private:
    void handleEvent(NativeClientBaseEvent& event);
    void handleWebSocketConnected(NativeClientWebSocketEvent& event);
    void handleServerSessionFinished(const NativeClientServerSessionFinishedEvent& event);
    void handleScreenClosed(const NativeClientScreenClosedEvent& event);
    // Posts the exit event, joins the thread, deletes a proxy left and drops queued events.
    void stopLoop();
    // Releases every queued event; the page socket of a hand-over never handled is closed and
    // deleted, since no proxy took it. Only while the loop does not run.
    void discardQueuedEvents();

    // The host handed to each new proxy. Guarded by m_pageValuesMutex.
    std::string m_serverHost;
    // The proxy of the current connection, owned; null when there is none. Guarded by
    // m_serverProxyMutex.
    NativeClientServerProxyInterface* m_serverProxy;
};

// Resets the shell's current session state, its server and broker, through the installed shell
// (ShellProbeInterface::resetCurrentSession; the stand-in before the shell installed its own). On
// the thread the shell's state belongs to (the start-up, then the user-interface thread).
void initializeCurrentSession();

}  // namespace wek

#endif  // WEK_NATIVECLIENT_H
