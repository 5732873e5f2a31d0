// WekWebSocket.cpp

#include "WekWebSocket.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <algorithm>
#include <limits>

#include "Poco/Exception.h"
#include "Poco/Format.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/WebSocketImpl.h"
#include "Poco/Timespan.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

namespace {

using Poco::Net::WebSocket;

// Prefix of every wrapper's name.
const char* const kNamePrefix = "wSocket_";
// An IPv4 address mapped into IPv6 begins with this; the rest is the dotted IPv4 form.
const std::string kMappedIPv4Prefix = "::ffff:";

// The process-wide name counter; constructions run on several threads.
std::atomic<int> s_nameCounter{1};

// How a data frame is named in log lines, by opcode.
const char* dataFrameKind(int opcode) {
    switch (opcode) {
        case WebSocket::FRAME_OP_CONT:
            return "continuation";
        case WebSocket::FRAME_OP_TEXT:
            return "text";
        case WebSocket::FRAME_OP_BINARY:
            return "binary";
        default:
            return "unknown";
    }
}

// The largest payload of a control frame (PING, PONG, CLOSE).
constexpr int kMaxControlPayload = 125;
// The three reserved bits of the first header byte; no extension is negotiated, so they are 0.
constexpr int kReservedBits = 0x70;

// The socket library reads a frame in two protected steps, the header (which tells whether the
// payload came masked) and the payload. Calling them one by one lets the wrapper check a header
// before any payload is read and know whether a time-out came in the middle of a frame.
struct FrameSteps : Poco::Net::WebSocketImpl {
    using Header = int (Poco::Net::WebSocketImpl::*)(char*, bool&);
    using Payload = int (Poco::Net::WebSocketImpl::*)(char*, int, char*, bool);
    static Header header() { return &FrameSteps::receiveHeader; }
    static Payload payload() { return &FrameSteps::receivePayload; }
};

bool isControl(int opcode) {
    return opcode >= WebSocket::FRAME_OP_CLOSE;
}

bool isKnownOpcode(int opcode) {
    return opcode <= WebSocket::FRAME_OP_BINARY ||
           (opcode >= WebSocket::FRAME_OP_CLOSE && opcode <= WebSocket::FRAME_OP_PONG);
}

// What makes a frame header one the standard does not allow the peer to send; null when it is
// allowed. `fromServer`: the peer is the server, which must not mask; otherwise the peer is a
// client (the page on the js-bridge), which must mask every frame.
const char* headerViolation(int flags, int length, bool masked, bool fromServer) {
    const int opcode = flags & WebSocket::FRAME_OP_BITMASK;
    if (masked && fromServer) return "masked frame";
    if (!masked && !fromServer) return "unmasked frame";
    if (flags & kReservedBits) return "reserved bits set";
    if (!isKnownOpcode(opcode)) return "unknown opcode";
    if (isControl(opcode) && !(flags & WebSocket::FRAME_FLAG_FIN)) return "fragmented control frame";
    if (isControl(opcode) && length > kMaxControlPayload) return "control frame over 125 bytes";
    return nullptr;
}

// What a refusal of the socket library says happened: a frame the library refuses is named by
// its message ("Frame refused: Payload too big"); a failed read names its cause, for which the
// library often gives no message at all (a reset is only "Connection reset by peer").
std::string readFailureText(const Poco::Exception& e) {
    if (dynamic_cast<const Poco::Net::WebSocketException*>(&e) != nullptr)
        return "Frame refused: " + e.message();
    return e.message().empty() ? e.name() : e.displayText();
}

}  // namespace

