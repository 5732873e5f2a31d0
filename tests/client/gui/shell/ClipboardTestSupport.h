// ClipboardTestSupport.h
//
// Test helpers for the clipboard monitor: changing and reading the X clipboard from outside the
// process with xclip, waiting on a condition while the user-interface thread keeps serving events
// (the process answers xclip's requests while it owns the clipboard), and a fixture that installs
// a clipboard adapter, opens every gate and records what the monitor sends.

#ifndef VELMORA_TEST_CLIPBOARDTESTSUPPORT_H
#define VELMORA_TEST_CLIPBOARDTESTSUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "ClipboardAdapter.h"

namespace wektest {

// Serves the UI thread's events until `condition` holds or `limitMs` (times the wait scale) have
// passed; true when it held.
bool pumpUntil(int limitMs, const std::function<bool()>& condition);

// Puts `text` on the X selection "clipboard" or "primary" through an xclip process that stays as
// its owner.
void xclipSet(const std::string& text, const char* selection = "clipboard");

// The text of the X selection as xclip reads it (empty when there is none). Serves events while
// xclip waits, in case this process owns the selection.
std::string xclipGet(const char* selection = "clipboard");

// Every gate open, the clipboard of the display held for this test alone (test programs run in
// parallel on one display: a file lock per display keeps their clipboard tests apart), the
// adapter installed, the remembered text empty, the monitor stopped and its
// sends recorded instead of going to the native client. TearDown stops and releases every
// monitor and puts the gates back to their values at load.
class ClipboardMonitorFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets `text` with xclip and waits until the adapter has seen it.
    void setExternal(const std::string& text);
    // The recorded sends.
    std::vector<std::string> sent() const;
    // g_currentClipboardText under the monitor mutex.
    static std::string remembered();
    static void setRemembered(const std::string& text);

    // Keeps the monitor's debug lines off the console.
    wektest::ScopedCaptureLogger m_quiet{"warning"};
    std::unique_ptr<ClipboardAdapter> m_adapter;

private:
    int m_displayLock = -1;
    mutable std::mutex m_sentMutex;
    std::vector<std::string> m_sent;
};

// The texts that compare byte for byte: a std::string with an embedded or trailing NUL.
inline std::string withNul(const std::string& text) {
    return text + std::string(1, '\0');
}

}  // namespace wektest

#endif  // VELMORA_TEST_CLIPBOARDTESTSUPPORT_H
