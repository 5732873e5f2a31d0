// WekTunnelServerInterface.h
//
// A tunnel whose connections the peer opens: each OPEN packet is connected to 127.0.0.1 at the
// local port (the VirtualHere USB server's port, for the client's own tunnels), while fewer than
// kMaxLocalConnections are open; beyond that, and when the connect is refused, the peer gets a
// CLOSE for the id; so is an OPEN whose local end the tunnel's guard refuses (see
// TunnelLocalEndGuard; the USB tunnel's guard accepts only the user's own listener). Nothing
// listens here. The thread starts in the constructor; see WekTunnelInterface for
// the life and the collapse.
//
//     auto* tunnel = new WekTunnelServerInterface(clientId, tunnelId, 17570, webSocket);
//     ...
//     if (tunnel->getState() & THREAD_MASK_STOP_OR_DONE) delete tunnel;   // collapsed

#ifndef WEK_WEKTUNNELSERVERINTERFACE_H
#define WEK_WEKTUNNELSERVERINTERFACE_H

#include <memory>
#include <string>

#include "TunnelLocalEndGuard.h"
#include "WekTunnelInterface.h"

namespace wek {

class WekTunnelServerInterface : public WekTunnelInterface {
public:
    // Takes ownership of `webSocket` and starts the thread (without waiting for it). A port
    // outside 1 to 65535 starts nothing: ": Port <n> out of range, tunnel not started" (error),
    // the WebSocket is closed and the state is stopping, so the owner deletes the tunnel. With a
    // `guard`, every connection the peer opens is first put to it (kept for the tunnel's life).
    // `limits`: see TunnelTimeLimits (tests give shorter ones).
    WekTunnelServerInterface(std::string name, std::string threadName, int localPort, WekWebSocket* webSocket,
                             std::shared_ptr<TunnelLocalEndGuard> guard = nullptr,
                             const TunnelTimeLimits& limits = TunnelTimeLimits());
    // Logs ": Deleted WekTunnelServerInterface", then the tunnel's own tear-down.
    ~WekTunnelServerInterface() override;
};

}  // namespace wek

#endif  // WEK_WEKTUNNELSERVERINTERFACE_H
