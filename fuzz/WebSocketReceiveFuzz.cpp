// WebSocketReceiveFuzz.cpp
//
// The frame reader of the tunnels (NonBlockingWebSocket::receive) fed what a hostile peer may
// send: a sequence of frames (data, fragments, continuations, PINGs, PONGs, CLOSE, and frames the
// standard forbids) over a real loopback connection, cut into pieces of random size, each piece
// followed by receives until nothing more is there. The input chooses the side (client: the peer
// must not mask; server: it must), the caller's capacity, the largest piece and the frames: per
// frame its first header byte, a length byte (its top bit: mask the other way than the side
// demands; 120 and more: a longer length from the next byte) and its payload (from the input,
// padded). With the setup byte's top bit set, every receive may take only a random few bytes from
// the connection (as a tunnel held back by slow local readers reads its peer). A model of the
// standard says what each frame must give; properties:
// - the results come in the model's order: RECEIVE_CONTROL for a PING or PONG, RECEIVE_FRAGMENT
//   for a fragment that is not the last, RECEIVE_FRAME with the whole message (its fragments
//   joined, in order) for the last, RECEIVE_CLOSED for CLOSE or the end of the stream;
// - a forbidden frame (mask, reserved bits, unknown opcode, fragmented or long control frame, a
//   continuation with no message begun, a new message while one is open) is refused with
//   WebSocketException, and so is a message longer than the capacity (the too-big code), at that
//   frame and not before;
// - at most one PONG waits, with the latest PING's payload, and it goes out as a valid frame;
// - at the end of the stream every byte was read and a message left open shows as half received;
// - a receive with a bound on its reading takes no more bytes from the connection than that.

#include <sys/socket.h>

#include <poll.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "NonBlockingWebSocket.h"
#include "Poco/Net/HTTPClientSession.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Net/WebSocket.h"
#include "Poco/Net/WebSocketImpl.h"
#include "WebSocketFrameHeader.h"
#include "WekWebSocket.h"

namespace {

using Poco::Net::WebSocket;
using wek::NonBlockingWebSocket;

constexpr int kCapacities[] = {0, 1, 7, 125, 300, 4096, 20000, 70000};
constexpr std::size_t kPieces[] = {1, 2, 3, 7, 64, 1000, 16384, 65536};
// Largest bound of one bounded receive: less than a frame header up to several read-ahead chunks.
constexpr unsigned kLargestReadBound = 40000;
// Longest wait for bytes written on loopback; only a broken reader comes near it.
constexpr int kPollMs = 5000;

struct Outcome {
    NonBlockingWebSocket::ReceiveResult result;
    std::string payload;
};

// What the standard lets through, frame by frame.
struct Model {
    std::vector<Outcome> outcomes;
    bool refused = false;
    bool tooBig = false;
    bool closed = false;
    bool open = false;
    std::string message;
    bool pinged = false;
    std::string pong;

    void frame(int flags, bool maskedWrongly, const std::string& payload, int capacity) {
        const int opcode = flags & 0x0F;
        const bool control = opcode >= 8;
        const bool fin = (flags & 0x80) != 0;
        if (maskedWrongly || (flags & 0x70) != 0 || (opcode > 2 && opcode < 8) || opcode > 10 ||
            (control && (!fin || payload.size() > 125)) || (!control && opcode == 0 && !open) ||
            (!control && opcode != 0 && open)) {
            refused = true;
            return;
        }
        if (!control && message.size() + payload.size() > static_cast<std::size_t>(capacity)) {
            refused = tooBig = true;
            return;
        }
        if (opcode == 8) {
            closed = true;
            outcomes.push_back({NonBlockingWebSocket::RECEIVE_CLOSED, ""});
            return;
        }
        if (control) {
            if (opcode == 9) {
                pinged = true;
                pong = payload;
            }
            outcomes.push_back({NonBlockingWebSocket::RECEIVE_CONTROL, ""});
            return;
        }
        message += payload;
        if (!fin) {
            open = true;
            outcomes.push_back({NonBlockingWebSocket::RECEIVE_FRAGMENT, ""});
            return;
        }
        outcomes.push_back({NonBlockingWebSocket::RECEIVE_FRAME, message});
        message.clear();
        open = false;
    }

    bool ended() const { return refused || closed; }
};

// Reads the input from the front.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool empty() const { return at >= size; }
    unsigned byte() { return at < size ? data[at++] : 0; }
};

