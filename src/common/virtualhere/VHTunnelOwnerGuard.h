// VHTunnelOwnerGuard.h
//
// The guard of a USB tunnel's local ends: the tunnel connects every connection the server opens
// to the VirtualHere USB server's port, and whatever listens there at that moment would get it.
// So each one is put to the owner check of the USB proxy channel (VHWComm): a listener the
// kernel's tables show as another user's is not connected to at all, and a connection whose
// other end is not this user's is not used. The check's error line names the endpoint and the
// user; the tunnel answers the server with CLOSE.
//
//     new WekTunnelServerInterface(clientId, tunnelId, port, webSocket,
//                                  std::make_shared<VHTunnelOwnerGuard>());
//
// Stateless; any thread (the tunnel calls it on its own). Never throws.

#ifndef WEK_VHTUNNELOWNERGUARD_H
#define WEK_VHTUNNELOWNERGUARD_H

#include "TunnelLocalEndGuard.h"

namespace wek {

class VHTunnelOwnerGuard : public TunnelLocalEndGuard {
public:
    bool mayConnect(int port) override;
    bool mayUse(const Poco::Net::StreamSocket& connection, int port) override;
};

}  // namespace wek

#endif  // WEK_VHTUNNELOWNERGUARD_H
