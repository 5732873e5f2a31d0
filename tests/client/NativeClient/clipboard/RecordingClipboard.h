// RecordingClipboard.h
//
// The local clipboard of tests that run without a window system: a text held in memory that
// records every text set through the clipboard interface. put() changes the text as another
// program would (not recorded). Every operation locks, so any thread may use it.

#ifndef VELMORA_TEST_RECORDINGCLIPBOARD_H
#define VELMORA_TEST_RECORDINGCLIPBOARD_H

#include <mutex>
#include <string>
#include <vector>

#include "LocalClipboardAccess.h"

namespace wektest {

class RecordingClipboard : public wek::LocalClipboardAccess {
public:
    std::string readText() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    void setText(const std::string& utf8) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text = utf8;
        m_sets.push_back(utf8);
    }
    // The texts set through the interface, oldest first.
    std::vector<std::string> sets() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sets;
    }
    void put(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text = text;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
    std::vector<std::string> m_sets;
};

}  // namespace wektest

#endif  // VELMORA_TEST_RECORDINGCLIPBOARD_H
