// Stands in for the macOS application bundle's program locations ("/Applications/Velmora Client.app/bin/" and
// the VirtualHere application bundles).

#include "CommandLocations.h"

#include "WekAppDir.h"

namespace wek {

std::string applicationBinDirectory() {
    return wekAppDir(nullptr);
}

std::vector<std::string> virtualHereProgramDirectories() {
    return {};
}

}  // namespace wek
