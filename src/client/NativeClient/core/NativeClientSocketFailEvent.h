// NativeClientSocketFailEvent.h
//
// Code 5, "SocketFailed": the control sender thread could not write to the server's control
// socket. The server proxy treats it as the loss of the server connection, like an error event.

#ifndef WEK_NATIVECLIENTSOCKETFAILEVENT_H
#define WEK_NATIVECLIENTSOCKETFAILEVENT_H

#include <string>

#include "NativeClientErrorEvent.h"

namespace wek {

class NativeClientSocketFailEvent : public NativeClientErrorEvent {
public:
    // The error fields (the sender passes flag true and screen -1), then the socket-failed flag,
    // always true. Throws only std::bad_alloc.
    NativeClientSocketFailEvent(const std::string& text, bool flag, int screenIdx, bool socketFailed = true);

    // Read by no receiver.
    bool getSocketFailed() const { return m_socketFailed; }

protected:
    ~NativeClientSocketFailEvent() override;

private:
    bool m_socketFailed;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTSOCKETFAILEVENT_H
