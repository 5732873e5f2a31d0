// Stands in for the macOS application bundle's program locations ("/Applications/Velmora Client.app/bin/" and
// the VirtualHere application bundles).
//
// CommandLocations.h
//
// On this platform the client's own programs live below the running program's directory, and
// no separate VirtualHere application directories exist.

#ifndef WEK_COMMANDLOCATIONS_H
#define WEK_COMMANDLOCATIONS_H

#include <string>
#include <vector>

namespace wek {

// The application's bin directory, ending in "/": the running program's real directory
// (wekAppDir). Also the default of gAppPath.
std::string applicationBinDirectory();

// The directories of the VirtualHere programs outside the application; empty on this platform.
std::vector<std::string> virtualHereProgramDirectories();

}  // namespace wek

#endif  // WEK_COMMANDLOCATIONS_H