WekWebSocket::WekWebSocket(Poco::Net::WebSocket* socket, bool isVideo, bool isAudio,
                           const std::string& description)
    : m_peerPort(0),
      m_socket(socket),
      m_isVideo(isVideo),
      m_isAudio(isAudio),
      m_description(description),
      m_timedOut(false),
      m_shutdownDone(false),
      m_closed(false),
      m_failed(false),
      m_inFragmentedMessage(false) {
    m_name = kNamePrefix + std::to_string(s_nameCounter.fetch_add(1));
    m_peerAddress = getAddressString(m_socket->peerAddress());
    m_peerHost = getHostString(m_socket->peerAddress());
    m_peerPort = getPortNumber(m_socket->peerAddress());
    const char* kind = m_isVideo   ? "New video WebSocket "
                       : m_isAudio ? "New audio WebSocket "
                                   : "New WebSocket ";
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET, m_name << ": " << kind << m_description);
}

WekWebSocket::~WekWebSocket() {
    try {
        if (!m_closed.load()) close(true);
    } catch (const Poco::Exception& e) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Closing WebSocket failed: " << e.displayText());
    } catch (...) {
    }
}

std::string WekWebSocket::getName() const {
    return m_name;
}

std::string WekWebSocket::getSocketName() const {
    return m_name;
}

std::string WekWebSocket::getDescription() const {
    return m_description;
}

void WekWebSocket::shutdown() {
    if (m_shutdownDone.load()) return;
    {
        Poco::FastMutex::ScopedLock lock(m_sendMutex);
        m_socket->shutdown();
    }
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET, m_name << ": Shutdown of WebSocket done");
    m_shutdownDone.store(true);
}

void WekWebSocket::close(bool abortive) {
    if (m_closed.load()) return;
    // A failed connection is out of step; no closing handshake is tried on it.
    if (!abortive && !m_shutdownDone.load() && !m_failed.load()) shutdown();
    m_socket->close();
    m_closed.store(true);
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET, m_name << ": Closed WebSocket");
}

void WekWebSocket::wakeBlockedIO() {
    if (m_closed.load()) return;
    // The descriptor's own shutdown, not the socket library's: that one would also run the TLS
    // close on a connection another thread may be reading, which the TLS library does not allow.
    const int fd = m_socket->impl()->sockfd();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET, m_name << ": Connection ended to wake blocked I/O");
}

void WekWebSocket::setSendTimeout(int ms) {
    const Poco::Timespan span(ms / 1000, (ms % 1000) * 1000);
    WEK_LOG_COMP(
        WEK_LOG_TRACE, WEK_COMP_NET,
        m_name << ": Setting send timeout " << span.totalSeconds() << "s, " << span.useconds() << "us");
    m_socket->impl()->setSendTimeout(span);
}

void WekWebSocket::setReceiveTimeout(int ms) {
    const Poco::Timespan span(ms / 1000, (ms % 1000) * 1000);
    WEK_LOG_COMP(
        WEK_LOG_DEBUG, WEK_COMP_NET,
        m_name << ": Setting receive timeout " << span.totalSeconds() << "s, " << span.useconds() << "us");
    m_socket->impl()->setReceiveTimeout(span);
}

void WekWebSocket::reportTimeout() {
    WEK_LOG_COMP(WEK_LOG_TRACE, WEK_COMP_NET, m_name << ": Received timeout");
    m_timedOut.store(true);
    throw WekWebSocketTimeout(m_name);
}

int WekWebSocket::receiveFrame(char* buffer, int size) {
    if (size < 1) throw Poco::InvalidArgumentException("A receive buffer needs room for the terminating NUL");
    if (m_closed.load() || m_shutdownDone.load() || m_failed.load()) return -1;
    m_timedOut.store(false);
    int flags = 0;
    // One byte stays free for the NUL behind the payload.
    const int n = readFrame(buffer, size - 1, nullptr, nullptr, flags);
    if (m_failed.load()) return -1;
    const int result = interpretFrame(buffer, n, flags);
    if (result > 0) buffer[result] = '\0';
    return result;
}

int WekWebSocket::receiveFrame(std::unique_ptr<char[]>& frame, int maxSize) {
    if (m_closed.load() || m_shutdownDone.load() || m_failed.load()) return -1;
    m_timedOut.store(false);
    std::unique_ptr<char[]> data;
    int flags = 0;
    const int n = readFrame(nullptr, maxSize, &data, nullptr, flags);
    if (m_failed.load()) return -1;
    const int result = interpretFrame(data.get(), n, flags);
    if (result > 0) frame = std::move(data);
    return result;
}

