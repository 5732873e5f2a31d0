// TestServerEvents.cpp

#include "TestServerEvents.h"

#include <chrono>
#include <sstream>

namespace wektest {

// Keeps an ordered, growing list of events that any thread may add to, query or wait on, all under
// m_mutex. add() stores an event, wakes the waiters and then calls the sink. Returned events are
// copies that still share their JSON object with the record.
void TestServerEvents::setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

void TestServerEvents::add(const std::string& type, Poco::JSON::Object::Ptr data) {
    if (!data) data = new Poco::JSON::Object;
    data->set("event", type);
    std::ostringstream text;
    data->stringify(text);
    // Serialised after "event" was set, so the line contains the type.
    ServerEvent event{type, data, text.str()};
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        sink = m_sink;
    }
    m_added.notify_all();
    // Called on a copy and outside the lock, so a sink may itself use this object.
    if (sink) sink(event.line);
}

std::vector<ServerEvent> TestServerEvents::all() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

std::vector<ServerEvent> TestServerEvents::of(const std::string& type) const {
    std::vector<ServerEvent> result;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const ServerEvent& event : m_events)
        if (event.type == type) result.push_back(event);
    return result;
}

bool TestServerEvents::waitFor(const std::string& type, const Match& match, int timeoutMs,
                               ServerEvent* found) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Survives wake-ups, so each event is examined once.
    size_t checked = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (; checked < m_events.size(); ++checked) {
            const ServerEvent& event = m_events[checked];
            // `match` runs with m_mutex held and must not call back into this object.
            if (event.type == type && (!match || match(event))) {
                if (found) *found = event;
                return true;
            }
        }
        // An event added just as the time ran out makes the list longer than `checked`, so it is
        // still examined before giving up.
        if (m_added.wait_until(lock, deadline) == std::cv_status::timeout && checked == m_events.size())
            return false;
    }
}

}  // namespace wektest
