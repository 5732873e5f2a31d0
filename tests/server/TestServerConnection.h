// TestServerConnection.h
//
// Test server: one accepted WebSocket of the client (control, video or tunnel) with the lock that
// serialises the server's writes on it (the socket's own loop, the statistics timer and the
// commands write from different threads).

#ifndef VELMORA_TEST_TESTSERVERCONNECTION_H
#define VELMORA_TEST_TESTSERVERCONNECTION_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Poco/Net/WebSocket.h"

namespace wektest {

class TestServerConnection {
public:
    TestServerConnection(std::string kind, std::string path, std::unique_ptr<Poco::Net::WebSocket> socket);

    const std::string& kind() const { return m_kind; }
    const std::string& path() const { return m_path; }
    Poco::Net::WebSocket& socket() { return *m_socket; }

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
    std::mutex m_sendMutex;
    std::atomic<bool> m_dead{false};
};

}  // namespace wektest

#endif  // VELMORA_TEST_TESTSERVERCONNECTION_H
