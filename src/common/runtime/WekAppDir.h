// WekAppDir.h
//
// The running program's own directory. It is taken from the program's real file (links
// resolved), not from the path it was started with: a program started through PATH gets only
// its bare name as that path. The path given at start-up is used only where the real file cannot
// be found.

#ifndef WEK_WEKAPPDIR_H
#define WEK_WEKAPPDIR_H

#include <string>

namespace wek {

// Longest program path kept; a longer one is logged and cut.
constexpr std::size_t kMaxAppPathLength = 8192;

// The program's directory, ending in "/". The first call that finds a directory fixes it for the
// life of the process; later calls return it and ignore their argument. programPath (may be null)
// is the path the process was started with; it counts only when the real file is unknown, and a
// null one then gives the empty text (nothing kept). Call it first on the main thread, before
// other threads start.
std::string wekAppDir(const char* programPath);

// The directory part of a program path: made absolute against the working directory, cut to
// kMaxAppPathLength characters (logged at critical level as "Path too long: <path>"), then cut
// after its last "/". A program at the root gives "/".
std::string appDirOfPath(const std::string& programPath);

}  // namespace wek

#endif  // WEK_WEKAPPDIR_H
