// NativeClientSocketFailEvent.cpp

#include "NativeClientSocketFailEvent.h"

namespace wek {

// Passes the text, flag and screen index on to the error event base under the socket-failed code,
// and keeps only the extra flag itself.
NativeClientSocketFailEvent::NativeClientSocketFailEvent(const std::string& text, bool flag, int screenIdx,
                                                         bool socketFailed)
    : NativeClientErrorEvent(NC_EVENT_SOCKET_FAILED, text, flag, screenIdx), m_socketFailed(socketFailed) {}

NativeClientSocketFailEvent::~NativeClientSocketFailEvent() = default;

}  // namespace wek
