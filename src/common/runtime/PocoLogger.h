// PocoLogger.h
//
// Wrapper over one named Poco logger: the system's ten levels, an optional tag in front of every
// line, and the set-up of its console and rotating file channels.

#ifndef WEK_POCOLOGGER_H
#define WEK_POCOLOGGER_H

#include <atomic>
#include <string>

#include "Poco/AutoPtr.h"

namespace Poco {
class Logger;
class FileChannel;
class ConsoleChannel;
class SplitterChannel;
}  // namespace Poco

namespace wek {

// The system's levels; a line of level L is written when the logger's level is at least L.
enum WekLogLevel {
    WEK_LOG_NONE = 0,
    WEK_LOG_FATAL = 1,
    WEK_LOG_CRITICAL = 2,
    WEK_LOG_ERROR = 3,
    WEK_LOG_WARNING = 4,
    WEK_LOG_NOTICE = 5,
    WEK_LOG_INFORMATION = 6,
    WEK_LOG_VERBOSE = 7,
    WEK_LOG_DEBUG = 8,
    WEK_LOG_TRACE = 9
};

class PocoLogger {
public:
    // Wraps the Poco logger of that name (created in Poco's registry if needed); level "none",
    // no channels, no tag.
    explicit PocoLogger(const std::string& name);
    ~PocoLogger();

    PocoLogger(const PocoLogger&) = delete;
    PocoLogger& operator=(const PocoLogger&) = delete;

    // Sets the level by its exact name ("trace" ... "none"). Any other text leaves the level as
    // it was and goes to the Poco logger, which accepts other letter cases and "1".."8" and
    // throws Poco::InvalidArgumentException for anything else.
    void setLevel(const std::string& name);

    // The name of the current level; "none" for any value outside 1..9.
    std::string getLevel() const;

    // The current level 0..9. Lock-free; read by every call site.
    int level() const { return m_level.load(std::memory_order_relaxed); }

    // Every line written through this wrapper starts with the tag and one blank from now on.
    void setLogTag(const std::string& tag);

    // Write the text at the matching Poco priority; the Poco logger's own level filters.
    void trace(const std::string& text);
    void debug(const std::string& text);
    void information(const std::string& text);
    void notice(const std::string& text);
    void warning(const std::string& text);
    void error(const std::string& text);
    void critical(const std::string& text);
    void fatal(const std::string& text);
    // Writes at information priority, only when the level is at least verbose.
    void verbose(const std::string& text);

    // Makes a new console channel on standard output, not yet attached.
    void setupConsoleLog();
    // Attaches the console channel alone with the short form "%q%q: %t".
    void startConsoleLog();
    // Sets up the rotating file channel (and the console beside it when one was set up). The
    // file and every file a rotation makes are readable and writable by their owner only
    // (PrivateFileChannel). Throws the Poco exception of a property value that the channels
    // refuse. `openFile`, when not -1, is a descriptor of the file at `path` that the caller
    // created itself: the channel writes to that file and never opens `path` by name for it
    // (PrivateFileChannel::adopt); the descriptor is the channel's from the call on, closed also
    // when the call throws.
    void setLogFile(const std::string& path, const std::string& rotationKilobytes,
                    const std::string& purgeCount, const std::string& pattern, int openFile = -1);
    // Closes the file and console channels.
    void close();

    // The short console pattern.
    static const char* const CONSOLE_PATTERN;

private:
    std::string tagged(const std::string& text) const;

    Poco::AutoPtr<Poco::FileChannel> m_fileChannel;
    Poco::AutoPtr<Poco::ConsoleChannel> m_consoleChannel;
    Poco::AutoPtr<Poco::SplitterChannel> m_splitterChannel;
    Poco::Logger* m_logger;
    std::atomic<int> m_level;
    bool m_hasLogTag;
    std::string m_logTag;
};

// A new wrapper over the Poco logger of that name; the caller owns it.
PocoLogger* getPocoLogger(const std::string& name);

// logger->setLevel(name); throws like PocoLogger::setLevel.
void setLogLevel(PocoLogger* logger, const std::string& name);

}  // namespace wek

#endif  // WEK_POCOLOGGER_H