int WekWebSocket::receiveFrame(WekFrameBuffer& frame, int maxSize) {
    if (m_closed.load() || m_shutdownDone.load() || m_failed.load()) return -1;
    m_timedOut.store(false);
    int flags = 0;
    const int n = readFrame(nullptr, maxSize, nullptr, &frame, flags);
    if (m_failed.load()) return -1;
    return interpretFrame(frame.data(), n, flags);
}

bool WekWebSocket::waitForFrame() {
    const Poco::Timespan timeout = m_socket->getReceiveTimeout();
    // Without a time-out the read itself blocks; bytes the socket library or the TLS layer
    // already holds are not seen by a poll of the descriptor.
    if (timeout.totalMicroseconds() <= 0 || m_socket->available() > 0) return true;
    pollfd watch{m_socket->impl()->sockfd(), POLLIN, 0};
    const int ms = static_cast<int>(timeout.totalMilliseconds());
    for (;;) {
        const int ready = ::poll(&watch, 1, ms);
        if (ready >= 0) return ready > 0;
        // A signal restarts the wait in full: a later time-out is only slower, never wrong.
        if (errno != EINTR) return true;  // the read then reports the socket's error
    }
}

bool WekWebSocket::atEndOfStream() {
    if (m_socket->available() > 0) return false;
    char byte = 0;
    return ::recv(m_socket->impl()->sockfd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

int WekWebSocket::failConnection(const std::string& reason) {
    m_failed.store(true);
    WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_NET, m_name << ": " << reason << ", connection failed");
    return -1;
}

int WekWebSocket::readFrame(char* buffer, int capacity, std::unique_ptr<char[]>* sized,
                            WekFrameBuffer* reusable, int& flags) {
    if (!waitForFrame()) reportTimeout();  // between frames: nothing was read
    auto* impl = static_cast<Poco::Net::WebSocketImpl*>(m_socket->impl());
    char mask[4] = {};
    bool masked = false;
    int length = 0;
    try {
        impl->setMaxPayloadSize(sized || reusable ? std::max(capacity, 1) : std::numeric_limits<int>::max());
        length = (impl->*FrameSteps::header())(mask, masked);
    } catch (const Poco::TimeoutException&) {
        return failConnection("Receive timed out in the middle of a frame");
    } catch (const Poco::Exception& e) {
        // The rest of the frame stays unread in the stream: nothing may be read after it.
        failConnection(readFailureText(e));
        throw;
    }
    flags = impl->frameFlags();
    if (length < 0) return length;
    if (const char* violation = headerViolation(flags, length, masked, impl->mustMaskPayload()))
        return failConnection(std::string("Protocol error, ") + violation);
    if (length == 0) return 0;
    if (!sized && !reusable && length > capacity) {
        const std::string text = Poco::format("Insufficient buffer for payload size %d", length);
        failConnection("Frame refused: " + text);
        throw Poco::Net::WebSocketException(text, WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
    }
    char* target = buffer;
    if (sized) {
        sized->reset(new char[length]);
        target = sized->get();
    } else if (reusable) {
        target = reusable->resize(length, capacity);
    }
    try {
        return (impl->*FrameSteps::payload())(target, length, mask, masked);
    } catch (const Poco::TimeoutException&) {
        return failConnection("Receive timed out in the middle of a frame");
    } catch (const Poco::Exception& e) {
        failConnection(readFailureText(e));
        throw;
    }
}

int WekWebSocket::interpretFrame(const char* payload, int n, int flags) {
    const int opcode = flags & WebSocket::FRAME_OP_BITMASK;
    if (opcode == WebSocket::FRAME_OP_CLOSE) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET, m_name << ": Connection shutdown by peer, received: CLOSE");
        m_shutdownDone.store(true);
        return -2;
    }
    // Only a read of nothing without any frame header is the end of the stream; an empty frame
    // (a keep-alive PING, an empty text) comes with its flags.
    // An empty continuation frame has no flag set either; it can only come inside a fragmented
    // message, and the stream then goes on.
    if (n == 0 && flags == 0 && m_inFragmentedMessage && !atEndOfStream()) {
        WEK_LOG_COMP(WEK_LOG_TRACE, WEK_COMP_NET, m_name << ": Received empty continuation frame");
        return 0;
    }
    if (n == 0 && flags == 0) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET,
                     m_name << ": Connection shutdown by peer, received: zero length message");
        m_shutdownDone.store(true);
        return -2;
    }
    if (n < 0) return -1;
    if (opcode == WebSocket::FRAME_OP_PONG) {
        WEK_LOG_COMP(WEK_LOG_TRACE, WEK_COMP_NET, m_name << ":  Ignoring FRAME_OP_PONG");
        return 0;
    }
    if (opcode == WebSocket::FRAME_OP_PING) {
        sendWithFlags(payload, n, WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG);
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET, m_name << ": Send FRAME_OP_PONG");
        return 0;
    }
    // A text or binary frame without FIN opens a fragmented message; a continuation with FIN
    // ends it.
    if (opcode != WebSocket::FRAME_OP_CONT || (flags & WebSocket::FRAME_FLAG_FIN))
        m_inFragmentedMessage = opcode != WebSocket::FRAME_OP_CONT && !(flags & WebSocket::FRAME_FLAG_FIN);
    if (n == 0) {
        WEK_LOG_COMP(WEK_LOG_TRACE, WEK_COMP_NET,
                     m_name << ": Received empty " << dataFrameKind(opcode) << " frame");
        return 0;
    }
    if (!m_isVideo && !m_isAudio)
        WEK_LOG_COMP(WEK_LOG_TRACE, WEK_COMP_NET,
                     m_name << ": Received " << dataFrameKind(opcode) << " frame " << n << " bytes"
                            << (m_description.empty() ? "" : ", ") << m_description);
    return n;
}

