// NativeClientJSONDataFrameEvent.cpp

#include "NativeClientJSONDataFrameEvent.h"

namespace wek {

NativeClientJSONDataFrameEvent::NativeClientJSONDataFrameEvent(const WekMessage& message,
                                                               const std::string& description)
    : NativeClientBaseEvent(NC_EVENT_CTRL_FRAME), m_message(message), m_description(description) {}

NativeClientJSONDataFrameEvent::~NativeClientJSONDataFrameEvent() = default;

}  // namespace wek
