// NativeClientAddressProbe.h
//
// The start-up's check of the configured address: one download of the page; a server page
// becomes the configured server URL, else a broker the broker URL; otherwise the reason is
// logged at error level and handed to the connect page as its first error text. Then the
// current session is reset. A failed check changes nothing else.
//
// Log lines show the address only as the shell's cleanedURLString gives it; the connect page's
// text shows it as given, without its user information. A password reaches neither.
//
// Blocks for the shell's download (the stand-in: its time-out per request). Start-up thread.

#ifndef WEK_NATIVECLIENTADDRESSPROBE_H
#define WEK_NATIVECLIENTADDRESSPROBE_H

#include <string>

#include "ShellProbeInterface.h"

namespace wek {

class NativeClientAddressProbe {
public:
    NativeClientAddressProbe() = delete;

    // Checks `url` (nothing for an empty one) and resets the current session.
    static void run(const std::string& url, ShellProbeInterface& shell);
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTADDRESSPROBE_H
