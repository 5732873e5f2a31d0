// ClipboardFlags.h
//
// The switches of the clipboard synchronisation, process-wide. The server-parameter handling
// writes the server's side (copy and paste allowed, automatic synchronisation offered,
// notifications wanted) on the proxy's thread, the page's auto-sync message writes whether the
// page has switched synchronisation on; the clipboard monitor reads them on its own thread. Each
// is a single value on its own, so each is an atomic and no lock ties them together.

#ifndef WEK_CLIPBOARDFLAGS_H
#define WEK_CLIPBOARDFLAGS_H

#include <atomic>

namespace wek {

// The server sends its clipboard to this client (true at load).
extern std::atomic<bool> g_clipboardCopyEnabled;
// The server accepts clipboard text from this client (true at load).
extern std::atomic<bool> g_clipboardPasteEnabled;
// The server offers automatic synchronisation (false at load).
extern std::atomic<bool> g_clipboardAutoSyncClient;
// The page has switched automatic synchronisation on (false at load).
extern std::atomic<bool> g_clipboardAutoSyncClientActive;
// The server wants the page told of every copy even with automatic synchronisation (false at load).
extern std::atomic<bool> g_clipboardAutoSyncNotifications;

}  // namespace wek

#endif  // WEK_CLIPBOARDFLAGS_H
