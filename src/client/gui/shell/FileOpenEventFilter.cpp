// FileOpenEventFilter.cpp

#include "FileOpenEventFilter.h"

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <vector>

#include "ClientSessionState.h"
#include "WekLogger.h"

namespace {

// Exit code when the user's home directory cannot be found.
constexpr int kNoHomeExitCode = 1;

// Held in a function-local static, so it is built on first use and shared by all instances, as the
// static setters need.
QString& programOverride() {
    static QString program;
    return program;
}

std::function<bool()>& loadStartedQuery() {
    static std::function<bool()> query;
    return query;
}

}  // namespace

FileOpenEventFilter::~FileOpenEventFilter() = default;

void FileOpenEventFilter::setProgram(const QString& program) {
    programOverride() = program;
}

void FileOpenEventFilter::setLoadStartedQuery(std::function<bool()> query) {
    loadStartedQuery() = std::move(query);
}

bool FileOpenEventFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FileOpen) return QObject::eventFilter(watched, event);
    const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
    const QStringList arguments{url.toString()};

    const uid_t euid = ::geteuid();
    struct passwd record;
    struct passwd* found = nullptr;
    // getpwuid_r puts the record's strings in this buffer and found->pw_dir points into it, so the
    // buffer must outlive the setenv call, which makes its own copy.
    std::vector<char> buffer(16384);
    // The error number is the return value, not errno. A user without an entry gives 0 and a null
    // `found`, so both are tested.
    const int error = ::getpwuid_r(euid, &record, buffer.data(), buffer.size(), &found);
    if (error != 0 || found == nullptr) {
        const std::string reason = error != 0 ? std::strerror(error) : "No such user";
        WEK_LOG(wek::WEK_LOG_CRITICAL,
                "Can't look-up home directory of user: " << euid << ".  Error: " << reason
                                                         << ".  Try re-running as a different user.");
        // exit only asks the event loop to end; control comes back here, so the event still has to
        // be reported as handled.
        QCoreApplication::exit(kNoHomeExitCode);
        return true;
    }
    ::setenv("HOME", found->pw_dir, 1);

    const QString program =
        programOverride().isEmpty() ? QCoreApplication::applicationFilePath() : programOverride();
    // The detached process inherits this environment, which is why HOME is set before the start.
    if (!QProcess::startDetached(program, arguments)) {
        WEK_LOG(wek::WEK_LOG_ERROR,
                "Can't start a new client for the link '" << cleanedURLString(url) << "'");
        return true;
    }
    WEK_LOG(wek::WEK_LOG_DEBUG, "Started a new client for the link '" << cleanedURLString(url) << "'");
    // The first pair of parentheses fetches the stored function, the second runs it. An empty one
    // is tested for because calling it would throw.
    const bool loadStarted = loadStartedQuery() ? loadStartedQuery()() : false;
    if (!loadStarted) QCoreApplication::exit(0);
    return true;
}
