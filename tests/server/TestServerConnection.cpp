// TestServerConnection.cpp

#include "TestServerConnection.h"

#include <sys/socket.h>

#include "Poco/Exception.h"

namespace wektest {

// Lets several threads write to one WebSocket while its own loop reads. Sends and reads touch the
// socket under m_ioMutex. A failed send, drop() or release() sets m_dead, which is not cleared
// again, so later sends return false without using the socket. release() must come after the last
// receiveFrame(), which does not check for an emptied pointer.
TestServerConnection::TestServerConnection(std::string kind, std::string path,
                                           std::unique_ptr<Poco::Net::WebSocket> socket)
    : m_kind(std::move(kind)), m_path(std::move(path)), m_socket(std::move(socket)) {}

bool TestServerConnection::send(const std::string& bytes, int flags) {
    std::lock_guard<std::mutex> lock(m_ioMutex);
    // release() sets this flag and clears m_socket under the same lock, so past this check the
    // pointer is still set.
    if (m_dead) return false;
    try {
        const int sent = m_socket->sendFrame(bytes.data(), static_cast<int>(bytes.size()), flags);
        if (sent == static_cast<int>(bytes.size())) return true;
    } catch (const std::exception&) {
    }
    // Both an exception and a short count end up here.
    m_dead = true;
    return false;
}

int TestServerConnection::receiveFrame(Poco::Buffer<char>& buffer, int& flags, const Poco::Timespan& wait) {
    bool buffered;
    {
        // Bytes already decrypted by an earlier read show as available without the descriptor
        // becoming readable.
        std::lock_guard<std::mutex> lock(m_ioMutex);
        buffered = m_socket->available() > 0;
    }
    // SELECT_ERROR ends the wait for a failed socket too, so the read below can report the
    // failure.
    if (!buffered && !m_socket->poll(wait, Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR))
        throw Poco::TimeoutException("no frame");
    std::lock_guard<std::mutex> lock(m_ioMutex);
    return m_socket->receiveFrame(buffer, flags);
}

bool TestServerConnection::sendText(const std::string& text) {
    return send(text, Poco::Net::WebSocket::FRAME_TEXT);
}

bool TestServerConnection::sendBinary(const std::string& bytes) {
    return send(bytes, Poco::Net::WebSocket::FRAME_BINARY);
}

bool TestServerConnection::sendClose(int code, const std::string& reason) {
    std::string payload;
    // The status code goes first, high byte before low: 1008 is 0x03F0, sent as 0x03, 0xF0.
    payload += static_cast<char>((code >> 8) & 0xFF);
    payload += static_cast<char>(code & 0xFF);
    payload += reason;
    return send(payload, Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_CLOSE);
}

void TestServerConnection::drop() {
    m_dead = true;
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_socket) ::shutdown(m_socket->impl()->sockfd(), SHUT_RDWR);
}

void TestServerConnection::release() {
    std::lock_guard<std::mutex> io(m_ioMutex);
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_dead = true;
    m_socket.reset();
}

}  // namespace wektest