int WekWebSocket::sendWithFlags(const char* data, int length, int flags) {
    Poco::FastMutex::ScopedLock lock(m_sendMutex);
    try {
        return m_socket->sendFrame(data, length, flags);
    } catch (const Poco::IOException& e) {
        // The socket library reports an elapsed send time-out as a plain I/O error.
        if (e.code() == EAGAIN || e.code() == EWOULDBLOCK)
            throw Poco::TimeoutException(m_name + ": send timed out");
        throw;
    }
}

int WekWebSocket::sendFrame(const char* data, int length) {
    if (m_closed.load() || m_shutdownDone.load() || m_failed.load()) return -1;
    WEK_LOG_COMP(WEK_LOG_TRACE, WEK_COMP_NET, m_name << ": Sending text frame " << length);
    return sendWithFlags(data, length, WebSocket::FRAME_TEXT);
}

int WekWebSocket::sendBinaryFrame(const char* data, std::uint64_t length) {
    if (m_closed.load() || m_shutdownDone.load() || m_failed.load()) return -1;
    if (length > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        throw Poco::InvalidArgumentException("Binary frame too long");
    return sendWithFlags(data, static_cast<int>(length), WebSocket::FRAME_BINARY);
}

std::string WekWebSocket::getHostString(Poco::Net::SocketAddress address) {
    std::string host = address.host().toString();
    if (host.compare(0, kMappedIPv4Prefix.size(), kMappedIPv4Prefix) == 0 &&
        host.find('.') != std::string::npos)
        host.erase(0, kMappedIPv4Prefix.size());
    return host;
}

std::string WekWebSocket::getAddressString(Poco::Net::SocketAddress address) {
    return getHostString(address) + ":" + std::to_string(address.port());
}

int WekWebSocket::getPortNumber(Poco::Net::SocketAddress address) {
    return address.port();
}

}  // namespace wek
