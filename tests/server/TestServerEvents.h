// TestServerEvents.h
//
// Test server: the record of everything the server saw and did, one JSON object per event
// ({"event":"request",...}, "upgrade", "ticket-frame", "frame", "video", "close", "command"...).
// Each event is kept (for tests, which wait on it) and handed to an optional sink (the program
// prints it as one line). Thread-safe.

#ifndef VELMORA_TEST_TESTSERVEREVENTS_H
#define VELMORA_TEST_TESTSERVEREVENTS_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Poco/JSON/Object.h"

namespace wektest {

struct ServerEvent {
    std::string type;  // the "event" member
    Poco::JSON::Object::Ptr data;
    std::string line;  // the JSON text

    std::string get(const std::string& key) const {
        return data->has(key) ? data->getValue<std::string>(key) : "";
    }
    int getInt(const std::string& key) const { return data->has(key) ? data->getValue<int>(key) : -1; }
};

class TestServerEvents {
public:
    using Sink = std::function<void(const std::string& line)>;
    using Match = std::function<bool(const ServerEvent&)>;

    void setSink(Sink sink);
    // Records the event; `data` gets "event" = type.
    void add(const std::string& type, Poco::JSON::Object::Ptr data);
    std::vector<ServerEvent> all() const;
    std::vector<ServerEvent> of(const std::string& type) const;
    // Waits until an event of `type` matching `match` (any when null) is recorded, at most
    // `timeoutMs`; true with the event in `found` (when given).
    bool waitFor(const std::string& type, const Match& match, int timeoutMs,
                 ServerEvent* found = nullptr) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_added;
    std::vector<ServerEvent> m_events;
    Sink m_sink;
};

}  // namespace wektest

#endif  // VELMORA_TEST_TESTSERVEREVENTS_H
