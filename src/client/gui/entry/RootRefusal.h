// RootRefusal.h
//
// The rule that the client does not run as root: the web engine's sandbox cannot work for root,
// so a root start goes on only when the user switched the sandbox off on purpose with
// QTWEBENGINE_DISABLE_SANDBOX set to exactly "1".
//
// The program entry applies the rule before anything else runs, so that a refused start has
// written no configuration or log file, started no USB forwarding and probed no network.
// User-interface thread (the main thread, before the event loop).

#ifndef ROOTREFUSAL_H
#define ROOTREFUSAL_H

#include <string>
#include <sys/types.h>

// Exit code of a refused root start.
constexpr int kRootRefusedExitCode = -2;

// Whether a start with effective user id `euid` and the sandbox variable's value `sandboxValue`
// (null when unset) is refused.
bool rootStartRefused(uid_t euid, const char* sandboxValue);

// "Can't run <product> as root".
std::string rootRefusalTitle(const std::string& productName);
// "Running as root isn't supported.  Please run as a different user."
std::string rootRefusalText();

// Writes the line (title, ".  ", text) to standard error, and as a critical line to the log when
// a logger exists.
void writeRootRefusal(const std::string& productName);
// Shows the critical message box without parent (OK only, no default button) until it is
// answered. Needs the application object.
void showRootRefusal(const std::string& productName);

// Whether a window could be shown: a display (X or Wayland) is named in the environment, or a
// platform was chosen with QT_QPA_PLATFORM. Without one, making the application object would end
// the process.
bool displayNamed();

// The whole refused root start, before anything else of the program ran. What the command line
// alone answers is answered as for any other user: the help and the version texts on standard
// output (result 0), an option error's line and the help (result -3). Otherwise the refusal line
// goes to standard error first, the box is shown when a display is named, and the result is
// kRootRefusedExitCode; without a display named, or with a named display that cannot be opened,
// the display's line (DisplayOpening::displayLine) follows on standard error (the latter then
// ends the process with that code at once). Writes no file. Main thread.
int refuseRootStart(const std::string& productName, int argc, char** argv);

#endif  // ROOTREFUSAL_H
