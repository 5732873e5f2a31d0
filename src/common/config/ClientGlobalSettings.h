// ClientGlobalSettings.h
//
// Client settings that other parts reach through functions: the names of the server-session
// cookies, the FFmpeg library directory and the three component-switch lists of the logger.
// They are registered together on first use (registerGlobalVariables, run once by the first
// getCookieName).

#ifndef WEK_CLIENTGLOBALSETTINGS_H
#define WEK_CLIENTGLOBALSETTINGS_H

#include <string>

#include "ConfigStringValue.h"

namespace wek {

// Name of the session cookie on secure connections ("Client.SessionCookieName", "SID").
extern ConfigStringValue g_sessionCookieName;
// Name of the session cookie on plain connections ("Client.HTTPSessionCookieName", "httpSID").
extern ConfigStringValue g_httpSessionCookieName;
// Directory tried first for the FFmpeg libraries ("Client.LibAvDirectory").
extern ConfigStringValue s_libAVDirectory;
// Component names switched on for verbose, debug and trace lines ("Client.Debug.Components
// Verbose|Debug|Trace"; names separated by commas, or "ALL").
extern ConfigStringValue s_wekCompVerboseTags;
extern ConfigStringValue s_wekCompDebugTags;
extern ConfigStringValue s_wekCompTraceTags;

// Registers the six settings (cookie names, library directory, component lists with
// updateDebugComponents as their updater) and logs "Cookie name changed: <name>" for a cookie
// name other than its default. Settings registered before are left as they are.
void registerGlobalVariables();

// The current session-cookie name for a secure (true) or plain (false) connection. The first
// call of the process registers the global settings; safe to call from any thread.
std::string getCookieName(bool secure);

// Updater of the component lists: for one of their keys sets the list's text to `value` and the
// logger's verbose, debug or trace mask to the components it names (unknown names are ignored).
// Any other key changes nothing. Clears both flags; always true.
bool updateDebugComponents(const std::string& key, std::string& value, bool& first, bool& second);

}  // namespace wek

#endif  // WEK_CLIENTGLOBALSETTINGS_H
