// NativeClientServerConnection.h
//
// The client's HTTP(S) access to the server of the current session, for one server host. Every
// WebSocket to the server (control, the video of each screen, port tunnels) is opened here in
// three steps, each on its own HTTP session: a form POST of the socket's URL and the page's CSRF
// token to "<prefix>/resource-ticket", which answers a single-use ticket; the WebSocket upgrade,
// sent as POST to the socket's absolute URL; the ticket as the socket's first text frame. Both
// requests carry the session cookie and an "Origin" header. A ticket answer is taken only with
// status 200, a positive length its head announces one way only, read from the head's own bytes
// (AnswerContentLength: a head that is not, or one whose length is written otherwise than in
// digits, as an RFC 2047 encoded word the library would decode, is refused with "Refusing
// authToken from server: malformed Content-Length"), no
// transfer coding (an answer of status 200 with a positive length and any "Transfer-Encoding"
// field is refused with "Refusing authToken from server: malformed Transfer-Encoding"; without a
// length it is refused as any answer without one), a field name that is a token on every field
// line, a head of field lines alone that ends at its first empty line (a name that is not a
// token, as "Transfer-Encoding : chunked", a line without a colon, as "Z", or a head the library
// ended early is refused with "Refusing authToken from server: malformed field name"; AnswerHead
// holds these checks, which a download shares) and its whole head and body within the answer
// limit. A ticket request that fails on the network is logged with the failure's message, or its
// name where it has none ("Timeout").
//
//     NativeClientServerConnection connection("srv.example.com");
//     std::unique_ptr<WekWebSocket> ctrl(connection.connectCtrlSocket(clientId));   // null: failed
//
// Read at each call, one consistent copy per call: the secure flag, port, cookie value and the
// certificate-error switch of the session (SessionValues), the server path prefix and the CSRF
// token of the native client. The socket URL never carries the port (only the origin and the TCP
// connection do).
//
// Results: a connect operation returns a new object owned by the caller, or null after logging
// why; no network exception leaves it. Each call leaves no HTTP session object behind.
// Blocking: the ticket request waits at most 20 s per step (connect, send, receive), and its
// answer, head and body together, (as a download's) at most the answer limit (kMaxAnswerTime
// unless the constructor is given another); the upgrade uses the HTTP library's default time-out.
// Threads: one connection object is used by one thread at a time (the native client's thread for
// the control socket, then the proxy's thread). The TLS manager's client handler is process-wide.
// Log lines never show the ticket, the cookie value or the CSRF token.

#ifndef WEK_NATIVECLIENTSERVERCONNECTION_H
#define WEK_NATIVECLIENTSERVERCONNECTION_H

#include <atomic>
#include <chrono>
#include <istream>
#include <memory>
#include <string>

#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPClientSession.h"
#include "SessionValues.h"

namespace wek {

class WekWebSocket;

// The URL pieces of one socket, computed from the session values and the prefix.
struct ServerSocketURLs {
    // "http://" or "https://" followed by the host text (an IPv6 address in brackets), no port.
    std::string base;
    // base + prefix + path.
    std::string socketURL;
    // prefix + "/resource-ticket": the ticket request's target.
    std::string ticketTarget;
    // base, with ":" and the port unless the port is the scheme's default (443, 80).
    std::string origin;
};

class NativeClientServerConnection {
public:
    // Stores the host (a host name, an IPv4 or an IPv6 address, no scheme, port or path) and the
    // longest a server's answer may take (tests give a shorter one). On a secure session also
    // installs the client-side certificate handler with the TLS manager.
    explicit NativeClientServerConnection(std::string host,
                                          std::chrono::steady_clock::duration answerLimit = kMaxAnswerTime);
    ~NativeClientServerConnection();

    NativeClientServerConnection(const NativeClientServerConnection&) = delete;
    NativeClientServerConnection& operator=(const NativeClientServerConnection&) = delete;

    // A new HTTP (or, on a secure session, HTTPS over a fresh TLS context) session object for the
    // host and the session's port; nothing is sent yet. Caller owns it. Null on failure.
    Poco::Net::HTTPClientSession* connectSession();

    // Ticket request, upgrade and ticket frame for the socket URL of `path`. The result is a new
    // connected wrapper (receive time-out 4 s) described by `description`, owned by the caller;
    // null on failure.
    WekWebSocket* connectWebSocket(std::string description, std::string path, bool isVideo);

    // "/ws/desktop/native-ctrl/<clientId>".
    WekWebSocket* connectCtrlSocket(std::string clientId);
    // "/ws/desktop/screen/<clientId>/<display>", a video socket.
    WekWebSocket* connectVideoSocket(std::string clientId, int display);
    // generateTunnelWebSocketURI(clientId, type, tunnelId, serverPort, clientPort).
    WekWebSocket* connectTunnelSocket(std::string clientId, int type, std::string tunnelId, int serverPort,
                                      int clientPort);

