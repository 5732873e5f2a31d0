// NonBlockingWebSocket.h
//
// Drives the connection of a WekWebSocket without ever waiting on it, for a thread that serves
// one WebSocket and other sockets from one readiness loop (the port tunnels). A send queues the
// whole frame and writes what the socket takes now; the rest goes out with later flush() calls
// when the socket is writable. A receive takes whatever bytes have arrived, up to the end of one
// frame, and keeps a frame that came only in part until the rest arrives. Each receive handles one
// frame at most, a control frame or a fragment as much as a whole data frame, so a peer that sends
// control frames or empty fragments without end cannot keep the caller in one call. So the thread
// goes on reading its peer while its own frames wait, and two such ends sending to each other at
// once never stop each other.
//
// A data message is reported whole: the fragments of a fragmented one (a first frame without FIN,
// then continuation frames, the last with FIN; any intermediary may split a message so) are
// joined in the caller's buffer, so that no fragment is ever taken for a message of its own.
// Control frames between fragments are handled as anywhere else.
//
//     NonBlockingWebSocket peer(webSocket);            // the connection is non-blocking now
//     peer.queueBinaryFrame(packet, length);           // false: the wrapper is closed
//     if (peer.hasQueued()) ... wait for writable, then peer.flush();
//     int n = 0;
//     if (peer.receive(buffer, capacity, n) == NonBlockingWebSocket::RECEIVE_FRAME) ... n bytes
//     // RECEIVE_CONTROL: a PING or PONG was handled; receive again for more (a PONG may be queued)
//     // RECEIVE_FRAGMENT: part of a message was kept in the buffer; receive again for more
//
// Over TLS a write that the socket did not take whole is repeated with the very same bytes at
// the same address, as the TLS library demands: queued frames never move until they are written.
// A PING is answered with a PONG queued behind the frames already waiting. At most one PONG waits:
// a PING that comes while it has not begun to leave gives it its own payload in its place (the
// standard lets an endpoint answer only the latest of several PINGs), and the PONG is framed (and
// masked) only when it is about to be written, so a flood of PINGs costs their reading and one
// small copy each, and at most one PONG per flush. A PONG is ignored; a
// CLOSE frame or the end of the stream is reported as RECEIVE_CLOSED. Frames the standard forbids
// the peer (a masked frame from a server, an unmasked one from a client, reserved bits, an unknown
// opcode, a fragmented or long control frame, a continuation frame with no message begun, a new
// data message while one is still open) and data messages longer than the caller's capacity
// (fragments counted together) are refused with Poco::Net::WebSocketException; a failed
// connection raises the socket library's exception.
// After either the connection is out of step and only to be closed (abortively when
// frameHalfSent()).
//
// Memory: the frames queued (the caller bounds them: queuedFrames()), two control payloads, the
// storage of the largest frame written, kept for the next one, and kInputChunk bytes of input read
// ahead (small frames are read many at a time, not with a system call for each header).
//
// Not thread-safe: one thread uses the object and, while it exists, the connection. Lifetime:
// the WekWebSocket outlives it; the destructor makes the connection blocking again (for the
// closing handshake) and drops what was not written. Nothing here logs; no payload byte is ever
// shown anywhere.

#ifndef WEK_NONBLOCKINGWEBSOCKET_H
#define WEK_NONBLOCKINGWEBSOCKET_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "WebSocketFrameHeader.h"
#include "WekWebSocket.h"

struct ssl_st;

namespace Poco {
namespace Net {
class StreamSocketImpl;
class WebSocketImpl;
}  // namespace Net
}  // namespace Poco

namespace wek {

class NonBlockingWebSocket {
public:
    enum ReceiveResult {
        RECEIVE_NOTHING,   // no whole frame yet: the bytes that came are kept
        RECEIVE_FRAME,     // one data frame, its payload at the start of the caller's buffer
        RECEIVE_CONTROL,   // one PING (its PONG queued) or PONG (ignored); more may be waiting
        RECEIVE_FRAGMENT,  // one fragment of a message that is not complete yet, kept in the buffer
        RECEIVE_CLOSED     // the peer sent CLOSE or ended the stream
    };

    // Bytes read from the connection at a time when a read is for less (headers, control frames,
    // small payloads): one system call takes a whole burst of small frames.
    static constexpr int kInputChunk = 16 * 1024;
    // receive() without a bound on the bytes it takes from the connection.
    static constexpr std::uint64_t kUnlimitedRead = ~std::uint64_t(0);

    // Switches the connection to non-blocking. Throws the socket library's exception when it
    // cannot (a closed socket).
    explicit NonBlockingWebSocket(WekWebSocket& socket);
    // Switches the connection back to blocking. Never throws.
    ~NonBlockingWebSocket();

    NonBlockingWebSocket(const NonBlockingWebSocket&) = delete;
    NonBlockingWebSocket& operator=(const NonBlockingWebSocket&) = delete;

    // Queues one binary frame of `length` bytes (copied) and writes what the socket takes now.
    // False, with nothing queued, when the wrapper is closed, shut down or failed.
    bool queueBinaryFrame(const char* data, int length);

