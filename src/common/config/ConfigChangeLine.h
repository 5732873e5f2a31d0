// ConfigChangeLine.h
//
// The change line of a setting, "Configuration value '<key>' => '<value>'" (or "Dynamic ..."),
// belongs to the CONF component whatever the setting's own component. With CONF switched on (in
// the debug mask, or the trace mask for a trace line) it is written at information level with
// the component's names in front, and on the console ("II: ...") while no logger exists. With
// CONF off it is written at its own level (debug or trace) only through a logger whose level
// reaches it: settings are read and set before the logger starts, and those lines must not
// reach the console then.

#ifndef WEK_CONFIGCHANGELINE_H
#define WEK_CONFIGCHANGELINE_H

#include <sstream>

#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

// Whether a change line of that level would be written (see above). Lock-free, never throws.
inline bool confChangeLineShown(int level) {
    if (WekLogger::compOn(level, WEK_COMP_CONF)) return true;
    const PocoLogger* logger = WekLogger::m_wekPocoLogger;
    return logger != nullptr && logger->level() >= level;
}

}  // namespace wek

// Writes a change line of `level`; `streamExpr` is composed only when the line is written.
#define WEK_LOG_CONF_CHANGE(level, streamExpr)                                                    \
    do {                                                                                          \
        if (::wek::confChangeLineShown(level)) {                                                  \
            std::ostringstream wekConfChangeStream_;                                              \
            wekConfChangeStream_ << streamExpr;                                                   \
            ::wek::WekLogger::logComp((level), ::wek::WEK_COMP_CONF, wekConfChangeStream_.str()); \
        }                                                                                         \
    } while (0)

#endif  // WEK_CONFIGCHANGELINE_H
