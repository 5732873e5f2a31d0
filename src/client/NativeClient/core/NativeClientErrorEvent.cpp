// NativeClientErrorEvent.cpp

#include "NativeClientErrorEvent.h"

namespace wek {

// Carries a failure's text, flag and screen index; the public constructor delegates to the
// protected one with code 4, which lets subclasses pass another code.
NativeClientErrorEvent::NativeClientErrorEvent(const std::string& text, bool flag, int screenIdx)
    : NativeClientErrorEvent(NC_EVENT_ERROR, text, flag, screenIdx) {}

NativeClientErrorEvent::NativeClientErrorEvent(int type, const std::string& text, bool flag, int screenIdx)
    : NativeClientBaseEvent(type), m_text(text), m_flag(flag), m_screenIdx(screenIdx) {}

NativeClientErrorEvent::~NativeClientErrorEvent() = default;

}  // namespace wek
