// WekWebSocket.h
//
// The one way the client reads and writes WebSocket frames: wraps one connected
// Poco::Net::WebSocket (the control and video sockets to the server, the page's bridge socket and
// the tunnel sockets), names it "wSocket_<n>" for log lines, remembers the peer address, answers
// PINGs, reports the end of the connection and receive time-outs in a form the receive loops act
// on, and refuses use after shutdown or close.
//
//     WekWebSocket socket(new Poco::Net::WebSocket(session, request, response), false, false, "ctrl");
//     socket.setReceiveTimeout(4000);
//     char buffer[4096];
//     int n = socket.receiveFrame(buffer, sizeof buffer);   // > 0: n bytes, NUL-terminated
//
// Results of receiveFrame:
//   n > 0  n payload bytes of a text, binary or continuation frame
//   0      nothing to deliver: a PING was answered, a PONG ignored or an empty data frame came
//          (also the empty middle piece of a fragmented message)
//   -1     the wrapper was already shut down, closed or failed, or the socket reported a negative
//          count, or the connection failed now: the receive time-out elapsed in the middle of a
//          frame, or the peer sent a frame the WebSocket standard forbids it (a masked frame
//          from a server, an unmasked frame from a client, reserved bits, an unknown opcode, a
//          fragmented control frame or one over 125 bytes); an error line
//          "<name>: <reason>, connection failed" is logged
//   -2     the peer ended the connection (CLOSE frame or end of stream); now shut down
//   throws WekWebSocketTimeout when the receive time-out elapsed before a frame began
//          (isTimedOut() is then true); the connection stays usable
// Any other exception of the socket library propagates (a frame larger than the buffer or the
// bound, a broken connection). After such an exception the rest of the frame may be unread, so
// the wrapper is failed as above: sends and receives return -1 from then on. Its line names what
// happened: "Frame refused: <the library's reason>" for a frame the library refuses, else the
// failure itself (a reset by the peer: "Connection reset by peer").
//
// Which side this is comes from the Poco socket: one made from a server request is the server
// side (the js-bridge), whose peer must mask every frame; one made by a client request is the
// client side, whose peer must mask none.
//
// Threads: one thread receives while another sends. Writes (frames, PONG answers, the CLOSE
// frame) are serialised by a lock of their own, so a PONG never splits another thread's frame.
// The state flags are atomics; their only change is from clear to set (except the time-out
// flag, which the receiving thread alone writes).
//
// Log lines go under the component NET; a received frame is logged with its kind, length and the
// socket's description only, never with its payload (clipboard text and tunnel bytes travel here).

#ifndef WEK_WEKWEBSOCKET_H
#define WEK_WEKWEBSOCKET_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Poco/Mutex.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/WebSocket.h"
#include "WekFrameBuffer.h"
#include "WekWebSocketTimeout.h"

namespace wek {

class WekWebSocket {
public:
    // Takes ownership of `socket`, takes the next name from the process-wide counter (the first
    // wrapper is "wSocket_1"), reads the peer address and logs the creation line. Throws the
    // socket library's exception when the peer address cannot be read (a socket that is not
    // connected); the socket is then deleted.
    WekWebSocket(Poco::Net::WebSocket* socket, bool isVideo, bool isAudio, const std::string& description);

    // Closes the connection without a closing handshake when it is not closed yet, then deletes
    // the Poco socket. Never throws.
    virtual ~WekWebSocket();

    WekWebSocket(const WekWebSocket&) = delete;
    WekWebSocket& operator=(const WekWebSocket&) = delete;

    // "wSocket_<n>".
    virtual std::string getName() const;

    // Does nothing once closed. Otherwise, unless `abortive` is set or a shutdown was done,
    // shuts down first (CLOSE frame, status 1000); then closes the TCP connection and logs
    // "<name>: Closed WebSocket". Exceptions of the socket library propagate (the closing
    // handshake may fail on a broken connection; the socket then stays open).
    virtual void close(bool abortive);

    // Set the send or receive time-out in milliseconds (seconds and microseconds logged). A send
    // that blocks longer throws Poco::TimeoutException; a receive that waits longer makes
    // receiveFrame throw WekWebSocketTimeout.
    virtual void setSendTimeout(int ms);
    virtual void setReceiveTimeout(int ms);

    // Reads one frame into `buffer`, which holds `size` bytes: at most size - 1 payload bytes,
    // so that the NUL written behind the payload never overwrites a payload byte. A larger frame
    // is refused by the socket library (exception). See the result table above. Blocks until a
    // frame, the end of the stream or the receive time-out. Throws Poco::InvalidArgumentException
    // for a size below 1.
    virtual int receiveFrame(char* buffer, int size);

    // Sends one text frame; the number of bytes sent (length), or -1 without sending when the
    // wrapper is shut down or closed. Exceptions of the socket library propagate
    // (Poco::TimeoutException after the send time-out).
    virtual int sendFrame(const char* data, int length);

    // The same for one binary frame. Throws Poco::InvalidArgumentException for a length beyond
    // the int range.
    virtual int sendBinaryFrame(const char* data, std::uint64_t length);

