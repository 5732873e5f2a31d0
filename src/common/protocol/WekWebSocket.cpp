// WekWebSocket.cpp

#include "WekWebSocket.h"

#include <sys/socket.h>

#include <cerrno>
#include <limits>

#include "Poco/Buffer.h"
#include "Poco/Exception.h"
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

// Holds the growing buffer of the socket library's sizing receive without ever destroying it,
// so that the array that buffer allocated (with new[], for exactly the frame) can be taken out:
// Poco::Buffer has no operation that gives up its array. Whoever uses the holder either takes
// the array or destroys the buffer explicitly.
union FrameHolder {
    Poco::Buffer<char> buffer;
    FrameHolder() : buffer(0) {}
    ~FrameHolder() {}
};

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
      m_closed(false) {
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
    if (!abortive && !m_shutdownDone.load()) shutdown();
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
    if (m_closed.load() || m_shutdownDone.load()) return -1;
    m_timedOut.store(false);
    int flags = 0;
    int n = 0;
    try {
        // One byte stays free for the NUL behind the payload.
        n = m_socket->receiveFrame(buffer, size - 1, flags);
    } catch (const Poco::TimeoutException&) {
        reportTimeout();
    }
    const int result = interpretFrame(buffer, n, flags);
    if (result > 0) buffer[result] = '\0';
    return result;
}

int WekWebSocket::receiveFrame(std::unique_ptr<char[]>& frame, int maxSize) {
    if (m_closed.load() || m_shutdownDone.load()) return -1;
    m_timedOut.store(false);
    m_socket->setMaxPayloadSize(maxSize);
    FrameHolder holder;
    int flags = 0;
    int n = 0;
    try {
        n = m_socket->receiveFrame(holder.buffer, flags);
    } catch (const Poco::TimeoutException&) {
        holder.buffer.~Buffer();
        reportTimeout();
    } catch (...) {
        holder.buffer.~Buffer();
        throw;
    }
    // From here the array belongs to `data`; the holder is never destroyed.
    std::unique_ptr<char[]> data(holder.buffer.begin());
    const int result = interpretFrame(data.get(), n, flags);
    if (result > 0) frame = std::move(data);
    return result;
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
    if (m_closed.load() || m_shutdownDone.load()) return -1;
    WEK_LOG_COMP(WEK_LOG_TRACE, WEK_COMP_NET, m_name << ": Sending text frame " << length);
    return sendWithFlags(data, length, WebSocket::FRAME_TEXT);
}

int WekWebSocket::sendBinaryFrame(const char* data, std::uint64_t length) {
    if (m_closed.load() || m_shutdownDone.load()) return -1;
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
