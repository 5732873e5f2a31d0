// NativeClientServerMessageEvent.cpp

#include "NativeClientServerMessageEvent.h"

namespace wek {

// Presents a server message as a connection-wide error: the base's screen index is -1, while the
// message's own screen id is kept apart.
NativeClientServerMessageEvent::NativeClientServerMessageEvent(const std::string& text, int screenId,
                                                               bool videoPaused)
    : NativeClientErrorEvent(text, true, -1), m_screenId(screenId), m_videoPaused(videoPaused) {
    // The base constructor has set code 4; this makes it 7 before the event can be queued.
    setType(NC_EVENT_SERVER_DISCONNECT_MSG);
}

NativeClientServerMessageEvent::~NativeClientServerMessageEvent() = default;

}  // namespace wek
