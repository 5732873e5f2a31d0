// NativeClientDataFrameEvent.cpp

#include "NativeClientDataFrameEvent.h"

namespace wek {

// Holds one outgoing control message by value, so the poster's strings may change or die while the
// event waits in a queue.
NativeClientDataFrameEvent::NativeClientDataFrameEvent(const std::string& messageText,
                                                       const std::string& description, bool logFlag)
    : NativeClientBaseEvent(NC_EVENT_CTRL_FRAME),
      m_messageText(messageText),
      m_description(description),
      m_logFlag(logFlag) {}

NativeClientDataFrameEvent::~NativeClientDataFrameEvent() = default;

}  // namespace wek
