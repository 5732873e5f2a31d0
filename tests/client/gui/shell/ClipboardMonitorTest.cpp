// ClipboardMonitorTest.cpp
//
// The clipboard monitor and the local clipboard against the real X clipboard of the test display:
// what an examination reads and sends behind each gate, the text form, setting server text
// without echo, reading the clipboard for the page, start and stop, and the lock order.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "CapturingChannel.h"
#include "ClientClipboardMonitorThread.h"
#include "ClipboardFlags.h"
#include "ClipboardTestSupport.h"
#include "NativeClient.h"
#include "ThreadTestSupport.h"
#include "WekScopedLock.h"

using wektest::ClipboardMonitorFixture;
using wektest::withNul;
using wek::ClientClipboardMonitorThread;
using wek::ClipboardMonitorBaseThread;

namespace {

using ClipboardMonitor = ClipboardMonitorFixture;

TEST_F(ClipboardMonitor, StartSendsTheClipboardAtOnce) {
    setExternal("abc");
    const long polls = ClipboardMonitorBaseThread::pollCount();
    ClientClipboardMonitorThread::initInstance();
    ASSERT_TRUE(wektest::pumpUntil(20000, [this] { return !sent().empty(); }));
    EXPECT_EQ(sent(), std::vector<std::string>{withNul("abc")});
    EXPECT_EQ(remembered(), withNul("abc"));
    EXPECT_GE(ClipboardMonitorBaseThread::pollCount(), polls + 1);
    EXPECT_TRUE(ClipboardMonitorBaseThread::m_is_active.load());
    EXPECT_EQ(ClipboardMonitorBaseThread::m_startUpDelay.load(), 3000);

    // A second start while one runs changes nothing.
    ClipboardMonitorBaseThread* running = ClipboardMonitorBaseThread::m_instance.load();
    ClientClipboardMonitorThread::initInstance();
    EXPECT_EQ(ClipboardMonitorBaseThread::m_instance.load(), running);
}

struct GateCase {
    const char* label;
    bool autoSyncOffered;
    bool autoSyncOn;
    bool pasteEnabled;
};

TEST_F(ClipboardMonitor, ClosedGatesNeitherReadNorSend) {
    const GateCase cases[] = {
        {"paste disabled", true, true, false},
        {"auto-sync not offered", false, true, true},
        {"auto-sync not switched on", true, false, true},
    };
    setExternal("abc");
    ClientClipboardMonitorThread monitor;  // not started: examined directly
    for (const GateCase& gate : cases) {
        SCOPED_TRACE(gate.label);
        wek::g_clipboardAutoSyncClient = gate.autoSyncOffered;
        wek::g_clipboardAutoSyncClientActive = gate.autoSyncOn;
        wek::g_clipboardPasteEnabled = gate.pasteEnabled;
        setRemembered(withNul("old"));
        const long reads = m_adapter->readCount();
        monitor.handleChange();
        EXPECT_EQ(m_adapter->readCount(), reads);
        EXPECT_EQ(remembered(), withNul("old"));
        EXPECT_TRUE(sent().empty());
    }
}

TEST_F(ClipboardMonitor, WithoutKeyboardAndMouseTheTextIsRememberedNotSent) {
    wek::NativeClient::m_serverParams.hasKbmControl = false;
    setExternal("abc");
    ClientClipboardMonitorThread monitor;
    monitor.handleChange();
    EXPECT_EQ(remembered(), withNul("abc"));
    EXPECT_TRUE(sent().empty());

    // Gaining control later does not send the text already remembered...
    wek::NativeClient::m_serverParams.hasKbmControl = true;
    monitor.handleChange();
    EXPECT_TRUE(sent().empty());
    // ...a new change is sent.
    setExternal("def");
    monitor.handleChange();
    EXPECT_EQ(sent(), std::vector<std::string>{withNul("def")});
}

struct TextCase {
    const char* label;
    std::string before;  // remembered before the examination
    std::string clipboard;
    bool throughXclip;  // else put into the adapter directly (X text cannot end in NUL)
    std::string expectedSend;
};

TEST_F(ClipboardMonitor, TextFormOfWhatIsSent) {
    const TextCase cases[] = {
        {"plain text gains one NUL", "", "abc", true, withNul("abc")},
        {"non-ASCII keeps its UTF-8 bytes", "",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC",
         true,
         withNul("Gr\xC3\xBC\xC3\x9F"
                 "e \xE2\x82\xAC")},
        {"a text ending in NUL gets no second one", "", withNul("abc"), false, withNul("abc")},
        {"clearing after a send sends the empty text", withNul("abc"), "", true, ""},
    };
    ClientClipboardMonitorThread monitor;
    for (const TextCase& row : cases) {
        SCOPED_TRACE(row.label);
        setRemembered(row.before);
        if (row.throughXclip) {
            setExternal(row.clipboard);
        } else {
            m_adapter->setText(row.clipboard);
            ASSERT_TRUE(wektest::pumpUntil(20000, [this] { return m_adapter->pendingSets() == 0; }));
        }
        const std::size_t before = sent().size();
        monitor.handleChange();
        ASSERT_EQ(sent().size(), before + 1);
        EXPECT_EQ(sent().back(), row.expectedSend);
        EXPECT_EQ(remembered(), row.expectedSend);
        // The same clipboard again is no change.
        monitor.handleChange();
        EXPECT_EQ(sent().size(), before + 1);
    }
}

TEST_F(ClipboardMonitor, ServerTextIsSetLocallyWithoutEcho) {
    setExternal("before");
    ClientClipboardMonitorThread monitor;
    monitor.handleChange();
    ASSERT_EQ(sent().size(), 1u);

    // Set on the proxy's thread while the UI thread serves no events: neither the set nor an
    // examination right after it waits for the UI thread, and the examination already sees the
    // new text rather than the old clipboard.
    wektest::runWithin(20000, [&monitor] {
        wek::setLocalClipboard(withNul("xyz"));
        monitor.handleChange();
    });
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_TRUE(wek::g_monitoringSkipNextChange.load());
    EXPECT_EQ(remembered(), withNul("xyz"));

    ASSERT_TRUE(wektest::pumpUntil(20000, [this] { return m_adapter->pendingSets() == 0; }));
    // Both modes hold the text, without the transfer form's NUL.
    EXPECT_EQ(wektest::xclipGet("clipboard"), "xyz");
    EXPECT_EQ(wektest::xclipGet("primary"), "xyz");
    monitor.handleChange();
    EXPECT_EQ(sent().size(), 1u);

    // A server text without its NUL is taken for a local change and sent back once, with it.
    std::thread([] { wek::setLocalClipboard("uvw"); }).join();
    ASSERT_TRUE(wektest::pumpUntil(20000, [this] { return m_adapter->pendingSets() == 0; }));
    EXPECT_EQ(wektest::xclipGet("clipboard"), "uvw");
    monitor.handleChange();
    monitor.handleChange();
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent().back(), withNul("uvw"));
}

