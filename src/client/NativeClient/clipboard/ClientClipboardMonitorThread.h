// ClientClipboardMonitorThread.h
//
// The monitor of the desktop's clipboard ("ClientClipboardMonitorThread", every 5000 ms) and the
// entry points the server proxy uses for the local clipboard:
//
//     ClientClipboardMonitorThread::initInstance();           // page: auto-sync on
//     std::string text = ClientClipboardMonitorThread::getCurrentClipboard();  // page asks
//     setLocalClipboard(joinedCopyText);                      // the server's clipboard arrived
//
// Text form: clipboard text travels as UTF-8 in a std::string; a non-empty text the monitor
// sends ends with exactly one NUL byte, and the remembered text (g_currentClipboardText) is kept
// in that form. The desktop's clipboard itself never holds that trailing NUL.
//
// An examination sends only while the server offers synchronisation, the page has switched it
// on, the server accepts clipboard text and this client holds keyboard and mouse control; with
// paste disabled or synchronisation off it does not read the clipboard at all.
//
// Threads: any; the examination runs on the monitor's thread with the monitor mutex held, and
// hands a changed text to the native client (whose proxy mutex it takes inside). Nothing here
// waits for the user-interface thread. No log line shows clipboard text.

#ifndef WEK_CLIENTCLIPBOARDMONITORTHREAD_H
#define WEK_CLIENTCLIPBOARDMONITORTHREAD_H

#include <functional>
#include <string>

#include "ClipboardMonitorBaseThread.h"

namespace wek {

class ClientClipboardMonitorThread : public ClipboardMonitorBaseThread {
public:
    // Period of the examinations.
    static constexpr int kIntervalMs = 5000;

    // Named "ClientClipboardMonitorThread", interval 5000 ms; not started (initInstance starts
    // it once it is the current monitor).
    ClientClipboardMonitorThread();
    ~ClientClipboardMonitorThread() override;

    // Starts a monitor when none runs ("ClipboardMonitor: Starting"); its first examination
    // follows at once. Marks the monitor active in every case. Any thread.
    static void initInstance();

    // The local clipboard's text (standard mode) as UTF-8, unchanged: no NUL added, the remembered
    // text untouched. Empty when it holds no text. Any thread; does not take the monitor mutex.
    static std::string getCurrentClipboard();

    // One examination: with every gate open, reads the clipboard, brings it to the text form and,
    // when it differs from the remembered text, remembers it and, with keyboard and mouse control,
    // sends it. Call with the monitor mutex held.
    void handleChange() override;

    // stopInstance() then initInstance(); true.
    virtual bool restartInstance();
};

// Passes the text to the native client's sendClipboard unchanged (or to the sender a test put in
// place).
void sendCurrentClipboard(std::string text);

// Puts text that came from the server on the local clipboard, standard and selection modes,
// without its trailing NUL byte, and remembers it as received so that the monitor does not send it
// back. Takes the monitor mutex; does not wait for the user-interface thread. Any thread.
void setLocalClipboard(std::string text);

// The X display name; empty on this platform.
const char* getX11DisplayName();

// Replaces where sendCurrentClipboard hands texts (null: the native client again) and returns the
// previous one. For tests.
using ClipboardSender = std::function<void(std::string&)>;
ClipboardSender setClipboardSender(ClipboardSender sender);

}  // namespace wek

#endif  // WEK_CLIENTCLIPBOARDMONITORTHREAD_H