    // Downloads `path` (a path on the server, sent as it stands) with a GET on a session of its
    // own, without the session cookie. On status 200 with a whole body of at most
    // kMaxResponseBody bytes, all within the answer limit: true, `data` a new array of `size` bytes that the
    // caller frees with delete[]. The head passes the ticket answer's checks (AnswerHead: field lines,
    // a length read one way only, no transfer coding but "chunked" alone without a length, and no content
    // coding); the body is framed by its length, by its chunks (each read by the client: the last chunk
    // must come), or runs to the end of the connection without either. Otherwise false after logging why
    // ("Can't access <path>, reason <reason>" for another status, "Refusing binary element <path> from
    // server: malformed <part>" for a head refused, "Can't get data connection to server: ..." for a
    // network failure, "Session gone, can't download binary element: <path>" without a session, a line
    // for a body over the bound, cut short, framed wrongly or not complete in time); `data` and `size`
    // are then left as they were. Blocks up to kTicketTimeoutSeconds per step and the answer limit in all.
    bool downloadBinaryResource(std::string path, unsigned char*& data, int& size);

    // The URL pieces for `path` on `host` with the given secure flag, port and prefix.
    static ServerSocketURLs buildURLs(const std::string& host, bool secure, int port,
                                      const std::string& prefix, const std::string& path);

    // Reads a response body that announced `length` bytes (-1: none, then up to its end) into
    // `body`. False, with `body` empty, after the line "Refusing <what> from server: larger than
    // <kMaxResponseBody> bytes" for a body over the bound (a larger announced length before
    // anything is read), or "Refusing <what> from server: not complete after <seconds> s" when the
    // body is still coming after `limit` (or ended only as `limit` ran out). Each step waits for
    // one receive of the stream (its time-out), so the whole read takes at most `limit` and one
    // such time-out. Exceptions of the stream pass.
    static bool readResponseBody(std::istream& in, long long length, const std::string& what,
                                 std::string& body,
                                 std::chrono::steady_clock::duration limit = kMaxAnswerTime);
    // The same for a body whose answer began earlier: the read ends at `deadline`, the line names
    // `limit`, the time of the whole answer.
    static bool readResponseBodyUntil(std::istream& in, long long length, const std::string& what,
                                      std::string& body, std::chrono::steady_clock::time_point deadline,
                                      std::chrono::steady_clock::duration limit);

    // Sends the ticket as the socket's first text frame; true when it went out whole. Otherwise
    // logs "Can't send auth message to server, '<system error>'", closes the socket (the caller
    // still deletes it) and answers false.
    static bool sendTicket(WekWebSocket* socket, const std::string& ticket);

    // Set once the first session object of the process was made: the connecting and connected
    // lines of connectSession are written once per process.
    static std::atomic<bool> s_serverConnectLogged;

    // Time-out of each step of the ticket request.
    static constexpr int kTicketTimeoutSeconds = 20;
    // Receive time-out of a new socket until its receive thread sets its own.
    static constexpr int kInitialReceiveTimeoutMs = 4000;
    // Reading step of the ticket body.
    static constexpr int kTicketReadChunk = 8192;
    // The largest response body taken from the server (a ticket, a downloaded resource): the
    // server is not trusted with the client's memory. A larger one is refused with a line.
    static constexpr int kMaxResponseBody = 8 * 1024 * 1024;
    // The longest an answer, head and body together, may take to arrive from the moment the
    // request went out (the body's bound at about 70 KB/s): a server that drips its answer, each
    // byte inside the time-out of one read, keeps no connection for ever.
    static constexpr std::chrono::seconds kMaxAnswerTime{120};

private:
    Poco::Net::HTTPClientSession* connectSession(const SessionValueSnapshot& values);
    // On a secure session, replaces `session` by one over a connection opened with the TCP connect
    // and the whole TLS hand-shake within kTicketTimeoutSeconds (its requests carry their Host
    // header). Throws Poco::TimeoutException, or what the connect and the certificate checks throw.
    void openSecureWithin(const SessionValueSnapshot& values,
                          std::unique_ptr<Poco::Net::HTTPClientSession>& session);
    // Ticket request on a first session; true with the ticket, false after logging.
    bool requestTicket(const SessionValueSnapshot& values, const ServerSocketURLs& urls,
                       const std::string& csrfToken, std::string& ticket);
    // Upgrade on a second session and the ticket frame; the wrapper or null after logging.
    WekWebSocket* upgrade(const SessionValueSnapshot& values, const ServerSocketURLs& urls,
                          const std::string& description, bool isVideo, const std::string& ticket);

    // "Refusing <what> from server: larger than <kMaxResponseBody> bytes".
    static std::string tooLargeLine(const std::string& what);
    // Reads a chunked body of the answer on `session` (the bytes the session holds, then the
    // connection's) into `body`; true when it came whole, by `deadline`, within kMaxResponseBody.
    // Otherwise false after the line of what went wrong (for `what`, the answer's `limit`).
    // Exceptions of the connection pass.
    static bool readChunkedBody(Poco::Net::HTTPClientSession& session, const std::string& what,
                                std::string& body, std::chrono::steady_clock::time_point deadline,
                                std::chrono::steady_clock::duration limit);

    std::string m_host;
    Poco::Net::Context::Ptr m_context;
    std::chrono::steady_clock::duration m_answerLimit;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTSERVERCONNECTION_H
