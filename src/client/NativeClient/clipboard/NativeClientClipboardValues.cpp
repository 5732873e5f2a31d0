// NativeClientClipboardValues.cpp

#include "NativeClientClipboardValues.h"

namespace wek {

namespace {
// Paste limits until a server names its own.
constexpr int kDefaultPasteLimit = 1000;
}  // namespace

std::atomic<int> g_maxPasteSize{kDefaultPasteLimit};
std::atomic<int> g_maxPasteFragSize{kDefaultPasteLimit};
// With both defaults at 1000 the paste sender gets 1000 / 1000 = 1 fragment per second, a 1000 ms
// pause.
std::atomic<int> g_maxPastePasteBandwith{kDefaultPasteLimit};

void resetClipboardValues() {
    // Each store is atomic but the group is not: a concurrent reader can see old and start values
    // mixed.
    g_maxPasteSize = kDefaultPasteLimit;
    g_maxPasteFragSize = kDefaultPasteLimit;
    g_maxPastePasteBandwith = kDefaultPasteLimit;
    g_clipboardCopyEnabled = true;
    g_clipboardPasteEnabled = true;
    g_clipboardAutoSyncClient = false;
    g_clipboardAutoSyncNotifications = false;
    g_monitoringActive = true;
}

}  // namespace wek
