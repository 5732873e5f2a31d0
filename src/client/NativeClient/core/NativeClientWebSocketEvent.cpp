// NativeClientWebSocketEvent.cpp

#include "NativeClientWebSocketEvent.h"

namespace wek {

// Only the pointer is kept for the socket, so the socket must outlive its use through the event;
// the id is copied.
NativeClientWebSocketEvent::NativeClientWebSocketEvent(WekWebSocket* socket, const std::string& clientId)
    : NativeClientBaseEvent(NC_EVENT_WEB_SOCKET_CONNECTED), m_socket(socket), m_clientId(clientId) {}

NativeClientWebSocketEvent::~NativeClientWebSocketEvent() = default;

}  // namespace wek
