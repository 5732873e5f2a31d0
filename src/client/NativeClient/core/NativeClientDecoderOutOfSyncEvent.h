// NativeClientDecoderOutOfSyncEvent.h
//
// Code 2, "DecoderOutOfSyncEvent": posted by a decoder thread to the session's server proxy when
// decoding keeps failing; the proxy asks the server to resynchronise that screen.

#ifndef WEK_NATIVECLIENTDECODEROUTOFSYNCEVENT_H
#define WEK_NATIVECLIENTDECODEROUTOFSYNCEVENT_H

#include "NativeClientBaseEvent.h"

namespace wek {

class NativeClientDecoderOutOfSyncEvent : public NativeClientBaseEvent {
public:
    // Never throws.
    explicit NativeClientDecoderOutOfSyncEvent(int screenIdx);

    // The screen whose decoder lost sync.
    int getScreenIdx() const { return m_screenIdx; }

protected:
    ~NativeClientDecoderOutOfSyncEvent() override;

private:
    int m_screenIdx;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTDECODEROUTOFSYNCEVENT_H
