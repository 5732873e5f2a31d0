// WekLogger.cpp

#include "WekLogger.h"

#include <cstdio>

#include "WekCompToken.h"

namespace wek {

// Routes each text to the system's logger when one is set, and otherwise to standard output under
// a two-letter prefix. A call site's macro first asks wouldLog or wouldLogComp; log and logComp
// then pick the level helper, which tests the level again because it can also be called directly.
// Component lines pass through logComp, which consults the feature masks before handing the line
// to log. The console fallbacks here and fallbackPrints in the header must agree, or a composed
// text would be dropped or a printable one never composed.
PocoLogger* WekLogger::m_wekPocoLogger = nullptr;
bool WekLogger::s_consoleOutput = true;
std::atomic<std::uint64_t> WekLogger::m_featureDebug{0};
std::atomic<std::uint64_t> WekLogger::m_featureTrace{0};
std::atomic<std::uint64_t> WekLogger::m_featureVerbose{0};

namespace {

void printFallback(const char* prefix, const std::string& text) {
    std::printf("%s: %s\n", prefix, text.c_str());
    // Flushed per line, since standard output sent to a pipe or file is buffered and an abrupt
    // exit would lose the text.
    std::fflush(stdout);
}

}  // namespace

void WekLogger::fatal(const std::string& text) {
    // The shared pointer is read once into a local, so the null test, the level test and the call
    // all use the same logger. The other level helpers follow this pattern.
    if (PocoLogger* logger = m_wekPocoLogger) {
        if (logger->level() >= WEK_LOG_FATAL) logger->fatal(text);
    } else {
        printFallback("FF", text);
    }
}

void WekLogger::critical(const std::string& text) {
    if (PocoLogger* logger = m_wekPocoLogger) {
        if (logger->level() >= WEK_LOG_CRITICAL) logger->critical(text);
    } else {
        printFallback("CC", text);
    }
}

void WekLogger::error(const std::string& text) {
    if (PocoLogger* logger = m_wekPocoLogger) {
        if (logger->level() >= WEK_LOG_ERROR) logger->error(text);
    } else {
        printFallback("EE", text);
    }
}

void WekLogger::warning(const std::string& text) {
    if (PocoLogger* logger = m_wekPocoLogger) {
        if (logger->level() >= WEK_LOG_WARNING) logger->warning(text);
    } else {
        printFallback("WW", text);
    }
}

void WekLogger::notice(const std::string& text) {
    if (PocoLogger* logger = m_wekPocoLogger) {
        if (logger->level() >= WEK_LOG_NOTICE) logger->notice(text);
    } else if (s_consoleOutput) {
        printFallback("NN", text);
    }
}

void WekLogger::information(const std::string& text) {
    if (PocoLogger* logger = m_wekPocoLogger) {
        if (logger->level() >= WEK_LOG_INFORMATION) logger->information(text);
    } else if (s_consoleOutput) {
        printFallback("II", text);
    }
}

// Unlike notice, information and trace, the debug fallback ignores s_consoleOutput, which matches
// the default case of fallbackPrints.
void WekLogger::debug(const std::string& text) {
    if (PocoLogger* logger = m_wekPocoLogger) {
        if (logger->level() >= WEK_LOG_DEBUG) logger->debug(text);
    } else {
        printFallback("DD", text);
    }
}

void WekLogger::trace(const std::string& text) {
    if (PocoLogger* logger = m_wekPocoLogger) {
        if (logger->level() >= WEK_LOG_TRACE) logger->trace(text);
    } else if (s_consoleOutput) {
        printFallback("TT", text);
    }
}

void WekLogger::traceL(PocoLogger* logger, const std::string& text) {
    if (logger && logger->level() >= WEK_LOG_TRACE) logger->trace(text);
}
void WekLogger::debugL(PocoLogger* logger, const std::string& text) {
    if (logger && logger->level() >= WEK_LOG_DEBUG) logger->debug(text);
}
// From here on the helpers for another logger pass the text on without a level test of their own;
// only traceL and debugL compare the level first.
void WekLogger::noticeL(PocoLogger* logger, const std::string& text) {
    if (logger) logger->notice(text);
}
void WekLogger::informationL(PocoLogger* logger, const std::string& text) {
    if (logger) logger->information(text);
}
void WekLogger::warningL(PocoLogger* logger, const std::string& text) {
    if (logger) logger->warning(text);
}
void WekLogger::errorL(PocoLogger* logger, const std::string& text) {
    if (logger) logger->error(text);
}
void WekLogger::criticalL(PocoLogger* logger, const std::string& text) {
    if (logger) logger->critical(text);
}

void WekLogger::debugFL(const std::string& text, bool force) {
    PocoLogger* logger = m_wekPocoLogger;
    // The match is exact: at debug level an unforced call writes nothing.
    if (logger && logger->level() == WEK_LOG_TRACE) {
        logger->debug(text);
    } else if (force) {
        if (logger) {
            // The level is saved by name because setLevel takes a name; the last step puts it
            // back, so the raised level lasts for one line.
            const std::string previous = logger->getLevel();
            logger->setLevel("debug");
            logger->debug(text);
            logger->setLevel(previous);
        } else {
            debug(text);
        }
    }
}

void WekLogger::log(int level, const std::string& text) {
    switch (level) {
        case WEK_LOG_FATAL:
            fatal(text);
            break;
        case WEK_LOG_CRITICAL:
            critical(text);
            break;
        case WEK_LOG_ERROR:
            error(text);
            break;
        case WEK_LOG_WARNING:
            warning(text);
            break;
        case WEK_LOG_NOTICE:
            notice(text);
            break;
        case WEK_LOG_INFORMATION:
            information(text);
            break;
        case WEK_LOG_VERBOSE:
            // Verbose has no helper of its own, so the choice between logger and console is made
            // here. The level is not tested again, and the console line shares the "II" prefix
            // with information.
            if (PocoLogger* logger = m_wekPocoLogger) {
                logger->verbose(text);
            } else if (s_consoleOutput) {
                printFallback("II", text);
            }
            break;
        case WEK_LOG_DEBUG:
            debug(text);
            break;
        case WEK_LOG_TRACE:
            trace(text);
            break;
        // WEK_LOG_NONE and unknown values write nothing.
        default:
            break;
    }
}

void WekLogger::logComp(int level, std::uint64_t comp, const std::string& text) {
    // A trace line needs its component in the trace mask; with the bit only in the debug mask it
    // goes on as a plain trace line.
    if (!compOn(level, comp)) {
        log(level, text);
        return;
    }
    const bool traced = (m_featureTrace.load(std::memory_order_relaxed) & comp) != 0;
    const std::string line = WekCompToken::lookupNames(comp, level >= WEK_LOG_TRACE || traced) + ":" + text;
    // Debug and trace lines are lowered to information so that a logger set to information still
    // shows a switched-on component. For example, a debug line "queued 3" whose bit is in the
    // debug mask becomes the names, ":" and "queued 3" at information level; a logger set to
    // notice still drops it.
    log(level >= WEK_LOG_DEBUG ? WEK_LOG_INFORMATION : level, line);
}

}  // namespace wek
