// WekTunnelClientInterface.h
//
// A tunnel whose connections start on this computer: its listener (WekTunnelClientListener,
// named "<thread name> (Listen)") accepts local TCP connections on the local port, and the tunnel
// announces each to the peer with an OPEN packet under a process-wide id. OPEN packets from the
// peer are answered with CLOSE (the only local end here is the listener itself).
//
// On construction either both threads run (the tunnel's first, so that a connection accepted at
// once is taken) or none does: when the port cannot be had, ": Couldn't start listener thread,
// port blocked ?" (error) is logged, the WebSocket is closed and the state is stopping, so the
// owner deletes the tunnel after its next check.

#ifndef WEK_WEKTUNNELCLIENTINTERFACE_H
#define WEK_WEKTUNNELCLIENTINTERFACE_H

#include <memory>
#include <string>

#include "WekTunnelClientListener.h"
#include "WekTunnelInterface.h"

namespace wek {

class WekTunnelClientInterface : public WekTunnelInterface {
public:
    // Takes ownership of `webSocket`. An error that keeps the listening socket from listening
    // leaves the constructor as the socket library's exception; the WebSocket is deleted then.
    // `limits`: see TunnelTimeLimits (tests give shorter ones).
    WekTunnelClientInterface(std::string name, std::string threadName, int localPort, WekWebSocket* webSocket,
                             const TunnelTimeLimits& limits = TunnelTimeLimits());
    // Logs "Deleting WekTunnelClientInterface <thread name>", stops and joins the listener (so no
    // connection reaches a tunnel being torn down), then the tunnel's own tear-down.
    ~WekTunnelClientInterface() override;

    // Whether the listener holds its listening socket. Any thread.
    bool isConnected() const;

private:
    std::unique_ptr<WekTunnelClientListener> m_listener;
};

}  // namespace wek

#endif  // WEK_WEKTUNNELCLIENTINTERFACE_H
