// ConnectHistory.cpp

#include "ConnectHistory.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#include "ClientSessionState.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekSafeFile.h"

namespace {

// Components of the "Found past URL" lines: session management, the broker page bit, the shell.
constexpr std::uint64_t kHistoryLogComponents =
    wek::WEK_COMP_SMGNT | wek::WEK_COMP_BROKER_PAGE | wek::WEK_COMP_QTGUI;

// The user's data directory below the home directory when XDG_DATA_HOME names none.
const char* const kDefaultDataHome = "/.local/share";
// The addresses the user connected to are theirs alone: the application's data directory and
// the file are the owner's, as the log and the pages' web storage are.
constexpr mode_t kHistoryDirectoryMode = 0700;
constexpr mode_t kHistoryFileMode = 0600;

QString& overridePath() {
    static QString path;
    return path;
}

bool usableLine(const QString& line) {
    QUrl url(line, QUrl::TolerantMode);
    if (url.isEmpty()) return false;
    if (url.scheme().isEmpty()) url = QUrl(QStringLiteral("https://") + line, QUrl::TolerantMode);
    return (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) && url.isValid();
}

// The application's data directory. A relative XDG_DATA_HOME is ignored, as the XDG rules say:
// taken as it stands it would name a directory inside whatever the current directory is (the
// program's own, once start-up has changed into it). The application's part below the data
// directory stays what Qt puts there.
QString applicationDataDirectory() {
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QDir::isRelativePath(location)) return location;
    const QString relativeBase = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::homePath() + QLatin1String(kDefaultDataHome) + location.mid(relativeBase.size());
}

// Opens the history file through QFile on a descriptor of the user's own file (never through a
// link), made kHistoryFileMode. False when there is no such file (or, with O_CREAT, none could be
// made).
bool openOwnHistory(QFile& file, const QString& path, int flags, QIODevice::OpenMode mode) {
    if (path.isEmpty()) return false;
    const int fd = wek::wekOpenOwnFile(QFile::encodeName(path).toStdString(), flags, kHistoryFileMode);
    if (fd < 0) return false;
    if (file.open(fd, mode, QFileDevice::AutoCloseHandle)) return true;
    ::close(fd);
    return false;
}

}  // namespace

QString historyFilePath() {
    if (!overridePath().isEmpty()) return overridePath();
    const QString dir = applicationDataDirectory();
    QDir().mkpath(dir);
    // A link or another user's directory in its place holds no history of this user.
    if (!wek::wekClaimOwnDirectory(QFile::encodeName(dir).toStdString(), kHistoryDirectoryMode)) {
        WEK_LOG(wek::WEK_LOG_WARNING, "The history directory is a link or not this user's own, no history");
        return QString();
    }
    return dir + QStringLiteral("/history");
}

void setHistoryFilePath(const QString& path) {
    overridePath() = path;
}

QStringList readHistory(const QString& path) {
    QStringList lines;
    QFile file;
    if (!openOwnHistory(file, path, O_RDONLY, QIODevice::ReadOnly | QIODevice::Text)) return lines;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!usableLine(line) || lines.contains(line)) continue;
        lines.append(line);
        const std::string logged = cleanedURLString(QUrl(line, QUrl::TolerantMode));
        wek::WekLogger::logComp(wek::WEK_LOG_DEBUG, kHistoryLogComponents, "Found past URL: " + logged);
    }
    return lines;
}

QString historyEntry(const QString& address) {
    QUrl url(address, QUrl::TolerantMode);
    url.setQuery(QString());
    url.setUserInfo(QString());
    QString path = url.path(QUrl::FullyDecoded);
    if (path.contains(QLatin1String("guest-signin.html"))) {
        path.replace(QLatin1String("guest-signin.html"), QLatin1String("signin.html"));
        url.setPath(path);
    }
    return url.toString();
}

bool saveHistory(const QString& path, const QString& address) {
    QStringList entries{historyEntry(address)};
    QFile file;
    if (!openOwnHistory(file, path, O_RDWR | O_CREAT, QIODevice::ReadWrite | QIODevice::Text)) return false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.trimmed().isEmpty()) entries.append(line);
    }
    entries.removeDuplicates();
    if (!file.seek(0) || !file.resize(0)) return false;
    QTextStream out(&file);
    for (int i = 0; i < entries.size() && i < kHistoryLines; ++i) out << entries[i] << '\n';
    out.flush();
    return out.status() == QTextStream::Ok;
}
