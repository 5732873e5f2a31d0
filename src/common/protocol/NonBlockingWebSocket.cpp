// NonBlockingWebSocket.cpp

#include "NonBlockingWebSocket.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "Poco/Error.h"
#include "Poco/Exception.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/SSLException.h"
#include "Poco/Net/SecureSocketImpl.h"
#include "Poco/Net/SecureStreamSocketImpl.h"
#include "Poco/Net/StreamSocketImpl.h"
#include "Poco/Net/WebSocket.h"
#include "Poco/Net/WebSocketImpl.h"

namespace wek {

namespace {

using Poco::Net::WebSocket;

// The largest payload of a control frame (PING, PONG, CLOSE).
constexpr int kMaxControlPayload = 125;
// Bytes of the header's fixed part, and of the mask key.
constexpr int kHeaderStart = 2;
constexpr int kMaskSize = 4;

// Reads through the socket library's WebSocket: its protected read of raw bytes, which first
// hands out what came with the upgrade response and then reads the connection.
struct RawSteps : Poco::Net::WebSocketImpl {
    using Read = int (Poco::Net::WebSocketImpl::*)(char*, int);
    static Read read() { return &RawSteps::receiveSomeBytes; }
};

// The socket library keeps private what a sender of frame tails needs: the connection under its
// WebSocket (its own send frames anew, with a new mask, on every call) and, for TLS, the TLS
// connection itself (its own TLS send and receive decide between waiting and not from a flag
// of an inner socket that cannot be set, and write whole buffers only). An explicit
// instantiation may name a private member: that is how their addresses are taken here, once.
template <typename Tag, typename Tag::type Member>
struct MemberAddress {
    friend typename Tag::type memberAddress(Tag) { return Member; }
};
struct ConnectionMember {
    using type = Poco::Net::StreamSocketImpl* Poco::Net::WebSocketImpl::*;
};
ConnectionMember::type memberAddress(ConnectionMember);
template struct MemberAddress<ConnectionMember, &Poco::Net::WebSocketImpl::_pStreamSocketImpl>;
struct TlsPartMember {
    using type = Poco::Net::SecureSocketImpl Poco::Net::SecureStreamSocketImpl::*;
};
TlsPartMember::type memberAddress(TlsPartMember);
template struct MemberAddress<TlsPartMember, &Poco::Net::SecureStreamSocketImpl::_impl>;
struct TlsConnectionMember {
    using type = SSL* Poco::Net::SecureSocketImpl::*;
};
TlsConnectionMember::type memberAddress(TlsConnectionMember);
template struct MemberAddress<TlsConnectionMember, &Poco::Net::SecureSocketImpl::_pSSL>;

// Modes the TLS connection gets while it is driven from here: a write may end after some
// records (so that progress shows), and its retry may come from the same bytes elsewhere.
constexpr long kTlsModes = SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER;

// The text of the TLS library's first queued error, for an exception.
std::string tlsErrorText(const char* what) {
    const unsigned long code = ERR_get_error();
    if (code == 0) return what;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

bool isControl(int opcode) {
    return opcode >= WebSocket::FRAME_OP_CLOSE;
}

bool isKnownOpcode(int opcode) {
    return opcode <= WebSocket::FRAME_OP_BINARY ||
           (opcode >= WebSocket::FRAME_OP_CLOSE && opcode <= WebSocket::FRAME_OP_PONG);
}

// Bytes of a header whose first two bytes are `start`.
int headerSize(const char* start) {
    const unsigned code = static_cast<unsigned char>(start[1]) & 0x7F;
    const bool masked = (static_cast<unsigned char>(start[1]) & 0x80) != 0;
    return kHeaderStart + (code == 126 ? 2 : code == 127 ? 8 : 0) + (masked ? kMaskSize : 0);
}

[[noreturn]] void refuse(const char* what) {
    throw Poco::Net::WebSocketException(std::string("Protocol error, ") + what);
}

}  // namespace

NonBlockingWebSocket::NonBlockingWebSocket(WekWebSocket& socket)
    : m_socket(socket),
      m_impl(static_cast<Poco::Net::WebSocketImpl*>(socket.getSocket()->impl())),
      m_connection(m_impl->*memberAddress(ConnectionMember())),
      m_mustMask(m_impl->mustMaskPayload()),
      m_secure(m_impl->secure()),
      m_maskKeys(std::random_device()()) {
    if (auto* secure = dynamic_cast<Poco::Net::SecureStreamSocketImpl*>(m_connection)) {
        m_tls = (secure->*memberAddress(TlsPartMember())).*memberAddress(TlsConnectionMember());
        if (m_tls == nullptr) throw Poco::Net::SSLException("No TLS connection under the WebSocket");
        m_addedTlsModes = kTlsModes & ~SSL_get_mode(m_tls);
        SSL_set_mode(m_tls, m_addedTlsModes);
        // The TLS library reads and writes the descriptor itself: it must not wait there. (A
        // plain connection is read and written with calls that do not wait, and stays as it is.)
        m_connection->setBlocking(false);
    }
}

NonBlockingWebSocket::~NonBlockingWebSocket() {
    try {
        if (m_socket.isClosed() || m_tls == nullptr) return;
        m_connection->setBlocking(true);
        SSL_clear_mode(m_tls, m_addedTlsModes);
    } catch (...) {
        // A connection that failed stays as it is; it is only closed.
    }
}

void NonBlockingWebSocket::fillFrame(Frame& frame, int flags, const char* payload, std::size_t length) {
    frame.bytes.resize(kWebSocketMaxHeaderSize + length);
    unsigned char key[kMaskSize];
    if (m_mustMask) {
        const std::uint32_t bits = static_cast<std::uint32_t>(m_maskKeys());
        std::memcpy(key, &bits, sizeof key);
    }
    const int header =
        writeWebSocketFrameHeader(frame.bytes.data(), flags, length, m_mustMask ? key : nullptr);
    if (length > 0) std::memcpy(frame.bytes.data() + header, payload, length);
    if (m_mustMask) applyWebSocketMask(frame.bytes.data() + header, length, key, 0);
    frame.bytes.resize(static_cast<std::size_t>(header) + length);
}

void NonBlockingWebSocket::queueFrame(int flags, const char* payload, std::size_t length) {
    Frame frame;
    frame.bytes.swap(m_spare);
    fillFrame(frame, flags, payload, length);
    m_queue.push_back(std::move(frame));
}

void NonBlockingWebSocket::answerPing(const char* payload, std::size_t length) {
    // One PONG waits at most: the latest PING's payload is kept for it, and it is framed only when
    // it is about to leave (fillPong), so each PING of a flood costs one small copy.
    if (length > 0) std::memcpy(m_pongPayload, payload, length);
    m_pongLength = length;
    m_pongStale = true;
    if (m_pongWaiting) return;
    Frame frame;
    frame.pong = true;
    frame.bytes.swap(m_spare);
    // Its storage takes any control payload: nothing is allocated when it is framed.
    frame.bytes.reserve(kWebSocketMaxHeaderSize + kMaxControlPayload);
    m_queue.push_back(std::move(frame));
    m_pongWaiting = true;
}

bool NonBlockingWebSocket::fillPong(Frame& front) {
    // Only the waiting PONG, at the front and not begun (one that began to leave keeps its bytes;
    // the one waiting behind it is another).
    if (!front.pong || !m_pongWaiting || m_frontStarted || m_frontOffset != 0) return false;
    if (m_pongStale)
        fillFrame(front, WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG, m_pongPayload, m_pongLength);
    m_pongStale = false;
    return true;
}

bool NonBlockingWebSocket::queueBinaryFrame(const char* data, int length) {
    if (m_socket.isClosed() || m_socket.isShutdown() || m_socket.isFailed() || length < 0) return false;
    queueFrame(WebSocket::FRAME_BINARY, data, static_cast<std::size_t>(length));
    flush();
    return true;
}

bool NonBlockingWebSocket::flush() {
    bool moved = false;
    while (!m_queue.empty()) {
        Frame& front = m_queue.front();
        const bool waitingPong = fillPong(front);
        const std::size_t left = front.bytes.size() - m_frontOffset;
        const int chunk = static_cast<int>(std::min<std::size_t>(left, std::numeric_limits<int>::max()));
        const int n = writeSome(front.bytes.data() + m_frontOffset, chunk);
        // A PONG on its way takes no newer payload: a later PING gets a PONG of its own.
        if (waitingPong && (n > 0 || m_secure)) m_pongWaiting = false;
        if (n <= 0) {
            // Over TLS the library may have written part of it already: the frame is on its way.
            if (m_secure) m_frontStarted = true;
            return moved;
        }
        moved = true;
        m_frontOffset += static_cast<std::size_t>(n);
        m_frontStarted = m_frontOffset < front.bytes.size();
        if (m_frontStarted) continue;
        if (front.bytes.capacity() > m_spare.capacity()) m_spare.swap(front.bytes);
        m_queue.pop_front();
        m_frontOffset = 0;
    }
    return moved;
}

int NonBlockingWebSocket::writeSome(const char* data, int length) {
    if (m_tls != nullptr) {
        ERR_clear_error();
        const int n = SSL_write(m_tls, data, length);
        if (n > 0) return n;
        const int error = SSL_get_error(m_tls, n);
        if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) return 0;
        throw Poco::Net::SSLException(tlsErrorText("TLS write failed"));
    }
    const ssize_t n =
        ::send(m_connection->sockfd(), data, static_cast<std::size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return 0;
    throw Poco::IOException(Poco::Error::getMessage(error), error);
}

int NonBlockingWebSocket::readSome(char* data, int length) {
    if (m_inputBegin == m_inputEnd) {
        if (length >= kInputChunk) return readConnection(data, length);
        if (m_input.empty()) m_input.resize(kInputChunk);
        const int n = readConnection(m_input.data(), kInputChunk);
        if (n <= 0) return n;
        m_inputBegin = 0;
        m_inputEnd = n;
    }
    const int n = std::min(length, m_inputEnd - m_inputBegin);
    std::memcpy(data, m_input.data() + m_inputBegin, static_cast<std::size_t>(n));
    m_inputBegin += n;
    return n;
}

int NonBlockingWebSocket::readConnection(char* data, int length) {
    if (m_readBudget == 0) return 0;
    if (static_cast<std::uint64_t>(length) > m_readBudget) length = static_cast<int>(m_readBudget);
    // Bytes that came with the upgrade response first (the library hands them out); the order of
    // the two counts keeps a plain socket's growing count from hiding them.
    const int below = m_connection->available();
    if (m_impl->available() > below) {
        const int n = (m_impl->*RawSteps::read())(data, length);
        if (n <= 0) return n == 0 ? -1 : 0;
        m_bytesReceived += static_cast<std::uint64_t>(n);
        takeFromBudget(n);
        return n;
    }
    int n = 0;
    if (m_tls != nullptr) {
        ERR_clear_error();
        n = SSL_read(m_tls, data, length);
        if (n <= 0) {
            const int error = SSL_get_error(m_tls, n);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
            if (error == SSL_ERROR_ZERO_RETURN ||
                (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && n == 0))
                return -1;
            throw Poco::Net::SSLException(tlsErrorText("TLS read failed"));
        }
    } else {
        const ssize_t got =
            ::recv(m_connection->sockfd(), data, static_cast<std::size_t>(length), MSG_DONTWAIT);
        if (got == 0) return -1;
        if (got < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return 0;
            throw Poco::IOException(Poco::Error::getMessage(error), error);
        }
        n = static_cast<int>(got);
    }
    m_bytesReceived += static_cast<std::uint64_t>(n);
    takeFromBudget(n);
    return n;
}

void NonBlockingWebSocket::takeFromBudget(int n) {
    if (m_readBudget != kUnlimitedRead) m_readBudget -= static_cast<std::uint64_t>(n);
}

bool NonBlockingWebSocket::hasBufferedInput() {
    if (m_inputBegin < m_inputEnd) return true;
    try {
        return m_impl->available() > 0;
    } catch (const Poco::Exception&) {
        return false;
    }
}

void NonBlockingWebSocket::checkHeader(int capacity) {
    const int opcode = m_frame.flags & kWebSocketOpcodeBits;
    // The client side's peer is the server, which must not mask; a server side's peer must.
    if (m_frame.masked && m_mustMask) refuse("masked frame");
    if (!m_frame.masked && !m_mustMask) refuse("unmasked frame");
    if (m_frame.flags & kWebSocketReservedBits) refuse("reserved bits set");
    if (!isKnownOpcode(opcode)) refuse("unknown opcode");
    if (isControl(opcode) && !(m_frame.flags & kWebSocketFin)) refuse("fragmented control frame");
    if (isControl(opcode) && m_frame.length > static_cast<std::uint64_t>(kMaxControlPayload))
        refuse("control frame over 125 bytes");
    if (isControl(opcode)) return;
    // A message is either one final frame or a first frame, continuations, and a final one.
    if (opcode == WebSocket::FRAME_OP_CONT && !m_messageOpen)
        refuse("continuation frame with no message begun");
    if (opcode != WebSocket::FRAME_OP_CONT && m_messageOpen) refuse("new message inside a fragmented one");
    // The whole message must fit: what came of it so far and this frame.
    const std::uint64_t room = static_cast<std::uint64_t>(std::max(capacity, 0));
    if (m_messageHave > room || m_frame.length > room - m_messageHave)
        throw Poco::Net::WebSocketException("Payload too big", WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
}

NonBlockingWebSocket::ReceiveResult NonBlockingWebSocket::receive(char* buffer, int capacity, int& length,
                                                                  std::uint64_t maxRead) {
    m_readBudget = maxRead;
    for (;;) {
        if (!m_headerDone) {
            const int want = m_headerHave < kHeaderStart ? kHeaderStart : headerSize(m_header);
            if (m_headerHave < want) {
                const int n = readSome(m_header + m_headerHave, want - m_headerHave);
                if (n < 0) return RECEIVE_CLOSED;
                if (n == 0) return RECEIVE_NOTHING;
                m_headerHave += n;
                continue;
            }
            if (parseWebSocketFrameHeader(m_header, static_cast<std::size_t>(m_headerHave), m_frame) <= 0)
                refuse("frame length out of range");
            checkHeader(capacity);
            m_headerDone = true;
            m_payloadHave = 0;
        }
        const int opcode = m_frame.flags & kWebSocketOpcodeBits;
        char* payload = isControl(opcode) ? m_control : buffer + m_messageHave;
        if (m_payloadHave < m_frame.length) {
            const int n = readSome(payload + m_payloadHave, static_cast<int>(m_frame.length - m_payloadHave));
            if (n < 0) return RECEIVE_CLOSED;
            if (n == 0) return RECEIVE_NOTHING;
            m_payloadHave += static_cast<std::uint64_t>(n);
            continue;
        }
        // The frame is complete.
        const std::size_t size = static_cast<std::size_t>(m_frame.length);
        if (m_frame.masked) applyWebSocketMask(payload, size, m_frame.mask, 0);
        m_headerDone = false;
        m_headerHave = 0;
        if (opcode == WebSocket::FRAME_OP_CLOSE) return RECEIVE_CLOSED;
        if (opcode == WebSocket::FRAME_OP_PING) {
            answerPing(payload, size);
            return RECEIVE_CONTROL;
        }
        if (opcode == WebSocket::FRAME_OP_PONG) return RECEIVE_CONTROL;
        m_messageHave += size;
        if (!(m_frame.flags & kWebSocketFin)) {
            // More of the message follows; its bytes so far stay where they are.
            m_messageOpen = true;
            return RECEIVE_FRAGMENT;
        }
        length = static_cast<int>(m_messageHave);
        m_messageOpen = false;
        m_messageHave = 0;
        return RECEIVE_FRAME;
    }
}

}  // namespace wek
