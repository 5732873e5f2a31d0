// Stands in for macOS's _NSGetExecutablePath: the running program's file from /proc/self/exe.
//
// RunningProgramPath.h

#ifndef WEK_RUNNINGPROGRAMPATH_H
#define WEK_RUNNINGPROGRAMPATH_H

#include <string>

namespace wek {

// Absolute path of the running program's real file, links resolved; empty when it cannot be
// found. Never throws.
std::string runningProgramPath();

}  // namespace wek

#endif  // WEK_RUNNINGPROGRAMPATH_H
