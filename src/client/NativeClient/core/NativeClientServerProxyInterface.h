// NativeClientServerProxyInterface.h
//
// The server proxy as the native client sees it: what the native client's event loop and its
// static entry points call on the one proxy of the current server connection. The proxy
// implements it; tests stand in for it. The native client creates proxies only through a factory
// (NativeClient::setServerProxyFactory), so a test can hand it one of its own.
//
// Ownership and threads:
// - The native client owns the proxy: it creates it on its own thread, and deletes it on its own
//   thread (or, at quit, on the thread that joined it) while holding NativeClient's proxy mutex.
//   The destructor stops and joins every thread of the proxy before it returns.
// - connectServerProxyToServer takes the page's bridge socket over in every case, also when it
//   fails: the proxy deletes it (in its destructor at the latest). The native client may still
//   close it after a failed hand-over, before it deletes the proxy.
// - sendControlMsg, sendClipboard and sendClientInfo are called from other threads while the
//   caller holds NativeClient's proxy mutex; they never wait on the network for long.

#ifndef WEK_NATIVECLIENTSERVERPROXYINTERFACE_H
#define WEK_NATIVECLIENTSERVERPROXYINTERFACE_H

#include <functional>
#include <string>

namespace wek {

class BaseEvent;
class WekWebSocket;

class NativeClientServerProxyInterface {
public:
    // Stops and joins the proxy's threads and releases its sockets.
    virtual ~NativeClientServerProxyInterface() = default;

    // Takes the page's socket and the client id, connects the server's control socket and starts
    // what the connection needs. True: the caller starts the proxy (startProxy). False: the
    // connection failed (logged); the caller closes the page's socket and deletes the proxy.
    // Blocks while it talks to the server. Called once, on the native client's thread.
    virtual bool connectServerProxyToServer(WekWebSocket* bridgeSocket, const std::string& clientId) = 0;

    // Starts the proxy's own thread without waiting for it.
    virtual void startProxy() = 0;

    // The proxy's thread name ("Session <n>"); the name its end event carries.
    virtual std::string getProxyName() const = 0;

    // Appends the event to the proxy's queue, handing over the caller's reference; false when the
    // queue refused it (the event is then released).
    virtual bool postToProxy(BaseEvent* event) = 0;

    // Queues one control message for the server; false when it cannot be queued (logged).
    virtual bool sendControlMsg(const std::string& text, const std::string& description, bool log) = 0;

    // Sends the local clipboard text to the server.
    virtual bool sendClipboard(const std::string& text) = 0;

    // Writes one warning message (code, text, display time in ms) to the page.
    virtual bool sendClientInfo(int code, const std::string& text, int displayTime) = 0;
};

// Creates a proxy for the server host (not connected, not started). Must not return null.
using NativeClientServerProxyFactory =
    std::function<NativeClientServerProxyInterface*(const std::string& host)>;

}  // namespace wek

#endif  // WEK_NATIVECLIENTSERVERPROXYINTERFACE_H
