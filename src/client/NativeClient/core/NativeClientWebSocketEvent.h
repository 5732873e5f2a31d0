// NativeClientWebSocketEvent.h
//
// Code 6, "WebSocketConnected": the js-bridge endpoint hands the page's bridge socket over to the
// native client, which replaces its server proxy with one on this socket.
//
// The socket is not owned by the event: it passes to the native client and from there to the
// proxy. Destroying the event leaves the socket open and allocated.

#ifndef WEK_NATIVECLIENTWEBSOCKETEVENT_H
#define WEK_NATIVECLIENTWEBSOCKETEVENT_H

#include <string>

#include "NativeClientBaseEvent.h"

namespace wek {

class WekWebSocket;

class NativeClientWebSocketEvent : public NativeClientBaseEvent {
public:
    // Keeps the socket pointer and a copy of the client id. Throws only std::bad_alloc.
    NativeClientWebSocketEvent(WekWebSocket* socket, const std::string& clientId);

    WekWebSocket* getSocket() const { return m_socket; }
    const std::string& getClientId() const { return m_clientId; }

protected:
    ~NativeClientWebSocketEvent() override;

private:
    WekWebSocket* m_socket;
    std::string m_clientId;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTWEBSOCKETEVENT_H
