// LocalClipboardAccess.cpp

#include "LocalClipboardAccess.h"

#include <mutex>

namespace wek {

namespace {

// Guards the installed pointer across each call through it, so an uninstall waits for the calls
// under way. Held only around the clipboard object's own (non-blocking) operations: a leaf lock.
std::mutex& accessMutex() {
    static std::mutex mutex;
    return mutex;
}

LocalClipboardAccess* s_access = nullptr;

}  // namespace

LocalClipboardAccess* installLocalClipboardAccess(LocalClipboardAccess* access) {
    std::lock_guard<std::mutex> lock(accessMutex());
    LocalClipboardAccess* previous = s_access;
    s_access = access;
    return previous;
}

std::string readLocalClipboardText() {
    std::lock_guard<std::mutex> lock(accessMutex());
    return s_access ? s_access->readText() : std::string();
}

void writeLocalClipboardText(const std::string& utf8) {
    std::lock_guard<std::mutex> lock(accessMutex());
    if (s_access) s_access->setText(utf8);
}

}  // namespace wek
