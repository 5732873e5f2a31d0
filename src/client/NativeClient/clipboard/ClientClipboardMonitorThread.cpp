// ClientClipboardMonitorThread.cpp

#include "ClientClipboardMonitorThread.h"

#include <mutex>

#include "ClipboardFlags.h"
#include "LocalClipboardAccess.h"
#include "NativeClient.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekScopedLock.h"

namespace wek {

namespace {

// Watches the local clipboard for the server and puts the server's text on it. The inherited
// polling loop calls handleChange, which compares the clipboard with the remembered text and
// passes a difference to sendCurrentClipboard. In the other direction setLocalClipboard remembers
// the arriving text before writing it, so the next examination finds nothing new. Both run under
// the monitor mutex, which guards the remembered text.
const char* const kThreadName = "ClientClipboardMonitorThread";

bool syncGatesOpen() {
    return g_clipboardAutoSyncClient.load() && g_clipboardAutoSyncClientActive.load();
}

std::mutex& senderMutex() {
    static std::mutex mutex;
    return mutex;
}

// Read and replaced under senderMutex(); an empty function means the native client receives the
// text.
ClipboardSender& senderSlot() {
    static ClipboardSender sender;
    return sender;
}

}  // namespace

ClientClipboardMonitorThread::ClientClipboardMonitorThread() {
    setName(kThreadName);
    m_intervalMs = kIntervalMs;
}

// The loop calls handleChange virtually, so it must end while this class's part of the object
// still exists.
ClientClipboardMonitorThread::~ClientClipboardMonitorThread() {
    stopBody();
}

void ClientClipboardMonitorThread::initInstance() {
    {
        std::lock_guard<std::mutex> lock(lifecycleMutex());
        reapEndedLocked();
        if (!m_instance.load()) {
            WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_PASTE, "ClipboardMonitor: Starting");
            m_startUpDelay = kStartUpDelayMs;
            startCurrentLocked(new ClientClipboardMonitorThread());
        }
    }
    m_is_active = true;
}

bool ClientClipboardMonitorThread::restartInstance() {
    stopInstance();
    initInstance();
    return true;
}

std::string ClientClipboardMonitorThread::getCurrentClipboard() {
    return readLocalClipboardText();
}

void ClientClipboardMonitorThread::handleChange() {
    WekScopedLock lock(clipboardMonitorMutex());
    if (!syncGatesOpen() || !g_clipboardPasteEnabled.load()) return;

    std::string text = readLocalClipboardText();
    // "abc" becomes four bytes with the NUL; empty text stays empty, so a cleared clipboard also
    // counts as a change.
    if (!text.empty() && text.back() != '\0') text.push_back('\0');
    if (text == g_currentClipboardText) return;
    g_currentClipboardText = text;

    // The gates are atomics that other threads may have switched during the read, hence the second
    // look.
    if (syncGatesOpen() && NativeClient::m_serverParams.hasKbmControl.load()) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_PASTE, getName() << ": Sending clipboard update");
        sendCurrentClipboard(text);
    }
}

void sendCurrentClipboard(std::string text) {
    // Copied out so that the call runs without senderMutex held.
    ClipboardSender sender;
    {
        std::lock_guard<std::mutex> lock(senderMutex());
        sender = senderSlot();
    }
    if (sender)
        sender(text);
    else
        NativeClient::sendClipboard(text);
}

ClipboardSender setClipboardSender(ClipboardSender sender) {
    std::lock_guard<std::mutex> lock(senderMutex());
    ClipboardSender previous = std::move(senderSlot());
    senderSlot() = std::move(sender);
    return previous;
}

void setLocalClipboard(std::string text) {
    WekScopedLock lock(ClipboardMonitorBaseThread::clipboardMonitorMutex());
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY, "Setting local clipboard");
    // For a received "abc" plus NUL, the desktop gets "abc"; the next examination appends the NUL
    // again, finds equality and sends nothing.
    g_currentClipboardText = text;
    g_monitoringSkipNextChange = true;
    // The trailing NUL belongs to the transfer form only; pasted into a local program it would
    // be a stray character.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    writeLocalClipboardText(text);
}

const char* getX11DisplayName() {
    return "";
}

}  // namespace wek
