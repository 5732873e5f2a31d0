// NativeClientJSONDataFrameEvent.h
//
// Code 3, "CtrlFrame" (received): one control message, posted by the control receive threads
// (description "Received") to the server proxy, and by the dispatcher to a screen session
// ("Session id", "VS parameter", "Session message"). The message may be invalid (its text did not
// parse); the proxy drops such a message. Each message carries the socket it came from: the
// proxy takes some types from the page's socket only.

#ifndef WEK_NATIVECLIENTJSONDATAFRAMEEVENT_H
#define WEK_NATIVECLIENTJSONDATAFRAMEEVENT_H

#include <string>

#include "NativeClientBaseEvent.h"
#include "WekMessage.h"

namespace wek {

// The socket a control message came from.
enum ControlSource {
    CONTROL_FROM_SERVER = 0,  // the server's control socket (and the dispatcher's own posts)
    CONTROL_FROM_PAGE = 1,    // the page's js-bridge socket
};

class NativeClientJSONDataFrameEvent : public NativeClientBaseEvent {
public:
    // Keeps a copy of the message (sharing its JSON object), the description and the source.
    // Throws only what copying the description throws (std::bad_alloc).
    NativeClientJSONDataFrameEvent(const WekMessage& message, const std::string& description,
                                   ControlSource source = CONTROL_FROM_SERVER);

    // The message; copies share its JSON object.
    const WekMessage& getMessage() const { return m_message; }
    const std::string& getDescription() const { return m_description; }
    ControlSource getSource() const { return m_source; }

protected:
    // Releases the event's share of the JSON object.
    ~NativeClientJSONDataFrameEvent() override;

private:
    WekMessage m_message;
    std::string m_description;
    ControlSource m_source;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTJSONDATAFRAMEEVENT_H
