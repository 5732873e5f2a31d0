// NativeClientScreenClosedEvent.cpp

#include "NativeClientScreenClosedEvent.h"

namespace wek {

// Carries the index of a closed screen under code 10; the index is set once here and has no
// setter.
NativeClientScreenClosedEvent::NativeClientScreenClosedEvent(int screenIdx)
    : NativeClientBaseEvent(NC_EVENT_SCREEN_CLOSED), m_screenIdx(screenIdx) {}

NativeClientScreenClosedEvent::~NativeClientScreenClosedEvent() = default;

}  // namespace wek
