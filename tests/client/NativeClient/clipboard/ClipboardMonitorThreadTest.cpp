// ClipboardMonitorThreadTest.cpp
//
// The clipboard monitor's threads and locks without a window system (a clipboard held in memory):
// start and stop from several threads, stopping while the monitor waits for a lock, and setting
// and sending at once. These run under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "CapturingChannel.h"
#include "ClientClipboardMonitorThread.h"
#include "ClipboardFlags.h"
#include "LocalClipboardAccess.h"
#include "NativeClient.h"
#include "RecordingClipboard.h"
#include "ThreadTestSupport.h"
#include "WekScopedLock.h"

using wek::ClientClipboardMonitorThread;
using wek::ClipboardMonitorBaseThread;

namespace {

// Runs the client clipboard monitor against a clipboard in memory and a sender that only counts
// its calls. SetUp switches on the auto-sync flags and the keyboard and mouse control, and
// TearDown undoes this after stopping the monitor. Two locks matter here: the clipboard monitor's
// mutex and the server proxy mutex, which the sender takes. One test lets three threads contend
// for them, the other holds the monitor's mutex itself to fix the order of events.
class ClipboardMonitorThreads : public ::testing::Test {
protected:
    void SetUp() override {
        wek::installLocalClipboardAccess(&m_clipboard);
        // The sender takes the same mutex that the first test holds while it starts and stops the
        // monitor, so threads that wait for each other's locks show up as a hang.
        wek::setClipboardSender([this](std::string&) {
            wek::WekScopedLock proxyLock(&wek::NativeClient::m_serverProxyMutex);
            ++m_sends;
        });
        wek::g_clipboardAutoSyncClient = true;
        wek::g_clipboardAutoSyncClientActive = true;
        wek::NativeClient::m_serverParams.hasKbmControl = true;
    }
    void TearDown() override {
        // Stopping and releasing come first: the sender captures this fixture and the clipboard is
        // its member, so a loop must not reach either once they are gone.
        ClipboardMonitorBaseThread::stopInstance();
        ClipboardMonitorBaseThread::releaseStoppedInstances(true);
        wek::setClipboardSender(nullptr);
        wek::installLocalClipboardAccess(nullptr);
        wek::g_clipboardAutoSyncClient = false;
        wek::g_clipboardAutoSyncClientActive = false;
        wek::NativeClient::m_serverParams.hasKbmControl = false;
        wek::g_monitoringSkipNextChange = false;
        wek::WekScopedLock lock(ClipboardMonitorBaseThread::clipboardMonitorMutex());
        wek::g_currentClipboardText.clear();
    }

    // Keeps the monitor's debug lines off the console.
    wektest::ScopedCaptureLogger m_quiet{"warning"};
    wektest::RecordingClipboard m_clipboard;
    std::atomic<long> m_sends{0};
};

TEST_F(ClipboardMonitorThreads, SettingSendingStartingAndStoppingAtOnceEnd) {
    constexpr int kRounds = 3000;
    std::atomic<long> progress{0};
    // The examiner's handleChange is called directly from a test thread, so examinations go on
    // even while no monitor is running. It still counts as a live instance at the end.
    ClientClipboardMonitorThread examiner;
    wektest::runWhileProgressing(20000, progress, [&] {
        std::thread proxyThread([&] {
            for (int round = 0; round < kRounds; ++round) {
                wek::setLocalClipboard("text " + std::to_string(round));
                (void)ClientClipboardMonitorThread::getCurrentClipboard();
                ++progress;
            }
        });
        std::thread monitorThread([&] {
            for (int round = 0; round < kRounds; ++round) {
                examiner.handleChange();
                ++progress;
            }
        });
        std::thread nativeClientThread([&] {
            // This makes 100 rounds, 0 to 99: even ones start the monitor, odd ones stop it. Round
            // 99 is odd, so the run ends with a stop.
            for (int round = 0; round < kRounds / 30; ++round) {
                wek::WekScopedLock lock(&wek::NativeClient::m_serverProxyMutex);
                if (round % 2 == 0)
                    ClientClipboardMonitorThread::initInstance();
                else
                    ClipboardMonitorBaseThread::stopInstance();
                ++progress;
            }
        });
        proxyThread.join();
        monitorThread.join();
        nativeClientThread.join();
    });
    EXPECT_GT(m_sends.load(), 0);
    // The last round stopped the monitor; once released only the examiner is left.
    EXPECT_EQ(ClipboardMonitorBaseThread::m_instance.load(), nullptr);
    ClipboardMonitorBaseThread::releaseStoppedInstances(true);
    EXPECT_EQ(ClipboardMonitorBaseThread::liveInstances(), 1);
}

TEST_F(ClipboardMonitorThreads, AStoppedMonitorThatGetsTheLockLateDoesNotExamine) {
    m_clipboard.setText("abc");
    {
        // The mutex is taken before the monitor starts, so its loop can run but not examine "abc".
        // The stop must return while the mutex is still held.
        wek::WekScopedLock lock(ClipboardMonitorBaseThread::clipboardMonitorMutex());
        ClientClipboardMonitorThread::initInstance();
        ASSERT_TRUE(
            wektest::eventually(20000, [] { return ClipboardMonitorBaseThread::runningLoops() == 1; }));
        wektest::runWithin(20000, [] { ClipboardMonitorBaseThread::stopInstance(); });
    }
    // The scope above has freed the mutex by now, which the stopped loop may need in order to end.
    ClipboardMonitorBaseThread::releaseStoppedInstances(true);
    EXPECT_EQ(ClipboardMonitorBaseThread::liveInstances(), 0);
    EXPECT_EQ(m_sends.load(), 0);
}

}  // namespace
