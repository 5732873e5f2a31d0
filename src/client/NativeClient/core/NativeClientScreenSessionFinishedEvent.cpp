// NativeClientScreenSessionFinishedEvent.cpp

#include "NativeClientScreenSessionFinishedEvent.h"

namespace wek {

// Carries why a session ended and its screen index; both are stored unchecked, so an empty reason
// or index -1 reaches the consumer as it is.
NativeClientScreenSessionFinishedEvent::NativeClientScreenSessionFinishedEvent(const std::string& reason,
                                                                               int screenIdx)
    : NativeClientBaseEvent(NC_EVENT_SCREEN_SESSION_FINISHED), m_reason(reason), m_screenIdx(screenIdx) {}

NativeClientScreenSessionFinishedEvent::~NativeClientScreenSessionFinishedEvent() = default;

}  // namespace wek