TEST_F(ClipboardMonitor, GetCurrentClipboardReadsWithoutTouchingTheRememberedText) {
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e";
    setExternal(text);
    setRemembered(withNul("keep"));
    std::string read;
    std::thread([&read] { read = ClientClipboardMonitorThread::getCurrentClipboard(); }).join();
    EXPECT_EQ(read, text);
    EXPECT_EQ(remembered(), withNul("keep"));
    EXPECT_TRUE(sent().empty());
}

TEST_F(ClipboardMonitor, StopWithoutMonitorOnlyLogs) {
    wektest::ScopedCaptureLogger capture("debug");
    const int live = ClipboardMonitorBaseThread::liveInstances();
    ClipboardMonitorBaseThread::stopInstance();
    EXPECT_TRUE(capture.channel().contains("ClipboardMonitor: Instance not active"));
    EXPECT_FALSE(capture.channel().contains("ClipboardMonitor: Stopped instance"));
    EXPECT_EQ(ClipboardMonitorBaseThread::m_instance.load(), nullptr);
    EXPECT_EQ(ClipboardMonitorBaseThread::liveInstances(), live);
}

TEST_F(ClipboardMonitor, StopAndStartNeverLeaveTwoThreadsPolling) {
    wek::g_clipboardAutoSyncClientActive = false;  // examinations read nothing
    ASSERT_EQ(ClipboardMonitorBaseThread::liveInstances(), 0);
    for (int round = 0; round < 20; ++round) {
        ClientClipboardMonitorThread::initInstance();
        ClipboardMonitorBaseThread::stopInstance();
    }
    ClientClipboardMonitorThread::initInstance();
    // The stopped threads leave their loops without waiting for their next tick.
    ASSERT_TRUE(wektest::eventually(20000, [] { return ClipboardMonitorBaseThread::runningLoops() == 1; }));
    ClipboardMonitorBaseThread::releaseStoppedInstances(true);
    EXPECT_EQ(ClipboardMonitorBaseThread::liveInstances(), 1);
    EXPECT_EQ(ClipboardMonitorBaseThread::runningLoops(), 1);

    ClipboardMonitorBaseThread::stopInstance();
    ClipboardMonitorBaseThread::releaseStoppedInstances(true);
    EXPECT_EQ(ClipboardMonitorBaseThread::liveInstances(), 0);
    EXPECT_EQ(ClipboardMonitorBaseThread::runningLoops(), 0);
}

