// NativeClientJSONDataFrameEvent.h
//
// Code 3, "CtrlFrame" (received): one control message, posted by the control receive threads
// (description "Received") to the server proxy, and by the dispatcher to a screen session
// ("Session id", "VS parameter", "Session message"). The message may be invalid (its text did not
// parse); the proxy drops such a message.

#ifndef WEK_NATIVECLIENTJSONDATAFRAMEEVENT_H
#define WEK_NATIVECLIENTJSONDATAFRAMEEVENT_H

#include <string>

#include "NativeClientBaseEvent.h"
#include "WekMessage.h"

namespace wek {

class NativeClientJSONDataFrameEvent : public NativeClientBaseEvent {
public:
    // Keeps a copy of the message (sharing its JSON object) and of the description. Throws only
    // what copying the description throws (std::bad_alloc).
    NativeClientJSONDataFrameEvent(const WekMessage& message, const std::string& description);

    // The message; copies share its JSON object.
    const WekMessage& getMessage() const { return m_message; }
    const std::string& getDescription() const { return m_description; }

protected:
    // Releases the event's share of the JSON object.
    ~NativeClientJSONDataFrameEvent() override;

private:
    WekMessage m_message;
    std::string m_description;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTJSONDATAFRAMEEVENT_H
