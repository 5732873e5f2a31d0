// TunnelLocalEndGuard.h
//
// What a server-kind tunnel asks before it carries a connection the peer opens: the owner of the
// tunnel may refuse the local end (for the USB tunnel: a listener of another local user, which
// may have taken the port after the tunnel was set up). The tunnel asks on every OPEN, first
// before it connects (the listener is not even reached when refused) and then about the
// connected socket, before any byte moves. A refusal is answered to the peer with CLOSE, as a
// refused connect is, and logged by the tunnel; the guard logs why.
//
// Implemented above the tunnels (USB forwarding); given to WekTunnelServerInterface, which keeps
// it for its life. Called on the tunnel's thread only, one call at a time; each call holds up the
// tunnel, so it must be short (a read of a small system table). Must not throw: an exception
// counts as a refusal.

#ifndef WEK_TUNNELLOCALENDGUARD_H
#define WEK_TUNNELLOCALENDGUARD_H

#include "Poco/Net/StreamSocket.h"

namespace wek {

class TunnelLocalEndGuard {
public:
    virtual ~TunnelLocalEndGuard() = default;

    // Before connecting to the listener on 127.0.0.1:`port`: false when it must not be reached.
    virtual bool mayConnect(int port) = 0;

    // The connection just made to 127.0.0.1:`port`: false when its other end must not be used
    // (the tunnel closes it at once).
    virtual bool mayUse(const Poco::Net::StreamSocket& connection, int port) = 0;
};

}  // namespace wek

#endif  // WEK_TUNNELLOCALENDGUARD_H
