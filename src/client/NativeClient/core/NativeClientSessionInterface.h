// NativeClientSessionInterface.h
//
// One screen session as the server proxy sees it: what the proxy's control dispatch and its event
// loop call on the session of a remote screen. The screen session implements it; tests stand in
// for it. The proxy creates sessions only through a NativeClientSessionFactory, so a test (or a
// build without screen sessions) can hand it sessions of its own.
//
// Ownership and threads:
// - The proxy owns every session it created: it creates, starts, stops, joins and deletes them on
//   its own thread (the proxy thread), one slot per screen id.
// - Everything the proxy tells a session after its start arrives as an event in the session's
//   queue (postToSession): the screen's set-up message ("Session id"), its stream parameters
//   ("VS parameter"), the server's statistics requests ("Session message"), and the end of the
//   screen ("Session shutdown", "Client closed", "Server error").
// - The session talks back through its NativeClientSessionHost: control messages for the server
//   (sendControlMsg, never waits on the network) and, at its end, a
//   NativeClientScreenSessionFinishedEvent with an empty reason and its screen id (postToOwner).

#ifndef WEK_NATIVECLIENTSESSIONINTERFACE_H
#define WEK_NATIVECLIENTSESSIONINTERFACE_H

#include <functional>
#include <string>

#include "NativeClientThreadOwner.h"

namespace wek {

class BaseEvent;
class WekWebSocket;

// The server proxy as its screen sessions see it. Callable from any thread.
class NativeClientSessionHost : public NativeClientThreadOwner {
public:
    // Queues one control message (JSON text) for the server; false when it could not be queued
    // (logged by the host). Never waits on the network.
    virtual bool sendControlMsg(const std::string& text, const std::string& description, bool log) = 0;
};

class NativeClientSessionInterface {
public:
    // Stops and joins the session's thread (when it still runs) and releases everything the
    // session owns, its video socket included. Called on the proxy thread.
    virtual ~NativeClientSessionInterface() = default;

    // The screen id the session was created for.
    virtual int getScreenId() const = 0;

    // The session's thread name (log lines).
    virtual std::string getSessionName() const = 0;

    // Starts the session's thread without waiting for it.
    virtual void startSession() = 0;

    // Appends the event to the session's queue, handing over the caller's reference; false when
    // the queue refused it (the event is then released). Never waits for the session.
    virtual bool postToSession(BaseEvent* event) = 0;

    // Whether the screen's video socket has been handed over yet.
    virtual bool hasVideoSocket() const = 0;

    // Hands over the screen's connected video socket (the session owns it from here on). Called
    // on the proxy thread before it posts the stream parameters that need it.
    virtual void setVideoSocket(WekWebSocket* socket) = 0;

    // Asks the session's thread to stop, wakes it and joins it without a time limit.
    virtual void stopAndJoinSession() = 0;
};

// Creates the (not started) session of screen `screenId` for the proxy `host`; null when it
// cannot be created. Called on the proxy thread; the caller owns the result.
using NativeClientSessionFactory =
    std::function<NativeClientSessionInterface*(NativeClientSessionHost* host, int screenId)>;

}  // namespace wek

#endif  // WEK_NATIVECLIENTSESSIONINTERFACE_H
