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

// Writes the critical line (title, ".  ", text; to standard output while no logger exists) and shows
// the critical message box without parent (OK only, no default button) until it is answered.
// Needs the application object.
void reportRootRefusal(const std::string& productName);

#endif  // ROOTREFUSAL_H
