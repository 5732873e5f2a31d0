// NativeClientThreadOwner.h
//
// The controlling event thread of a receive or sender thread, as that thread sees it: the server
// proxy for the control receive threads and the control sender, the screen session for the video
// receive thread. The threads post their events through it and, when their connection ends, mark
// it as stopping; they never touch it otherwise. The proxy and the session implement it (over
// their WekEventThread); tests stand in for them.

#ifndef WEK_NATIVECLIENTTHREADOWNER_H
#define WEK_NATIVECLIENTTHREADOWNER_H

#include <string>

namespace wek {

class BaseEvent;

class NativeClientThreadOwner {
public:
    virtual ~NativeClientThreadOwner() = default;

    // The owner's name; the names of its threads begin with it ("Session 1 (Send)").
    virtual std::string getOwnerName() const = 0;

    // Appends the event to the owner's queue, handing over the caller's reference; false when the
    // queue refused it (the event is then released). Callable from any thread; never waits for
    // the owner.
    virtual bool postToOwner(BaseEvent* event) = 0;

    // Marks the owner's thread as stopping without waking it (the event posted next wakes it).
    virtual void markOwnerStopping() = 0;

    // Whether the owner's thread is running (not yet asked to stop).
    virtual bool isOwnerRunning() const = 0;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTTHREADOWNER_H
