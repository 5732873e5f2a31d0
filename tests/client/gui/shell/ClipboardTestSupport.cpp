// ClipboardTestSupport.cpp

#include "ClipboardTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <future>
#include <thread>

#include "ClientClipboardMonitorThread.h"
#include "ClipboardFlags.h"
#include "LocalClipboardAccess.h"
#include "NativeClient.h"
#include "ThreadTestSupport.h"
#include "WekScopedLock.h"

namespace wektest {

// Changes and reads the X clipboard from outside the process through xclip, and gives the
// clipboard monitor tests a known starting state. Waits go through pumpUntil, which keeps serving
// Qt events on the calling thread, so a condition may depend on work queued for that thread. The
// fixture puts an adapter and a recording sender into process-wide hooks and opens the gates; its
// display lock is taken first and released last. Recorded sends have their own mutex, since the
// monitor's thread may add to them, and the remembered text is reached under the monitor mutex.
bool pumpUntil(int limitMs, const std::function<bool()>& condition) {
    const long long end = wektest::steadyMs() + static_cast<long long>(limitMs) * wektest::waitScale();
    while (wektest::steadyMs() < end) {
        QCoreApplication::processEvents();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last round after the deadline, so that a condition met during the final sleep still
    // counts.
    QCoreApplication::processEvents();
    return condition();
}

void xclipSet(const std::string& text, const char* selection) {
    // xclip keeps serving the selection in the background: its output must not hold the test
    // runner's pipes open.
    const std::string command = std::string("xclip -selection ") + selection + " -i >/dev/null 2>&1";
    FILE* pipe = ::popen(command.c_str(), "w");
    // A failed ASSERT here returns from xclipSet only; the calling test runs on and is marked as
    // failed.
    ASSERT_NE(pipe, nullptr);
    // For an empty text nothing is written: pclose ends the input at once and xclip takes over an
    // empty selection.
    if (!text.empty()) {
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), pipe), text.size());
    }
    ASSERT_EQ(::pclose(pipe), 0) << "xclip could not set the " << selection << " selection";
}

std::string xclipGet(const char* selection) {
    const std::string command = std::string("xclip -selection ") + selection + " -o 2>/dev/null";
    // fread blocks until xclip has written its output and closed it, so the reading gets its own
    // thread while this one pumps events.
    std::future<std::string> reading = std::async(std::launch::async, [command] {
        std::string text;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return text;
        char buffer[4096];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, count);
        ::pclose(pipe);
        return text;
    });
    const bool done = pumpUntil(20000, [&reading] {
        return reading.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    });
    EXPECT_TRUE(done) << "xclip did not read the " << selection << " selection";
    return reading.get();
}

void ClipboardMonitorFixture::SetUp() {
    const char* display = std::getenv("DISPLAY");
    const std::string lockPath =
        std::string("/tmp/velmora-clipboard-test") + (display ? display : "") + ".lock";
    // O_CLOEXEC matters because xclip processes outlive the test: an inherited descriptor would
    // share the flock and keep the display locked after TearDown closes this one.
    m_displayLock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(m_displayLock, 0) << "cannot open " << lockPath;
    ASSERT_EQ(::flock(m_displayLock, LOCK_EX), 0);
    // A monitor left running could still use the previous adapter or sender, so it is stopped and
    // released before they are replaced.
    wek::ClipboardMonitorBaseThread::stopInstance();
    wek::ClipboardMonitorBaseThread::releaseStoppedInstances(true);
    m_adapter.reset(new ClipboardAdapter);
    wek::installLocalClipboardAccess(m_adapter.get());
    // The sender captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    wek::setClipboardSender([this](std::string& text) {
        // As the native client's own sendClipboard: under its proxy mutex.
        wek::WekScopedLock proxyLock(&wek::NativeClient::m_serverProxyMutex);
        std::lock_guard<std::mutex> lock(m_sentMutex);
        m_sent.push_back(text);
    });
    wek::g_clipboardAutoSyncClient = true;
    wek::g_clipboardAutoSyncClientActive = true;
    wek::g_clipboardPasteEnabled = true;
    wek::g_monitoringActive = true;
    wek::g_monitoringSkipNextChange = false;
    wek::NativeClient::m_serverParams.hasKbmControl = true;
    setRemembered("");
}

void ClipboardMonitorFixture::TearDown() {
    wek::ClipboardMonitorBaseThread::stopInstance();
    wek::ClipboardMonitorBaseThread::releaseStoppedInstances(true);
    // Sets still queued for the UI thread run before the adapter goes.
    if (m_adapter) pumpUntil(20000, [this] { return m_adapter->pendingSets() == 0; });
    wek::setClipboardSender(nullptr);
    wek::installLocalClipboardAccess(nullptr);
    m_adapter.reset();
    wek::g_clipboardAutoSyncClient = false;
    wek::g_clipboardAutoSyncClientActive = false;
    wek::g_clipboardPasteEnabled = true;
    wek::g_monitoringActive = true;
    wek::g_monitoringSkipNextChange = false;
    wek::NativeClient::m_serverParams.hasKbmControl = false;
    if (m_displayLock >= 0) ::close(m_displayLock);  // releases the display's clipboard
}

void ClipboardMonitorFixture::setExternal(const std::string& text) {
    xclipSet(text);
    // Without this wait an examination right after xclipSet could still read the old clipboard
    // through the adapter.
    ASSERT_TRUE(pumpUntil(20000, [this, &text] { return m_adapter->readText() == text; }))
        << "the adapter never saw the new clipboard text";
}

std::vector<std::string> ClipboardMonitorFixture::sent() const {
    std::lock_guard<std::mutex> lock(m_sentMutex);
    return m_sent;
}

std::string ClipboardMonitorFixture::remembered() {
    wek::WekScopedLock lock(wek::ClipboardMonitorBaseThread::clipboardMonitorMutex());
    return wek::g_currentClipboardText;
}

void ClipboardMonitorFixture::setRemembered(const std::string& text) {
    wek::WekScopedLock lock(wek::ClipboardMonitorBaseThread::clipboardMonitorMutex());
    wek::g_currentClipboardText = text;
}

}  // namespace wektest
