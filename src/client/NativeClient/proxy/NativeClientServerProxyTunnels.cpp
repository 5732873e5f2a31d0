// NativeClientServerProxyTunnels.cpp
//
// The proxy's port tunnel: opened on the server's tunnel command or, for USB forwarding, after the
// client id; closed on the server's command, when it collapsed (noticed at the next control
// message) and with the proxy. All of it runs on the proxy thread (and in the destructor after
// the join), so m_tunnel needs no lock.

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "JsBridgePath.h"
#include "NativeClientServerConnection.h"
#include "NativeClientServerProxy.h"
#include "NativeClientVHSupport.h"
#include "RyxCSCom.h"
#include "VHSettings.h"
#include "VHTunnelOwnerGuard.h"
#include "VHWComm.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekTunnelClientInterface.h"
#include "WekTunnelServerInterface.h"
#include "WekWebSocket.h"

namespace wek {

namespace {

// Tunnel types: the peer opens the connections (to the server port here), or a local listener on
// the client port does.
constexpr int kTunnelTypeServer = 0;
constexpr int kTunnelTypeClient = 1;

const char* const kUsbTunnelPrefix = "VHTun-";

// Numbers the USB tunnels of the process: the first is 1. Proxy threads only, one at a time.
std::atomic<int> s_usbTunnelCounter{0};

std::mutex s_hookMutex;

NativeClientServerProxy::TunnelEstablishedHook& establishedHook() {
    static NativeClientServerProxy::TunnelEstablishedHook hook = [] {
        NativeClientVHSupport::setTunnelEstablished();
    };
    return hook;
}

}  // namespace

NativeClientServerProxy::TunnelEstablishedHook NativeClientServerProxy::setTunnelEstablishedHook(
    TunnelEstablishedHook hook) {
    std::lock_guard<std::mutex> lock(s_hookMutex);
    TunnelEstablishedHook previous = std::move(establishedHook());
    establishedHook() = hook ? std::move(hook) : [] { NativeClientVHSupport::setTunnelEstablished(); };
    return previous;
}

bool NativeClientServerProxy::isAcceptableTunnelId(const std::string& tunnelId) {
    // The id becomes a segment of the tunnel socket's path: only what a client id may hold, and no
    // segment that names a directory.
    return isSafePathSegment(tunnelId) && tunnelId != "." && tunnelId != "..";
}

WekWebSocket* NativeClientServerProxy::connectTunnelSocket(int type, const std::string& tunnelId,
                                                           int serverPort, int clientPort) {
    return m_serverConnection->connectTunnelSocket(m_clientId, type, tunnelId, serverPort, clientPort);
}

bool NativeClientServerProxy::setupTunnelConnection(int type, const std::string& tunnelId, int serverPort,
                                                    int clientPort) {
    if (type != kTunnelTypeServer && type != kTunnelTypeClient) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Retrieved invalid value " << type << " for "
                                      << RyxCSCom::WEK_TUN_TYPE << " (WEK_TUN_TYPE)");
        return false;
    }
    if (m_tunnel) return true;
    if (serverPort == clientPort)
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Setting up tunnel to server to forward port " << serverPort);
    else
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Setting up tunnel to server to forward port " << serverPort
                                      << " to " << clientPort);

    WekWebSocket* socket = connectTunnelSocket(type, tunnelId, serverPort, clientPort);
    if (!socket) {
        WEK_LOG(WEK_LOG_ERROR,
                m_name << ": Can't connect tunnel websocket, ports " << serverPort << "/" << clientPort);
        return false;
    }
    try {
        // The tunnel owns the socket from here on, also when its constructor throws.
        // A server-kind tunnel connects into the USB server's port for every connection the
        // server opens: each one is checked to reach this user's own listener, not whoever holds
        // the port by then.
        if (type == kTunnelTypeServer)
            m_tunnel = new WekTunnelServerInterface(m_clientId, tunnelId, serverPort, socket,
                                                    std::make_shared<VHTunnelOwnerGuard>());
        else
            m_tunnel = new WekTunnelClientInterface(m_clientId, tunnelId, clientPort, socket);
    } catch (const std::exception& e) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Can't start tunnel '" << tunnelId << "': " << e.what());
        m_tunnel = nullptr;
        return false;
    }
    WEK_LOG_COMP(
        WEK_LOG_DEBUG, WEK_COMP_VH,
        m_name << ": Tunnel '" << tunnelId << "' is setup at ports " << serverPort << "/" << clientPort);
    return true;
}

bool NativeClientServerProxy::isUsbTunnelAllowed(const std::string& tunnelId, int serverPort) const {
    // A server-kind tunnel connects into the local port for every connection the server opens:
    // only the user's own USB service may be reached, and only while USB forwarding is on.
    if (!g_bVirtualHereCurrentlyEnabled.load()) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": USB forwarding disabled, refusing tunnel '" << tunnelId << "'");
        return false;
    }
    if (!VHWComm::isOwnUsersListener(serverPort)) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Local USB server port " << serverPort
                                      << " is not this user's, refusing tunnel '" << tunnelId << "'");
        return false;
    }
    return true;
}

bool NativeClientServerProxy::setupVirtualHereTunnelConnection() {
    if (!m_clientIsHost) {
        WEK_LOG(WEK_LOG_DEBUG, "VH integration disabled, as client is not host");
        return true;
    }
    if (m_tunnel) return true;
    const std::string tunnelId = kUsbTunnelPrefix + std::to_string(++s_usbTunnelCounter);
    const int serverPort = s_iVodivozIrurIriruzPortNumber.get();
    const int clientPort = s_iVirtualHereClientPortNumber.get();
    WEK_LOG(WEK_LOG_NOTICE, m_name << ": Setting up VH tunnel to server to forward port " << serverPort
                                   << " (" << tunnelId << ")");
    if (!isUsbTunnelAllowed(tunnelId, serverPort)) return false;
    if (!setupTunnelConnection(kTunnelTypeServer, tunnelId, serverPort, clientPort)) return false;
    TunnelEstablishedHook hook;
    {
        std::lock_guard<std::mutex> lock(s_hookMutex);
        hook = establishedHook();
    }
    hook();
    return true;
}

bool NativeClientServerProxy::closeTunnelConnection() {
    if (!m_tunnel) return false;
    WEK_LOG(WEK_LOG_NOTICE, m_name << ": Disconnecting tunnel to server");
    deleteTunnel();
    return true;
}

void NativeClientServerProxy::checkTunnelCollapse() {
    if (!m_tunnel || !(m_tunnel->getState() & THREAD_MASK_STOP_OR_DONE)) return;
    WEK_LOG(WEK_LOG_NOTICE, m_name << ": Tunnel to peer collapsed, cleaning up ...");
    deleteTunnel();
}

void NativeClientServerProxy::deleteTunnel() {
    // The destructor stops and joins the tunnel's threads and closes its sockets.
    delete m_tunnel;
    m_tunnel = nullptr;
}

}  // namespace wek
