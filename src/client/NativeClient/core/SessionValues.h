// SessionValues.h
//
// The current session's connection values that the desktop shell keeps and the server
// connection reads: whether the server is reached over HTTPS, its port, the value of its session
// cookie and whether certificate errors are ignored for this session. The shell writes them on
// the user-interface thread while connections read them on the native client's and the proxy's
// threads, so every access goes through one lock and a reader takes one consistent copy of all of
// them per call (a half-reassigned cookie text is never seen).
//
//     SessionValues::setServer(true, 8443);                  // shell: on a valid navigation
//     SessionValues::setCookieValue(cookie);                 // shell: the web view's cookie store
//     SessionValueSnapshot values = SessionValues::get();    // connection: once per call
//
// The cookie value is a credential: nothing here logs it.

#ifndef WEK_SESSIONVALUES_H
#define WEK_SESSIONVALUES_H

#include <string>

namespace wek {

// One consistent copy of the session values.
struct SessionValueSnapshot {
    // Whether the current server is reached over HTTPS; true at program start.
    bool secureConnection = true;
    // The current server's port; 0 at program start.
    int serverPort = 0;
    // The server's session cookie value; empty until the web view has received it.
    std::string cookieValue;
    // Whether certificate errors are ignored for the current session.
    bool ignoreSSLErrors = false;
};

class SessionValues {
public:
    // A copy of all values, taken under the lock. Any thread.
    static SessionValueSnapshot get();
    // Sets the secure flag and port together (a reader never sees one without the other).
    static void setServer(bool secureConnection, int serverPort);
    static void setCookieValue(const std::string& value);
    static void setIgnoreSSLErrors(bool ignore);
    // Back to the values of program start.
    static void reset();
};

// Whether certificate errors are ignored for the current session. Any thread.
bool getSessionIgnoreSSLErrors();

}  // namespace wek

#endif  // WEK_SESSIONVALUES_H