// A connected loopback pair: the listener stays for the process; both ends reset on close, so
// that no closed connection lingers.
struct Pair {
    Poco::Net::StreamSocket near;
    Poco::Net::StreamSocket far;
    Pair() {
        static Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
        near.connect(listener.address());
        far = listener.acceptConnection();
        near.setLinger(true, 0);
        far.setLinger(true, 0);
        near.setNoDelay(true);
        far.setNoDelay(true);
    }
};

bool waitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, kPollMs) > 0;
}

class Run {
public:
    // `bounds`, when given, draws the bound of each receive's reading.
    Run(bool clientSide, int capacity, std::mt19937* bounds)
        : m_capacity(capacity),
          m_clientSide(clientSide),
          m_buffer(static_cast<std::size_t>(capacity) + 1),
          m_bounds(bounds) {
        // The session hands its connection over, as after an upgrade (it closes it otherwise).
        Poco::Net::HTTPClientSession session(m_pair.near);
        Poco::Net::StreamSocket connection = session.detachSocket();
        auto* impl = new Poco::Net::WebSocketImpl(
            static_cast<Poco::Net::StreamSocketImpl*>(connection.impl()), session, clientSide);
        m_socket.reset(
            new wek::WekWebSocket(new WebSocket(Poco::Net::StreamSocket(impl)), false, false, "fuzz"));
        m_reader.reset(new NonBlockingWebSocket(*m_socket));
    }

    // Receives until nothing more is there; false once the stream ended or a frame was refused.
    bool drain() {
        while (!m_stopped) {
            int n = -1;
            NonBlockingWebSocket::ReceiveResult r = NonBlockingWebSocket::RECEIVE_NOTHING;
            const std::uint64_t bound = m_bounds != nullptr
                                            ? 1 + (*m_bounds)() % (1 + (*m_bounds)() % kLargestReadBound)
                                            : NonBlockingWebSocket::kUnlimitedRead;
            const std::uint64_t before = m_reader->bytesReceived();
            try {
                r = m_reader->receive(m_buffer.data(), m_capacity, n, bound);
            } catch (const Poco::Net::WebSocketException& e) {
                m_refused = true;
                m_tooBig = e.code() == WebSocket::WS_ERR_PAYLOAD_TOO_BIG;
                m_stopped = true;
                break;
            }
            fuzz::check(m_reader->bytesReceived() - before <= bound, "a receive reads no more than it may");
            if (r == NonBlockingWebSocket::RECEIVE_NOTHING) return true;
            fuzz::check(r != NonBlockingWebSocket::RECEIVE_FRAME || (n >= 0 && n <= m_capacity),
                        "a message fits the capacity");
            m_seen.push_back({r, r == NonBlockingWebSocket::RECEIVE_FRAME
                                     ? std::string(m_buffer.data(), static_cast<std::size_t>(n))
                                     : std::string()});
            if (r == NonBlockingWebSocket::RECEIVE_CLOSED) m_stopped = true;
        }
        return false;
    }

    // Writes the wire in pieces, receiving after each; then ends the stream and receives to the end.
    void deliver(const std::string& wire, std::mt19937& pieces, std::size_t largest) {
        const int fd = m_pair.far.impl()->sockfd();
        for (std::size_t done = 0; done < wire.size() && !m_stopped;) {
            const std::size_t n = std::min(wire.size() - done, 1 + pieces() % largest);
            const ssize_t sent = ::send(fd, wire.data() + done, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) done += static_cast<std::size_t>(sent);
            drain();
            if (sent <= 0 && !m_stopped) waitFor(m_pair.near.impl()->sockfd(), POLLIN);
        }
        ::shutdown(fd, SHUT_WR);
        while (drain()) {
            if (!m_reader->hasBufferedInput())
                fuzz::check(waitFor(m_pair.near.impl()->sockfd(), POLLIN), "the end of the stream arrives");
        }
    }

