// ClipboardFlags.cpp

#include "ClipboardFlags.h"

namespace wek {

// Holds the process-wide clipboard switches; constant initialisation gives them these values
// before any dynamic initialiser runs.
std::atomic<bool> g_clipboardCopyEnabled{true};
std::atomic<bool> g_clipboardPasteEnabled{true};
std::atomic<bool> g_clipboardAutoSyncClient{false};
std::atomic<bool> g_clipboardAutoSyncClientActive{false};
std::atomic<bool> g_clipboardAutoSyncNotifications{false};

}  // namespace wek
