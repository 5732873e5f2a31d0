// TestServerConnection.h
//
// Test server: one accepted WebSocket of the client (control, video or tunnel) with the lock that
// serialises every read and write on it. The socket's own loop reads while the statistics timer,
// the commands and a tunnel's local readers write from other threads, and a TLS connection's state
// may not be used by two threads at once: a read waits for data without the lock and takes the
// lock only to read what has arrived. The socket's loop ends with release(), on its own thread,
// which lets the socket go after every other thread's last write: whoever keeps this object longer
// only holds a dead connection, and the socket's descriptor is closed by the thread that served it.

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
    // The socket, for its own loop until release().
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
    // Ends the TCP connection at once in both directions; a blocked read or write returns. Does
    // nothing after release().
    void drop();
    // Marks the connection dead and lets the socket go (waits for a write in progress). Called by
    // the socket's loop when it ends, on its thread.
    void release();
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
    // Guards m_socket against release() for drop(), which may not wait for m_ioMutex (a write
    // blocked on a full socket holds it until the drop).
    std::mutex m_socketMutex;
    std::atomic<bool> m_dead{false};
};

}  // namespace wektest

#endif  // VELMORA_TEST_TESTSERVERCONNECTION_H