    // The PONG that waits: its payload as the far end reads it.
    std::string pongOnTheWire() {
        m_reader->flush();
        fuzz::check(!m_reader->hasQueued(), "a PONG goes out on an idle connection");
        const int fd = m_pair.far.impl()->sockfd();
        std::string bytes;
        wek::WebSocketFrameHeader header;
        for (;;) {
            const int used = wek::parseWebSocketFrameHeader(bytes.data(), bytes.size(), header);
            if (used > 0 && bytes.size() >= static_cast<std::size_t>(used) + header.length) break;
            char chunk[256];
            fuzz::check(waitFor(fd, POLLIN), "the PONG arrives");
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            fuzz::check(n > 0, "the PONG arrives whole");
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        fuzz::check(header.flags == (WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG),
                    "a PONG is a final PONG");
        fuzz::check(header.masked == m_clientSide, "a PONG is masked exactly from the client side");
        std::string payload = bytes.substr(static_cast<std::size_t>(header.size), header.length);
        if (header.masked) wek::applyWebSocketMask(&payload[0], payload.size(), header.mask, 0);
        return payload;
    }

    NonBlockingWebSocket& reader() { return *m_reader; }
    const std::vector<Outcome>& seen() const { return m_seen; }
    bool refused() const { return m_refused; }
    bool tooBig() const { return m_tooBig; }

private:
    Pair m_pair;
    int m_capacity;
    bool m_clientSide;
    std::vector<char> m_buffer;
    std::mt19937* m_bounds;
    std::unique_ptr<wek::WekWebSocket> m_socket;
    std::unique_ptr<NonBlockingWebSocket> m_reader;
    std::vector<Outcome> m_seen;
    bool m_stopped = false;
    bool m_refused = false;
    bool m_tooBig = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogger();
    Input in{data, size};
    const unsigned setup = in.byte();
    const bool clientSide = (setup & 1) != 0;
    const int capacity = kCapacities[(setup >> 1) & 7];
    const std::size_t largest = kPieces[(setup >> 4) & 7];
    const bool boundedReads = (setup & 0x80) != 0;
    std::mt19937 pieces(in.byte());
    std::mt19937 masks(7);
    std::mt19937 bounds(11);

    // The frames, their bytes as the peer writes them, and what the model expects.
    Model model;
    std::string wire;
    bool modelStopped = false;
    while (!in.empty()) {
        const int flags = static_cast<int>(in.byte());
        const unsigned code = in.byte();
        const bool maskedWrongly = (code & 0x80) != 0;
        std::size_t length = code & 0x7F;
        if (length >= 120) length = 120 + (length - 120) * 4000 + in.byte() * 16;
        std::string payload;
        for (std::size_t i = 0; i < length; ++i)
            payload += static_cast<char>(in.empty() ? (i * 7) & 0xFF : in.byte());
        // The peer masks when the reader is the server side, unless it breaks the rule.
        const bool mask = clientSide == maskedWrongly;
        unsigned char key[4];
        const std::uint32_t bits = static_cast<std::uint32_t>(masks());
        std::memcpy(key, &bits, sizeof key);
        char header[wek::kWebSocketMaxHeaderSize];
        const int headerSize = wek::writeWebSocketFrameHeader(header, flags, length, mask ? key : nullptr);
        std::string body = payload;
        if (mask) wek::applyWebSocketMask(&body[0], body.size(), key, 0);
        wire.append(header, static_cast<std::size_t>(headerSize));
        wire += body;
        if (!modelStopped) model.frame(flags, maskedWrongly, payload, capacity);
        modelStopped = model.ended();
    }

    Run run(clientSide, capacity, boundedReads ? &bounds : nullptr);
    run.deliver(wire, pieces, largest);

    const std::vector<Outcome>& seen = run.seen();
    std::vector<Outcome> expected = model.outcomes;
    if (!model.ended()) expected.push_back({NonBlockingWebSocket::RECEIVE_CLOSED, ""});
    fuzz::check(run.refused() == model.refused, "a frame is refused exactly when the standard forbids it");
    fuzz::check(run.tooBig() == model.tooBig, "a message over the capacity is refused as too big");
    fuzz::check(seen.size() == expected.size(), "one result per frame, up to the end");
    for (std::size_t i = 0; i < seen.size(); ++i) {
        fuzz::check(seen[i].result == expected[i].result, "the results come in the frames' order");
        fuzz::check(seen[i].payload == expected[i].payload, "a message arrives whole, its fragments joined");
    }
    if (!model.ended()) {
        fuzz::check(run.reader().bytesReceived() == wire.size(),
                    "every byte is read by the end of the stream");
        fuzz::check(run.reader().frameHalfReceived() == model.open, "an open message shows as half received");
    }
    fuzz::check(run.reader().queuedFrames() == (model.pinged ? 1u : 0u), "one PONG waits for all the PINGs");
    if (model.pinged)
        fuzz::check(run.pongOnTheWire() == model.pong, "the PONG carries the latest PING's payload");
    return 0;
}
