// NativeClientScreenClosedEvent.h
//
// Code 10, "ScreenClosedEvent": a screen window was closed. The native client receives it and
// posts a new one with the same index to the server proxy, which tells that screen's session to
// finish.

#ifndef WEK_NATIVECLIENTSCREENCLOSEDEVENT_H
#define WEK_NATIVECLIENTSCREENCLOSEDEVENT_H

#include "NativeClientBaseEvent.h"

namespace wek {

class NativeClientScreenClosedEvent : public NativeClientBaseEvent {
public:
    // Never throws.
    explicit NativeClientScreenClosedEvent(int screenIdx);

    int getScreenIdx() const { return m_screenIdx; }

protected:
    ~NativeClientScreenClosedEvent() override;

private:
    int m_screenIdx;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTSCREENCLOSEDEVENT_H
