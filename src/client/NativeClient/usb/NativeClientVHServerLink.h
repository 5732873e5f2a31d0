// NativeClientVHServerLink.h
//
// The server connection as USB forwarding sees it: the two writes it makes on behalf of the local
// USB proxy. The server proxy implements it and registers itself with NativeClientVHSupport for
// the time of its connection; USB forwarding never owns or deletes it.
//
// Threads: called from USB forwarding's polling thread and the proxy's threads while they hold
// the USB forwarding mutex; neither call waits on the network for long.
// Logs: the texts are protocol messages; implementations log their type and length only.

#ifndef WEK_NATIVECLIENTVHSERVERLINK_H
#define WEK_NATIVECLIENTVHSERVERLINK_H

#include <string>

namespace wek {

class NativeClientVHServerLink {
public:
    virtual ~NativeClientVHServerLink() = default;

    // Queues one control message for the server; false when it cannot be queued (logged).
    virtual bool sendControlMsg(const std::string& text, const std::string& description, bool log) = 0;

    // Writes one text frame to the page; false when it could not be written (logged).
    virtual bool updateWebClient(const std::string& text, bool log) = 0;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTVHSERVERLINK_H
