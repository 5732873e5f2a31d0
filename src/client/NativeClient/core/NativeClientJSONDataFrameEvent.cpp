// NativeClientJSONDataFrameEvent.cpp

#include "NativeClientJSONDataFrameEvent.h"

namespace wek {

// Carries a received control message together with its source. The copied message still shares its
// JSON object with the poster's, so a change to that object shows through both.
NativeClientJSONDataFrameEvent::NativeClientJSONDataFrameEvent(const WekMessage& message,
                                                               const std::string& description,
                                                               ControlSource source)
    : NativeClientBaseEvent(NC_EVENT_CTRL_FRAME),
      m_message(message),
      m_description(description),
      m_source(source) {}

NativeClientJSONDataFrameEvent::~NativeClientJSONDataFrameEvent() = default;

}  // namespace wek
