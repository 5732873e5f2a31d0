// VHWComm.h
//
// The local channel to the USB proxy program "vhproxy": TCP on 127.0.0.1 port 7679, one
// connection per request, one request frame and one reply frame (VHFrameIO). Both ends are
// here as static operations: the client role (sendRequest), which every client flow uses, and
// the server role (initServer, createCommContext, waitForClient, getMessage,
// sendReplyMessage, destroyCommContext), the proxy program's end.
//
// The client takes a reply only from a socket owned by its own user: any local user could bind
// the port before the proxy program does and answer in its place.
//
// Threads: sendRequest and the frame functions share nothing, so any thread may use them at
// once. The listening socket is process-wide: initServer runs once, before waitForClient.

#ifndef WEK_VHWCOMM_H
#define WEK_VHWCOMM_H

#include <string>

#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/StreamSocket.h"

namespace wek {

class VHWComm {
public:
    VHWComm() = delete;

    // The channel's address and port.
    static constexpr const char* kHost = "127.0.0.1";
    static constexpr int kDefaultPort = 7679;
    // How long a connection to a local listener may take (25 ms; it is a local port).
    static constexpr long kConnectTimeoutUs = 25000;
    // How long the client waits for each piece of the reply (length, then text): a program that
    // accepts and does not answer must not hold up the polling thread for long. Both pieces
    // together stay within one polling interval (1200 ms), so quitting joins the polling thread
    // within the interval and 10 ms even while the program is mute.
    static constexpr int kReplyTimeoutMs = 500;
    // Pending connections the listening socket keeps.
    static constexpr int kListenBacklog = 12;

    // Sends the request and takes the reply. Clears `reply` first. False when no connection can
    // be made ("Can't connect locally to server (127.0.0.1:7679) vhproxy not started ?" at error
    // level with `logAsError`, else debug), when the listener belongs to another user (error line,
    // nothing sent), when sending fails, and when the reply is empty or cannot be received (the
    // frame functions' lines). The socket is closed on every path. Blocks for at most the connect
    // time plus the reply time-outs.
    static bool sendRequest(const std::string& request, std::string& reply, bool logAsError);

    // Whether a listener on 127.0.0.1:`port` belongs to this process's user: first asked of the
    // kernel's tables as listenerMayBeOwnUsers asks (another user's listener is not connected
    // to), then found as sendRequest finds it: connects (at most kConnectTimeoutUs), reads the
    // owner of the other end, closes. False, with an error line naming the endpoint, when nothing
    // listens there, the owner cannot be found or it is another user. Sends nothing. Any thread.
    static bool isOwnUsersListener(int port);

    // The same check on a connection already made to a local listener (a USB tunnel's, before it
    // carries anything): whether the other end of `connection` belongs to this process's user.
    // False, with the error line naming the endpoint, when it cannot be told or is another user.
    // Reads a small system table; sends nothing. Any thread.
    static bool isOwnUsersConnection(const Poco::Net::StreamSocket& connection);

    // Whether the listener on 127.0.0.1:`port` may be this process's user's, from the kernel's
    // tables alone (no connection is made): false, with an error line naming the endpoint, when
    // they list another user's listener that may take the connection (an IPv6 one on :: among
    // them, IPv6-only or not) or cannot be read in full. When no listener is listed it passes;
    // the connection made afterwards is checked with isOwnUsersConnection. Any thread.
    static bool listenerMayBeOwnUsers(int port);

    // Binds the process-wide listening socket to the channel's address with address reuse only
    // (no port sharing, so a second listener fails while one listens) and listens. On failure
    // closes it and logs the fatal line "VHInitServer: Bind of socket failed '<reason>' +
    // '<system text>'". Main thread, once.
    static bool initServer();
    // Binds and listens `socket` as initServer does; false, with the fatal line, on failure.
    static bool bindListener(Poco::Net::ServerSocket& socket);
    // A new context owning an unconnected stream socket; the caller frees it with
    // destroyCommContext.
    static void* createCommContext();
    // Closes the context's socket, frees it and sets the handle to null; a null handle is left
    // alone.
    static void destroyCommContext(void*& context);
    // Waits at most `timeoutMs` for a client on the listening socket (a wait cut by a signal
    // starts again). 1: accepted into the context's socket; 0: time-out; -1: error.
    static int waitForClient(int timeoutMs, void* context);
    // One frame from the context's client; empty on failure.
    static std::string getMessage(void* context);
    // One frame to the context's client; false on failure.
    static bool sendReplyMessage(const std::string& text, void* context);

    // Tests only: the port of both roles (kDefaultPort unless set), so that test runs can use
    // ports of their own; and the reply time-out of the client.
    static void setPort(int port);
    static int port();
    static void setReplyTimeoutMs(int ms);

    static Poco::Net::ServerSocket s_vhCommServerSocket;
};

}  // namespace wek

#endif  // WEK_VHWCOMM_H
