// NativeClientScreenSessionFinishedEvent.h
//
// Code 8, "ScreenSessionFinished": a screen session, or the control connection (screen index -1),
// has ended or is told to end. The proxy cleans up after it; a session shuts down.

#ifndef WEK_NATIVECLIENTSCREENSESSIONFINISHEDEVENT_H
#define WEK_NATIVECLIENTSCREENSESSIONFINISHEDEVENT_H

#include <string>

#include "NativeClientBaseEvent.h"

namespace wek {

class NativeClientScreenSessionFinishedEvent : public NativeClientBaseEvent {
public:
    // Keeps a copy of the reason (may be empty). Throws only std::bad_alloc.
    NativeClientScreenSessionFinishedEvent(const std::string& reason, int screenIdx);

    const std::string& getReason() const { return m_reason; }
    // The screen; -1 for the control connection.
    int getScreenIdx() const { return m_screenIdx; }

protected:
    ~NativeClientScreenSessionFinishedEvent() override;

private:
    std::string m_reason;
    int m_screenIdx;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTSCREENSESSIONFINISHEDEVENT_H
