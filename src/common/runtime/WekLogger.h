// WekLogger.h
//
// The process-wide logging front end. Every subsystem logs through these helpers; while no logger
// exists (before start-up made one, or after it stopped) they fall back to standard output.
//
// Call sites test the level before they compose a text, so a disabled level costs one comparison:
//
//     WEK_LOG(WEK_LOG_DEBUG, getLogPrefix() << "queued " << count << " events");
//     WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_CONF, "Configuration value '" << key << "'");
//
// A component line (WEK_LOG_COMP) whose component is switched on in the debug or trace mask is
// written at information level (debug and trace lines) or its own level (notice and more severe)
// with the component's names and ":" in front; otherwise it is a plain line of its level.

#ifndef WEK_WEKLOGGER_H
#define WEK_WEKLOGGER_H

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

#include "PocoLogger.h"

namespace wek {

class WekLogger {
public:
    // The logger of the system; null until start-up creates one, null again after it stops.
    static PocoLogger* m_wekPocoLogger;
    // The notice, information and trace fallbacks print only while this is true.
    static bool s_consoleOutput;
    // Component masks (bits of WekCompToken); relaxed atomics, read by every call site.
    static std::atomic<std::uint64_t> m_featureDebug;
    static std::atomic<std::uint64_t> m_featureTrace;
    static std::atomic<std::uint64_t> m_featureVerbose;

    // Level helpers: written when the logger's level is at least the helper's level; without a
    // logger printed as "FF: text\n" etc. (notice, information and trace only while
    // s_consoleOutput). Never throw for a missing logger.
    static void fatal(const std::string& text);
    static void critical(const std::string& text);
    static void error(const std::string& text);
    static void warning(const std::string& text);
    static void notice(const std::string& text);
    static void information(const std::string& text);
    static void debug(const std::string& text);
    static void trace(const std::string& text);

    // Helpers for another logger; no console fallback.
    static void traceL(PocoLogger* logger, const std::string& text);
    static void debugL(PocoLogger* logger, const std::string& text);
    static void noticeL(PocoLogger* logger, const std::string& text);
    static void informationL(PocoLogger* logger, const std::string& text);
    static void warningL(PocoLogger* logger, const std::string& text);
    static void errorL(PocoLogger* logger, const std::string& text);
    static void criticalL(PocoLogger* logger, const std::string& text);

    // Writes a debug line when the level is trace; with force, raises the level to debug for
    // this one line.
    static void debugFL(const std::string& text, bool force);

    // Whether a plain line of that level would appear: with a logger, its level is at least
    // `level`; without one, whether the level's console fallback prints.
    static bool wouldLog(int level) {
        PocoLogger* logger = m_wekPocoLogger;
        if (logger) return logger->level() >= level;
        return fallbackPrints(level);
    }

    // Whether a line of that level and component would appear (the component rule).
    static bool wouldLogComp(int level, std::uint64_t comp) { return compOn(level, comp) || wouldLog(level); }

    // Writes a plain line at that level (through the level's helper).
    static void log(int level, const std::string& text);

    // Writes a line of that level for the component mask `comp` by the component rule.
    static void logComp(int level, std::uint64_t comp, const std::string& text);

    // Whether the component rule switches a line of that level and mask on.
    static bool compOn(int level, std::uint64_t comp) {
        const std::uint64_t trace = m_featureTrace.load(std::memory_order_relaxed);
        if (level >= WEK_LOG_TRACE) return (trace & comp) != 0;
        return ((m_featureDebug.load(std::memory_order_relaxed) | trace) & comp) != 0;
    }

private:
    static bool fallbackPrints(int level) {
        switch (level) {
            case WEK_LOG_NOTICE:
            case WEK_LOG_INFORMATION:
            case WEK_LOG_VERBOSE:
            case WEK_LOG_TRACE:
                return s_consoleOutput;
            case WEK_LOG_NONE:
                return false;
            default:
                return true;
        }
    }
};

}  // namespace wek

// Writes a plain line of `level`; `streamExpr` is composed only when the line is written.
#define WEK_LOG(level, streamExpr)                               \
    do {                                                         \
        if (::wek::WekLogger::wouldLog(level)) {                 \
            std::ostringstream wekLogStream_;                    \
            wekLogStream_ << streamExpr;                         \
            ::wek::WekLogger::log((level), wekLogStream_.str()); \
        }                                                        \
    } while (0)

// Writes a line of `level` for the component mask `comp`; composed only when written.
#define WEK_LOG_COMP(level, comp, streamExpr)                                \
    do {                                                                     \
        if (::wek::WekLogger::wouldLogComp((level), (comp))) {               \
            std::ostringstream wekLogStream_;                                \
            wekLogStream_ << streamExpr;                                     \
            ::wek::WekLogger::logComp((level), (comp), wekLogStream_.str()); \
        }                                                                    \
    } while (0)

#endif  // WEK_WEKLOGGER_H
