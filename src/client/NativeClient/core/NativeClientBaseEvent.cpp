// NativeClientBaseEvent.cpp

#include "NativeClientBaseEvent.h"

namespace wek {

namespace {

// Turns event type codes into readable names by scanning a table built from the same list as the
// enumeration, so a code added there gets its name here too.
struct EventName {
    int type;
    const char* name;
};

const EventName kEventNames[] = {
#define X(name, code, text) {(code), (text)},
    WEK_NATIVE_CLIENT_EVENTS(X)
#undef X
};

}  // namespace

NativeClientBaseEvent::NativeClientBaseEvent(int type) : m_type(type) {}

NativeClientBaseEvent::~NativeClientBaseEvent() = default;

// Reads the stored code directly, so a subclass that overrides getType() does not change this
// name.
std::string NativeClientBaseEvent::toString() const {
    return typeName(m_type);
}

int NativeClientBaseEvent::getType() const {
    return m_type;
}

std::string NativeClientBaseEvent::typeName(int type) {
    for (const EventName& entry : kEventNames)
        if (entry.type == type) return entry.name;
    return "\"MISSING EVENT NAME, code \" = " + std::to_string(type);
}

}  // namespace wek