    // The same text as getName.
    virtual std::string getSocketName() const;

    // The free text given by the creator.
    virtual std::string getDescription() const;

    // Does nothing when a shutdown was done. Otherwise sends the CLOSE frame (status 1000, normal
    // closure) and logs "<name>: Shutdown of WebSocket done". Exceptions of the socket library
    // propagate and leave the wrapper not shut down.
    virtual void shutdown();

    // Reads one frame into a new array of exactly its payload size, which `frame` then owns (no
    // terminating NUL). A frame of more than `maxSize` bytes is refused by the socket library
    // before its payload is read (Poco::Net::WebSocketException "Payload too big"; the wrapper
    // is then failed, as the rest of the frame stays in the stream). Results,
    // time-out and other exceptions as for the buffer form; `frame` is set only for n > 0.
    int receiveFrame(std::unique_ptr<char[]>& frame, int maxSize);

    // As the array form, but into `frame`, which grows when the payload does not fit and is
    // otherwise reused (no allocation). For n > 0 the frame's length is n; otherwise its
    // contents mean nothing.
    int receiveFrame(WekFrameBuffer& frame, int maxSize);

    // Ends the TCP connection at once in both directions: a send or receive that another thread
    // is blocked in returns with an error (or the end of the stream), and every later one
    // fails. For the owner that stops a thread stuck on a peer that stopped reading; call it
    // before close, from the thread that closes. No-op once closed. Never throws.
    void wakeBlockedIO();

    // Whether the last receive ended with a time-out (cleared at the start of every receive).
    bool isTimedOut() const { return m_timedOut.load(); }
    // Whether the connection failed (see the result table); it is then only closed.
    bool isFailed() const { return m_failed.load(); }
    // Whether a shutdown was done or the peer ended the connection.
    bool isShutdown() const { return m_shutdownDone.load(); }
    bool isClosed() const { return m_closed.load(); }
    bool isVideo() const { return m_isVideo; }
    bool isAudio() const { return m_isAudio; }

    // "<host>:<port>" of the peer; its host text; its port.
    const std::string& getPeerAddress() const { return m_peerAddress; }
    const std::string& getPeerHost() const { return m_peerHost; }
    int getPeerPort() const { return m_peerPort; }

    // The wrapped socket, for a select set (port tunnels). Reading or writing through it
    // bypasses the wrapper's state.
    Poco::Net::WebSocket* getSocket() const { return m_socket.get(); }

    // The host of the address as text; an IPv4 address mapped into IPv6 ("::ffff:a.b.c.d")
    // gives its plain dotted form.
    static std::string getHostString(Poco::Net::SocketAddress address);
    // getHostString, ":" and the port in decimal.
    static std::string getAddressString(Poco::Net::SocketAddress address);
    static int getPortNumber(Poco::Net::SocketAddress address);

private:
    // Interprets a received frame (flags, n) after the socket library returned; `payload` holds
    // the n bytes. Answers a PING, logs, sets the flags; the result as in the table.
    int interpretFrame(const char* payload, int n, int flags);

    // Reads one frame: waits for its first byte within the receive time-out (throwing
    // WekWebSocketTimeout when none comes), reads and checks its header, then its payload into
    // `buffer` (at most `capacity` bytes) or, when `sized` is given, into a new array of the
    // payload's size (at most `capacity` bytes), or, when `reusable` is given, into that buffer
    // made the payload's size. The payload length, 0, the library's count at the end of the
    // stream, or -1 after failConnection.
    int readFrame(char* buffer, int capacity, std::unique_ptr<char[]>* sized, WekFrameBuffer* reusable,
                  int& flags);

    // Whether a frame's first byte arrives within the receive time-out (at once without one).
    bool waitForFrame();

    // Whether the peer ended the stream (nothing buffered, the descriptor reads its end).
    bool atEndOfStream();

    // Marks the connection failed, logs "<name>: <reason>, connection failed"; -1.
    int failConnection(const std::string& reason);

    // Sends one frame with the given first header byte under the write lock.
    int sendWithFlags(const char* data, int length, int flags);

    // Marks the time-out, logs it and throws WekWebSocketTimeout.
    [[noreturn]] void reportTimeout();

    std::string m_name;
    std::string m_peerAddress;
    std::string m_peerHost;
    int m_peerPort;
    std::unique_ptr<Poco::Net::WebSocket> m_socket;
    bool m_isVideo;
    bool m_isAudio;
    std::string m_description;
    std::atomic<bool> m_timedOut;
    std::atomic<bool> m_shutdownDone;
    std::atomic<bool> m_closed;
    // Set when the stream is out of step or the peer broke the protocol; never cleared.
    std::atomic<bool> m_failed;
    // Inside a message whose first piece came without FIN (receiving thread only).
    bool m_inFragmentedMessage;
    // Serialises every write on the socket.
    Poco::FastMutex m_sendMutex;
};

}  // namespace wek

#endif  // WEK_WEKWEBSOCKET_H