TEST_F(ClipboardMonitor, StopReturnsWhileTheMonitorWaitsForALockTheCallerHolds) {
    setExternal("abc");
    {
        wek::WekScopedLock lock(ClipboardMonitorBaseThread::clipboardMonitorMutex());
        ClientClipboardMonitorThread::initInstance();
        ASSERT_TRUE(
            wektest::eventually(20000, [] { return ClipboardMonitorBaseThread::runningLoops() == 1; }));
        // Stopped from another thread while this one keeps the monitor mutex; a stop that waited
        // for the thread would never return.
        wektest::runWithin(20000, [] { ClipboardMonitorBaseThread::stopInstance(); });
        EXPECT_EQ(ClipboardMonitorBaseThread::m_instance.load(), nullptr);
    }
    ClipboardMonitorBaseThread::releaseStoppedInstances(true);
    EXPECT_EQ(ClipboardMonitorBaseThread::liveInstances(), 0);
    // The stopped thread did not examine after it got the mutex.
    EXPECT_TRUE(sent().empty());
}

TEST_F(ClipboardMonitor, SettingAndSendingAtOnceNeverDeadlock) {
    constexpr int kRounds = 2000;
    std::atomic<long> progress{0};
    ClientClipboardMonitorThread examiner;
    // The UI thread serves no events meanwhile: nothing may wait for it.
    wektest::runWhileProgressing(20000, progress, [&] {
        std::thread proxyThread([&] {
            for (int round = 0; round < kRounds; ++round) {
                wek::setLocalClipboard("text " + std::to_string(round));
                ++progress;
            }
        });
        std::thread monitorThread([&] {
            for (int round = 0; round < kRounds; ++round) {
                examiner.handleChange();  // monitor mutex, then the proxy mutex in the sender
                ++progress;
            }
        });
        std::thread nativeClientThread([&] {
            for (int round = 0; round < kRounds / 50; ++round) {
                // As a proxy's destruction: the proxy mutex held while the monitor stops.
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
    EXPECT_FALSE(sent().empty());
    ASSERT_TRUE(wektest::pumpUntil(60000, [this] { return m_adapter->pendingSets() == 0; }));
    EXPECT_EQ(wektest::xclipGet("clipboard"), "text " + std::to_string(kRounds - 1));
}

}  // namespace
