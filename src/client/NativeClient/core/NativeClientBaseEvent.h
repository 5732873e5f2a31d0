// NativeClientBaseEvent.h
//
// Base of every event handed between the native client's threads (the native client, the server
// proxy, the control sender, the screen sessions, the decoder and colour-conversion threads). An
// event carries a fixed type code that names its kind; the concrete classes carry the data.
//
// Life of an event: created by its poster with one reference, handed to exactly one queue
// (WekEventThread::addEvent), taken by the consumer, which calls release() after handling it.
// A queue that is full (728 events) or torn down with the event still queued releases it too.
// An event is touched by one thread at a time; nothing in it is locked.
//
// Code 3 is shared by the received-message event (read by the server proxy and the screen
// sessions) and the outgoing-message event (read by the control sender thread); a consumer tells
// them apart by the queue it reads, never by the code.

#ifndef WEK_NATIVECLIENTBASEEVENT_H
#define WEK_NATIVECLIENTBASEEVENT_H

#include <string>

#include "BaseEvent.h"

// The event codes with their names; one list for the enumeration and for toString.
// clang-format off
#define WEK_NATIVE_CLIENT_EVENTS(X) \
    X(NC_EVENT_VIDEO_FRAME, 0, "VideoFrame") \
    X(NC_EVENT_DECODED_VIDEO_FRAME, 1, "DecodedVideoFrameEvent") \
    X(NC_EVENT_DECODER_OUT_OF_SYNC, 2, "DecoderOutOfSyncEvent") \
    X(NC_EVENT_CTRL_FRAME, 3, "CtrlFrame") \
    X(NC_EVENT_ERROR, 4, "ErrorDetected") \
    X(NC_EVENT_SOCKET_FAILED, 5, "SocketFailed") \
    X(NC_EVENT_WEB_SOCKET_CONNECTED, 6, "WebSocketConnected") \
    X(NC_EVENT_SERVER_DISCONNECT_MSG, 7, "ServerDisconnectMsg") \
    X(NC_EVENT_SCREEN_SESSION_FINISHED, 8, "ScreenSessionFinished") \
    X(NC_EVENT_SERVER_SESSION_FINISHED, 9, "ServerSessionFinished") \
    X(NC_EVENT_SCREEN_CLOSED, 10, "ScreenClosedEvent")
// clang-format on

namespace wek {

enum NativeClientEventType : int {
#define X(name, code, text) name = (code),
    WEK_NATIVE_CLIENT_EVENTS(X)
#undef X
};

class NativeClientBaseEvent : public BaseEvent {
public:
    // The name of the event's type code (typeName of getType()). Never throws.
    virtual std::string toString() const;

    // The type code, fixed by the concrete class.
    virtual int getType() const;

    // The name of a type code: "VideoFrame" ... "ScreenClosedEvent" for 0..10; for any other
    // code "\"MISSING EVENT NAME, code \" = " and the code in decimal. Never throws.
    static std::string typeName(int type);

protected:
    // Reference count 1, the queue fields zero.
    explicit NativeClientBaseEvent(int type);
    // Events are deleted by release() only.
    ~NativeClientBaseEvent() override;

    // Only the server-message event changes its code, once, in its constructor.
    void setType(int type) { m_type = type; }

private:
    int m_type;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTBASEEVENT_H
