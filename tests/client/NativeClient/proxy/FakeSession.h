// FakeSession.h
//
// Stand-in for a screen session as the server proxy drives it. Every session a SessionRecorder's
// factory makes writes what reaches it into the recorder, one line each, in order:
// "create <id>", "start <id>", "event <id> <description or end reason>", "socket <id>",
// "stop <id>", "delete <id>". Like a real session, it reports its end to the proxy (an end
// event with an empty reason) when it is told to end. It owns the video socket it is given.

#ifndef VELMORA_TEST_FAKESESSION_H
#define VELMORA_TEST_FAKESESSION_H

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BaseEvent.h"
#include "NativeClientJSONDataFrameEvent.h"
#include "NativeClientScreenSessionFinishedEvent.h"
#include "NativeClientSessionInterface.h"
#include "WekWebSocket.h"

namespace wektest {

class SessionRecorder {
public:
    void add(const std::string& line) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        }
        m_changed.notify_all();
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    int count(const std::string& line) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count(m_lines.begin(), m_lines.end(), line));
    }
    // Waits until `line` was recorded `times` times.
    bool waitFor(const std::string& line, int timeoutMs, int times = 1) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return std::count(m_lines.begin(), m_lines.end(), line) >= times; });
    }
    // The host the last session was created for.
    wek::NativeClientSessionHost* host() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_host;
    }
    void setHost(wek::NativeClientSessionHost* host) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_host = host;
    }
    wek::NativeClientSessionFactory factory();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    wek::NativeClientSessionHost* m_host = nullptr;
};

class FakeSession : public wek::NativeClientSessionInterface {
public:
    FakeSession(SessionRecorder& recorder, wek::NativeClientSessionHost* host, int id)
        : m_recorder(recorder), m_host(host), m_id(id) {
        m_recorder.add("create " + std::to_string(id));
    }
    ~FakeSession() override { m_recorder.add("delete " + std::to_string(m_id)); }
    int getScreenId() const override { return m_id; }
    std::string getSessionName() const override { return "fake " + std::to_string(m_id); }
    void startSession() override { m_recorder.add("start " + std::to_string(m_id)); }
    bool postToSession(wek::BaseEvent* event) override {
        std::string what = "?";
        if (auto* frame = dynamic_cast<wek::NativeClientJSONDataFrameEvent*>(event)) {
            what = frame->getDescription();
        } else if (auto* end = dynamic_cast<wek::NativeClientScreenSessionFinishedEvent*>(event)) {
            what = end->getReason();
            if (!m_ended) {
                m_ended = true;
                m_host->postToOwner(new wek::NativeClientScreenSessionFinishedEvent("", m_id));
            }
        }
        m_recorder.add("event " + std::to_string(m_id) + " " + what);
        event->release();
        return true;
    }
    bool hasVideoSocket() const override { return m_socket != nullptr; }
    void setVideoSocket(wek::WekWebSocket* socket) override {
        m_socket.reset(socket);
        m_recorder.add("socket " + std::to_string(m_id));
    }
    void stopAndJoinSession() override { m_recorder.add("stop " + std::to_string(m_id)); }

private:
    SessionRecorder& m_recorder;
    wek::NativeClientSessionHost* m_host;
    int m_id;
    bool m_ended = false;
    std::unique_ptr<wek::WekWebSocket> m_socket;
};

inline wek::NativeClientSessionFactory SessionRecorder::factory() {
    return [this](wek::NativeClientSessionHost* host, int id) -> wek::NativeClientSessionInterface* {
        setHost(host);
        return new FakeSession(*this, host, id);
    };
}

}  // namespace wektest

#endif  // VELMORA_TEST_FAKESESSION_H
