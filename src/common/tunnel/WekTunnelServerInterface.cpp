// WekTunnelServerInterface.cpp

#include "WekTunnelServerInterface.h"

#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

WekTunnelServerInterface::WekTunnelServerInterface(std::string name, std::string threadName, int localPort,
                                                   WekWebSocket* webSocket,
                                                   std::shared_ptr<TunnelLocalEndGuard> guard,
                                                   const TunnelTimeLimits& limits)
    : WekTunnelInterface(std::move(name), std::move(threadName), kKindServer, localPort, webSocket, limits) {
    // Set before the thread starts, never changed afterwards.
    setLocalEndGuard(std::move(guard));
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, m_name << ": Created WekTunnelServerInterface");
    if (!isUsablePort(localPort)) {
        // A port beyond 65535 would be cut to its low 16 bits and reach some other service.
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_VH,
                     m_name << ": Port " << localPort << " out of range, tunnel not started");
        abandonStart();
        return;
    }
    startThread(-1);
}

WekTunnelServerInterface::~WekTunnelServerInterface() {
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, m_name << ": Deleted WekTunnelServerInterface");
    try {
        endLoop();
    } catch (...) {
    }
}

}  // namespace wek
