// NativeClientServerSessionFinishedEvent.cpp

#include "NativeClientServerSessionFinishedEvent.h"

namespace wek {

// Hands the base its fixed event code and copies both texts, so the poster's strings need not
// outlive the call while the event waits in a queue.
NativeClientServerSessionFinishedEvent::NativeClientServerSessionFinishedEvent(const std::string& reason,
                                                                               const std::string& proxyName)
    : NativeClientBaseEvent(NC_EVENT_SERVER_SESSION_FINISHED), m_reason(reason), m_proxyName(proxyName) {}

NativeClientServerSessionFinishedEvent::~NativeClientServerSessionFinishedEvent() = default;

}  // namespace wek
