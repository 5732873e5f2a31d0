// WekLoggerConfig.cpp

#include "WekLoggerConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "Poco/DateTime.h"
#include "Poco/DateTimeFormatter.h"
#include "Poco/Exception.h"
#include "Poco/Path.h"
#include "PocoLogger.h"
#include "WekBaseRunConfig.h"
#include "WekCompToken.h"
#include "WekFileUtils.h"
#include "WekLogger.h"
#include "WekSafeFile.h"
#include "WekStandardError.h"

namespace wek {

namespace {

// Every logging setting reports under this component.
constexpr unsigned long long kLogComponent = WEK_COMP_OTHER;
// The name of the file when none is configured; also the default of the file-name setting.
const char* const kDefaultLogFileName = "velmora-client.log";
// The Poco logger the system's logger wraps.
const char* const kLoggerName = "Wek";
// The Poco logger of the console-only logger.
const char* const kConsoleLoggerName = "WEK";
// The UTC stamp of the fallback file's name: year-month-day-hourminutesecond.
const char* const kFallbackStampFormat = "%Y-%m-%d-%H%M%S";
// Where standard error goes once the logger starts, so that descriptor 2 stays taken.
// The per-user log directory when this program makes it: owner only, as XDG directories are.
constexpr unsigned kLogDirectoryMode = 0700;
// The fallback file's name ends in random letters (wekCreateUniqueFile) and this extension.
const char* const kFallbackExtension = ".log";
// The fallback file is its owner's alone, as every log file is.
constexpr mode_t kFallbackFileMode = 0600;

const char* const kLevels[] = {"trace",   "debug", "verbose",  "information", "notice",
                               "warning", "error", "critical", "fatal",       "none"};

// The logger made by this class; WekLogger::m_wekPocoLogger points at it while it lives.
PocoLogger* s_ownLogger = nullptr;

// Makes `logger` the system's logger, deleting the one made before.
void installLogger(PocoLogger* logger) {
    PocoLogger* previous = s_ownLogger;
    s_ownLogger = logger;
    WekLogger::m_wekPocoLogger = logger;
    delete previous;
}

// Creates the fallback file new under "<head><random letters>.log", without following a link,
// readable and writable by its owner only: a name another user made in advance in the shared
// directory (a file or a link) is never used, and none can be made for the letters in advance.
// The descriptor (appending) and the file's name; -1 when no file could be made.
int createFallbackFile(const std::string& head, std::string& path) {
    return wekCreateUniqueFile(head, kFallbackExtension, O_WRONLY | O_APPEND, kFallbackFileMode, path);
}

bool isAbsolutePath(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

}  // namespace

ConfigStringValue WekLoggerConfig::m_logLevel("Server.Log.Level", "information", makeStringList(kLevels),
                                              CONF_FLAGS_EXPOSED_ALWAYS_WRITE, kLogComponent);
ConfigStringValue WekLoggerConfig::m_logFormat("Client.Log.Format", "%Y-%m-%d %H:%M:%S.%i:%q%q:(%I):%t",
                                               CONF_FLAGS_EXPOSED_MARKED_SHADOW, kLogComponent);
ConfigIntValue WekLoggerConfig::m_maxLogFileSize("Client.Log.FileSize", 24576, 16384, 33554432,
                                                 CONF_FLAGS_EXPOSED_MARKED, kLogComponent);
ConfigIntValue WekLoggerConfig::m_maxLogFileCount("Client.Log.FileNumber", 4, 1, 32,
                                                  CONF_FLAGS_EXPOSED_MARKED_SHADOW, kLogComponent);
ConfigShellStringValue* WekLoggerConfig::m_applLogFile = nullptr;

bool WekLoggerConfig::m_logFilesOpened = false;
std::string WekLoggerConfig::s_logDirectory;
std::string WekLoggerConfig::s_logFilePath;
std::string WekLoggerConfig::s_logFileBase = "velmora-client";
bool WekLoggerConfig::s_disableStdOut = false;
bool WekLoggerConfig::s_forceBootLogFile = false;

void WekLoggerConfig::registerLevel() {
    m_logLevel.ensureRegistered(&WekLoggerConfig::reinitializeLogLevel);
}

void WekLoggerConfig::makeFileSetting(const std::string& defaultName) {
    if (m_applLogFile) return;
    m_applLogFile = new ConfigShellStringValue("Server.Log.FileName", defaultName, CONF_FLAGS_EXPOSED_MARKED,
                                               kLogComponent);
    m_applLogFile->ensureRegistered();
}

bool WekLoggerConfig::processConfiguration(const std::string& logFile) {
    registerLevel();
    m_logFormat.ensureRegistered();
    m_maxLogFileSize.ensureRegistered();
    m_maxLogFileCount.ensureRegistered();
    makeFileSetting(kDefaultLogFileName);
    if (!logFile.empty()) m_applLogFile->set(logFile);

    s_logDirectory = WekBaseRunConfig::logPath();
    const std::string name = m_applLogFile->value();
    if (isAbsolutePath(name))
        m_applLogFile->setString(WekBaseRunConfig::cleanPath(name));
    else
        m_applLogFile->setString(s_logDirectory + name);

    const std::string defaultPath =
        WekBaseRunConfig::cleanPath(s_logDirectory + "/" + m_applLogFile->defaultValueStr());
    if (m_applLogFile->value() == defaultPath) m_applLogFile->setKeepDefault(true);
    s_logFilePath = m_applLogFile->value();
    return true;
}

bool WekLoggerConfig::filePathUsable(const std::string& path) {
    // What stands at the path itself: the log is never appended to a file another user owns
    // (a shared log directory) or to a second name of some file. A link is refused below, by
    // the opener, with its line.
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode) && !wekIsOwnFile(status))
        return false;
    if (checkFileAttributes(path, IS_FILE) != FILE_CHECK_OK) {
        FILE* file = wekOpenFile(path, OPEN_APPEND, true, false, false);
        if (!file) return false;
        std::fclose(file);
        return true;
    }
    return checkFileAttributes(path, IS_WRITABLE) == FILE_CHECK_OK;
}

