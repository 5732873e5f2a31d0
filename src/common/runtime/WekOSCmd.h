// WekOSCmd.h
//
// The table of system tools that the client may look up by id, and the location rule that every
// start of an outside program passes.
//
// A tool's program file is searched once in the system directories and remembered. The location
// rule grants a program only when its real path (links and "." / ".." resolved) lies below one of
// the allowed directories, compared by whole directory components: the system directories, the
// application's bin directory, gAppPath and the VirtualHere program directories.

#ifndef WEK_WEKOSCMD_H
#define WEK_WEKOSCMD_H

#include <string>
#include <vector>

namespace wek {

// X(enumerator, program file), in value order 0..27.
#define WEK_OS_CMD_TABLE(X)            \
    X(OS_CMD_PIDOF, "pidof")           \
    X(OS_CMD_TAIL, "tail")             \
    X(OS_CMD_SED, "sed")               \
    X(OS_CMD_LAST, "last")             \
    X(OS_CMD_TR, "tr")                 \
    X(OS_CMD_AWK, "awk")               \
    X(OS_CMD_GREP, "grep")             \
    X(OS_CMD_EGREP, "egrep")           \
    X(OS_CMD_CAT, "cat")               \
    X(OS_CMD_LSPCI, "lspci")           \
    X(OS_CMD_LS, "ls")                 \
    X(OS_CMD_WHO, "who")               \
    X(OS_CMD_CUT, "cut")               \
    X(OS_CMD_PULSEAUDIO, "pulseaudio") \
    X(OS_CMD_PBCOPY, "pbcopy")         \
    X(OS_CMD_PLUTIL, "plutil")         \
    X(OS_CMD_CAFFEINATE, "caffeinate") \
    X(OS_CMD_SW_VERS, "sw_vers")       \
    X(OS_CMD_FINGER, "finger")         \
    X(OS_CMD_LOGINCTL, "loginctl")     \
    X(OS_CMD_PS, "ps")                 \
    X(OS_CMD_PACTL, "pactl")           \
    X(OS_CMD_XDG_OPEN, "xdg-open")     \
    X(OS_CMD_MODPROBE, "modprobe")     \
    X(OS_CMD_XSET, "xset")             \
    X(OS_CMD_OPEN, "open")             \
    X(OS_CMD_BASH, "bash")             \
    X(OS_CMD_DEFAULTS, "defaults")

enum WekOSCmd : int {
#define WEK_OS_CMD_ENUM(id, file) id,
    WEK_OS_CMD_TABLE(WEK_OS_CMD_ENUM)
#undef WEK_OS_CMD_ENUM
        OS_CMD_COUNT  // number of tools; not a tool
};

// The directory of the running application, read by checkCommandPath and by USB forwarding to
// build the path of its own programs. Empty until the start-up sets it (on the main thread,
// before other threads start programs); checkCommandPath sets it to the application's bin
// directory, with a warning, when it finds it still empty. No lock.
extern std::string gAppPath;

// The program file name of the tool; for a value outside the table the critical line
// "Undefined request for os command, key value = <n>" and the empty text.
std::string getCommandName(WekOSCmd cmd);

// The full path of the tool: the first search directory (list order) holding a regular file that
// the process may execute. A hit is remembered for the life of the process; a miss logs
// "Can't find executable '<name>'" at debug level (not when quiet) and is searched again at the
// next call. Serialised on one lock held during the search; safe from any thread. A value outside
// the table gives the empty text.
std::string getCommandPath(WekOSCmd cmd, bool quiet);

// Whether a program at `path` may be started: its real path lies below an allowed directory.
// Links and "." / ".." are resolved (a missing file counts by its directory's real path); a path
// whose directory cannot be resolved is refused. With gAppPath still empty the warning
// "Application path currently not set, default path is <dir>" is logged once and gAppPath set
// to the application bin directory. gAppPath counts as a directory whether or not it ends in "/".
bool checkCommandPath(const std::string& path);

// The search directories in order, each ending in "/".
std::vector<std::string> getCommandSearchDirs();

// Replaces the search directories (for tests and unusual installations) and forgets every
// remembered path. Each directory should end in "/".
void setCommandSearchDirs(const std::vector<std::string>& dirs);

}  // namespace wek

#endif  // WEK_WEKOSCMD_H
