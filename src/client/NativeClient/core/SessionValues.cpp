// SessionValues.cpp

#include "SessionValues.h"

#include <mutex>

namespace wek {

namespace {

// Keeps one process-wide snapshot behind one mutex, both created at first use, so calls made
// during static initialisation already find them. Each accessor locks before it touches the
// snapshot, because values() takes no lock itself.
std::mutex& valuesMutex() {
    static std::mutex mutex;
    return mutex;
}

SessionValueSnapshot& values() {
    static SessionValueSnapshot current;
    return current;
}

}  // namespace

SessionValueSnapshot SessionValues::get() {
    std::lock_guard<std::mutex> lock(valuesMutex());
    // The returned copy is complete before the lock is released, so later writes cannot reach it.
    return values();
}

void SessionValues::setServer(bool secureConnection, int serverPort) {
    std::lock_guard<std::mutex> lock(valuesMutex());
    values().secureConnection = secureConnection;
    values().serverPort = serverPort;
}

void SessionValues::setCookieValue(const std::string& value) {
    std::lock_guard<std::mutex> lock(valuesMutex());
    values().cookieValue = value;
}

void SessionValues::setIgnoreSSLErrors(bool ignore) {
    std::lock_guard<std::mutex> lock(valuesMutex());
    values().ignoreSSLErrors = ignore;
}

void SessionValues::reset() {
    std::lock_guard<std::mutex> lock(valuesMutex());
    values() = SessionValueSnapshot();
}

bool getSessionIgnoreSSLErrors() {
    return SessionValues::get().ignoreSSLErrors;
}

}  // namespace wek
