// NativeClientServerParams.h
//
// The parameters of the current server, process-wide: written by the server proxy's thread as
// the client-id and server-parameter messages arrive, read by the proxy, the screen sessions, the
// control dispatch and the clipboard monitor on their own threads. Each field is a single value
// read and written on its own, so every field is an atomic; no lock ties two fields together.
// The values outlive the proxy that received them: the next connection overwrites them.

#ifndef WEK_NATIVECLIENTSERVERPARAMS_H
#define WEK_NATIVECLIENTSERVERPARAMS_H

#include <atomic>

#include "RyxCSCom.h"

namespace wek {

struct NativeClientServerParams {
    // Protocol version announced by the server (the client's own until one arrives).
    std::atomic<int> netMajor{RyxCSCom::WEK_NET_MAJOR};
    std::atomic<int> netMinor{0};
    // Version of the server program.
    std::atomic<int> serverMajor{0};
    std::atomic<int> serverMinor{0};
    // Role flags of this client in the session.
    std::atomic<bool> controller{false};
    std::atomic<bool> kbmAssigned{false};
    std::atomic<bool> localCursor{false};
    // Number of remote screens of the session.
    std::atomic<int> numScreens{1};
    // The server's feature word.
    std::atomic<int> features{0};
    // Whether this client holds keyboard and mouse control (read by the clipboard monitor).
    std::atomic<bool> hasKbmControl{false};
    std::atomic<bool> videoPaused{false};

    // Back to the values of a process that has not met a server yet.
    void reset() {
        netMajor = RyxCSCom::WEK_NET_MAJOR;
        netMinor = 0;
        serverMajor = 0;
        serverMinor = 0;
        controller = false;
        kbmAssigned = false;
        localCursor = false;
        numScreens = 1;
        features = 0;
        hasKbmControl = false;
        videoPaused = false;
    }
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTSERVERPARAMS_H