    // Writes queued bytes as far as the socket takes them; true when any byte went out (over TLS:
    // when a frame was finished).
    bool flush();

    bool hasQueued() const { return !m_queue.empty(); }
    std::size_t queuedFrames() const { return m_queue.size(); }
    // Whether the first queued frame is partly on the wire (a closing handshake now would put a
    // frame inside it).
    bool frameHalfSent() const { return m_frontStarted; }

    // Reads what has arrived, up to the end of one frame, into `buffer` (at most `capacity`
    // payload bytes of a data message, its fragments together; the same buffer and capacity on
    // every call until a frame is reported: the buffer holds the fragments received so far).
    // RECEIVE_FRAME sets `length` to the whole message's payload length, its bytes contiguous at
    // the start of `buffer`. Returns after one frame of any kind: a caller that bounds its work
    // per pass counts RECEIVE_CONTROL and RECEIVE_FRAGMENT too. At most `maxRead` bytes are taken
    // from the connection in this call (bytes read ahead earlier do not count): a caller that
    // takes the peer's bytes only as fast as it can pass them on reads a frame a part at a time,
    // and the peer's stream moves by what it read.
    ReceiveResult receive(char* buffer, int capacity, int& length, std::uint64_t maxRead = kUnlimitedRead);

    // Whether bytes were already taken from the socket (read ahead here, by the TLS layer, or with
    // the upgrade response): they never make the socket readable again.
    bool hasBufferedInput();
    // Whether a frame, or a fragmented message, has begun to arrive and is not complete.
    bool frameHalfReceived() const { return m_headerHave > 0 || m_messageOpen; }
    // Bytes read from the connection so far (progress of a frame that comes slowly).
    std::uint64_t bytesReceived() const { return m_bytesReceived; }

private:
    struct Frame {
        std::vector<char> bytes;
        bool pong = false;
    };

    // Frames and queues one data frame.
    void queueFrame(int flags, const char* payload, std::size_t length);
    // Writes one frame's header and (masked) payload into `frame`'s bytes.
    void fillFrame(Frame& frame, int flags, const char* payload, std::size_t length);
    // Answers a PING: its payload is kept for the waiting PONG that has not begun to leave, or
    // a PONG is queued for it.
    void answerPing(const char* payload, std::size_t length);
    // Before a write of the front frame: whether it is the waiting PONG, framed now from the
    // latest PING's payload unless it holds it already.
    bool fillPong(Frame& front);
    // One non-blocking write on the connection: bytes moved, 0 when it would block.
    int writeSome(const char* data, int length);
    // One read: from the bytes read ahead, else from the connection (ahead into m_input when
    // less than kInputChunk is asked for). Bytes moved, 0 when it would block, -1 at the end of
    // the stream.
    int readSome(char* data, int length);
    // One non-blocking read on the connection itself, as readSome, at most m_readBudget bytes
    // (0 when none is left).
    int readConnection(char* data, int length);
    void takeFromBudget(int n);
    // Checks a complete header (throws WebSocketException).
    void checkHeader(int capacity);

    WekWebSocket& m_socket;
    Poco::Net::WebSocketImpl* m_impl;
    Poco::Net::StreamSocketImpl* m_connection;
    bool m_mustMask;
    bool m_secure;
    // The TLS connection (null for a plain one) and the modes added to it here.
    ssl_st* m_tls = nullptr;
    long m_addedTlsModes = 0;

    std::deque<Frame> m_queue;
    std::size_t m_frontOffset = 0;
    bool m_frontStarted = false;
    // Storage of a written frame, reused by the next (no allocation per frame).
    std::vector<char> m_spare;
    std::mt19937 m_maskKeys;

    char m_header[kWebSocketMaxHeaderSize] = {};
    int m_headerHave = 0;
    WebSocketFrameHeader m_frame;
    bool m_headerDone = false;
    std::uint64_t m_payloadHave = 0;
    std::uint64_t m_bytesReceived = 0;
    // Bytes the current receive() may still take from the connection.
    std::uint64_t m_readBudget = kUnlimitedRead;
    // A fragmented message under way: its payload so far lies at the start of the caller's
    // buffer (m_messageHave bytes).
    bool m_messageOpen = false;
    std::uint64_t m_messageHave = 0;
    // Input read ahead of the frame being read: m_input[m_inputBegin, m_inputEnd).
    std::vector<char> m_input;
    int m_inputBegin = 0;
    int m_inputEnd = 0;
    // Payload of a control frame (at most 125 bytes).
    char m_control[125] = {};
    // The latest PING's payload, for the PONG that waits in the queue and has not begun to leave
    // (m_pongWaiting); stale: that PONG's bytes do not hold it yet.
    char m_pongPayload[125] = {};
    std::size_t m_pongLength = 0;
    bool m_pongWaiting = false;
    bool m_pongStale = false;
};

}  // namespace wek

#endif  // WEK_NONBLOCKINGWEBSOCKET_H
