// TestServerConnection.h
//
// Test server: one accepted WebSocket of the client (control, video or tunnel) with the lock that
// serialises every read and write on it. The socket's own loop reads while the statistics timer,
// the commands and a tunnel's local readers write from other threads, and a TLS connection's state
// may not be used by two threads at once: a read waits for data without the lock and takes the
// lock only to read what has arrived.

#ifndef VELMORA_TEST_TESTSERVERCONNECTION_H
#define VELMORA_TEST_TESTSERVERCONNECTION_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Poco/Buffer.h"
#include "Poco/Net/WebSocket.h"
#include "Poco/Timespan.h"

namespace wektest {

class TestServerConnection {
public:
    TestServerConnection(std::string kind, std::string path, std::unique_ptr<Poco::Net::WebSocket> socket);

    const std::string& kind() const { return m_kind; }
    const std::string& path() const { return m_path; }
    Poco::Net::WebSocket& socket() { return *m_socket; }

    // Waits up to `wait` for data, then reads one frame under the lock (the socket's receive time-out
    // bounds a frame that arrives in parts). Poco's results: the payload length, 0 with flags 0 at
    // the end of the stream; throws Poco::TimeoutException when nothing came, other Poco exceptions
    // when the connection failed.
    int receiveFrame(Poco::Buffer<char>& buffer, int& flags, const Poco::Timespan& wait);
    // Sends one frame; false (and the connection marked dead) when the socket refuses it.
    bool sendText(const std::string& text);
    bool sendBinary(const std::string& bytes);
    // A CLOSE frame with `code`; false when it could not be sent.
    bool sendClose(int code, const std::string& reason = std::string());
    // Ends the TCP connection at once in both directions; a blocked read or write returns.
    void drop();
    bool dead() const { return m_dead.load(); }

    // The client id of the path; for a video socket also the screen number.
    std::string clientId;
    int screen = -1;
    // For a control socket: the client id the server gave it (its video sockets' paths carry it).
    std::string givenId;

private:
    bool send(const std::string& bytes, int flags);

    std::string m_kind;
    std::string m_path;
    std::unique_ptr<Poco::Net::WebSocket> m_socket;
    std::mutex m_ioMutex;
    std::atomic<bool> m_dead{false};
};

}  // namespace wektest

#endif  // VELMORA_TEST_TESTSERVERCONNECTION_H
