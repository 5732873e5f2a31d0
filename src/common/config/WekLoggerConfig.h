// WekLoggerConfig.h
//
// The logger's start-up from the configuration: the five logging settings, the log file's path
// (in the per-user log directory unless configured absolute), the check that the file can be
// written, the rotating file channel with a copy on standard output, the level, the start
// message, and a time-stamped fallback file in the temporary directory when the configured file
// cannot be used. Also the level change of the command line and of run-time updates, and the
// orderly stop. The logger itself is WekLogger::m_wekPocoLogger; this class creates and owns it.
//
// Everything is static and meant for the start-up thread (before other threads log), except
// the level change, which may come later.

#ifndef WEK_WEKLOGGERCONFIG_H
#define WEK_WEKLOGGERCONFIG_H

#include <string>

#include "ConfigIntValue.h"
#include "ConfigShellStringValue.h"
#include "ConfigStringValue.h"

namespace wek {

class WekLoggerConfig {
public:
    WekLoggerConfig() = delete;

    // "Server.Log.Level": "information"; one of "trace" ... "none".
    static ConfigStringValue m_logLevel;
    // "Client.Log.Format": the Poco pattern of the file's lines.
    static ConfigStringValue m_logFormat;
    // "Client.Log.FileSize": kilobytes at which the file rotates, 24576 (16384 to 33554432).
    static ConfigIntValue m_maxLogFileSize;
    // "Client.Log.FileNumber": rotated files kept, 4 (1 to 32).
    static ConfigIntValue m_maxLogFileCount;
    // "Server.Log.FileName": "velmora-client.log"; made by processConfiguration or setLogFile.
    static ConfigShellStringValue* m_applLogFile;

    // Result of the last openLogFiles of initInstance.
    static bool m_logFilesOpened;
    // The log directory last taken from WekBaseRunConfig::logPath().
    static std::string s_logDirectory;
    // The log file in use (after a fallback: the fallback file).
    static std::string s_logFilePath;

    // Starts the logger: processConfiguration(logFile), points standard error at /dev/null
    // (unless setDisableStdOut), creates the log directory, then openLogFiles; when the file
    // cannot be used, the fallback "<base>-YYYY-MM-DD-HHMMSS-<6 random letters>.log" (UTC) in
    // the temporary directory, created new for this process (never through a link; a name
    // taken is tried again with other letters, wekCreateUniqueFile), readable and writable by its
    // owner only and written through the descriptor it was made with, with the line "Logfile is
    // <path>". True when a log file is open. `logFile` is a file name given on the
    // command line ("" for none); the flag is not used. Never throws.
    static bool initInstance(const std::string& startMessage, bool unused, const std::string& logFile);
    // A logger on standard output only, at the configured level; start(startMessage).
    static bool initConsoleInstance(const std::string& startMessage);
    // Registers the settings, applies `logFile` when not empty and works out s_logFilePath: an
    // absolute file name as it is (normalised), a relative one inside the log directory. At the
    // default path the file-name setting keeps its default for the configuration file. True.
    static bool processConfiguration(const std::string& logFile);
    // Makes the logger write to `path` (and to standard output unless running as a service) at
    // the configured level and writes the start message; then logs the run paths. False, with
    // "Can't log to <path>" on standard output, when the file cannot be used, and false when
    // the channels refuse their set-up (the reason goes to standard error). `openFile`, when not
    // -1, is a descriptor of the file at `path` that the caller created: it is written without a
    // check or open by name, and it is this function's to close, whatever the result.
    static bool openLogFiles(const std::string& startMessage, const std::string& path, int openFile = -1);
    // Whether the file can be written: an existing file must be this user's own writable regular
    // file with a single name (another user's file, a link or a second name is not used, so the
    // fallback takes over); a missing one is created empty (owner read and write). Links are not
    // followed.
    static bool filePathUsable(const std::string& path);
    // Writes the message at information level; true, also for an empty message (which writes
    // nothing); false when writing throws.
    static bool start(const std::string& message);
    // Writes the message, closes and deletes the logger; later lines use the console
    // fallbacks. True.
    static bool stop(const std::string& message);

    // Stores the level in its setting (forced, without a change line, from the command line)
    // and gives the logger the setting's value: a level the setting refuses changes nothing.
    static void setLogLevel(const std::string& level, bool fromCommandLine);
    // The level setting's current text.
    static std::string getLogLevel();
    // Change callback of the level setting: takes the value and applies the setting's value to
    // the logger. True.
    static bool reinitializeLogLevel(const std::string& key, std::string& value, bool& first, bool& second);
    // Makes the file-name setting (with `path` as its default when new) and sets it to `path`.
    static void setLogFile(const std::string& path);

    static void setLogFileBase(const std::string& base) { s_logFileBase = base; }
    static const std::string& getLogFileBase() { return s_logFileBase; }
    static void setForceBootLogFile() { s_forceBootLogFile = true; }
    static bool getForceBootLogFile() { return s_forceBootLogFile; }
    // Keeps standard error as it is and makes no console copy of the log.
    static void setDisableStdOut() { s_disableStdOut = true; }
    static bool getDisableStdOut() { return s_disableStdOut; }

private:
    static void registerLevel();
    static void makeFileSetting(const std::string& defaultName);

    static std::string s_logFileBase;
    static bool s_disableStdOut;
    static bool s_forceBootLogFile;
};

}  // namespace wek

#endif  // WEK_WEKLOGGERCONFIG_H
