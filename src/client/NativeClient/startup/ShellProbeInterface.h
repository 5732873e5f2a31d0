// ShellProbeInterface.h
//
// What the start-up needs of the desktop shell to check the configured address and hand the
// result to the connect page: downloading a page, recognising a server page or a connection
// broker, storing the configured server or broker URL, the connect page's first error text and
// the reset of the current session. No Qt: the shell implements it and installs its object with
// setShellProbe before the start-up runs; until then a stand-in (ShellProbeStandIn) answers.
//
// Every operation is called on the start-up thread; an implementation may block for its
// downloads (the stand-in for at most its time-out per request) and must not throw.

#ifndef WEK_SHELLPROBEINTERFACE_H
#define WEK_SHELLPROBEINTERFACE_H

#include <string>

namespace wek {

class ShellProbeInterface {
public:
    virtual ~ShellProbeInterface() = default;

    // Downloads the page at the URL (following redirects, gzip bodies unpacked); true with the
    // page text in `page`, false when no page came.
    virtual bool urlAccessible(const std::string& url, std::string& page) = 0;
    // Whether the page is a server page: it carries the server's identity marker. An empty
    // `page` is downloaded first (false when that fails).
    virtual bool isServerURL(const std::string& url, std::string& page) = 0;
    // Whether the URL's host answers the connection broker's alive probe; `text` gets its answer.
    virtual bool isBrokerURL(const std::string& url, std::string& text) = 0;
    // Validates and stores the configured server URL; false with the reason in `error`.
    virtual bool setConfiguredServerURL(const std::string& url, std::string& error) = 0;
    // Validates and stores the broker URL; false (logged) when it is not valid.
    virtual bool setBrokerURL(const std::string& url) = 0;
    // The text that the connect page shows as its first error.
    virtual void setInitialErrorMessage(const std::string& text) = 0;
    // Forgets the current session's server and broker.
    virtual void resetCurrentSession() = 0;
    // The form of the URL that a log line may show: the shell's cleanedURLString (no user
    // information; a user name or password of the query only as "-----").
    virtual std::string cleanedURLString(const std::string& url) = 0;
};

// The installed object (not owned; must outlive its use), or null for the stand-in.
void setShellProbe(ShellProbeInterface* probe);
// The installed object, else the process's stand-in.
ShellProbeInterface& getShellProbe();

}  // namespace wek

#endif  // WEK_SHELLPROBEINTERFACE_H
