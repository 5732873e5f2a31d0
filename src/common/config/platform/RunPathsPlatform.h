// Stands in for the macOS application-bundle locations of the run paths ("Contents/MacOS",
// "Contents/Resources" of the installed bundle, and the system log directory under /var/log).
//
// RunPathsPlatform.h
//
// Where the program, its resource files and its log files live on this platform. The program
// directory is taken from where the program really runs, so a build tree and an installed tree
// both work: the resource directory is "Resources" beside the program's directory. A user cannot
// write to the system log directories, so the log directory lies in the user's state directory.

#ifndef WEK_RUNPATHSPLATFORM_H
#define WEK_RUNPATHSPLATFORM_H

#include <string>

namespace wek {

// The directory of the running program's real file (links resolved), ending with "/". Falls
// back to the current directory when the program's file cannot be found, and to "./" when
// neither can be read. Never throws.
std::string platformProgramDirectory();

// The resource directory for that program directory: "<programDir>../Resources/", normalised,
// ending with "/".
std::string platformResourceDirectory(const std::string& programDir);

// The per-user log directory, ending with "/": "$XDG_STATE_HOME/velmora-client/" when that
// variable holds an absolute path, else "<home>/.local/state/velmora-client/". Not created here.
std::string platformLogDirectory();

}  // namespace wek

#endif  // WEK_RUNPATHSPLATFORM_H
