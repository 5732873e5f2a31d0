// WekWebSocketTimeout.h
//
// What WekWebSocket::receiveFrame throws when its receive time-out elapses. It is a plain value,
// thrown and caught by value or reference (nothing to delete), and deliberately not a
// Poco::Exception, so that a handler for the socket library's errors never takes a time-out for a
// failure. Receive loops catch it, look at their stop request and receive again.

#ifndef WEK_WEKWEBSOCKETTIMEOUT_H
#define WEK_WEKWEBSOCKETTIMEOUT_H

#include <string>

namespace wek {

class WekWebSocketTimeout {
public:
    explicit WekWebSocketTimeout(std::string socketName) : m_socketName(std::move(socketName)) {}

    // The name ("wSocket_<n>") of the socket whose receive timed out.
    const std::string& socketName() const { return m_socketName; }

private:
    std::string m_socketName;
};

}  // namespace wek

#endif  // WEK_WEKWEBSOCKETTIMEOUT_H
