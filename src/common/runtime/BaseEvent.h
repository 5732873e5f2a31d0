// BaseEvent.h
//
// The reference-counted element of every event queue. It starts with one reference, held by its
// producer; posting hands that reference to the queue, and the consumer releases it after
// handling. Events are never deleted directly: release() deletes one when its last reference goes.

#ifndef WEK_BASEEVENT_H
#define WEK_BASEEVENT_H

#include <cstdint>

#include "Poco/RefCountedObject.h"

namespace wek {

class BaseEvent : public Poco::RefCountedObject {
public:
    BaseEvent();

    // Set by the consumer when it takes the event: whether other events were already queued when
    // it began to wait.
    bool m_queuedBeforeWait;
    // Set by the consumer when it takes the event: the number of events still queued behind it.
    std::uint64_t m_remaining;

protected:
    ~BaseEvent() override;
};

}  // namespace wek

#endif  // WEK_BASEEVENT_H
