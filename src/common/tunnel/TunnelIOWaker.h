// TunnelIOWaker.h
//
// Lets the owner of a tunnel end the tunnel thread's socket call in progress and keep it from
// starting new ones once the tunnel is being deleted. The loop's socket calls do not wait (the
// peer connection is driven without blocking, local sends never wait), so this only makes the
// deletion prompt and final: the tunnel's thread brackets each call on the peer or on a local
// socket with enter...() and leave(); wake() ends the connection of a call in progress and makes
// every later enter...() fail.
//
// The descriptor of a local call stays open between enter and leave (the thread closes sockets
// only outside these brackets), so wake() never touches a descriptor that was closed and reused.
// All operations are thread-safe and never throw.

#ifndef WEK_TUNNELIOWAKER_H
#define WEK_TUNNELIOWAKER_H

#include "Poco/Mutex.h"

namespace wek {

class WekWebSocket;

class TunnelIOWaker {
public:
    // `peer` is the tunnel's WebSocket (not owned; it outlives every call made through it).
    explicit TunnelIOWaker(WekWebSocket* peer);

    // Before a call on the peer WebSocket or on the local socket `fd`. False when a wake
    // was asked for: the caller skips the call and treats it as failed.
    bool enterPeer();
    bool enterLocal(int fd);
    // After the call (whatever its outcome).
    void leave();

    // Asks every call to end: the one in progress has its connection ended (the peer's
    // with WekWebSocket::wakeBlockedIO), or a local one its receiving direction shut down (no end
    // of the stream reaches the local program: the tunnel resets what it cuts).
    void wake();

    bool wakeRequested() const;

private:
    mutable Poco::FastMutex m_mutex;
    WekWebSocket* m_peer;
    bool m_inPeer = false;
    int m_localFd = -1;
    bool m_wakeRequested = false;
};

}  // namespace wek

#endif  // WEK_TUNNELIOWAKER_H
