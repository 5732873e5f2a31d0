// DisplayOpening.cpp

#include "DisplayOpening.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "WekLogger.h"

namespace {

// The armed object, for the message handler (a plain function).
DisplayOpening* s_armed = nullptr;

// The lowest descriptor the copy of standard error may take.
constexpr int kFirstFreeDescriptor = 3;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one give the same result, which displayLine relies on for its
    // defaults.
    return value ? value : "";
}

void writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // An interrupted write is retried and a short one continues from where it stopped. Any
        // other failure drops the rest quietly, as the process is about to end.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

DisplayOpening::DisplayOpening(int exitCode)
    : m_exitCode(exitCode), m_errorCopy(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, kFirstFreeDescriptor)) {}

DisplayOpening::~DisplayOpening() {
    // Must come first, so that the handler can't reach this object once it is gone.
    disarm();
    if (m_errorCopy >= 0) ::close(m_errorCopy);
}

void DisplayOpening::arm() {
    // Arming twice would save handleMessage as its own predecessor, and it would then call itself
    // without end.
    if (m_armed) return;
    s_armed = this;
    m_previous = qInstallMessageHandler(handleMessage);
    m_armed = true;
}

void DisplayOpening::disarm() {
    if (!m_armed) return;
    qInstallMessageHandler(m_previous);
    s_armed = nullptr;
    m_armed = false;
}

std::string DisplayOpening::displayLine() {
    const std::string platform = environment("QT_QPA_PLATFORM");
    // "xcb:option=value": the platform's name comes before its options.
    const std::string name = platform.substr(0, platform.find(':'));
    if (name.empty() || name == "xcb") {
        const std::string display = environment("DISPLAY");
        if (display.empty()) return "Can't open a display: DISPLAY is not set";
        return "Can't open display '" + display + "'";
    }
    // A prefix test, so variants such as "wayland-egl" count as Wayland too.
    if (name.rfind("wayland", 0) == 0) {
        const std::string display = environment("WAYLAND_DISPLAY");
        return "Can't open Wayland display '" + (display.empty() ? std::string("wayland-0") : display) + "'";
    }
    return "Can't open the display of platform '" + platform + "'";
}

void DisplayOpening::handleMessage(QtMsgType type, const QMessageLogContext& context,
                                   const QString& message) {
    DisplayOpening* self = s_armed;
    if (self == nullptr) return;
    // Qt's own lines (the display it tried, the plugin it gave up on) go where they went before.
    if (self->m_previous) self->m_previous(type, context, message);
    // Qt aborts once the handler returns from a fatal message, so endProcess must not return.
    if (type == QtFatalMsg) self->endProcess();
}

void DisplayOpening::endProcess() {
    const std::string line = displayLine();
    // A copy that failed is -1; standard error as it is now then takes its place.
    writeAll(m_errorCopy >= 0 ? m_errorCopy : STDERR_FILENO, line + "\n");
    if (wek::WekLogger::m_wekPocoLogger) wek::WekLogger::critical(line);
    // _Exit skips destructors, exit handlers and stdio flushing, so buffered output would be lost
    // without this. A code of -5 reaches the parent process as 251, its low eight bits.
    std::fflush(stdout);
    std::_Exit(m_exitCode);
}
