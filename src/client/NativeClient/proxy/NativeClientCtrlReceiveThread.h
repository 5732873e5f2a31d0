// NativeClientCtrlReceiveThread.h
//
// Receive thread of a control socket: one for the server's control socket (" (SvrCtrl)") and one
// for the page's bridge socket (" (WebClCtrl)") of each server proxy. Every text frame becomes a
// control message (parsed from the text up to its first NUL, description "Received") in the
// proxy's queue, valid or not. When the loop ends it posts a NativeClientScreenSessionFinishedEvent
// with screen -1 and an empty reason; when the peer closed the connection it first marks the
// proxy as stopping. The thread also gives its socket the control send time-out, since the
// proxy writes to the page's socket while holding its socket lock.

#ifndef WEK_NATIVECLIENTCTRLRECEIVETHREAD_H
#define WEK_NATIVECLIENTCTRLRECEIVETHREAD_H

#include <string>

#include "NativeClientBaseReceiveThread.h"
#include "NativeClientJSONDataFrameEvent.h"

namespace wek {

class NativeClientThreadOwner;

class NativeClientCtrlReceiveThread : public NativeClientBaseReceiveThread {
public:
    // The name is the proxy's name followed by `suffix`; logs "<name>: created". Not started.
    // Every message it posts names `source` as the socket it came from.
    NativeClientCtrlReceiveThread(NativeClientThreadOwner* proxy, const std::string& suffix,
                                  ControlSource source = CONTROL_FROM_SERVER);

    // Stops and joins the thread if it still runs (its body calls this class's operations).
    ~NativeClientCtrlReceiveThread() override;

    // As the base's, and sets the socket's send time-out when the socket was taken.
    bool addSocket(WekWebSocket* socket) override;

protected:
    void handleFrame(char*& buffer, int length) override;
    void sendControlingThreadShutdown() override;
    void sendThreadIsShutdown() override;

private:
    NativeClientThreadOwner* m_proxy;
    const ControlSource m_source;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTCTRLRECEIVETHREAD_H
