// Stands in for the macOS operating-system selector word ("MacOS") of the configuration files.
//
// ConfigPlatform.h
//
// An element of a configuration file may carry the attribute OS; the element whose OS names this
// platform wins over a sibling without the attribute, and an element for another platform is
// never read. This file fixes the word that names this platform.

#ifndef WEK_CONFIGPLATFORM_H
#define WEK_CONFIGPLATFORM_H

namespace wek {

// The value of the OS attribute that selects this platform's elements ("Linux").
const char* configPlatformName();

}  // namespace wek

#endif  // WEK_CONFIGPLATFORM_H
