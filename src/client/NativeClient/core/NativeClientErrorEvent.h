// NativeClientErrorEvent.h
//
// Code 4, "ErrorDetected": a failure reported to the server proxy. Screen index -1 means the
// whole server connection (the proxy disconnects); otherwise the proxy tells that screen's
// session to finish. Posted by the decoder thread ("Decoder init failed", flag clear), the client
// identification ("Connection to server not supported, please upgrade client") and the control
// sender thread ("Caught unspecified exception").

#ifndef WEK_NATIVECLIENTERROREVENT_H
#define WEK_NATIVECLIENTERROREVENT_H

#include <string>

#include "NativeClientBaseEvent.h"

namespace wek {

class NativeClientErrorEvent : public NativeClientBaseEvent {
public:
    // Keeps a copy of the text. Throws only std::bad_alloc.
    NativeClientErrorEvent(const std::string& text, bool flag, int screenIdx);

    const std::string& getText() const { return m_text; }
    // Set by every poster except the decoder; read by no receiver.
    bool getFlag() const { return m_flag; }
    // The screen concerned; -1 for the whole server connection.
    int getScreenIdx() const { return m_screenIdx; }

protected:
    // For the subclasses: the error fields under another type code.
    NativeClientErrorEvent(int type, const std::string& text, bool flag, int screenIdx);
    ~NativeClientErrorEvent() override;

private:
    std::string m_text;
    bool m_flag;
    int m_screenIdx;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTERROREVENT_H