bool WekLoggerConfig::openLogFiles(const std::string& startMessage, const std::string& path, int openFile) {
    if (openFile < 0 && !filePathUsable(path)) {
        std::printf("Can't log to %s\n", path.c_str());
        std::fflush(stdout);
        return false;
    }
    try {
        PocoLogger* logger = getPocoLogger(kLoggerName);
        installLogger(logger);
        if (!WekBaseRunConfig::runInServiceMode() && !WekBaseRunConfig::startedByService() &&
            !s_disableStdOut)
            logger->setupConsoleLog();
        // The file channel owns the descriptor from here, also when this throws.
        const int handedOver = openFile;
        openFile = -1;
        logger->setLogFile(path, m_maxLogFileSize.value(), m_maxLogFileCount.value(), m_logFormat.value(),
                           handedOver);
        logger->setLevel(m_logLevel.value());
        m_logFilesOpened = start(startMessage);
        if (!m_logFilesOpened) return false;
        WekBaseRunConfig::logSettings();
        return true;
    } catch (const Poco::Exception& e) {
        if (openFile >= 0) ::close(openFile);
        std::fprintf(stderr, "%s\n", e.displayText().c_str());
        return false;
    }
}

bool WekLoggerConfig::initInstance(const std::string& startMessage, bool, const std::string& logFile) {
    processConfiguration(logFile);
    if (!s_disableStdOut) wekSilenceStandardError();
    // The per-user log directory is this program's own; make it on first use, private to its
    // owner as the log files are.
    const bool logDirectoryExisted = checkFileAttributes(s_logDirectory, IS_FS_ELEMENT) == FILE_CHECK_OK;
    if (createUserDirectories(s_logDirectory + kDefaultLogFileName, std::string()) && !logDirectoryExisted)
        setFilePermissionMode(s_logDirectory, kLogDirectoryMode);

    m_logFilesOpened = openLogFiles(startMessage, s_logFilePath);
    if (m_logFilesOpened) return true;

    const std::string stamp = Poco::DateTimeFormatter::format(Poco::DateTime(), kFallbackStampFormat);
    const std::string head = Poco::Path::temp() + Poco::Path(s_logFilePath).getBaseName() + "-" + stamp + "-";
    std::string created;
    const int fd = createFallbackFile(head, created);
    if (fd < 0) {
        s_logFilePath = head + std::string(kUniqueNameLetters, 'X') + kFallbackExtension;
        std::printf("Can't log to %s\n", s_logFilePath.c_str());
        std::fflush(stdout);
        return m_logFilesOpened = false;
    }
    s_logFilePath = created;
    // The logger writes to the very file made here, never to whatever the name leads to later.
    m_logFilesOpened = openLogFiles(startMessage, s_logFilePath, fd);
    if (m_logFilesOpened) WEK_LOG(WEK_LOG_INFORMATION, "Logfile is " << s_logFilePath);
    return m_logFilesOpened;
}

bool WekLoggerConfig::initConsoleInstance(const std::string& startMessage) {
    registerLevel();
    PocoLogger* logger = getPocoLogger(kConsoleLoggerName);
    logger->setLevel(m_logLevel.value());
    logger->setupConsoleLog();
    logger->startConsoleLog();
    installLogger(logger);
    return start(startMessage);
}

bool WekLoggerConfig::start(const std::string& message) {
    if (message.empty()) return true;
    try {
        WekLogger::information(message);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool WekLoggerConfig::stop(const std::string& message) {
    WekLogger::information(message);
    if (PocoLogger* logger = s_ownLogger) {
        logger->close();
        if (WekLogger::m_wekPocoLogger == logger) WekLogger::m_wekPocoLogger = nullptr;
        s_ownLogger = nullptr;
        delete logger;
    }
    return true;
}

void WekLoggerConfig::setLogLevel(const std::string& level, bool fromCommandLine) {
    registerLevel();
    if (fromCommandLine)
        m_logLevel.setStringForced(level);
    else
        m_logLevel.setString(level);
    // The setting refuses a level outside its list; the logger gets what the setting holds.
    if (PocoLogger* logger = WekLogger::m_wekPocoLogger) logger->setLevel(m_logLevel.value());
}

std::string WekLoggerConfig::getLogLevel() {
    return m_logLevel.value();
}

bool WekLoggerConfig::reinitializeLogLevel(const std::string&, std::string& value, bool&, bool&) {
    m_logLevel.setString(value);
    if (PocoLogger* logger = WekLogger::m_wekPocoLogger) logger->setLevel(m_logLevel.value());
    return true;
}

void WekLoggerConfig::setLogFile(const std::string& path) {
    makeFileSetting(path);
    m_applLogFile->setString(path);
}

}  // namespace wek
