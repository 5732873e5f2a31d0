// NativeClientServerMessageEvent.h
//
// Code 7, "ServerDisconnectMsg": the server's error message as an error event for the whole
// connection (flag set, screen index -1); the server proxy keeps its text as the reason of the
// connection's end.

#ifndef WEK_NATIVECLIENTSERVERMESSAGEEVENT_H
#define WEK_NATIVECLIENTSERVERMESSAGEEVENT_H

#include <string>

#include "NativeClientErrorEvent.h"

namespace wek {

class NativeClientServerMessageEvent : public NativeClientErrorEvent {
public:
    // The text, and the screen id and video-paused flag taken from the server's message; the
    // error fields are the text, flag true and screen index -1. Throws only std::bad_alloc.
    NativeClientServerMessageEvent(const std::string& text, int screenId, bool videoPaused);

    int getScreenId() const { return m_screenId; }
    bool getVideoPaused() const { return m_videoPaused; }

protected:
    ~NativeClientServerMessageEvent() override;

private:
    int m_screenId;
    bool m_videoPaused;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTSERVERMESSAGEEVENT_H
