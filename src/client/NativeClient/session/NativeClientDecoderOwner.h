// NativeClientDecoderOwner.h
//
// The screen session as its decoder thread sees it: the screen id, the screen's running
// statistics and the road to the server proxy for the decoder's error and out-of-sync events.
// The session implements it; tests stand in for it. Called from the decoder and conversion
// threads while the session is alive (the session joins its decoder before it goes).

#ifndef WEK_NATIVECLIENTDECODEROWNER_H
#define WEK_NATIVECLIENTDECODEROWNER_H

#include <string>

namespace wek {

class BaseEvent;
class NativeClientStats;

class NativeClientDecoderOwner {
public:
    virtual ~NativeClientDecoderOwner() = default;

    // The screen the decoder draws.
    virtual int getDecoderScreenId() const = 0;

    // The screen's statistics (owned by the session, outlives the decoder).
    virtual NativeClientStats& getDecoderStats() = 0;

    // Hands the event (the caller's reference) to the server proxy; false when none took it (the
    // event is then released). Any thread; never waits for the proxy.
    virtual bool postToServerProxy(BaseEvent* event) = 0;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTDECODEROWNER_H
